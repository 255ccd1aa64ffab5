// Parameters and programs as a VST3 host sees them, held against what the
// VST2 binary shows for the same values: titles, units, display texts,
// defaults, the program list and program changes.
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace tesvaro::test {
namespace {

using namespace vst3;

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

class Vst3ParameterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(instance.valid()) << module.error();
        ASSERT_NE(vst2.effect(), nullptr) << vst2.error();
        vst2.start();
    }

    std::string display(ParamId id, double value) {
        String128 text{};
        EXPECT_EQ(instance.controller->getParamStringByValue(id, value, text), kResultOk);
        return narrow(text);
    }

    Vst3Module module;
    Vst3Instance instance{module};
    TestHost vst2;
};

// VST3 hosts store parameters by id, so the titles VST2 hosts keep as they
// always were may be spelt out here (copied from the parameter table).
std::string vst3Title(int index, const std::string& vst2Name) {
    if (index == kFilterResonance)
        return "Filter resonance";
    if (index == kReverbRoomSize)
        return "Reverb room size";
    return vst2Name;
}

// The switches and the one bypass, as the product describes them.
bool isSwitch(int index) {
    return index == kBypass || index == kAnalog || index == kMono || index == kReverb;
}

// The first release's rows keep the VST2 index as id and the program-change
// parameter the id after them; rows added later are known to the table only.
TEST_F(Vst3ParameterTest, InfoFollowsTheVst2Parameters) {
    ASSERT_EQ(instance.controller->getParameterCount(), kVst3ParameterCount);
    EXPECT_EQ(kProgramParam, static_cast<ParamId>(kNumVst2Params));
    for (int row = 0; row < kNumParams; ++row) {
        SCOPED_TRACE(row);
        const ParamId id = paramIdOf(row);
        vst3::ParameterInfo info{};
        // Ids are dense: the info index is the id.
        ASSERT_EQ(instance.controller->getParameterInfo(static_cast<std::int32_t>(id), &info),
                  kResultOk);
        EXPECT_EQ(info.id, id);
        if (row < kNumVst2Params) {
            EXPECT_EQ(id, static_cast<ParamId>(row));
            EXPECT_EQ(narrow(info.title), vst3Title(row, trimmed(vst2.paramName(row).text())));
            EXPECT_EQ(narrow(info.units), trimmed(vst2.paramLabel(row).text()));
            EXPECT_EQ(info.stepCount, isSwitch(row) ? 1 : 0);
            EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(vst2.getParameter(row)));
        } else {
            EXPECT_GT(id, kProgramParam);
            EXPECT_EQ(narrow(info.title), kParameters[row].title);
            EXPECT_EQ(narrow(info.units), trimmed(kParameters[row].label));
            EXPECT_EQ(info.stepCount, stepCount(row));
            EXPECT_EQ(info.defaultNormalizedValue,
                      static_cast<double>(factoryProgramValues(0)[row]));
        }
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_TRUE(info.flags & vst3::ParameterInfo::kCanAutomate);
        EXPECT_EQ((info.flags & vst3::ParameterInfo::kIsBypass) != 0, row == kBypass);
        EXPECT_FALSE(info.flags & vst3::ParameterInfo::kIsProgramChange);
        EXPECT_EQ((info.flags & vst3::ParameterInfo::kIsList) != 0,
                  kParameters[row].kind == ParameterKind::Choice);
        EXPECT_EQ(instance.controller->getParamNormalized(id), info.defaultNormalizedValue);
    }
    vst3::ParameterInfo trigger{};
    ASSERT_EQ(instance.controller->getParameterInfo(static_cast<std::int32_t>(paramIdOf(kTrigger)),
                                                    &trigger),
              kResultOk);
    EXPECT_EQ(trigger.stepCount, 2);
    EXPECT_TRUE(trigger.flags & vst3::ParameterInfo::kIsList);
    vst3::ParameterInfo program{};
    ASSERT_EQ(instance.controller->getParameterInfo(kProgramParam, &program), kResultOk);
    EXPECT_EQ(program.id, kProgramParam);
    EXPECT_EQ(program.stepCount, kNumPrograms - 1);
    EXPECT_TRUE(program.flags & vst3::ParameterInfo::kIsProgramChange);
    EXPECT_TRUE(program.flags & vst3::ParameterInfo::kIsList);
    EXPECT_FALSE(program.flags & vst3::ParameterInfo::kIsBypass);

    vst3::ParameterInfo none{};
    EXPECT_NE(instance.controller->getParameterInfo(kVst3ParameterCount, &none), kResultOk);
    EXPECT_NE(instance.controller->getParameterInfo(-1, &none), kResultOk);
    EXPECT_NE(instance.controller->getParameterInfo(0, nullptr), kResultOk);
}

// Display texts are the VST2 texts for the same value, and read back.
TEST_F(Vst3ParameterTest, DisplayTextsAreTheVst2Texts) {
    const float values[] = {0.0f, 0.01f, 0.25f, 0.5f, 0.7731f, 0.999f, 1.0f};
    for (int i = 0; i < kNumVst2Params; ++i) {
        for (float v : values) {
            SCOPED_TRACE(::testing::Message() << "parameter " << i << " at " << v);
            vst2.setParameter(i, v);
            const std::string shown = display(static_cast<ParamId>(i), v);
            EXPECT_EQ(shown, vst2.paramDisplay(i).text());

            String128 text{};
            toString16(shown.c_str(), text);
            ParamValue back = -1.0;
            ASSERT_EQ(
                instance.controller->getParamValueByString(static_cast<ParamId>(i), text, &back),
                kResultOk);
            // The text has three decimals of the display range.
            EXPECT_EQ(display(static_cast<ParamId>(i), back), shown);
            const double plain = instance.controller->normalizedParamToPlain(i, v);
            EXPECT_NEAR(plain, std::stod(shown), 0.0051 + 1e-6 * std::abs(plain));
            EXPECT_NEAR(instance.controller->plainParamToNormalized(i, plain), v, 1e-5);
        }
    }
    String128 junk{};
    toString16("loud", junk);
    ParamValue value = 0.0;
    EXPECT_EQ(instance.controller->getParamValueByString(kDryWet, junk, &value), kResultFalse);
    EXPECT_NE(instance.controller->getParamValueByString(kDryWet, nullptr, &value), kResultOk);
    EXPECT_NE(instance.controller->getParamStringByValue(kVst3ParameterCount, 0.5, junk),
              kResultOk);
    EXPECT_NE(instance.controller->getParamStringByValue(kDryWet, std::nan(""), junk), kResultOk);
}

// A host lists a choice by its steps: step k of n at k / n, shown by name,
// with the plain value the step; the names read back, in any case, and so do
// the numbers. Between steps, each takes an equal share.
TEST_F(Vst3ParameterTest, ChoiceShowsItsNamesAndReadsThemBack) {
    struct ChoiceRow {
        double normalised;
        const char* shown;
        double plain;
        const char* typed;
        double readBack;
    };
    const ChoiceRow rows[] = {
        {0.0, "Input", 0.0, "Input", 0.0},
        {0.3, "Input", 0.0, "input", 0.0},
        {0.34, "Sidechain", 1.0, "SIDECHAIN", 0.5},
        {0.5, "Sidechain", 1.0, " Sidechain ", 0.5},
        {0.66, "Sidechain", 1.0, "1", 0.5},
        {0.67, "MIDI", 2.0, "midi", 1.0},
        {1.0, "MIDI", 2.0, "2", 1.0},
    };
    const ParamId id = paramIdOf(kTrigger);
    for (const ChoiceRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << "at " << row.normalised << ", typed " << row.typed);
        EXPECT_EQ(display(id, row.normalised), row.shown);
        EXPECT_EQ(instance.controller->normalizedParamToPlain(id, row.normalised), row.plain);
        String128 text{};
        toString16(row.typed, text);
        ParamValue back = -1.0;
        ASSERT_EQ(instance.controller->getParamValueByString(id, text, &back), kResultOk);
        EXPECT_EQ(back, row.readBack);
    }
    String128 text{};
    toString16("Side", text);
    ParamValue back = -1.0;
    EXPECT_EQ(instance.controller->getParamValueByString(id, text, &back), kResultFalse);
}

struct SetRow {
    const char* name;
    double value;
    TResult result;
    double stored;
};

// Rows print as their names in test output.
void PrintTo(const SetRow& row, std::ostream* out) {
    *out << row.name;
}

class Vst3SetParamTest : public ::testing::TestWithParam<SetRow> {};

// Values outside 0..1 are held at the nearer end; non-finite ones refused.
TEST_P(Vst3SetParamTest, SetParamNormalizedBoundsTheValue) {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    const double before = instance.controller->getParamNormalized(kDryWet);
    const SetRow& row = GetParam();
    EXPECT_EQ(instance.controller->setParamNormalized(kDryWet, row.value), row.result);
    EXPECT_EQ(instance.controller->getParamNormalized(kDryWet),
              row.result == kResultOk ? row.stored : before);
    EXPECT_NE(instance.controller->setParamNormalized(kVst3ParameterCount, 0.5), kResultOk);
    EXPECT_EQ(instance.controller->getParamNormalized(kVst3ParameterCount), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Values, Vst3SetParamTest,
                         ::testing::Values(SetRow{"inside", 0.375, kResultOk, 0.375},
                                           SetRow{"above", 1.5, kResultOk, 1.0},
                                           SetRow{"below", -0.25, kResultOk, 0.0},
                                           SetRow{"huge", 1e300, kResultOk, 1.0},
                                           SetRow{"nan", std::nan(""), kInvalidArgument, 0.0},
                                           SetRow{"infinity", HUGE_VAL, kInvalidArgument, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vst3ParameterTest, ProgramListHasTheVst2Programs) {
    ASSERT_EQ(instance.units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(instance.units->getUnitInfo(0, &unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    ASSERT_EQ(instance.units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(instance.units->getProgramListInfo(0, &list), kResultOk);
    EXPECT_EQ(unit.programListId, list.id);
    EXPECT_NE(list.id, kNoProgramListId);
    EXPECT_EQ(list.programCount, kNumPrograms);
    for (int p = 0; p < kNumPrograms; ++p) {
        SCOPED_TRACE(p);
        String128 name{};
        ASSERT_EQ(instance.units->getProgramName(list.id, p, name), kResultOk);
        // VST2's name without the padding VST2 hosts expect.
        std::string vst2Name = vst2.programNameIndexed(p).text();
        vst2Name.erase(vst2Name.find_last_not_of(' ') + 1);
        ASSERT_FALSE(vst2Name.empty());
        EXPECT_EQ(narrow(name), vst2Name);
        EXPECT_EQ(display(kProgramParam, programValue(p)), vst2Name);
    }
    String128 name{};
    EXPECT_NE(instance.units->getProgramName(list.id, kNumPrograms, name), kResultOk);
    EXPECT_NE(instance.units->getProgramName(list.id + 1, 0, name), kResultOk);
    EXPECT_NE(instance.units->getUnitInfo(1, &unit), kResultOk);
    EXPECT_NE(instance.units->getProgramListInfo(1, &list), kResultOk);
}

// A program chosen through the program-change parameter brings that
// program's values, as VST2's program change does. The host is not called
// back from inside its own call (Ardour 7.3 blocks there); the editor's
// idle tells it later.
TEST_F(Vst3ParameterTest, ProgramChangeLoadsTheProgram) {
    for (int p : {3, 10, 0, kNumPrograms - 1}) {
        SCOPED_TRACE(p);
        instance.handler.calls.clear();
        ASSERT_EQ(instance.controller->setParamNormalized(kProgramParam, programValue(p)),
                  kResultOk);
        vst2.setProgram(p);
        for (int i = 0; i < kNumParams; ++i)
            EXPECT_EQ(instance.controller->getParamNormalized(paramIdOf(i)),
                      static_cast<double>(i < kNumVst2Params ? vst2.getParameter(i)
                                                             : factoryProgramValues(p)[i]))
                << "parameter " << i;
        EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kProgramParam), programValue(p));
        EXPECT_TRUE(instance.handler.calls.empty()) << "no call back from inside the host's call";
        // The component's state now carries the program too.
        Vst3Instance other(module);
        ASSERT_EQ(other.setState(instance.state()), kResultOk);
        EXPECT_DOUBLE_EQ(other.controller->getParamNormalized(kProgramParam), programValue(p));
    }
    // The same program again changes nothing.
    instance.handler.calls.clear();
    ASSERT_EQ(instance.controller->setParamNormalized(kProgramParam, 1.0), kResultOk);
    EXPECT_TRUE(instance.handler.calls.empty());
    // A program by its name, shown or padded as VST2 has it.
    std::string padded = vst2.programNameIndexed(4).text();
    for (const std::string& given : {padded.substr(0, padded.find_last_not_of(' ') + 1), padded}) {
        SCOPED_TRACE(given);
        String128 text{};
        toString16(given.c_str(), text);
        ParamValue value = 0.0;
        ASSERT_EQ(instance.controller->getParamValueByString(kProgramParam, text, &value),
                  kResultOk);
        EXPECT_DOUBLE_EQ(value, programValue(4));
    }
}

} // namespace
} // namespace tesvaro::test
