// The library as a host first meets it: exported symbols, the entry point,
// the effect record, identity and capability queries.
#include "TestHost.h"

#include <set>
#include <string>

namespace tesvaro::test {
namespace {

TEST(PluginExports, OnlyTheTwoEntryPointsAreExported) {
    if (std::string missing = exportReaderMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    PluginModule module(pluginPath());
    ASSERT_TRUE(module.isLoaded()) << module.error();
    std::string problem;
    std::set<std::string> names = exportedNames(module, problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(names, (std::set<std::string>{"main", "VSTPluginMain"}));
}

TEST(PluginEntry, MainIsAnAliasOfVstPluginMain) {
    TestHost viaMain({.entryName = "main"});
    TestHost viaPluginMain({.entryName = "VSTPluginMain"});
    ASSERT_NE(viaMain.entryAddress(), nullptr);
    EXPECT_EQ(viaMain.entryAddress(), viaPluginMain.entryAddress());
}

class EntryPoint : public ::testing::TestWithParam<const char*> {};

TEST_P(EntryPoint, AsksTheHostVersionFirstAndReturnsAWorkingRecord) {
    TestHost host({.entryName = GetParam()});
    ASSERT_NE(host.effect(), nullptr) << host.error();
    ASSERT_FALSE(host.calls().empty());
    const HostCall& first = host.calls().front();
    EXPECT_EQ(first.opcode, vst::audioMasterVersion);
    EXPECT_EQ(first.effect, nullptr);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.value, 0);
    EXPECT_EQ(first.ptr, nullptr);
    EXPECT_EQ(first.opt, 0.0f);
    EXPECT_EQ(host.effect()->magic, vst::kEffectMagic);
    EXPECT_EQ(host.effectName().text(), "Tesvaro");
}

INSTANTIATE_TEST_SUITE_P(BothNames, EntryPoint, ::testing::Values("VSTPluginMain", "main"));

TEST(PluginEntry, RefusesAHostThatAnswersZeroToTheVersionQuery) {
    TestHost host({.versionAnswer = 0});
    EXPECT_EQ(host.effect(), nullptr);
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls().front().opcode, vst::audioMasterVersion);
}

TEST(PluginEntry, InstancesAreIndependent) {
    TestHost first;
    TestHost second;
    ASSERT_NE(first.effect(), nullptr);
    ASSERT_NE(second.effect(), nullptr);
    EXPECT_NE(first.effect(), second.effect());
    first.setParameter(kDryWet, 0.125f);
    first.setProgram(7);
    EXPECT_EQ(second.getParameter(kDryWet), 0.5f);
    EXPECT_EQ(second.program(), 0);
}

TEST(EffectRecord, DescribesAStereoEffectWithItsCounts) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    const vst::AEffect& e = *host.effect();
    EXPECT_EQ(e.magic, vst::kEffectMagic);
    EXPECT_EQ(e.uniqueID, vst::fourCharCode('T', 'S', 'V', 'R'));
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.numPrograms, kNumPrograms);
    EXPECT_EQ(e.numParams, kNumVst2Params);
    EXPECT_EQ(e.initialDelay, kLatency);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);
}

TEST(EffectRecord, FlagsClaimReplacingInBothPrecisionsAnEditorAndNothingElse) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    const vst::Int32 flags = host.effect()->flags;
    EXPECT_TRUE(flags & vst::effFlagsCanReplacing);
    EXPECT_TRUE(flags & vst::effFlagsCanDoubleReplacing);
    EXPECT_TRUE(flags & vst::effFlagsNoSoundInStop);
    EXPECT_TRUE(flags & vst::effFlagsHasEditor);
    EXPECT_FALSE(flags & vst::effFlagsProgramChunks);
    EXPECT_FALSE(flags & vst::effFlagsIsSynth);
}

TEST(Identity, StringsAndNumbersTheHostShows) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    struct Row {
        vst::Int32 opcode;
        const char* expected;
    };
    for (Row row : {Row{vst::effGetEffectName, "Tesvaro"}, Row{vst::effGetProductString, "Tesvaro"},
                    Row{vst::effGetVendorString, "Ondria"}}) {
        TextBuffer answer = host.text(row.opcode);
        EXPECT_EQ(answer.text(), row.expected) << "opcode " << row.opcode;
        EXPECT_EQ(answer.result, 1) << "opcode " << row.opcode;
    }
    EXPECT_EQ(host.dispatch(vst::effGetVendorVersion), TESVARO_VENDOR_VERSION);
    EXPECT_EQ(host.dispatch(vst::effGetPlugCategory), vst::kPlugCategEffect);
    EXPECT_EQ(host.dispatch(vst::effGetVstVersion), vst::kVstVersion);
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 0);
}

TEST(Identity, EveryParameterIsAutomatableAndProgramsAreNoChunks) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i)
        EXPECT_EQ(host.dispatch(vst::effCanBeAutomated, i), 1) << "parameter " << i;
    void* chunk = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(host.dispatch(vst::effGetChunk, 0, 0, &chunk), 0);
    EXPECT_EQ(host.dispatch(vst::effGetChunk, 1, 0, &chunk), 0);
}

struct CanDoRow {
    const char* text;
    vst::IntPtr answer;
};

std::ostream& operator<<(std::ostream& os, const CanDoRow& row) {
    return os << '"' << row.text << "\" -> " << row.answer;
}

class CanDo : public ::testing::TestWithParam<CanDoRow> {};

TEST_P(CanDo, AnswersTheTable) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    EXPECT_EQ(host.canDo(GetParam().text), GetParam().answer) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanDo,
    ::testing::Values(CanDoRow{"plugAsChannelInsert", 1}, CanDoRow{"plugAsSend", 1},
                      CanDoRow{"mixDryWet", 1}, CanDoRow{"1in1out", 1}, CanDoRow{"1in2out", 1},
                      CanDoRow{"2in1out", 1}, CanDoRow{"2in2out", 1}, CanDoRow{"sendVstEvents", -1},
                      CanDoRow{"sendVstMidiEvent", -1}, CanDoRow{"receiveVstEvents", 1},
                      CanDoRow{"receiveVstMidiEvent", 1}, CanDoRow{"receiveVstTimeInfo", -1},
                      CanDoRow{"offline", -1}, CanDoRow{"midiProgramNames", -1},
                      CanDoRow{"bypass", 1},
                      // Unlisted texts, near misses and the empty text answer -1, not 0.
                      CanDoRow{"sendVstTimeInfo", -1}, CanDoRow{"Bypass", -1},
                      CanDoRow{"bypass ", -1}, CanDoRow{"2in2", -1}, CanDoRow{"", -1}));

} // namespace
} // namespace tesvaro::test
