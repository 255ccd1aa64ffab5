// Programs as a host sees them: the factory set, selection, per-program
// edits and renaming.
#include "TestHost.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tesvaro::test {
namespace {

constexpr int kFactoryPresets = 11;

// Factory values by parameter (rows) and preset (columns); programs 11 to 20
// are copies of program 0.
const float kFactory[kNumVst2Params][kFactoryPresets] = {
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},          // kOutputTrim
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},          // kBypass
    {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.8f, 0.8f, 1.0f, 1.0f},          // kDryWet
    {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.5f, 0.5f},          // kThreshold
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f, 0.3f, 0.0f, 0.7f, 0.7f},          // kEnvAttack
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f, 0.2f, 1.0f, 1.0f},          // kEnvDecay
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f, 1.0f},          // kEnvSustain
    {0.5f, 0.5f, 0.8f, 0.8f, 0.8f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f},          // kEnvSusLevel
    {0.05f, 0.05f, 0.9f, 0.9f, 0.9f, 0.0f, 0.0f, 0.0f, 0.05f, 1.0f, 1.0f},       // kEnvRelease
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 0.5f, 1.0f, 1.0f},          // kRandomize
    {1.0f, 0.1f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},          // kFilterFreq
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f, 0.0f, 0.6f, 0.6f},          // kFEnvAttack
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f, 1.0f},          // kFEnvDecay
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f, 1.0f},          // kFEnvSustain
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f},          // kFEnvSusLevel
    {0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 1.0f, 1.0f}, // kFEnvRelease
    {0.5f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.8f, 0.5f, 1.0f, 0.0f},          // kFEnvelope
    {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f},          // kStereoWidth
    {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.7f, 0.7f, 0.3f, 0.6f, 0.8f},          // kFilterResonance
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},          // kAnalog
    {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},          // kMono
    {0.3f, 0.3f, 0.3f, 0.3f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f, 1.0f, 1.0f},          // kReverbLevel
    {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.1f, 1.0f, 1.0f},          // kReverbTime
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f},          // kReverbRoomSize
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},          // kReverb
};

float factoryValue(vst::Int32 program, vst::Int32 param) {
    return kFactory[param][program < kFactoryPresets ? program : 0];
}

const char* const kFactoryNames[kNumPrograms] = {
    "Default                ", "Triggered lowpass      ", "Sample and hold (poly) ",
    "Sample and hold (mono) ", "Sample and hold (dry)  ", "Reverse                ",
    "Reverse (filtered)     ", "Reverse (digital)      ", "Drumloop mangler       ",
    "Deep space 9           ", "Deep space 10          ", "Default                ",
    "Default                ", "Default                ", "Default                ",
    "Default                ", "Default                ", "Default                ",
    "Default                ", "Default                ", "Default                ",
};

TEST(Programs, FactoryNamesAreListedPaddedToTwentyThree) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    for (vst::Int32 p = 0; p < kNumPrograms; ++p) {
        TextBuffer name = host.programNameIndexed(p);
        EXPECT_EQ(name.result, 1) << "program " << p;
        EXPECT_EQ(name.text(), kFactoryNames[p]) << "program " << p;
        EXPECT_TRUE(isBounded(name, vst::kMaxProgNameLen)) << "program " << p;
    }
    for (vst::Int32 p : {kNumPrograms, -1, std::numeric_limits<vst::Int32>::max(),
                         std::numeric_limits<vst::Int32>::min()}) {
        TextBuffer name = host.programNameIndexed(p);
        EXPECT_EQ(name.result, 0) << "program " << p;
        EXPECT_TRUE(isUntouched(name)) << "program " << p;
    }
}

TEST(Programs, ANewInstanceStartsOnTheDefaultProgram) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    EXPECT_EQ(host.program(), 0);
    EXPECT_EQ(host.programName().text(), kFactoryNames[0]);
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i)
        EXPECT_EQ(host.getParameter(i), kFactory[i][0]) << "parameter " << i;
}

TEST(Programs, SelectingAProgramLoadsItsFactoryValuesWithoutTellingTheHost) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.clearCalls();
    for (vst::Int32 p :
         {3, 0, 9, 20, 1, 10, 4, 15, 8, 2, 5, 6, 7, 11, 12, 13, 14, 16, 17, 18, 19}) {
        host.setProgram(p);
        EXPECT_EQ(host.program(), p);
        EXPECT_EQ(host.programName().text(), kFactoryNames[p]) << "program " << p;
        for (vst::Int32 i = 0; i < kNumVst2Params; ++i)
            EXPECT_EQ(host.getParameter(i), factoryValue(p, i))
                << "program " << p << " parameter " << i;
    }
    EXPECT_EQ(host.countCalls(vst::audioMasterAutomate), 0u);
    EXPECT_EQ(host.countCalls(vst::audioMasterBeginEdit), 0u);
}

TEST(Programs, EditsStayWithTheirProgram) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.setProgram(1);
    host.setParameter(kFilterFreq, 0.4f);
    host.setParameter(kMono, 1.0f);
    host.setProgram(0);
    EXPECT_EQ(host.getParameter(kFilterFreq), kFactory[kFilterFreq][0]);
    EXPECT_EQ(host.getParameter(kMono), kFactory[kMono][0]);
    host.setProgram(1);
    EXPECT_EQ(host.getParameter(kFilterFreq), 0.4f);
    EXPECT_EQ(host.getParameter(kMono), 1.0f);
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i)
        if (i != kFilterFreq && i != kMono) {
            EXPECT_EQ(host.getParameter(i), kFactory[i][1]) << "parameter " << i;
        }
}

// Two programs edited to pass only the dry signal, at different trims: the
// output level shows which program the engine is running.
TEST(Programs, SelectionAppliesTheProgramToTheEngine) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setProgram(2);
    host.setParameter(kDryWet, 0.0f);
    host.setParameter(kOutputTrim, 0.0f); // -72 dB
    host.setProgram(0);
    host.setParameter(kDryWet, 0.0f);

    const double quiet = std::pow(10.0, -72.0 / 20.0);
    const Stereo<float> input(kLatency, 0.5f);
    host.process(input); // fill the latency line
    struct Step {
        vst::Int32 program;
        double gain;
    };
    for (Step step : {Step{2, quiet}, Step{0, 1.0}, Step{2, quiet}, Step{0, 1.0}}) {
        host.setProgram(step.program);
        Stereo<float> output = host.process(input);
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < input.frames(); ++i)
                ASSERT_NEAR(output.channel(c)[i] / 0.5, step.gain, 1e-5 * step.gain)
                    << "program " << step.program << " channel " << c << " frame " << i;
    }
}

TEST(Programs, OutOfRangeIndicesAreIgnoredBeforeAnyNarrowing) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.setProgram(5);
    host.setParameter(kDryWet, 0.25f);
    const std::int64_t kWrapsTo3 = (std::int64_t{1} << 32) + 3;
    for (std::int64_t index :
         {std::int64_t{kNumPrograms}, std::int64_t{-1}, kWrapsTo3, -(std::int64_t{1} << 32) + 3,
          (std::int64_t{1} << 31) + 3, std::int64_t{1} << 32,
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
          std::int64_t{std::numeric_limits<vst::Int32>::max()},
          std::int64_t{std::numeric_limits<vst::Int32>::min()}}) {
        if (static_cast<std::int64_t>(static_cast<vst::IntPtr>(index)) != index)
            continue; // wider than a 32-bit host's value argument
        host.setProgram(static_cast<vst::IntPtr>(index));
        EXPECT_EQ(host.program(), 5) << "index " << index;
        EXPECT_EQ(host.getParameter(kDryWet), 0.25f) << "index " << index;
        EXPECT_EQ(host.getParameter(kEnvAttack), kFactory[kEnvAttack][5]) << "index " << index;
    }
}

struct RenameRow {
    const char* given;
    const char* stored;
};

std::ostream& operator<<(std::ostream& os, const RenameRow& row) {
    return os << '"' << row.given << '"';
}

class ProgramRename : public ::testing::TestWithParam<RenameRow> {};

TEST_P(ProgramRename, RenamesTheCurrentProgramOnlyCutAtTwentyThree) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.setProgram(4);
    host.setProgramName(GetParam().given);

    TextBuffer current = host.programName();
    EXPECT_EQ(current.text(), GetParam().stored);
    EXPECT_TRUE(isBounded(current, vst::kMaxProgNameLen));
    EXPECT_EQ(host.programNameIndexed(4).text(), GetParam().stored);
    EXPECT_EQ(host.programNameIndexed(3).text(), kFactoryNames[3]);
    EXPECT_EQ(host.programNameIndexed(5).text(), kFactoryNames[5]);

    host.setProgram(0);
    EXPECT_EQ(host.programName().text(), kFactoryNames[0]);
    host.setProgram(4);
    EXPECT_EQ(host.programName().text(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramRename,
    ::testing::Values(RenameRow{"Short", "Short"}, RenameRow{"", ""},
                      RenameRow{"Exactly twenty-three ch", "Exactly twenty-three ch"},
                      RenameRow{"Twenty-four characters!!", "Twenty-four characters!"},
                      RenameRow{"A name of thirty characters...", "A name of thirty charac"},
                      RenameRow{"This program name goes on and on far beyond any buffer a host "
                                "would ever give for it",
                                "This program name goes "}));

} // namespace
} // namespace tesvaro::test
