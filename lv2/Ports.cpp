#include "lv2/Ports.h"

#include <cctype>
#include <cmath>

namespace tesvaro::lv2 {

std::string portSymbol(const char* idName) {
    std::string symbol;
    const char* name = idName[0] == 'k' ? idName + 1 : idName;
    for (std::size_t i = 0; name[i]; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (std::isupper(c) && i > 0) {
            const auto before = static_cast<unsigned char>(name[i - 1]);
            const auto after = static_cast<unsigned char>(name[i + 1]);
            // A word starts after a lower-case letter, or where an upper-case
            // run ends ("FEnv" is "f" and "env").
            if (std::islower(before) || std::isdigit(before) ||
                (std::isupper(before) && std::islower(after)))
                symbol += '_';
        }
        symbol += static_cast<char>(std::tolower(c));
    }
    return symbol;
}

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
