// Circular delay store with a read gain, an optional one-pole lowpass on the
// write side and integer, tapped and interpolated reads.
//
// The store cycles over slots 0..L and so holds the last L + 1 values. A read
// after the current write delays by L samples, a read before it by L + 1.
#pragma once

#include "dsp/CircularStore.h"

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
    }
    void writeDamped(float x) {
        dampingState = x + (dampingState - x) * damping;
        ring.slots[ring.position] = dampingState;
        ring.advance();
    }

    // Oldest value.
    float read() const { return ring.slots[ring.position] * gain; }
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

  private:
    CircularStore ring;
    float gain = 1.0f;
    float damping = 0.0f;
    float dampingState = 0.0f;
};

inline float DelayLine::readInterpolated(float x) const {
    const int l = ring.length;
    // Upper bound never below 0, so a zero-length line reads slot p. The
    // negated comparison also sends NaN to 0.
    const float upper = l > 0 ? static_cast<float>(l - 1) : 0.0f;
    if (!(x >= 0.0f))
        x = 0.0f;
    else if (x > upper)
        x = upper;
    const double b = static_cast<double>(ring.position) + static_cast<double>(x);
    const int j = static_cast<int>(b);
    // b - j is the fractional part of x, exact in single precision.
    const auto f = static_cast<float>(b - static_cast<double>(j));
    int i0 = j;
    if (i0 > l)
        i0 -= l + 1;
    int i1 = j + 1;
    if (i1 > l)
        i1 -= l + 1;
    return ((1.0f - f) * ring.slots[i0] + f * ring.slots[i1]) * gain;
}

} // namespace tesvaro
