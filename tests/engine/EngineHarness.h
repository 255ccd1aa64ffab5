// Small helpers for driving the engine sample by sample in tests.
#pragma once

#include "engine/SpectralEngine.h"

#include <cmath>
#include <functional>
#include <vector>

namespace tesvaro::test {

// The engine one sample at a time, through its block path with n = 1; the
// last output is kept for the checks.
class SampleEngine : public SpectralEngine {
  public:
    void processSample(float left, float right) { processBlock(&left, &right, &outL, &outR, 1); }
    float getOutputL() const { return outL; }
    float getOutputR() const { return outR; }

  private:
    float outL = 0.0f;
    float outR = 0.0f;
};

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
};

// Runs n samples; input(i) gives the sample fed to both channels at sample i.
inline StereoBuffer run(SampleEngine& engine, int n, const std::function<float(int)>& input) {
    StereoBuffer out;
    out.left.resize(static_cast<std::size_t>(n));
    out.right.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float x = input(i);
        engine.processSample(x, x);
        out.left[static_cast<std::size_t>(i)] = engine.getOutputL();
        out.right[static_cast<std::size_t>(i)] = engine.getOutputR();
    }
    return out;
}

// Feeds the left channel only: the spectral path sums both channels.
inline StereoBuffer runLeft(SampleEngine& engine, int n, const std::function<float(int)>& input) {
    StereoBuffer out;
    for (int i = 0; i < n; ++i) {
        engine.processSample(input(i), 0.0f);
        out.left.push_back(engine.getOutputL());
        out.right.push_back(engine.getOutputR());
    }
    return out;
}

inline float silence(int) {
    return 0.0f;
}

// A settings baseline whose output is easy to predict: no reverb, no width,
// full wet, unity trim, no jitter.
inline void plainWetPath(SampleEngine& engine) {
    engine.setReverbOn(false);
    engine.setWidth(0.0f);
    engine.setDryWet(1.0f);
    engine.setOutputGain(1.0f);
    engine.setRandomize(0.0f);
}

} // namespace tesvaro::test
