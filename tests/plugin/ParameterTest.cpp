// The parameter table as a host sees it: names, labels, display texts, and
// what reaches the engine for odd values.
#include "TestHost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tesvaro::test {
namespace {

std::string padded(const char* name) {
    std::string s(name);
    s.resize(15, ' ');
    return s;
}

struct NameRow {
    vst::Int32 index;
    const char* name;
    const char* label;
};

const NameRow kNameTable[] = {
    {kOutputTrim, "Output trim", "dB"},
    {kBypass, "Bypass", "  "},
    {kDryWet, "Dry wet mix", "% "},
    {kThreshold, "Threshold", "- "},
    {kEnvAttack, "Env attack", "s "},
    {kEnvDecay, "Env decay", "s "},
    {kEnvSustain, "Env sustain", "s "},
    {kEnvSusLevel, "Env sus level", "dB"},
    {kEnvRelease, "Env release", "s "},
    {kRandomize, "Randomize", "% "},
    {kFilterFreq, "Filter freq", "Hz"},
    {kFEnvAttack, "F env attack", "s "},
    {kFEnvDecay, "F env decay", "s "},
    {kFEnvSustain, "F env sustain", "s "},
    {kFEnvSusLevel, "F env sus level", "% "},
    {kFEnvRelease, "F env release", "s "},
    {kFEnvelope, "F envelope", "% "},
    {kStereoWidth, "Stereo width", "% "},
    {kFilterResonance, "Filter resnance", "% "},
    {kAnalog, "Analog", "  "},
    {kMono, "Mono", "  "},
    {kReverbLevel, "Reverb level", "% "},
    {kReverbTime, "Reverb time", "s "},
    {kReverbRoomSize, "Reverb roomsize", "% "},
    {kReverb, "Reverb", "  "},
};

TEST(ParameterTable, NamesArePaddedToFifteenAndLabelsAreTwoCharacters) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    for (const NameRow& row : kNameTable) {
        TextBuffer name = host.paramName(row.index);
        TextBuffer label = host.paramLabel(row.index);
        EXPECT_EQ(name.text(), padded(row.name)) << "parameter " << row.index;
        EXPECT_EQ(label.text(), row.label) << "parameter " << row.index;
        EXPECT_TRUE(isBounded(name, vst::kMaxParamNameLen)) << "parameter " << row.index;
        EXPECT_TRUE(isBounded(label, vst::kMaxParamLabelLen)) << "parameter " << row.index;
    }
}

struct DisplayRow {
    vst::Int32 index;
    float value;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const DisplayRow& row) {
    return os << "parameter " << row.index << " at " << row.value << " -> \"" << row.text << '"';
}

class ParameterDisplay : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(ParameterDisplay, ShowsTheValueAsThreeDecimals) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.setParameter(GetParam().index, GetParam().value);
    TextBuffer display = host.paramDisplay(GetParam().index);
    EXPECT_EQ(display.text(), GetParam().text);
    EXPECT_TRUE(isBounded(display, vst::kMaxParamDisplayLen));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParameterDisplay,
    ::testing::Values(
        // Output trim shows the level it applies, on the two-segment scale.
        DisplayRow{kOutputTrim, 0.0f, "-72.000"}, DisplayRow{kOutputTrim, 1.0f / 14.0f, "-54.000"},
        DisplayRow{kOutputTrim, 1.0f / 7.0f, "-36.000"}, DisplayRow{kOutputTrim, 0.25f, "-31.500"},
        DisplayRow{kOutputTrim, 0.5f, "-21.000"}, DisplayRow{kOutputTrim, 1.0f, "0.000"},
        DisplayRow{kOutputTrim, 2.0f, "42.000"}, DisplayRow{kOutputTrim, -0.1f, "-97.200"},
        // Every other parameter is linear between its range ends.
        DisplayRow{kBypass, 0.0f, "0.000"}, DisplayRow{kBypass, 1.0f, "1.000"},
        DisplayRow{kDryWet, 0.5f, "50.000"}, DisplayRow{kDryWet, -0.5f, "-50.000"},
        DisplayRow{kThreshold, 0.0f, "1.100"}, DisplayRow{kThreshold, 0.3f, "3.770"},
        DisplayRow{kThreshold, 1.0f, "10.000"}, DisplayRow{kEnvAttack, 0.25f, "0.250"},
        DisplayRow{kEnvSustain, 0.1f, "0.200"}, DisplayRow{kEnvSusLevel, 0.0f, "-20.000"},
        DisplayRow{kEnvSusLevel, 0.5f, "-10.500"}, DisplayRow{kEnvSusLevel, 1.0f, "-1.000"},
        DisplayRow{kEnvRelease, 1.0f, "2.000"}, DisplayRow{kRandomize, 0.5f, "50.000"},
        DisplayRow{kFilterFreq, 0.0f, "1.000"}, DisplayRow{kFilterFreq, 0.5f, "10000.50"},
        DisplayRow{kFilterFreq, 1.0f, "20000.00"}, DisplayRow{kFEnvSusLevel, 0.1f, "10.000"},
        DisplayRow{kFEnvelope, 0.0f, "-100.000"}, DisplayRow{kFEnvelope, 0.25f, "-50.000"},
        DisplayRow{kFEnvelope, 0.5f, "0.000"}, DisplayRow{kFEnvelope, 1.0f, "100.000"},
        DisplayRow{kAnalog, 0.5f, "0.500"}, DisplayRow{kReverbTime, 0.0f, "0.100"},
        DisplayRow{kReverbTime, 0.3f, "1.570"}, DisplayRow{kReverbTime, 1.0f, "5.000"},
        DisplayRow{kReverbTime, 2.0f, "9.900"}, DisplayRow{kReverb, 1.0f, "1.000"}));

// Far outside the range a display keeps to the 8 characters a VST2 host
// shows: fewer decimals, then two significant digits.
TEST(ParameterDisplay, OutOfRangeValuesStillFitEightCharacters) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    struct Row {
        vst::Int32 index;
        float value;
        const char* shown;
    };
    for (Row row : {Row{kFilterFreq, 1000.0f, "19999001"},    // 19999001.000
                    Row{kFilterFreq, -1000.0f, "-2e+07"},     // -19998999.000
                    Row{kFilterFreq, 5.0f, "99996.00"},       // 99996.000
                    Row{kEnvSusLevel, 1.0e6f, "18999980"}}) { // 18999980.000
        host.setParameter(row.index, row.value);
        TextBuffer display = host.paramDisplay(row.index);
        EXPECT_TRUE(isBounded(display, vst::kMaxParamDisplayLen)) << "parameter " << row.index;
        EXPECT_EQ(display.text(), row.shown) << "parameter " << row.index;
    }
}

TEST(ParameterValues, FiniteValuesOutsideTheRangeAreStoredUnclamped) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    for (float value : {2.0f, -0.5f, 1000.0f, -1.0e6f, 1.0e30f}) {
        for (vst::Int32 i = 0; i < kNumVst2Params; ++i) {
            host.setParameter(i, value);
            EXPECT_EQ(host.getParameter(i), value) << "parameter " << i;
        }
    }
}

TEST(ParameterValues, NonFiniteValuesAreIgnored) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i) {
        const float before = 0.125f + 0.03125f * static_cast<float>(i % 8);
        host.setParameter(i, before);
        const std::string display = host.paramDisplay(i).text();
        for (float value : bad) {
            host.setParameter(i, value);
            EXPECT_EQ(host.getParameter(i), before) << "parameter " << i << " after " << value;
            EXPECT_EQ(host.paramDisplay(i).text(), display)
                << "parameter " << i << " after " << value;
        }
    }
}

TEST(ParameterValues, NonFiniteValuesDoNotReachTheEngine) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setParameter(kDryWet, 0.0f); // output = input delayed by the latency
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Output trim and dry/wet would turn the output into NaN, infinity or
    // -120 dB; the other parameters must not spoil it either.
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i)
        for (float value : bad)
            host.setParameter(i, value);

    Stereo<float> input = onsetBursts(3 * kLatency);
    Stereo<float> output = host.process(input);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = kLatency; i < input.frames(); ++i) {
            float expected = input.channel(c)[i - kLatency];
            ASSERT_NEAR(output.channel(c)[i], expected, 3e-8 + 2e-7 * std::abs(expected))
                << "channel " << c << " frame " << i;
        }
}

TEST(ParameterValues, IndicesOutsideTheTableChangeNothing) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    float before[kNumVst2Params];
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i)
        before[i] = host.getParameter(i);
    for (vst::Int32 index :
         {static_cast<vst::Int32>(kNumVst2Params), 30, -1, std::numeric_limits<vst::Int32>::max(),
          std::numeric_limits<vst::Int32>::min()}) {
        host.setParameter(index, 0.7f);
        EXPECT_EQ(host.getParameter(index), 0.0f) << "index " << index;
        for (vst::Int32 opcode :
             {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay})
            EXPECT_TRUE(isUntouched(host.text(opcode, index)))
                << "opcode " << opcode << " index " << index;
    }
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i)
        EXPECT_EQ(host.getParameter(i), before[i]) << "parameter " << i;
}

// The trim the engine applies, measured with the dry path alone: it must be
// the level the display shows, unclamped outside 0..1 down to the -120 dB floor.
struct TrimRow {
    float value;
    double gainDb;
};

std::ostream& operator<<(std::ostream& os, const TrimRow& row) {
    return os << row.value << " -> " << row.gainDb << " dB";
}

class OutputTrim : public ::testing::TestWithParam<TrimRow> {};

TEST_P(OutputTrim, ScalesTheOutputByTheDisplayedLevel) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setParameter(kDryWet, 0.0f);
    host.setParameter(kOutputTrim, GetParam().value);
    Stereo<float> input(kLatency + 256, 0.5f);
    Stereo<float> output = host.process(input);
    const double gain = std::pow(10.0, GetParam().gainDb / 20.0);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = kLatency; i < input.frames(); ++i)
            ASSERT_NEAR(output.channel(c)[i] / 0.5, gain, 1e-5 * gain)
                << "channel " << c << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, OutputTrim,
                         ::testing::Values(TrimRow{1.0f, 0.0}, TrimRow{0.5f, -21.0},
                                           TrimRow{1.0f / 7.0f, -36.0}, TrimRow{0.0f, -72.0},
                                           TrimRow{2.0f, 42.0}, TrimRow{-0.1f, -97.2},
                                           TrimRow{-0.5f, -120.0}));

// effGetParameterProperties: the switches are toggles of one step, under
// the name effGetParamName gives; the other parameters, bad indices and a
// null record get no answer, and no byte past the record is written.
TEST(ParameterProperties, SwitchesAreTogglesAndTheRestIsLeftAlone) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    constexpr std::size_t kRecord = sizeof(vst::ParameterProperties);
    constexpr unsigned char kGuard = 0xA5;
    const vst::Int32 switches[] = {kBypass, kAnalog, kMono, kReverb};
    for (vst::Int32 index : {-1, 0, 1, 2, 19, 20, 21, 24, 25, 1000, -2147483647 - 1}) {
        SCOPED_TRACE(index);
        std::array<unsigned char, kRecord + 64> bytes;
        bytes.fill(kGuard);
        const vst::IntPtr answer =
            host.dispatch(vst::effGetParameterProperties, index, 0, bytes.data());
        for (std::size_t i = kRecord; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], kGuard) << "written past the record at " << i;
        const bool isSwitch =
            std::find(std::begin(switches), std::end(switches), index) != std::end(switches);
        if (!isSwitch) {
            EXPECT_EQ(answer, 0);
            EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(),
                                    [](unsigned char b) { return b == kGuard; }));
            continue;
        }
        ASSERT_EQ(answer, 1);
        vst::ParameterProperties properties;
        std::memcpy(&properties, bytes.data(), kRecord);
        EXPECT_NE(properties.flags & vst::kParameterIsSwitch, 0);
        ASSERT_NE(properties.flags & vst::kParameterUsesIntegerMinMax, 0);
        EXPECT_EQ(properties.minInteger, 0);
        EXPECT_EQ(properties.maxInteger, 1);
        ASSERT_NE(properties.flags & vst::kParameterUsesIntStep, 0);
        EXPECT_EQ(properties.stepInteger, 1);
        EXPECT_EQ(properties.flags & (vst::kParameterUsesFloatStep | vst::kParameterCanRamp), 0);
        ASSERT_NE(std::memchr(properties.label, 0, sizeof properties.label), nullptr);
        EXPECT_EQ(std::string(properties.label), host.paramName(index).text());
        ASSERT_NE(std::memchr(properties.shortLabel, 0, sizeof properties.shortLabel), nullptr);
        EXPECT_EQ(host.paramName(index).text().rfind(properties.shortLabel, 0), 0u);
    }
    EXPECT_EQ(host.dispatch(vst::effGetParameterProperties, kBypass, 0, nullptr), 0);
}

} // namespace
} // namespace tesvaro::test
