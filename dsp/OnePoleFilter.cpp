/*
 * Derives the feedback coefficient from cutoff and rate; a higher cutoff brings it nearer 0,
 * smoothing less.
 */
#include "dsp/OnePoleFilter.h"

#include "dsp/StableMath.h"

#include <cmath>

namespace tesvaro {

namespace {
constexpr float kTwoPi = 6.2831855f;
}

OnePoleFilter::~OnePoleFilter() = default;

void OnePoleFilter::setCutoff(float frequencyHz, int sampleRate) {
    k = stableExp(-kTwoPi * frequencyHz / static_cast<float>(sampleRate));
}

} // namespace tesvaro
