#include "format/FormatAdapter.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

} // namespace
} // namespace tesvaro::test
