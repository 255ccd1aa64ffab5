/*
 * Reads a scale factor from plain text or an X resource database and reduces a factor to art scale
 * 1 or 2. xftScaleFactor walks the database line by line and passes each Xft.dpi value to
 * parseScaleFactor, whose 0 means no usable number.
 */
#include "gui/DisplayScale.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gui {

int nearestArtScale(double factor) {
    return std::isfinite(factor) && factor >= 1.5 ? 2 : 1;
}

double parseScaleFactor(const char* text) {
    if (!text || !*text)
        return 0.0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Only blanks may follow the number: "2 " gives 2, "2x" gives 0.
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    return end && *end == 0 && std::isfinite(v) && v > 0.0 ? v : 0.0;
}

double xftScaleFactor(const char* database) {
    // Lines of "name:\tvalue"; the last Xft.dpi wins, as in the X resource manager.
    double factor = 0.0;
    static constexpr char kKey[] = "Xft.dpi:";
    for (const char* line = database; line && *line;) {
        const char* next = std::strchr(line, '\n');
        const std::size_t length = next ? std::size_t(next - line) : std::strlen(line);
        if (length > sizeof kKey - 1 && std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
            char value[32] = {};
            std::size_t n = length - (sizeof kKey - 1);
            if (n >= sizeof value)
                n = sizeof value - 1;
            // The copy ends the value at its own line; otherwise the newline after it would make
            // parseScaleFactor refuse it.
            std::memcpy(value, line + sizeof kKey - 1, n);
            const char* start = value;
            while (*start == ' ' || *start == '\t')
                ++start;
            if (const double dpi = parseScaleFactor(start); dpi > 0.0)
                factor = dpi / 96.0;
        }
        line = next ? next + 1 : nullptr;
    }
    return factor;
}

} // namespace gui
