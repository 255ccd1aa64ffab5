// Name matching, display inversion and output format choice, against fake
// display tables instead of a plug-in.

#include "AudioFile.h"
#include "Errors.h"
#include "ParameterLookup.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tesvaro {
namespace {

// The display a Tesvaro-style parameter shows: "%3.3f" of the linear range.
DisplayProbe linearDisplay(double minimum, double maximum) {
    return [=](float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.3f", minimum * (1.0 - v) + maximum * v);
        return std::string(text);
    };
}

// Linear gain shown in decibels with two decimals: monotonic, not linear.
std::string decibelDisplay(float v) {
    char text[32];
    double db = std::max(-80.0, 20.0 * std::log10(std::max(1e-9, static_cast<double>(v))));
    std::snprintf(text, sizeof text, "%.2f dB", db);
    return text;
}

ExitCode errorCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const RenderError& e) {
        return e.code();
    }
    return ExitCode::kOk;
}

TEST(NameMatching, IgnoresCaseAndPaddingOnly) {
    struct Row {
        const char* stored;
        const char* query;
        bool matches;
    };
    const Row rows[] = {
        {"Dry wet mix    ", "dry wet mix", true},
        {"Filter resnance", "FILTER RESNANCE ", true},
        {"Drumloop mangler       ", "Drumloop Mangler", true},
        {"  Output trim", "output trim", true},
        {"Threshold      ", "Thresh", false},
        {"Env sus level  ", "Env  sus level", false},
        {"Reverb         ", "Reverb level", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sameName(row.stored, row.query), row.matches)
            << '"' << row.stored << "\" vs \"" << row.query << '"';
}

TEST(NameMatching, FindsTheFirstOfEqualNames) {
    // Tesvaro's programs 11 to 20 share program 0's name.
    std::vector<std::string> names{"Default   ", "Reverse   ", "Default   "};
    EXPECT_EQ(findName(names, "default"), 0);
    EXPECT_EQ(findName(names, "REVERSE"), 1);
    EXPECT_EQ(findName(names, "Deep space 9"), std::nullopt);
}

TEST(DisplayInversion, LinearDisplaysGiveTheExactNormalisedValue) {
    struct Row {
        double minimum, maximum;
        const char* value;
        const char* label;
        float expected;
    };
    const Row rows[] = {
        {1.1, 10.0, "3.77", "- ", 0.3f},      // Threshold
        {0.0, 100.0, "80", "% ", 0.8f},       // Dry wet mix
        {0.0, 100.0, "80 %", "% ", 0.8f},     // with its label
        {0.0, 100.0, "0", "% ", 0.0f},        // the bottom end
        {-72.0, 0.0, "-6", "dB", 0.9166667f}, // Output trim, its display's decibels
        {-72.0, 0.0, "0", "dB", 1.0f},
        {1.0, 20000.0, "20000", "Hz", 1.0f}, // the longest display
        {1.0, 20000.0, "10000.5", "Hz", 0.5f},
        {0.1, 5.0, "0.1", "s ", 0.0f},
        {-100.0, 100.0, "+50", "% ", 0.75f},
    };
    for (const Row& row : rows)
        EXPECT_EQ(
            displayToNormalized(linearDisplay(row.minimum, row.maximum), row.value, row.label, "p"),
            row.expected)
            << row.value << " in " << row.minimum << " .. " << row.maximum;
}

TEST(DisplayInversion, MonotonicDisplaysAreBisectedToTheValueShown) {
    struct Row {
        DisplayProbe display;
        const char* value;
        const char* shown; // what the display must read at the result
    };
    auto falling = [](float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 100.0 * (1.0 - v) * (1.0 - v));
        return std::string(text);
    };
    const Row rows[] = {
        {decibelDisplay, "-6.02", "-6.02 dB"},
        {decibelDisplay, "-40 dB", "-40.00 dB"},
        {decibelDisplay, "-0.5", "-0.50 dB"},
        {falling, "25", "25.0"},
        {falling, "99.9", "99.9"},
    };
    for (const Row& row : rows) {
        float v = displayToNormalized(row.display, row.value, "dB", "p");
        EXPECT_EQ(row.display(v), row.shown) << row.value << " gave v = " << v;
    }
    // -6.02 dB is a gain of one half, and the middle of the stretch of v
    // that shows it is within a display step of it.
    EXPECT_NEAR(displayToNormalized(decibelDisplay, "-6.02", "dB", "p"), 0.5f, 0.0002f);
}

TEST(DisplayInversion, TextDisplaysMatchTheirTexts) {
    auto onOff = [](float v) { return std::string(v > 0.5f ? "On " : "Off"); };
    EXPECT_EQ(displayToNormalized(onOff, "on", "", "p"), 1.0f);
    EXPECT_EQ(displayToNormalized(onOff, "OFF", "", "p"), 0.0f);
    auto threeWay = [](float v) {
        return std::string(v < 0.3f ? "Low" : v < 0.6f ? "Mid" : "High");
    };
    float mid = displayToNormalized(threeWay, "mid", "", "p");
    EXPECT_EQ(threeWay(mid), "Mid");
}

TEST(DisplayInversion, RejectsValuesOutsideTheRangeOrNotUnderstood) {
    struct Row {
        DisplayProbe display;
        const char* value;
        const char* label;
    };
    auto onOff = [](float v) { return std::string(v > 0.5f ? "On" : "Off"); };
    const Row rows[] = {
        {linearDisplay(1.1, 10.0), "12", "- "},
        {linearDisplay(1.1, 10.0), "1.09", "- "},
        {linearDisplay(-72.0, 0.0), "3", "dB"},
        {linearDisplay(0.0, 100.0), "abc", "% "},
        {linearDisplay(0.0, 100.0), "80 dB", "% "},
        {linearDisplay(0.0, 100.0), "", "% "},
        {decibelDisplay, "1", "dB"},
        {onOff, "maybe", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(errorCode([&] { displayToNormalized(row.display, row.value, row.label, "p"); }),
                  ExitCode::kValue)
            << row.value;
    // The ends themselves are in range, within the display's rounding.
    EXPECT_EQ(displayToNormalized(linearDisplay(1.1, 10.0), "10.0004", "- ", "p"), 1.0f);
}

TEST(OutputFormat, KeepsTheInputsUnlessTheNameOrOptionSaysOtherwise) {
    struct Row {
        int input;
        const char* extension;
        const char* option;
        int expected;
    };
    const Row rows[] = {
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aif", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        // float cannot go into FLAC: the best integer resolution instead
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "OGG", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        // decoded Vorbis is float data
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", "flac:pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outputFormat(row.input, 2, 44100, row.extension, row.option), row.expected)
            << row.extension << " / " << row.option;
}

TEST(OutputFormat, RefusesUnknownOrUnwritableFormats) {
    for (const char* option : {"mp5", "flac:float", "wav:pcm17", "ogg:pcm16"})
        EXPECT_EQ(errorCode([&] {
                      outputFormat(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, "wav", option);
                  }),
                  ExitCode::kUsage)
            << option;
}

} // namespace
} // namespace tesvaro
