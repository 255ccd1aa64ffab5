// A drum-like test signal and the samples where the core's detector starts
// a voice on it, so notes or a button can be placed exactly there.
#pragma once

#include <vector>

namespace tesvaro::test {

// Noise hits at irregular gaps over a quiet sine, at 44.1 kHz.
std::vector<float> drumHits(int frames);

// Input samples at which a fresh core at 44.1 kHz, in Input mode with its
// default settings, starts a voice on `mono` fed to both channels.
std::vector<int> detectedOnsets(const std::vector<float>& mono);

} // namespace tesvaro::test
