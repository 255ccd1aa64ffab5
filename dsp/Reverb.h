// Feedback-delay-network reverb: mono sum, band limit, four diffusing
// allpasses, a pre-delayed early-reflection tap, and four damped, LFO-modulated
// loop lines mixed by a 4x4 Hadamard matrix with an allpass in each loop.
// Returns the wet stereo pair only.
#pragma once

#include "dsp/AllpassDelay.h"
#include "dsp/DelayLine.h"
#include "dsp/OnePoleFilter.h"

#include <array>

namespace tesvaro {

class Reverb {
  public:
    static constexpr int kNumLoops = 4;
    static constexpr int kMinSampleRate = 5000;
    static constexpr int kMaxSampleRate = 192000;
    static constexpr float kMinTime = 0.01f;
    static constexpr float kMaxTime = 7.0f;
    static constexpr float kMinSize = 0.05f;
    static constexpr float kMaxSize = 1.0f;
    static constexpr float kMinLevel = 0.000001f;

    Reverb();
    virtual ~Reverb();
    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    // Clamped to 5000..192000 Hz; resets only when the clamped rate changes.
    void setSampleRate(int rate);
    // Empties every store, then update(). Filter, damping and allpass output
    // states carry over and decay through the network.
    void reset();
    // reset() that also clears those states: the tail is gone at once.
    void clearAll();
    // Recomputes lengths, gains, coefficients and restarts the LFO.
    void update();

    void setLevel(float level);
    void setTime(float seconds);
    void setSize(float size);
    void setEarlyLevel(float level);

    void process(float left, float right);
    // process for each sample of a block, the wet outputs written out; the
    // same arithmetic as the per-sample call, run stage by stage over
    // segments shorter than the shortest loop delay.
    void processBlock(const float* left, const float* right, float* wetLeft, float* wetRight,
                      int n);
    float outputLeft() const { return outLeft; }
    float outputRight() const { return outRight; }

    int getSampleRate() const { return sampleRate; }
    float getTime() const { return time; }
    float getSize() const { return size; }
    float getLevel() const { return level; }
    float getEarlyLevel() const { return earlyLevel; }
    float getLfoPhase() const { return lfoPhase; }
    float getLfoIncrement() const { return lfoIncrement; }
    const DelayLine& getLoopLine(int i) const { return loopLines[static_cast<unsigned>(i)]; }
    const AllpassDelay& getLoopAllpass(int i) const {
        return loopAllpasses[static_cast<unsigned>(i)];
    }
    const AllpassDelay& getDiffuser(int i) const { return diffusers[static_cast<unsigned>(i)]; }
    const DelayLine& getPreDelayLine() const { return preDelayLine; }
    const DelayLine& getEarlyLine() const { return earlyLine; }
    const OnePoleFilter& getInputLowpass() const { return inputLowpass; }
    const OnePoleFilter& getInputSmoother() const { return inputSmoother; }

  private:
    float outLeft = 0.0f;
    float outRight = 0.0f;
    float level = 1.0f;
    int sampleRate = -1;
    float time = 2.17f;
    // Fixed voicing: only level, time, size, early level and the rate change.
    // Compile-time constants, so the products with 1 fold away exactly.
    static constexpr float kDampingFrequency = 3250.0f;
    static constexpr float kLoopAllpassFactor = 0.9f;
    static constexpr float kWidth = 1.0f;
    static constexpr float kBalance = 0.5f;
    float size = 0.75f;
    static constexpr float kInputLowpassFrequency = 4000.0f;
    static constexpr float kInputSmoothingFrequency = 150.0f;
    static constexpr float kLateGain = 1.0f;
    float earlyLevel = 0.3f;
    static constexpr float kPreDelay = 0.01f;
    static constexpr float kLfoRate = 0.5f;
    static constexpr float kModulationDepth = 0.015f;

    std::array<DelayLine, kNumLoops> loopLines;
    std::array<AllpassDelay, kNumLoops> loopAllpasses;
    DelayLine preDelayLine;
    DelayLine earlyLine;
    std::array<AllpassDelay, kNumLoops> diffusers;
    OnePoleFilter inputLowpass;
    OnePoleFilter inputSmoother;

    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    // Frames a stage may run ahead of the loop's feedback; set by update.
    int loopSegment = 1;
};

} // namespace tesvaro
