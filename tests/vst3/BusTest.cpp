// The buses as a host lists, switches and arranges them: stereo in and out,
// a note input, and a sidechain that is off until the host switches it on.
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tesvaro::test {
namespace {

using namespace vst3;

class Vst3BusTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(instance.valid()) << module.error(); }
    Vst3Module module;
    Vst3Instance instance{module};
};

struct BusRow {
    MediaType type;
    BusDirection dir;
    std::int32_t index;
    bool exists;
    BusType busType;
    std::int32_t channels;
    const char* name;
    bool defaultActive;
};

void PrintTo(const BusRow& row, std::ostream* out) {
    *out << "type " << row.type << " dir " << row.dir << " index " << row.index;
}

class Vst3BusInfoTest : public Vst3BusTest, public ::testing::WithParamInterface<BusRow> {};

TEST_P(Vst3BusInfoTest, DescribedAndSwitchedAsListed) {
    const BusRow& row = GetParam();
    BusInfo bus{};
    const TResult described = instance.component->getBusInfo(row.type, row.dir, row.index, &bus);
    const TResult switched = instance.component->activateBus(row.type, row.dir, row.index, 1);
    if (!row.exists) {
        EXPECT_NE(described, kResultOk);
        EXPECT_NE(switched, kResultOk);
        return;
    }
    ASSERT_EQ(described, kResultOk);
    EXPECT_EQ(bus.mediaType, row.type);
    EXPECT_EQ(bus.direction, row.dir);
    EXPECT_EQ(bus.channelCount, row.channels);
    EXPECT_EQ(bus.busType, row.busType);
    EXPECT_EQ((bus.flags & kDefaultActive) != 0, row.defaultActive);
    EXPECT_EQ(narrow(bus.name), row.name);
    EXPECT_EQ(switched, kResultOk);
    EXPECT_EQ(instance.component->activateBus(row.type, row.dir, row.index, 0), kResultOk);
    EXPECT_NE(instance.component->getBusInfo(row.type, row.dir, row.index, nullptr), kResultOk);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, Vst3BusInfoTest,
    ::testing::Values(BusRow{kAudio, kInput, 0, true, kMain, 2, "Stereo In", true},
                      BusRow{kAudio, kInput, 1, true, kAux, 2, "Sidechain", false},
                      BusRow{kAudio, kOutput, 0, true, kMain, 2, "Stereo Out", true},
                      BusRow{kEvent, kInput, 0, true, kMain, 16, "MIDI In", true},
                      BusRow{kAudio, kInput, 2, false, 0, 0, "", false},
                      BusRow{kAudio, kInput, -1, false, 0, 0, "", false},
                      BusRow{kAudio, kOutput, 1, false, 0, 0, "", false},
                      BusRow{kEvent, kInput, 1, false, 0, 0, "", false},
                      BusRow{kEvent, kOutput, 0, false, 0, 0, "", false},
                      BusRow{2, kInput, 0, false, 0, 0, "", false},
                      BusRow{kAudio, 2, 0, false, 0, 0, "", false}));

TEST_F(Vst3BusTest, CountsAndSampleSizes) {
    const struct {
        MediaType type;
        BusDirection dir;
        std::int32_t count;
    } counts[] = {{kAudio, kInput, 2},  {kAudio, kOutput, 1}, {kEvent, kInput, 1},
                  {kEvent, kOutput, 0}, {2, kInput, 0},       {kAudio, 2, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(instance.component->getBusCount(c.type, c.dir), c.count)
            << c.type << " " << c.dir;
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_NE(instance.processor->canProcessSampleSize(2), kResultTrue);
}

struct ArrangementRow {
    const char* name;
    std::vector<SpeakerArrangement> inputs;
    std::vector<SpeakerArrangement> outputs;
    bool accepted;
    SpeakerArrangement sidechainAfter;
};

void PrintTo(const ArrangementRow& row, std::ostream* out) {
    *out << row.name;
}

class Vst3Arrangement : public Vst3BusTest {
  protected:
    TResult arrange(const std::vector<SpeakerArrangement>& inputs,
                    const std::vector<SpeakerArrangement>& outputs) {
        std::vector<SpeakerArrangement> in = inputs, out = outputs;
        return instance.processor->setBusArrangements(
            in.empty() ? nullptr : in.data(), static_cast<std::int32_t>(in.size()),
            out.empty() ? nullptr : out.data(), static_cast<std::int32_t>(out.size()));
    }
    void expectBuses(SpeakerArrangement sidechain) {
        SpeakerArrangement a = 0;
        ASSERT_EQ(instance.processor->getBusArrangement(kInput, 0, &a), kResultOk);
        EXPECT_EQ(a, kStereo);
        ASSERT_EQ(instance.processor->getBusArrangement(kOutput, 0, &a), kResultOk);
        EXPECT_EQ(a, kStereo);
        ASSERT_EQ(instance.processor->getBusArrangement(kInput, 1, &a), kResultOk);
        EXPECT_EQ(a, sidechain);
        BusInfo bus{};
        ASSERT_EQ(instance.component->getBusInfo(kAudio, kInput, 1, &bus), kResultOk);
        EXPECT_EQ(bus.channelCount, sidechain == kStereo ? 2 : sidechain == vst3::kMono ? 1 : 0);
        EXPECT_NE(instance.processor->getBusArrangement(kInput, 2, &a), kResultOk);
        EXPECT_NE(instance.processor->getBusArrangement(kOutput, 1, &a), kResultOk);
        EXPECT_NE(instance.processor->getBusArrangement(kInput, 0, nullptr), kResultOk);
    }
};

class Vst3ArrangementTest : public Vst3Arrangement,
                            public ::testing::WithParamInterface<ArrangementRow> {};

// The main buses take stereo only; the sidechain stereo, mono (which feeds
// both sides of the detector) or empty (nothing connected). A refusal
// changes nothing.
TEST_P(Vst3ArrangementTest, AcceptedAsListed) {
    const ArrangementRow& row = GetParam();
    EXPECT_EQ(arrange(row.inputs, row.outputs) == kResultTrue, row.accepted);
    expectBuses(row.sidechainAfter);
}

constexpr SpeakerArrangement k51 = 0x3F;

INSTANTIATE_TEST_SUITE_P(
    Arrangements, Vst3ArrangementTest,
    ::testing::Values(
        ArrangementRow{"main_only", {kStereo}, {kStereo}, true, kStereo},
        ArrangementRow{"stereo_sidechain", {kStereo, kStereo}, {kStereo}, true, kStereo},
        ArrangementRow{"mono_sidechain", {kStereo, vst3::kMono}, {kStereo}, true, vst3::kMono},
        ArrangementRow{"mono", {vst3::kMono}, {vst3::kMono}, false, kStereo},
        ArrangementRow{
            "mono_main_with_sidechain", {vst3::kMono, vst3::kMono}, {kStereo}, false, kStereo},
        ArrangementRow{"stereo_to_mono", {kStereo, kStereo}, {vst3::kMono}, false, kStereo},
        ArrangementRow{"surround", {k51, k51}, {k51}, false, kStereo},
        ArrangementRow{"surround_sidechain", {kStereo, k51}, {kStereo}, false, kStereo},
        ArrangementRow{"empty_sidechain", {kStereo, kEmpty}, {kStereo}, true, kEmpty},
        ArrangementRow{"left_only_sidechain", {kStereo, 1}, {kStereo}, false, kStereo},
        ArrangementRow{"three_inputs", {kStereo, kStereo, kStereo}, {kStereo}, false, kStereo},
        ArrangementRow{"two_outputs", {kStereo, kStereo}, {kStereo, kStereo}, false, kStereo},
        ArrangementRow{"no_input", {}, {kStereo}, false, kStereo},
        ArrangementRow{"nothing", {}, {}, false, kStereo}),
    [](const auto& info) { return std::string(info.param.name); });

// What the host set last stays until it sets another, and a host that
// gives the main bus alone leaves the sidechain as it was.
TEST_F(Vst3Arrangement, TheSidechainKeepsItsArrangement) {
    ASSERT_EQ(arrange({kStereo, vst3::kMono}, {kStereo}), kResultTrue);
    EXPECT_NE(arrange({kStereo, k51}, {kStereo}), kResultTrue);
    expectBuses(vst3::kMono);
    ASSERT_EQ(arrange({kStereo}, {kStereo}), kResultTrue);
    expectBuses(vst3::kMono);
    ASSERT_EQ(arrange({kStereo, kStereo}, {kStereo}), kResultTrue);
    expectBuses(kStereo);
}

} // namespace
} // namespace tesvaro::test
