// Onset detection on a frame held in a circular ring. Frame position k is
// ring index (base + k) AND (size - 1): k = 0 is the oldest sample, size - 1
// the newest. Every sub-block of the newest hop is compared with the one
// before it; the first whose energy (plus an absolute floor of 1) exceeds
// the ratio times the previous one is the onset.
#pragma once

namespace tesvaro {

struct RingFrame {
    float* ring;
    int base;
    int size;     // power of two
    int hop;      // size / 2
    int subBlock; // size / 8
};

class OnsetDetector {
  public:
    // Frame position of the onset in the newest hop, or -1.
    int detect(const RingFrame& frame, float ratio);
    // Zeroes the frame before the onset and fades its sub-block in.
    static void gate(const RingFrame& frame, int onset, const float* fadeIn);

    // Energy of the last sub-block compared against.
    float getPrevEnergy() const { return prevEnergy; }
    void reset() { prevEnergy = 0.0f; }

  private:
    float prevEnergy = 0.0f;
};

} // namespace tesvaro
