#include "lv2/Ports.h"

#include "format/ValueConversions.h"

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
    return exactPlainValue(index, normalised);
}

} // namespace tesvaro::lv2
