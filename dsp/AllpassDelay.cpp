#include "dsp/AllpassDelay.h"

#include "dsp/CpuDispatch.h"
#include "dsp/WideLoops.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tesvaro {

namespace {
// Single-precision 0.9999 (0.99989998...).
constexpr float kMaxCoefficient = 0.9999f;

// One contiguous run: the store is longer than the run, so the frames do not
// depend on each other.
#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_LOOP_BODY
#endif
void allpassRunBody(float* __restrict s, float* __restrict v, float g, int run) {
    for (int k = 0; k < run; ++k) {
        const float in = v[k];
        const float out = s[k] - g * in;
        s[k] = in + g * out;
        v[k] = out;
    }
}

#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_AVX2 void allpassRunAvx2(float* __restrict s, float* __restrict v, float g, int run) {
    allpassRunBody(s, v, g, run);
}
#endif

void allpassRun(float* __restrict s, float* __restrict v, float g, int run) {
#if defined(TESVARO_WIDE_VERSIONS)
    if (useWideLoops())
        return allpassRunAvx2(s, v, g, run);
#endif
    allpassRunBody(s, v, g, run);
}
} // namespace

AllpassDelay::~AllpassDelay() {
    ring.release();
    coefficient = 0.0f;
    last = 0.0f;
}

void AllpassDelay::init(int newLength, int newCapacity, float newCoefficient) {
    ring.allocate(newCapacity);
    ring.length = std::min(newLength, ring.capacity);
    coefficient = newCoefficient;
}

void AllpassDelay::clear() {
    ring.clear();
}

void AllpassDelay::clearAll() {
    ring.clear();
    last = 0.0f;
}

void AllpassDelay::setLength(int n) {
    if (n == ring.length)
        return;
    ring.length = std::min(n, ring.capacity);
    ring.clear();
}

void AllpassDelay::processBlock(float* __restrict x, int n) {
    processRun(x, n);
    ring.silentWrites = 0;
}

void AllpassDelay::processBlockSkippingSilence(float* __restrict x, int n) {
    if (n <= 0)
        return;
    // What process() gives and stores for a +0 input on a +0 slot.
    const float silentOut = 0.0f - coefficient * 0.0f;
    const float silentStore = 0.0f + coefficient * silentOut;
    if (ring.holdsOnlyPositiveZeros() && std::bit_cast<std::uint32_t>(silentOut) == 0u &&
        std::bit_cast<std::uint32_t>(silentStore) == 0u && detail::onlyPositiveZeros(x, n)) {
        last = silentOut; // and x stays +0
        ring.skipSilentWrites(n);
        return;
    }
    const int silentBefore = ring.position > ring.length ? 0 : ring.silentWrites;
    processRun(x, n);
    ring.silentWrites = silentBefore;
    ring.countSilentWrites(n);
}

void AllpassDelay::processRun(float* __restrict x, int n) {
    float* __restrict slots = ring.slots;
    const int l = ring.length;
    const float g = coefficient;
    float y = last;
    int p = ring.position;
    int i = 0;
    if (p > l && n > 0) {
        // Left beyond a shortened length: this one slot, then from 0.
        const float in = x[0];
        y = slots[p] - g * in;
        slots[p] = in + g * y;
        x[0] = y;
        p = 0;
        i = 1;
    }
    while (i < n) {
        // A contiguous run up to the end of the store.
        const int run = std::min(n - i, l + 1 - p);
        allpassRun(slots + p, x + i, g, run);
        y = x[i + run - 1];
        i += run;
        p += run;
        if (p > l)
            p = 0;
    }
    last = y;
    ring.position = p;
}

void AllpassDelay::setCoefficient(float g) {
    coefficient = std::clamp(g, -kMaxCoefficient, kMaxCoefficient);
}

} // namespace tesvaro
