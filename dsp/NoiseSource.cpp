/*
 * Turns a decibel level into the scale for raw noise steps; the default -160 dB gives about
 * 7.8e-11.
 */
#include "dsp/NoiseSource.h"

#include "dsp/StableMath.h"

#include <cmath>

namespace tesvaro {

namespace {
constexpr float kDefaultLevelDb = -160.0f;
}

NoiseSource::NoiseSource() {
    setLevel(kDefaultLevelDb);
}

NoiseSource::~NoiseSource() = default;

void NoiseSource::setLevel(float levelDb) {
    scale = stablePow(10.0f, levelDb * 0.05f) / 128.0f;
}

} // namespace tesvaro
