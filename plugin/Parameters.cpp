#include "plugin/Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tesvaro {

const char* const kParameterNames[kNumParams] = {
    "Output trim    ", "Bypass         ", "Dry wet mix    ", "Threshold      ", "Env attack     ",
    "Env decay      ", "Env sustain    ", "Env sus level  ", "Env release    ", "Randomize      ",
    "Filter freq    ", "F env attack   ", "F env decay    ", "F env sustain  ", "F env sus level",
    "F env release  ", "F envelope     ", "Stereo width   ", "Filter resnance", "Analog         ",
    "Mono           ", "Reverb level   ", "Reverb time    ", "Reverb roomsize", "Reverb         ",
};

const char* const kParameterLabels[kNumParams] = {
    "dB", "  ", "% ", "- ", "s ", "s ", "s ", "dB", "s ", "% ", "Hz", "s ", "s ",
    "s ", "% ", "s ", "% ", "% ", "% ", "  ", "  ", "% ", "s ", "% ", "  ",
};

const ParameterRange kParameterRange[kNumParams] = {
    {-72.0f, 0.0f},   {0.0f, 1.0f},      {0.0f, 100.0f},  {1.1f, 10.0f},  {0.0f, 1.0f},
    {0.0f, 1.0f},     {0.0f, 2.0f},      {-20.0f, -1.0f}, {0.0f, 2.0f},   {0.0f, 100.0f},
    {1.0f, 20000.0f}, {0.0f, 1.0f},      {0.0f, 1.0f},    {0.0f, 2.0f},   {0.0f, 100.0f},
    {0.0f, 2.0f},     {-100.0f, 100.0f}, {0.0f, 100.0f},  {0.0f, 100.0f}, {0.0f, 1.0f},
    {0.0f, 1.0f},     {0.0f, 100.0f},    {0.1f, 5.0f},    {0.0f, 100.0f}, {0.0f, 1.0f},
};

namespace {
constexpr float kOneSeventh = 0.14285715f;
} // namespace

float positionToGain(float v) {
    const float levelDb = v >= kOneSeventh ? (v - kOneSeventh) * 42.0f - 36.0f : v * 252.0f - 72.0f;
    return std::pow(10.0f, levelDb * 0.05f);
}

float gainToPosition(float g) {
    if (g >= 0.99f)
        return 1.0f;
    const float levelDb = 20.0f * std::log10(g + 1e-8f);
    if (levelDb >= -36.0f)
        return (levelDb + 36.0f) * 0.023809524f + kOneSeventh;
    if (levelDb >= -72.0f)
        return (levelDb + 72.0f) * 0.003968254f;
    return 0.0f;
}

void formatParameterDisplay(int index, float value, char* text, std::size_t size) {
    if (index < 0 || index >= kNumParams || size == 0)
        return;
    double shown;
    if (index == kOutputTrim) {
        // Show the level the trim applies, not a straight line between its ends.
        shown = 20.0 * std::log10(static_cast<double>(positionToGain(value)));
    } else {
        const ParameterRange& r = kParameterRange[index];
        const double v = value;
        shown = r.minimum * (1.0 - v) + r.maximum * v;
    }
    std::snprintf(text, size, "%3.3f", shown);
    if (std::strcmp(text, "-0.000") == 0)
        std::snprintf(text, size, "%3.3f", 0.0);
}

} // namespace tesvaro
