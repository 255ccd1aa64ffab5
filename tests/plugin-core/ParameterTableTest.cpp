// The parameter table and the conversions every format shares: display
// texts, display units and the switch threshold.
#include "plugin/PluginCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tesvaro::test {
namespace {

std::string display(int index, float value) {
    char text[64];
    formatParameterDisplay(index, value, text, sizeof text);
    return text;
}

// The widest text of each parameter over its whole range, in steps fine
// enough to reach every width the display can take.
TEST(ParameterTable, EveryDisplayInRangeFitsEightCharacters) {
    for (int i = 0; i < kNumParams; ++i) {
        std::size_t widest = 0;
        std::string widestText;
        for (int step = 0; step <= 10000; ++step) {
            const std::string text = display(i, float(step) / 10000.0f);
            if (text.size() > widest) {
                widest = text.size();
                widestText = text;
            }
        }
        EXPECT_LE(widest, kMaxDisplayLength) << kParameters[i].title << ": " << widestText;
    }
}

struct DisplayCase {
    int index;
    float value;
    const char* text;
};

class DisplayText : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, KeepsThreeDecimalsWhereTheyFit) {
    EXPECT_EQ(display(GetParam().index, GetParam().value), GetParam().text);
}

// Expected texts written out by hand from the ranges.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayText,
                         ::testing::Values(DisplayCase{kFilterFreq, 1.0f, "20000.00"},
                                           DisplayCase{kFilterFreq, 0.5f, "10000.50"},
                                           DisplayCase{kFilterFreq, 0.4999f, "9998.500"},
                                           DisplayCase{kFilterFreq, 0.0f, "1.000"},
                                           DisplayCase{kFEnvelope, 0.0f, "-100.000"},
                                           DisplayCase{kFEnvelope, 0.5f, "0.000"},
                                           DisplayCase{kOutputTrim, 0.0f, "-72.000"},
                                           DisplayCase{kOutputTrim, 1.0f, "0.000"},
                                           DisplayCase{kEnvSusLevel, 1.0f, "-1.000"},
                                           DisplayCase{kReverbTime, 0.0f, "0.100"}));

TEST(ParameterTable, TextIsBoundedByTheBufferItIsGiven) {
    char text[5];
    std::memset(text, 'x', sizeof text);
    formatParameterDisplay(kFilterFreq, 1.0f, text, sizeof text);
    EXPECT_STREQ(text, "2000");
    formatParameterDisplay(kNumParams, 1.0f, text, sizeof text); // bad index: untouched
    EXPECT_STREQ(text, "2000");
}

TEST(ParameterTable, DisplayUnitsRoundTripAndAreBounded) {
    for (int i = 0; i < kNumParams; ++i) {
        for (int step = 0; step <= 200; ++step) {
            const float v = float(step) / 200.0f;
            EXPECT_NEAR(fromDisplayValue(i, toDisplayValue(i, v)), v, 2e-6f)
                << kParameters[i].title << " at " << v;
        }
        const ParameterInfo& p = kParameters[i];
        const double below = p.law == ParameterLaw::Trim ? -200.0 : p.minimum - 1.0;
        EXPECT_EQ(fromDisplayValue(i, below), 0.0f) << p.title;
        EXPECT_EQ(fromDisplayValue(i, p.maximum + 1000.0), 1.0f) << p.title;
        EXPECT_EQ(fromDisplayValue(i, std::nan("")), 0.0f) << p.title;
    }
    // The trim's two slopes meet at -36 dB, a seventh of the way up.
    EXPECT_NEAR(toDisplayValue(kOutputTrim, 1.0f / 7.0f), -36.0, 1e-4);
    EXPECT_NEAR(fromDisplayValue(kOutputTrim, -54.0), 1.0f / 14.0f, 1e-6f);
}

// The one threshold, for the engine and the editor's switch picture.
TEST(ParameterTable, SwitchesAreOnAboveOneHalfForTheEngineToo) {
    const struct {
        float value;
        bool on;
    } rows[] = {{0.0f, false}, {0.3f, false}, {0.5f, false}, {0.50001f, true},
                {1.0f, true},  {2.0f, true},  {-1.0f, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(isSwitchOn(row.value), row.on) << row.value;
        PluginCore core;
        core.setParameter(kBypass, row.value);
        core.setParameter(kMono, row.value);
        core.setParameter(kReverb, row.value);
        EXPECT_EQ(core.engine().isBypassed(), row.on) << row.value;
        EXPECT_EQ(core.engine().isMono(), row.on) << row.value;
        EXPECT_EQ(core.engine().isReverbOn(), row.on) << row.value;
    }
    for (const ParameterInfo& p : kParameters) {
        if (p.kind == ParameterKind::Switch) {
            EXPECT_TRUE(p.minimum == 0.0f && p.maximum == 1.0f) << p.title;
        }
    }
}

TEST(ParameterTable, DefaultsAreProgramZeroAndProgramsPastTheFactorySetCopyIt) {
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(kParameters[i].defaultValue, factoryProgramValues(0)[i]) << kParameters[i].title;
    for (int p = kNumFactoryPresets; p < kNumPrograms; ++p) {
        EXPECT_STREQ(factoryProgramName(p), "Default                ");
        EXPECT_EQ(std::memcmp(factoryProgramValues(p), factoryProgramValues(0),
                              sizeof(float) * kNumParams),
                  0);
    }
    EXPECT_EQ(factoryProgramName(kNumPrograms), nullptr);
    EXPECT_EQ(factoryProgramValues(-1), nullptr);
}

} // namespace
} // namespace tesvaro::test

namespace tesvaro::test {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// As the README writes a range end: shortest form, a true minus sign.
std::string rangeEnd(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    std::string s = text;
    if (!s.empty() && s[0] == '-')
        s = "\u2212" + s.substr(1);
    return s;
}

TEST(ParameterTable, TheReadmeTableAgreesWithTheCode) {
    std::ifstream readme(TESVARO_README);
    ASSERT_TRUE(readme) << TESVARO_README;
    std::string line;
    bool inSection = false;
    int next = 0;
    while (std::getline(readme, line)) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Parameters";
        // | # | Name | Label | Display range | What it sets |
        std::vector<std::string> cells;
        for (std::size_t at = 1; line.size() > 1 && line[0] == '|';) {
            const std::size_t bar = line.find('|', at);
            if (bar == std::string::npos)
                break;
            cells.push_back(trimmed(line.substr(at, bar - at)));
            at = bar + 1;
        }
        if (!inSection || cells.size() != 5 || cells[0].empty() ||
            cells[0].find_first_not_of("0123456789") != std::string::npos)
            continue;
        ASSERT_LT(next, kNumParams) << line;
        EXPECT_EQ(std::stoi(cells[0]), next) << line;
        const ParameterInfo& p = kParameters[next];
        EXPECT_EQ(cells[1], trimmed(p.hostName)) << line;
        EXPECT_EQ(cells[2], trimmed(p.label)) << line;
        EXPECT_EQ(cells[3], rangeEnd(p.minimum) + " \u2026 " + rangeEnd(p.maximum)) << line;
        ++next;
    }
    EXPECT_EQ(next, kNumParams) << "rows found in the README's parameter table";
}

} // namespace
} // namespace tesvaro::test
