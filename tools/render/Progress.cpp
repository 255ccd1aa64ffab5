#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tesvaro {

std::string progressLine(double fraction, double audioSeconds, double wallSeconds) {
    constexpr int kWidth = 30;
    fraction = std::clamp(fraction, 0.0, 1.0);
    int filled = static_cast<int>(std::floor(fraction * kWidth));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');
    char text[128];
    if (wallSeconds > 0.0)
        std::snprintf(text, sizeof text, "[%s] %3d%%  %7.1f s audio  %6.1fx real time", bar.c_str(),
                      static_cast<int>(std::floor(fraction * 100.0)), audioSeconds,
                      audioSeconds / wallSeconds);
    else
        std::snprintf(text, sizeof text, "[%s] %3d%%  %7.1f s audio", bar.c_str(),
                      static_cast<int>(std::floor(fraction * 100.0)), audioSeconds);
    return text;
}

} // namespace tesvaro
