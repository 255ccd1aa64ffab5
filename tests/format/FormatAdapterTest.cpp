#include "format/FormatAdapter.h"
#include "format/ValueConversions.h"
#include "plugin/Programs.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tesvaro::test {
namespace {

// ---- display scale -------------------------------------------------------

std::atomic<int> systemAsked{0};
double systemTwo() {
    ++systemAsked;
    return 2.0;
}
double systemOne() {
    ++systemAsked;
    return 1.0;
}

struct ScaleCase {
    const char* name;
    const char* forced; // TESVARO_UI_SCALE, null when unset
    double host;        // 0: the host gave none
    double (*system)();
    int expected;
    bool asksSystem;
};

class ScaleOrderTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleOrderTest, TheVariableThenTheHostThenTheSystem) {
    const ScaleCase& c = GetParam();
    systemAsked = 0;
    EXPECT_EQ(resolveArtScale(c.forced, c.host, c.system), c.expected);
    EXPECT_EQ(systemAsked.load() > 0, c.asksSystem);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScaleOrderTest,
    ::testing::Values(ScaleCase{"VariableOverHost", "1", 2.0, systemTwo, 1, false},
                      ScaleCase{"VariableOverSystem", "2", 0.0, systemOne, 2, false},
                      ScaleCase{"HostOverSystem", nullptr, 1.0, systemTwo, 1, false},
                      ScaleCase{"HostAtTwo", nullptr, 2.0, systemOne, 2, false},
                      ScaleCase{"HostRoundsUp", nullptr, 1.5, systemOne, 2, false},
                      ScaleCase{"SystemWhenNeitherSays", nullptr, 0.0, systemTwo, 2, true},
                      ScaleCase{"UnreadableVariableIsUnset", "big", 0.0, systemTwo, 2, true},
                      ScaleCase{"EmptyVariableIsUnset", "", 2.0, systemOne, 2, false},
                      ScaleCase{"NonFiniteHostIsNone", nullptr, NAN, systemTwo, 2, true},
                      ScaleCase{"NegativeHostIsNone", nullptr, -2.0, systemOne, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- host-change tracking ------------------------------------------------

std::vector<int> drain(ChangeTracker& tracker, ChangeConsumer consumer) {
    std::vector<int> taken;
    int index = -1;
    while (tracker.take(consumer, index))
        taken.push_back(index);
    return taken;
}

TEST(ChangeTrackerTest, EachConsumerTakesEveryMarkOnceLowestFirst) {
    ChangeTracker tracker;
    tracker.mark(kNumParams - 1);
    tracker.mark(3);
    tracker.mark(3);
    tracker.mark(-1);
    tracker.mark(kNumParams);
    tracker.mark(ChangeConsumer::Host, 0);
    EXPECT_EQ(drain(tracker, ChangeConsumer::Editor), (std::vector<int>{3, kNumParams - 1}));
    EXPECT_EQ(drain(tracker, ChangeConsumer::Host), (std::vector<int>{0, 3, kNumParams - 1}))
        << "the editor's takes leave the host's marks";
    EXPECT_TRUE(drain(tracker, ChangeConsumer::Host).empty());
    tracker.markAll();
    tracker.clear(ChangeConsumer::Editor);
    EXPECT_TRUE(drain(tracker, ChangeConsumer::Editor).empty());
    EXPECT_EQ(drain(tracker, ChangeConsumer::Host).size(), std::size_t(kNumParams));
}

// Marks from another thread while the consumer takes: none is lost, and a
// mark made again after a take is taken again.
TEST(ChangeTrackerTest, MarksFromAnotherThreadAreNeverLost) {
    ChangeTracker tracker;
    constexpr int kRounds = 2000;
    std::atomic<int> marked{0};
    std::thread audio([&] {
        for (int r = 0; r < kRounds; ++r) {
            tracker.mark(r % kNumParams);
            marked.fetch_add(1, std::memory_order_release);
        }
    });
    std::vector<int> seen(kNumParams, 0);
    int index = 0;
    while (marked.load(std::memory_order_acquire) < kRounds)
        while (tracker.take(ChangeConsumer::Editor, index))
            ++seen[index];
    audio.join();
    while (tracker.take(ChangeConsumer::Editor, index))
        ++seen[index];
    for (int p = 0; p < kNumParams; ++p)
        EXPECT_GE(seen[p], 1) << p;
}

// ---- values apart from the core ------------------------------------------

TEST(ParameterMirrorTest, FollowingTheCoreMarksOnlyWhatMovedForBothConsumers) {
    PluginCore core;
    ParameterMirror mirror;
    mirror.follow(core);
    mirror.changes().clear(ChangeConsumer::Editor);
    mirror.changes().clear(ChangeConsumer::Host);
    core.setParameter(kDryWet, 0.25f);
    core.setParameter(kReverb, 1.0f - core.getParameter(kReverb));
    mirror.follow(core);
    const std::vector<int> moved{std::min(int(kDryWet), int(kReverb)),
                                 std::max(int(kDryWet), int(kReverb))};
    EXPECT_EQ(drain(mirror.changes(), ChangeConsumer::Editor), moved);
    EXPECT_EQ(drain(mirror.changes(), ChangeConsumer::Host), moved);
    EXPECT_DOUBLE_EQ(mirror.normalised(kDryWet), 0.25);

    // A host's move is the editor's to show; the host knows it.
    mirror.set(kDryWet, 0.123456789);
    EXPECT_DOUBLE_EQ(mirror.normalised(kDryWet), 0.123456789) << "read back as set";
    EXPECT_EQ(drain(mirror.changes(), ChangeConsumer::Editor), std::vector<int>{kDryWet});
    EXPECT_TRUE(drain(mirror.changes(), ChangeConsumer::Host).empty());
    mirror.set(kDryWet, INFINITY);
    mirror.set(kNumParams, 0.5);
    EXPECT_DOUBLE_EQ(mirror.normalised(kDryWet), 0.123456789);
    EXPECT_TRUE(drain(mirror.changes(), ChangeConsumer::Editor).empty());
}

// ---- the editor bridge ---------------------------------------------------

struct SinkCall {
    char kind;
    int index;
    float value;
    bool operator==(const SinkCall&) const = default;
};

class RecordingSink final : public EditSink {
  public:
    void beginEdit(int index) override { calls.push_back({'b', index, 0.0f}); }
    void performEdit(int index, float value) override { calls.push_back({'p', index, value}); }
    void endEdit(int index) override { calls.push_back({'e', index, 0.0f}); }
    void selectProgram(int program) override { calls.push_back({'s', program, 0.0f}); }
    std::vector<SinkCall> calls;
};

TEST(EditorBridgeTest, GesturesReachTheSinkCheckedAndAreNoHostChange) {
    PluginCore core;
    ParameterMirror mirror;
    CoreStatus status(core);
    RecordingSink sink;
    EditorBridge bridge(mirror, status, sink);

    bridge.beginEdit(kDryWet);
    EXPECT_TRUE(bridge.inGesture(kDryWet));
    bridge.performEdit(kDryWet, 0.75f);
    bridge.performEdit(kDryWet, 1.5f);
    bridge.performEdit(kDryWet, NAN);
    bridge.performEdit(kNumParams, 0.5f);
    bridge.beginEdit(-1);
    bridge.endEdit(kDryWet);
    EXPECT_FALSE(bridge.inGesture(kDryWet));
    EXPECT_EQ(sink.calls, (std::vector<SinkCall>{{'b', kDryWet, 0.0f},
                                                 {'p', kDryWet, 0.75f},
                                                 {'p', kDryWet, 1.0f},
                                                 {'e', kDryWet, 0.0f}}));
    EXPECT_EQ(bridge.getParameter(kDryWet), 1.0f);
    int index = -1;
    float value = 0.0f;
    EXPECT_FALSE(bridge.takeHostChange(index, value)) << "the editor's own edit";
    mirror.set(kReverb, 1.0);
    ASSERT_TRUE(bridge.takeHostChange(index, value));
    EXPECT_EQ(index, kReverb);
    EXPECT_EQ(value, 1.0f);
}

// Over the core directly: the editor's edit is not a host change, the host's is.
TEST(EditorBridgeTest, OverTheCoreTheEditorsEditsStayOutOfTheChangedSlots) {
    PluginCore core;
    CoreParameters parameters(core);
    CoreStatus status(core);
    RecordingSink sink;
    EditorBridge bridge(parameters, status, sink);
    int index = -1;
    float value = 0.0f;
    while (bridge.takeHostChange(index, value)) {
    }
    bridge.performEdit(kDryWet, 0.25f);
    EXPECT_EQ(core.getParameter(kDryWet), 0.25f);
    EXPECT_FALSE(bridge.takeHostChange(index, value));
    core.setProgram(3);
    char name[kProgramNameSize] = {};
    bridge.getProgramName(name, sizeof name);
    char expected[kProgramNameSize] = {};
    core.getProgramName(3, expected, sizeof expected);
    EXPECT_STREQ(name, expected);
    EXPECT_EQ(bridge.getProgramGeneration(), core.getProgramGeneration());
    EXPECT_TRUE(bridge.takeHostChange(index, value)) << "a program change is the host's";
}

// The browser's list is the core's, renames included; a choice outside it
// never reaches the format.
TEST(EditorBridgeTest, TheProgramListIsTheCoresAndOnlyItsProgramsAreChosen) {
    PluginCore core;
    CoreParameters parameters(core);
    CoreStatus status(core);
    RecordingSink sink;
    EditorBridge bridge(parameters, status, sink);
    ASSERT_EQ(bridge.getProgramCount(), kNumPrograms);
    core.setProgramName(20, "Renamed");
    core.setProgram(7);
    EXPECT_EQ(bridge.getProgram(), 7);
    char name[kProgramNameSize] = "stale";
    bridge.getProgramNameAt(20, name, sizeof name);
    EXPECT_STREQ(name, "Renamed");
    for (int bad : {-1, kNumPrograms}) {
        std::snprintf(name, sizeof name, "stale");
        bridge.getProgramNameAt(bad, name, sizeof name);
        EXPECT_STREQ(name, "") << bad;
        bridge.selectProgram(bad);
    }
    bridge.selectProgram(0);
    bridge.selectProgram(kNumPrograms - 1);
    EXPECT_EQ(sink.calls, (std::vector<SinkCall>{{'s', 0, 0.0f}, {'s', kNumPrograms - 1, 0.0f}}));
}

// ---- program changes -----------------------------------------------------

TEST(ProgramChangesTest, ASelectionOnTheAudioThreadRaisesOneNoticeWithoutAllocating) {
    PluginCore core;
    ProgramChanges programs(core);
    bool loaded = false;
    std::thread audio([&] {
        AllocationCounter counter;
        loaded = programs.select(5);
        EXPECT_EQ(counter.count(), 0u);
    });
    audio.join();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(core.getProgram(), 5);
    EXPECT_TRUE(programs.takeNotice());
    EXPECT_FALSE(programs.takeNotice()) << "once";

    EXPECT_FALSE(programs.select(5)) << "already current";
    EXPECT_FALSE(programs.select(-1));
    EXPECT_FALSE(programs.select(kNumPrograms));
    EXPECT_FALSE(programs.takeNotice());
    EXPECT_EQ(core.getProgram(), 5);
}

// ---- value conversions ---------------------------------------------------

// Every row, at its ends, its default, every factory program's value and
// values between: the plain value a port or preset carries stays within the
// row's range and comes back as the normalised value, to within the float
// resolution of the display value (exactly where that allows one); the shown
// text reads back to the same display.
TEST(ValueConversionsTest, EveryRowRoundTripsThroughItsPlainValueAndItsText) {
    const float positions[] = {0.0f, 1e-7f, 0.1f, 1.0f / 7.0f, 0.3333333f, 0.5f, 0.77f, 1.0f};
    for (int p = 0; p < kNumParams; ++p) {
        const ParameterInfo& row = kParameters[p];
        std::vector<float> values(std::begin(positions), std::end(positions));
        values.push_back(row.defaultValue);
        for (int i = 0; i < kNumFactoryPresets; ++i)
            values.push_back(kFactoryPresets[i].values[p]);
        const double step = std::max(std::fabs(row.minimum), std::fabs(row.maximum)) * 1.2e-7 /
                            (row.maximum - row.minimum);
        for (const float v : values) {
            SCOPED_TRACE(std::string(row.idName) + " at " + std::to_string(v));
            const float plain = exactPlainValue(p, v);
            EXPECT_GE(plain, row.minimum);
            EXPECT_LE(plain, row.maximum);
            if (row.kind == ParameterKind::Choice) {
                // A whole step, which reads back as the same choice.
                EXPECT_EQ(plain, std::round(plain));
                EXPECT_EQ(choiceIndex(p, static_cast<float>(normalisedValue(p, plain))),
                          choiceIndex(p, v));
            } else {
                EXPECT_NEAR(normalisedValue(p, plain), v, 2 * step + 1e-7);
            }
            if (v == 0.0f || v == 1.0f) {
                EXPECT_EQ(normalisedValue(p, plain), v) << "the range's ends are exact";
            }

            char shown[32] = {};
            ASSERT_TRUE(displayText(p, v, shown, sizeof shown));
            double back = -1.0;
            ASSERT_TRUE(parseDisplayText(p, shown, back)) << shown;
            char again[32] = {};
            displayText(p, back, again, sizeof again);
            EXPECT_STREQ(again, shown);
        }
    }
}

TEST(ValueConversionsTest, BadInputsAreHeldOrRefused) {
    struct Case {
        const char* name;
        double value;
        double clamped; // NaN: stays NaN
    };
    const Case clamps[] = {{"below", -0.5, 0.0},    {"above", 7.0, 1.0},
                           {"inside", 0.25, 0.25},  {"-inf", -INFINITY, 0.0},
                           {"+inf", INFINITY, 1.0}, {"nan", NAN, NAN}};
    for (const Case& c : clamps) {
        SCOPED_TRACE(c.name);
        if (std::isnan(c.clamped))
            EXPECT_TRUE(std::isnan(clampNormalised(c.value)));
        else
            EXPECT_EQ(clampNormalised(c.value), c.clamped);
    }
    // Out of range normalised values show the range's ends.
    EXPECT_EQ(plainValue(kDryWet, 2.0), plainValue(kDryWet, 1.0));
    EXPECT_EQ(plainValue(kDryWet, -1.0), plainValue(kDryWet, 0.0));
    EXPECT_EQ(plainValue(kDryWet, NAN), 0.0);
    EXPECT_EQ(normalisedValue(kDryWet, INFINITY), 0.0);
    for (const int bad : {-1, int(kNumParams)}) {
        EXPECT_EQ(plainValue(bad, 0.5), 0.0);
        EXPECT_EQ(normalisedValue(bad, 0.5), 0.0);
        EXPECT_EQ(exactPlainValue(bad, 0.5f), 0.0f);
        char text[8] = "x";
        EXPECT_FALSE(displayText(bad, 0.5, text, sizeof text));
        double n = 0.5;
        EXPECT_FALSE(parseDisplayText(bad, "1", n));
    }
    char none[1];
    EXPECT_FALSE(displayText(kDryWet, 0.5, none, 0));
    double untouched = 0.125;
    for (const char* text : {"", "loud", "nan", "inf"}) {
        EXPECT_FALSE(parseDisplayText(kDryWet, text, untouched)) << '"' << text << '"';
        EXPECT_EQ(untouched, 0.125);
    }
}

TEST(ValueConversionsTest, ProgramsStepEvenlyOverTheListAndRoundToTheNearest) {
    for (int program = 0; program < kNumPrograms; ++program) {
        const double n = normalisedOfProgram(program);
        EXPECT_EQ(programOfNormalised(n), program);
        const double halfStep = 0.5 / (kNumPrograms - 1);
        EXPECT_EQ(programOfNormalised(n + 0.9 * halfStep), std::min(program, kNumPrograms - 1));
        EXPECT_EQ(programOfNormalised(n - 0.9 * halfStep), std::max(program, 0));
    }
    EXPECT_EQ(normalisedOfProgram(0), 0.0);
    EXPECT_EQ(normalisedOfProgram(kNumPrograms - 1), 1.0);
    EXPECT_EQ(programOfNormalised(-3.0), 0);
    EXPECT_EQ(programOfNormalised(NAN), 0);
    EXPECT_EQ(programOfNormalised(4.0), kNumPrograms - 1);
}

} // namespace
} // namespace tesvaro::test
