#include "dsp/DelayLine.h"

#include "dsp/CpuDispatch.h"
#include "dsp/StableMath.h"
#include "dsp/WideLoops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TESVARO_WIDE_VERSIONS)
#include <immintrin.h>
#endif

namespace tesvaro {

namespace {
constexpr float kTwoPi = 6.2831855f;
}

DelayLine::~DelayLine() {
    ring.release();
    gain = 1.0f;
    damping = 0.0f;
    dampingState = 0.0f;
}

void DelayLine::init(int newLength, int newCapacity, float newGain) {
    ring.allocate(newCapacity);
    ring.length = std::clamp(newLength, 0, ring.capacity);
    gain = newGain;
}

void DelayLine::clear() {
    ring.clear();
}

void DelayLine::clearAll() {
    ring.clear();
    dampingState = 0.0f;
}

void DelayLine::setLength(int n) {
    if (n == ring.length)
        return;
    ring.length = n < 0 ? 0 : std::min(n, ring.capacity);
    ring.silentWrites = 0; // slots beyond the old length come into use
}

void DelayLine::setDamping(float frequencyHz, int sampleRate) {
    damping = stableExp(-kTwoPi * frequencyHz / static_cast<float>(sampleRate));
}

namespace {
// out[j] = slots[from + j] * g for j < count, wrapping once past slot l.
void readWrapped(const float* __restrict slots, int l, int from, float g, float* __restrict out,
                 int count) {
    const int first = std::min(count, l + 1 - from);
    for (int j = 0; j < first; ++j)
        out[j] = slots[from + j] * g;
    for (int j = first; j < count; ++j)
        out[j] = slots[j - first] * g;
}
} // namespace

// In runs that neither wrap the writes nor reach a read of their own writes:
// the oldest value (L frames back) is read before the run is written.
void DelayLine::writeReadBlock(const float* __restrict in, float* __restrict out, int n) {
    float* __restrict slots = ring.slots;
    const int l = ring.length;
    const float g = gain;
    int p = ring.position;
    for (int i = 0; i < n;) {
        if (p > l || l == 0) {
            slots[p] = in[i];
            p = detail::nextPosition(p, l);
            out[i] = slots[p] * g;
            ++i;
            continue;
        }
        const int run = std::min({n - i, l + 1 - p, l});
        readWrapped(slots, l, p + 1 > l ? 0 : p + 1, g, out + i, run);
        std::copy_n(in + i, run, slots + p);
        p += run;
        if (p > l)
            p = 0;
        i += run;
    }
    ring.position = p;
    ring.silentWrites = 0;
}

void DelayLine::writeDampedReadBlock(const float* __restrict in, float* __restrict out, int n) {
    if (n <= 0)
        return;
    // What the loop below would write and read for a +0 input and state.
    const float silentState = 0.0f + (0.0f - 0.0f) * damping;
    if (ring.holdsOnlyPositiveZeros() && std::bit_cast<std::uint32_t>(dampingState) == 0u &&
        std::bit_cast<std::uint32_t>(silentState) == 0u && detail::onlyPositiveZeros(in, n)) {
        std::fill_n(out, n, 0.0f * gain);
        ring.skipSilentWrites(n);
        return;
    }
    const int silentBefore = ring.position > ring.length ? 0 : ring.silentWrites;
    writeDampedReadRun(in, out, n);
    ring.silentWrites = silentBefore;
    ring.countSilentWrites(n);
}

void DelayLine::writeDampedReadRun(const float* __restrict in, float* __restrict out, int n) {
    if (damping == 0.0f) {
        // x + (state - x) * 0 is x itself (up to the sign of a zero), and it
        // does not keep a non-finite state for good.
        writeReadBlock(in, out, n);
        dampingState = in[n - 1];
        return;
    }
    float* __restrict slots = ring.slots;
    const int l = ring.length;
    const float g = gain;
    const float k = damping;
    float state = dampingState;
    int p = ring.position;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        state = x + (state - x) * k;
        slots[p] = state;
        p = detail::nextPosition(p, l);
        out[i] = slots[p] * g;
    }
    dampingState = state;
    ring.position = p;
    ring.silentWrites = 0;
}

void DelayLine::writeDampedBlock(const float* __restrict in, int n) {
    float* __restrict slots = ring.slots;
    const int l = ring.length;
    const float k = damping;
    float state = dampingState;
    int p = ring.position;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        state = x + (state - x) * k;
        slots[p] = state;
        p = detail::nextPosition(p, l);
    }
    dampingState = state;
    ring.position = p;
    ring.silentWrites = 0;
}

void DelayLine::writeDampedBlock4(DelayLine* const lines[4], const float* const in[4], int n) {
    writeDampedBlock4With(lines, in, n, [](int) {});
}

// The oldest value is read before a run is written and the tap after it;
// runs are short enough that neither read sees the wrong write.
void DelayLine::writeTapReadBlock(const float* __restrict in, int k, float* __restrict tap,
                                  float* __restrict oldest, int n) {
    float* __restrict slots = ring.slots;
    const int l = ring.length;
    const float g = gain;
    k = std::max(std::min(k, l - 1), 0);
    int p = ring.position;
    for (int i = 0; i < n;) {
        if (p > l || l == 0) {
            slots[p] = in[i];
            p = detail::nextPosition(p, l);
            int t = p + k;
            if (t > l)
                t -= l + 1;
            tap[i] = slots[t] * g;
            oldest[i] = slots[p] * g;
            ++i;
            continue;
        }
        const int run = std::min({n - i, l + 1 - p, l, k + 1});
        readWrapped(slots, l, p + 1 > l ? 0 : p + 1, g, oldest + i, run);
        std::copy_n(in + i, run, slots + p);
        int t = p + 1 + k;
        if (t > l)
            t -= l + 1;
        readWrapped(slots, l, t, g, tap + i, run);
        p += run;
        if (p > l)
            p = 0;
        i += run;
    }
    ring.position = p;
    ring.silentWrites = 0;
}

namespace {
using detail::interpolatedFrame;

#if defined(TESVARO_WIDE_VERSIONS)
// Eight frames a step where they share the offset's integer part and
// neither positions nor taps wrap; the same products as the four-lane
// loop, lane for lane. Returns the frames done and moves p on.
TESVARO_AVX2 int interpolatedEights(const float* __restrict slots, int l, int& position, float g,
                                    float upper, const float* __restrict offset,
                                    float* __restrict out, int n) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(upper);
    const __m256 unit = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(g);
    int p = position;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 x = _mm256_loadu_ps(offset + i);
        x = _mm256_and_ps(x, _mm256_cmp_ps(x, zero, _CMP_GE_OQ)); // NaN and negatives to 0
        x = _mm256_min_ps(x, top);
        const __m256i whole = _mm256_cvttps_epi32(x);
        const int w = _mm_cvtsi128_si32(_mm256_castsi256_si128(whole));
        int first = p + w;
        if (first > l)
            first -= l + 1;
        const bool shared =
            _mm256_movemask_epi8(_mm256_cmpeq_epi32(whole, _mm256_set1_epi32(w))) == -1;
        if (p + 7 > l || first + 8 > l || !shared) {
            for (int k = 0; k < 8; ++k) {
                out[i + k] = interpolatedFrame(slots, l, p, g, upper, offset[i + k]);
                p = detail::nextPosition(p, l);
            }
            continue;
        }
        const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole));
        const __m256 a = _mm256_loadu_ps(slots + first);
        const __m256 b = _mm256_loadu_ps(slots + first + 1);
        const __m256 v =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(unit, f), a), _mm256_mul_ps(f, b));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(v, scale));
        p = p + 8 > l ? 0 : p + 8;
    }
    position = p;
    return i;
}
#endif
} // namespace

void DelayLine::readInterpolatedBlock(const float* __restrict offset, float* __restrict out,
                                      int n) const {
    const float* __restrict slots = ring.slots;
    const int l = ring.length;
    int p = ring.position;
    const float g = gain;
    const float upper = l > 0 ? static_cast<float>(l - 1) : 0.0f;
    auto one = [&](int i) {
        out[i] = interpolatedFrame(slots, l, p, g, upper, offset[i]);
        p = detail::nextPosition(p, l);
    };
    int i = 0;
#if defined(TESVARO_WIDE_VERSIONS)
    if (useWideLoops())
        i = interpolatedEights(slots, l, p, g, upper, offset, out, n);
#endif
#if defined(__SSE2__)
    // The offsets move slowly, so four frames in a row mostly share the
    // offset's integer part: then their eight slots are two unaligned loads.
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(upper);
    const __m128 unit = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(g);
    for (; i + 4 <= n; i += 4) {
        __m128 x = _mm_loadu_ps(offset + i);
        x = _mm_and_ps(x, _mm_cmpge_ps(x, zero)); // NaN and negatives to 0
        x = _mm_min_ps(x, top);
        const __m128i whole = _mm_cvttps_epi32(x);
        const int w = _mm_cvtsi128_si32(whole);
        int first = p + w; // slot of the first tap of frame i
        if (first > l)
            first -= l + 1;
        const bool shared = _mm_movemask_epi8(_mm_cmpeq_epi32(whole, _mm_set1_epi32(w))) == 0xFFFF;
        if (p + 3 > l || first + 4 > l || !shared) {
            // Positions or taps wrap within the four, or the parts differ.
            for (int k = 0; k < 4; ++k)
                one(i + k);
            continue;
        }
        const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
        const __m128 a = _mm_loadu_ps(slots + first);
        const __m128 b = _mm_loadu_ps(slots + first + 1);
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(unit, f), a), _mm_mul_ps(f, b));
        _mm_storeu_ps(out + i, _mm_mul_ps(v, scale));
        p = p + 4 > l ? 0 : p + 4;
    }
#endif
    for (; i < n; ++i)
        one(i);
}

float DelayLine::readTap(int k) const {
    const int l = ring.length;
    if (k > l - 1)
        k = l - 1;
    if (k < 0)
        k = 0;
    int i = ring.position + k;
    if (i > l)
        i -= l + 1;
    return ring.slots[i] * gain;
}

} // namespace tesvaro
