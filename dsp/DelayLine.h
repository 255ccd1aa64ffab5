// Circular delay store with a read gain, an optional one-pole lowpass on the
// write side and integer, tapped and interpolated reads.
//
// The store cycles over slots 0..L and so holds the last L + 1 values. A read
// after the current write delays by L samples, a read before it by L + 1.
#pragma once

#include "dsp/CircularStore.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tesvaro {

class DelayLine {
  public:
    DelayLine() = default;
    virtual ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Allocates the store once (capacity + 1 floats); later length changes
    // stay inside it. Not for the audio thread.
    void init(int length, int capacity, float gain);
    void clear();
    // Empties the store and the damping state: nothing of earlier input remains.
    void clearAll();

    // Keeps the contents and the position; a position beyond the new length
    // wraps to 0 at the next advance.
    void setLength(int n);
    void setGain(float g) { gain = g; }
    void setDamping(float frequencyHz, int sampleRate);

    void write(float x) {
        ring.slots[ring.position] = x;
        ring.advance();
        ring.silentWrites = 0;
    }
    void writeDamped(float x) {
        dampingState = x + (dampingState - x) * damping;
        ring.slots[ring.position] = dampingState;
        ring.advance();
        ring.silentWrites = 0;
    }

    // Oldest value.
    float read() const { return ring.slots[ring.position] * gain; }

    // Block forms of the per-sample calls, same arithmetic in the same order;
    // the position lives in a register and wraps with a compare, not a
    // modulo. in and out may not overlap.
    // write(in[i]) then out[i] = read().
    void writeReadBlock(const float* in, float* out, int n);
    // writeDamped(in[i]) then out[i] = read(). Silence into a line that
    // holds only silence costs no more than moving the position.
    void writeDampedReadBlock(const float* in, float* out, int n);
    void writeDampedBlock(const float* in, int n);
    // writeDampedBlock on four lines at once, their recursions interleaved.
    static void writeDampedBlock4(DelayLine* const lines[4], const float* const in[4], int n);
    // As writeDampedBlock4, calling perFrame(i) after sample i: independent
    // work placed there overlaps the four damping recursions.
    template <class PerFrame>
    static void writeDampedBlock4With(DelayLine* const lines[4], const float* const in[4], int n,
                                      PerFrame&& perFrame);
    // write(in[i]), then tap[i] = readTap(k) and oldest[i] = read().
    void writeTapReadBlock(const float* in, int k, float* tap, float* oldest, int n);
    // out[i] = readInterpolated(offset[i]) as it would read with the position
    // i samples on; the position itself does not move.
    void readInterpolatedBlock(const float* offset, float* out, int n) const;
    // k = 0 is the oldest value, each step of k one sample newer (0..L-1).
    float readTap(int k) const;
    // Fractional offset from the oldest value, clamped to 0..L-1; the
    // reverb calls it four times per sample, so it is inline.
    float readInterpolated(float x) const;

    int getLength() const { return ring.length; }
    int getCapacity() const { return ring.capacity; }
    int getPosition() const { return ring.position; }
    float getGain() const { return gain; }
    float getDamping() const { return damping; }
    float getDampingState() const { return dampingState; }
    // Raw stored value of slot i (0..capacity), without the gain.
    float getSlot(int i) const { return ring.slot(i); }

    // What an interpolated read needs, for loops that read several lines at
    // once; valid until the next write or length change.
    struct ReadView {
        const float* slots;
        int length;
        int position;
        float gain;
    };
    ReadView readView() const { return {ring.slots, ring.length, ring.position, gain}; }

  private:
    void writeDampedReadRun(const float* in, float* out, int n);

    CircularStore ring;
    float gain = 1.0f;
    float damping = 0.0f;
    float dampingState = 0.0f;
};

namespace detail {
// The position after one write, as CircularStore::advance moves it.
inline int nextPosition(int p, int length) {
    return p + 1 > length ? 0 : p + 1;
}

inline float interpolatedAt(const float* slots, int position, int l, float x, float gain) {
    // Upper bound never below 0, so a zero-length line reads slot p. The
    // negated comparison also sends NaN to 0.
    const float upper = l > 0 ? static_cast<float>(l - 1) : 0.0f;
    if (!(x >= 0.0f))
        x = 0.0f;
    else if (x > upper)
        x = upper;
    const double b = static_cast<double>(position) + static_cast<double>(x);
    const int j = static_cast<int>(b);
    // b - j is the fractional part of x, exact in single precision.
    const auto f = static_cast<float>(b - static_cast<double>(j));
    int i0 = j;
    if (i0 > l)
        i0 -= l + 1;
    int i1 = j + 1;
    if (i1 > l)
        i1 -= l + 1;
    return ((1.0f - f) * slots[i0] + f * slots[i1]) * gain;
}
// One frame of readInterpolatedBlock, as interpolatedAt, in single
// precision: p + x is exact in double, so its integer part is p + trunc(x)
// and its fraction x - trunc(x), which is exact in float too.
inline float interpolatedFrame(const float* __restrict slots, int l, int p, float g, float upper,
                               float x) {
    if (!(x >= 0.0f))
        x = 0.0f;
    else if (x > upper)
        x = upper;
    const int whole = static_cast<int>(x);
    const float f = x - static_cast<float>(whole);
    const int j = p + whole;
    const int i0 = j > l ? j - (l + 1) : j;
    const int i1 = j + 1 > l ? j + 1 - (l + 1) : j + 1;
    return ((1.0f - f) * slots[i0] + f * slots[i1]) * g;
}
} // namespace detail

inline float DelayLine::readInterpolated(float x) const {
    return detail::interpolatedAt(ring.slots, ring.position, ring.length, x, gain);
}

template <class PerFrame>
void DelayLine::writeDampedBlock4With(DelayLine* const lines[4], const float* const in[4], int n,
                                      PerFrame&& perFrame) {
    float* __restrict s0 = lines[0]->ring.slots;
    float* __restrict s1 = lines[1]->ring.slots;
    float* __restrict s2 = lines[2]->ring.slots;
    float* __restrict s3 = lines[3]->ring.slots;
    const float* __restrict x0 = in[0];
    const float* __restrict x1 = in[1];
    const float* __restrict x2 = in[2];
    const float* __restrict x3 = in[3];
    const int l0 = lines[0]->ring.length;
    const int l1 = lines[1]->ring.length;
    const int l2 = lines[2]->ring.length;
    const int l3 = lines[3]->ring.length;
    const float k0 = lines[0]->damping;
    const float k1 = lines[1]->damping;
    const float k2 = lines[2]->damping;
    const float k3 = lines[3]->damping;
    float y0 = lines[0]->dampingState;
    float y1 = lines[1]->dampingState;
    float y2 = lines[2]->dampingState;
    float y3 = lines[3]->dampingState;
    int p0 = lines[0]->ring.position;
    int p1 = lines[1]->ring.position;
    int p2 = lines[2]->ring.position;
    int p3 = lines[3]->ring.position;
    int i = 0;
#if defined(__SSE2__)
    // The four recursions as the four lanes of one: each lane does the same
    // subtract, multiply and add as the scalar step, so the bits match.
    // Frames go four at a time, transposed in and out of the lanes.
    float* const slots[4] = {s0, s1, s2, s3};
    const int lengths[4] = {l0, l1, l2, l3};
    int positions[4] = {p0, p1, p2, p3};
    const __m128 k = _mm_setr_ps(k0, k1, k2, k3);
    __m128 y = _mm_setr_ps(y0, y1, y2, y3);
    for (; i + 4 <= n; i += 4) {
        __m128 f0 = _mm_loadu_ps(x0 + i);
        __m128 f1 = _mm_loadu_ps(x1 + i);
        __m128 f2 = _mm_loadu_ps(x2 + i);
        __m128 f3 = _mm_loadu_ps(x3 + i);
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
        y = _mm_add_ps(f0, _mm_mul_ps(_mm_sub_ps(y, f0), k));
        f0 = y;
        perFrame(i);
        y = _mm_add_ps(f1, _mm_mul_ps(_mm_sub_ps(y, f1), k));
        f1 = y;
        perFrame(i + 1);
        y = _mm_add_ps(f2, _mm_mul_ps(_mm_sub_ps(y, f2), k));
        f2 = y;
        perFrame(i + 2);
        y = _mm_add_ps(f3, _mm_mul_ps(_mm_sub_ps(y, f3), k));
        f3 = y;
        perFrame(i + 3);
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
        const __m128 rows[4] = {f0, f1, f2, f3};
        for (int j = 0; j < 4; ++j) {
            int p = positions[j];
            const int l = lengths[j];
            if (p + 3 <= l) {
                _mm_storeu_ps(slots[j] + p, rows[j]);
                p = p + 4 > l ? 0 : p + 4;
            } else {
                // The writes wrap within the four.
                alignas(16) float v[4];
                _mm_store_ps(v, rows[j]);
                for (float value : v) {
                    slots[j][p] = value;
                    p = detail::nextPosition(p, l);
                }
            }
            positions[j] = p;
        }
    }
    alignas(16) float state[4];
    _mm_store_ps(state, y);
    y0 = state[0];
    y1 = state[1];
    y2 = state[2];
    y3 = state[3];
    p0 = positions[0];
    p1 = positions[1];
    p2 = positions[2];
    p3 = positions[3];
#endif
    for (; i < n; ++i) {
        y0 = x0[i] + (y0 - x0[i]) * k0;
        y1 = x1[i] + (y1 - x1[i]) * k1;
        y2 = x2[i] + (y2 - x2[i]) * k2;
        y3 = x3[i] + (y3 - x3[i]) * k3;
        s0[p0] = y0;
        s1[p1] = y1;
        s2[p2] = y2;
        s3[p3] = y3;
        p0 = detail::nextPosition(p0, l0);
        p1 = detail::nextPosition(p1, l1);
        p2 = detail::nextPosition(p2, l2);
        p3 = detail::nextPosition(p3, l3);
        perFrame(i);
    }
    lines[0]->dampingState = y0;
    lines[1]->dampingState = y1;
    lines[2]->dampingState = y2;
    lines[3]->dampingState = y3;
    lines[0]->ring.position = p0;
    lines[1]->ring.position = p1;
    lines[2]->ring.position = p2;
    lines[3]->ring.position = p3;
    for (int j = 0; j < 4; ++j)
        lines[j]->ring.silentWrites = 0;
}

} // namespace tesvaro
