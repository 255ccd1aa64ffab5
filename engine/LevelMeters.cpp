#include "engine/LevelMeters.h"

#include "dsp/StableMath.h"

#include <algorithm>
#include <cmath>

namespace tesvaro {

namespace {
// One channel's meter for one sample; both channels run side by side. Written
// without branches: whether a sample rises above the level is as good as
// random for noisy material.
inline void meterFrame(float out, float& level, float& peak, int& held, float decay, int hold) {
    held = std::max(held - 1, -1);
    peak = held < 0 ? LevelMeters::kFloor : peak;
    const float x = std::fabs(out);
    const bool up = x > level;
    const bool raise = up && x > peak;
    level = up ? x : level * decay;
    peak = raise ? x : peak;
    held = raise ? hold : held;
}
} // namespace

void LevelMeters::setSampleRate(float rate) {
    decay.store(stableExp(-1.0f / rate), std::memory_order_relaxed);
    // Ten seconds of samples; an absurd rate must not overflow the counter.
    holdSamples.store(static_cast<int>(std::min(rate * 10.0f, 1.0e9f)), std::memory_order_relaxed);
}

void LevelMeters::clear() {
    levelL.store(kFloor, std::memory_order_relaxed);
    levelR.store(kFloor, std::memory_order_relaxed);
    peakL.store(kFloor, std::memory_order_relaxed);
    peakR.store(kFloor, std::memory_order_relaxed);
    heldL = heldR = 0;
}

void LevelMeters::beginBlock() {
    if (peakResets.take())
        heldL = heldR = 0;
}

void LevelMeters::update(const float* left, const float* right, int n) {
    const float d = decay.load(std::memory_order_relaxed);
    const int hold = holdSamples.load(std::memory_order_relaxed);
    float lvL = levelL.load(std::memory_order_relaxed);
    float lvR = levelR.load(std::memory_order_relaxed);
    float pkL = peakL.load(std::memory_order_relaxed);
    float pkR = peakR.load(std::memory_order_relaxed);
    int hL = heldL;
    int hR = heldR;
    for (int i = 0; i < n; ++i) {
        meterFrame(left[i], lvL, pkL, hL, d, hold);
        meterFrame(right[i], lvR, pkR, hR, d, hold);
    }
    heldL = hL;
    heldR = hR;
    levelL.store(lvL, std::memory_order_relaxed);
    levelR.store(lvR, std::memory_order_relaxed);
    peakL.store(pkL, std::memory_order_relaxed);
    peakR.store(pkR, std::memory_order_relaxed);
}

float LevelMeters::getPeakDbL() const {
    return 20.0f * std::log10(getPeakL() + kFloor);
}

float LevelMeters::getPeakDbR() const {
    return 20.0f * std::log10(getPeakR() + kFloor);
}

} // namespace tesvaro
