// The progress line shown on a terminal while files render.
#pragma once

#include <string>

namespace tesvaro {

// "[#########-----------]  45%   3.6 s audio   41.2x real time", fraction in
// 0..1, seconds of audio rendered and of wall-clock time spent.
std::string progressLine(double fraction, double audioSeconds, double wallSeconds);

} // namespace tesvaro
