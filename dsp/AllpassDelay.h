// Schroeder allpass section, H(z) = (z^-(L+1) - g) / (1 - g z^-(L+1)), on a
// circular store of capacity + 1 floats. It reads before it writes, so its
// delay is L + 1 samples.
#pragma once

#include "dsp/CircularStore.h"

namespace tesvaro {

class AllpassDelay {
  public:
    AllpassDelay() = default;
    virtual ~AllpassDelay();
    AllpassDelay(const AllpassDelay&) = delete;
    AllpassDelay& operator=(const AllpassDelay&) = delete;

    // Allocates the store once; the coefficient is taken unclamped, so 1.0
    // gives an exact negating stage. Not for the audio thread.
    void init(int length, int capacity, float coefficient);
    // Empties the store; the coefficient and the last output stay.
    void clear();
    // Empties the store and forgets the last output.
    void clearAll();
    // A different length empties the store; the same length keeps it.
    void setLength(int n);
    // Clamped to +-0.9999 to keep the recursion stable.
    void setCoefficient(float g);

    void process(float x) {
        const float delayed = ring.slots[ring.position];
        last = delayed - coefficient * x;
        ring.slots[ring.position] = x + coefficient * last;
        ring.advance();
        ring.silentWrites = 0;
    }
    float output() const { return last; }
    // process(x[i]) with x[i] = output(), in place, for a block.
    void processBlock(float* x, int n);
    // The same, but silence into a store that holds only silence costs no
    // more than moving the position. The bookkeeping costs a little on every
    // call, so it is for stages that do fall silent.
    void processBlockSkippingSilence(float* x, int n);

    int getLength() const { return ring.length; }
    int getCapacity() const { return ring.capacity; }
    int getPosition() const { return ring.position; }
    float getCoefficient() const { return coefficient; }
    // Raw stored value of slot i (0..capacity).
    float getSlot(int i) const { return ring.slot(i); }

  private:
    void processRun(float* x, int n);

    CircularStore ring;
    float coefficient = 0.0f;
    float last = 0.0f;
};

} // namespace tesvaro
