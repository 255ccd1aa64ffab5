#include "lv2/Ports.h"

#include <cmath>

namespace tesvaro::lv2 {

float portValue(int index, float normalised) {
    const float nearest = static_cast<float>(toDisplayValue(index, normalised));
    const ParameterInfo& info = kParameters[index];
    // A few steps either way; a wider display range than the normalised
    // float resolution can leave no exact neighbour, and then the nearest
    // one stands.
    constexpr int kSteps = 8;
    float below = nearest;
    float above = nearest;
    for (int step = 0; step <= kSteps; ++step) {
        for (const float candidate : {below, above}) {
            const bool inRange = candidate >= info.minimum && candidate <= info.maximum;
            if (inRange && fromDisplayValue(index, candidate) == normalised)
                return candidate;
        }
        below = std::nextafter(below, -INFINITY);
        above = std::nextafter(above, INFINITY);
    }
    return std::fmin(std::fmax(nearest, info.minimum), info.maximum);
}

} // namespace tesvaro::lv2
