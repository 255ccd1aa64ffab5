#include "format/ValueConversions.h"

#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace tesvaro {

namespace {

bool validIndex(int index) {
    return index >= 0 && index < kNumParams;
}

constexpr int kLastProgram = kNumPrograms - 1;

// A typed name matches whatever its case and the spaces around it.
bool sameName(const char* text, const char* name) {
    while (*text == ' ')
        ++text;
    std::size_t n = 0;
    for (; name[n]; ++n) {
        if (std::tolower(static_cast<unsigned char>(text[n])) !=
            std::tolower(static_cast<unsigned char>(name[n])))
            return false;
    }
    for (text += n; *text == ' '; ++text) {
    }
    return *text == 0;
}

bool isChoice(int index) {
    return validIndex(index) && kParameters[index].kind == ParameterKind::Choice;
}

} // namespace

double clampNormalised(double value) {
    if (value < 0.0)
        return 0.0;
    if (value > 1.0)
        return 1.0;
    return value;
}

double plainValue(int index, double normalised) {
    if (!validIndex(index) || !std::isfinite(normalised))
        return 0.0;
    const float v = static_cast<float>(clampNormalised(normalised));
    if (isChoice(index))
        return kParameters[index].minimum + choiceIndex(index, v);
    return toDisplayValue(index, v);
}

double normalisedValue(int index, double plain) {
    if (!validIndex(index) || !std::isfinite(plain))
        return 0.0;
    return fromDisplayValue(index, plain);
}

float exactPlainValue(int index, float normalised) {
    if (!validIndex(index))
        return 0.0f;
    // A choice's port carries whole steps.
    if (isChoice(index))
        return static_cast<float>(plainValue(index, normalised));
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

bool displayText(int index, double normalised, char* text, std::size_t size) {
    if (!validIndex(index) || !text || size == 0)
        return false;
    if (isChoice(index)) {
        const float v = static_cast<float>(clampNormalised(normalised));
        std::snprintf(text, size, "%s", choiceName(index, choiceIndex(index, v)));
        return true;
    }
    formatParameterDisplay(index, static_cast<float>(clampNormalised(normalised)), text, size);
    return true;
}

bool parseDisplayText(int index, const char* text, double& normalised) {
    if (!validIndex(index) || !text)
        return false;
    if (isChoice(index)) {
        for (int step = 0; step <= stepCount(index); ++step) {
            if (sameName(text, choiceName(index, step))) {
                normalised = normalisedOfStepValue(index, step);
                return true;
            }
        }
    }
    char* end = nullptr;
    const double shown = std::strtod(text, &end);
    if (end == text || !std::isfinite(shown))
        return false;
    normalised = normalisedValue(index, shown);
    return true;
}

double stepValue(int index, double normalised) {
    if (!validIndex(index) || !std::isfinite(normalised))
        return 0.0;
    const double v = clampNormalised(normalised);
    return isChoice(index) ? choiceIndex(index, static_cast<float>(v)) : v;
}

double normalisedOfStepValue(int index, double value) {
    if (!validIndex(index) || !std::isfinite(value))
        return 0.0;
    if (!isChoice(index))
        return clampNormalised(value);
    const int steps = stepCount(index);
    const double step = std::fmin(std::fmax(std::round(value), 0.0), steps);
    return step / steps;
}

int programOfNormalised(double normalised) {
    if (!(normalised > 0.0))
        return 0;
    if (normalised >= 1.0)
        return kLastProgram;
    return static_cast<int>(std::lround(normalised * kLastProgram));
}

double normalisedOfProgram(int program) {
    return static_cast<double>(program) / kLastProgram;
}

} // namespace tesvaro
