// The built-in demo: a short drum loop synthesised on the spot, so the tool
// can show what the effect does without any input file.
#pragma once

#include <vector>

namespace tesvaro {

constexpr int kDemoSampleRate = 44100;
constexpr int kDemoChannels = 2;

// Four bars of kick, snare and hi-hats at 120 bpm (8 seconds), interleaved
// stereo at kDemoSampleRate, peaking at about -3 dBFS. The same every time.
std::vector<float> synthesizeDrumLoop();

} // namespace tesvaro
