// The output level meters the editor shows: a level falling with a time
// constant of one second and a peak held for ten seconds, per channel.
// The audio thread updates them; the editor reads them at any time, and a
// stale value only delays the display.
#pragma once

#include "engine/RequestCounter.h"

#include <atomic>

namespace tesvaro {

class LevelMeters {
  public:
    static constexpr float kFloor = 1e-8f;

    // Any thread; the audio thread uses the new timing from its next block.
    void setSampleRate(float rate);
    // Audio thread: back to the floor, nothing held.
    void clear();
    // Audio thread, once per block before update: carries out a peak reset.
    void beginBlock();
    void update(const float* left, const float* right, int n);

    // Any thread: both peaks drop at the audio thread's next block.
    void resetPeaks() { peakResets.post(); }

    float getLevelL() const { return levelL.load(std::memory_order_relaxed); }
    float getLevelR() const { return levelR.load(std::memory_order_relaxed); }
    float getPeakL() const { return peakL.load(std::memory_order_relaxed); }
    float getPeakR() const { return peakR.load(std::memory_order_relaxed); }
    float getPeakDbL() const;
    float getPeakDbR() const;

  private:
    std::atomic<float> decay{1.0f};
    std::atomic<int> holdSamples{441000};
    std::atomic<float> levelL{kFloor};
    std::atomic<float> levelR{kFloor};
    std::atomic<float> peakL{kFloor};
    std::atomic<float> peakR{kFloor};
    int heldL = 0;
    int heldR = 0;
    RequestCounter peakResets;
};

} // namespace tesvaro
