// Audio through process held against the VST2 binary: the same bits for the
// same settings, and for parameter events inside a block the same bits as a
// VST2 render split at those frames. Also lifecycle, hostile events and
// buffers, allocation, latency and tail.
#include "AllocationWatch.h"
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tesvaro::test {
namespace {

using namespace clap;

constexpr double kRate = 44100.0;

class ClapProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(instance.valid()) << module.error();
        ASSERT_NE(vst2.effect(), nullptr) << vst2.error();
    }
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance{module, host};
    TestHost vst2;
};

struct BlockRow {
    int blockSize;
    bool inPlace;
};

class ClapRenderTest : public ClapProcessTest, public ::testing::WithParamInterface<BlockRow> {};

TEST_P(ClapRenderTest, EqualsTheVst2RenderBitForBit) {
    const auto [blockSize, inPlace] = GetParam();
    ASSERT_TRUE(instance.activate(kRate, static_cast<std::uint32_t>(blockSize)));
    vst2.start(static_cast<float>(kRate), blockSize);
    const Stereo<float> input = onsetBursts(30000);
    const Stereo<float> expected = renderVst2(vst2, input, blockSize);
    ASSERT_GT(peak(expected.left), 0.01);
    EXPECT_TRUE(sameBits(instance.render(input, blockSize, {}, inPlace), expected));
}

INSTANTIATE_TEST_SUITE_P(Blocks, ClapRenderTest,
                         ::testing::Values(BlockRow{512, false}, BlockRow{512, true},
                                           BlockRow{1, false}, BlockRow{97, true},
                                           BlockRow{4096, false}));

// Events at frames inside blocks, several in one block, one at frame 0 and
// the last frame, and both kinds of parameter.
TEST_F(ClapProcessTest, EventsTakeEffectAtTheirFramesLikeASplitVst2Render) {
    ASSERT_TRUE(instance.activate(kRate, 512));
    vst2.start(static_cast<float>(kRate), 512);
    const std::vector<ParamValueEvent> events{
        paramEvent(0, kDryWet, 1.0),        paramEvent(300, kOutputTrim, 0.6),
        paramEvent(301, kFilterFreq, 0.2),  paramEvent(301, kDryWet, 0.7),
        paramEvent(511, kMono, 1.0),        paramEvent(4000, kReverb, 0.0),
        paramEvent(9000, kThreshold, 0.25), paramEvent(9001, kBypass, 1.0),
        paramEvent(12345, kBypass, 0.0),    paramEvent(20000, kStereoWidth, 0.1),
    };
    const Stereo<float> input = onsetBursts(24000);
    const Stereo<float> expected = renderVst2(vst2, input, 512, events);
    const Stereo<float> unsplit = renderVst2(*std::make_unique<TestHost>(), input, 512);
    EXPECT_FALSE(sameBits(expected, unsplit)) << "the events change the render";
    EXPECT_TRUE(sameBits(instance.render(input, 512, events), expected));
    EXPECT_NEAR(instance.value(kThreshold), 0.25, 1e-7);
}

struct HostileEventRow {
    const char* name;
    ParamValueEvent event;
};

void PrintTo(const HostileEventRow& row, std::ostream* out) {
    *out << row.name;
}

ParamValueEvent withHeader(ParamValueEvent e, std::uint32_t size, std::uint16_t space,
                           std::uint16_t type) {
    e.header.size = size;
    e.header.spaceId = space;
    e.header.type = type;
    return e;
}

class ClapHostileEventTest : public ClapProcessTest,
                             public ::testing::WithParamInterface<HostileEventRow> {};

// An event the plug-in must not take changes nothing: the render is that of
// no event at all, and no parameter moved.
TEST_P(ClapHostileEventTest, ChangesNothing) {
    ASSERT_TRUE(instance.activate(kRate, 512));
    vst2.start(static_cast<float>(kRate), 512);
    const Stereo<float> input = onsetBursts(4096);
    std::vector<double> before;
    for (Id id = 0; id < kNumParams; ++id)
        before.push_back(instance.value(id));
    EXPECT_TRUE(
        sameBits(instance.render(input, 512, {GetParam().event}), renderVst2(vst2, input, 512)));
    for (Id id = 0; id < kNumParams; ++id)
        EXPECT_EQ(instance.value(id), before[id]) << id;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Events, ClapHostileEventTest,
    ::testing::Values(
        HostileEventRow{"unknown id", paramEvent(100, kNumParams, 1.0)},
        HostileEventRow{"invalid id", paramEvent(100, kInvalidId, 1.0)},
        HostileEventRow{"NaN", paramEvent(100, kDryWet, kNaN)},
        HostileEventRow{"infinity", paramEvent(100, kDryWet, kInf)},
        HostileEventRow{"short size",
                        withHeader(paramEvent(100, kDryWet, 1.0), 20, 0, kParamValue)},
        HostileEventRow{"other space", withHeader(paramEvent(100, kDryWet, 1.0),
                                                  sizeof(ParamValueEvent), 7, kParamValue)},
        HostileEventRow{"modulation", withHeader(paramEvent(100, kDryWet, 1.0),
                                                 sizeof(ParamValueEvent), 0, kParamMod)},
        HostileEventRow{"short note on", withHeader(paramEvent(100, kDryWet, 1.0),
                                                    sizeof(NoteEvent) - 1, 0, kNoteOn)}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

// Values outside 0..1 are held to the nearer end; events earlier than the
// one before, or past the block, take effect at the nearest frame to come.
TEST_F(ClapProcessTest, OutOfRangeAndOutOfOrderEventsAreHeldToTheBlock) {
    ASSERT_TRUE(instance.activate(kRate, 512));
    vst2.start(static_cast<float>(kRate), 512);
    const Stereo<float> input = onsetBursts(1024);
    Stereo<float> out(1024, kNaN);
    Stereo<float> in = input;
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    // 200, then 100 (taken at 200), then 9999 (taken at 512, the end).
    ASSERT_EQ(instance.process(inputs, outputs, 512,
                               {paramEvent(200, kOutputTrim, 7.0), paramEvent(100, kDryWet, -3.0),
                                paramEvent(9999, kFilterFreq, 0.3)}),
              kProcessContinue);
    EXPECT_EQ(instance.value(kOutputTrim), 1.0);
    EXPECT_EQ(instance.value(kDryWet), 0.0);
    EXPECT_NEAR(instance.value(kFilterFreq), 0.3, 1e-7);
    Stereo<float> first = input;
    first.left.resize(512);
    first.right.resize(512);
    const Stereo<float> expected = renderVst2(
        vst2, first, 512, {paramEvent(200, kOutputTrim, 1.0), paramEvent(200, kDryWet, 0.0)});
    out.left.resize(512);
    out.right.resize(512);
    EXPECT_TRUE(sameBits(out, expected));
}

TEST_F(ClapProcessTest, RefusesToProcessUnlessActiveAndActivationTwice) {
    Stereo<float> in(64), out(64, kNaN);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    EXPECT_EQ(instance.process(inputs, outputs, 64), kProcessError) << "before activate";
    const Plugin* p = instance.plugin;
    EXPECT_FALSE(p->activate(p, 0.0, 1, 512));
    EXPECT_FALSE(p->activate(p, kNaN, 1, 512));
    EXPECT_FALSE(p->activate(p, kRate, 1, 0));
    ASSERT_TRUE(instance.activate(kRate, 512));
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 512)) << "already active";
    EXPECT_EQ(instance.process(inputs, outputs, 64), kProcessContinue);
    EXPECT_FALSE(std::isnan(out.left[0]));
    instance.deactivate();
    EXPECT_EQ(instance.process(inputs, outputs, 64), kProcessError) << "after deactivate";
    p->deactivate(p); // twice
    ASSERT_TRUE(instance.activate(48000.0, 512)) << "again after deactivate";
}

TEST_F(ClapProcessTest, HostileBuffersAreRefusedAndEmptyBlocksAccepted) {
    ASSERT_TRUE(instance.activate(kRate, 512));
    Stereo<float> in(64), out(64, kNaN);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    float* oneChannel[2] = {out.left.data(), nullptr};
    AudioBuffer inBuffer{inputs, nullptr, 2, 0, 0};
    AudioBuffer good{outputs, nullptr, 2, 0, 0};
    AudioBuffer mono{outputs, nullptr, 1, 0, 0};
    AudioBuffer nullChannel{oneChannel, nullptr, 2, 0, 0};
    AudioBuffer noPointers{nullptr, nullptr, 2, 0, 0};
    const Plugin* p = instance.plugin;
    AudioThreadScope audio;
    for (AudioBuffer* bad : {&mono, &nullChannel, &noPointers}) {
        const Process data{-1, 64, nullptr, &inBuffer, bad, 1, 1, nullptr, nullptr};
        EXPECT_EQ(p->process(p, &data), kProcessError);
    }
    const Process noOutputs{-1, 64, nullptr, &inBuffer, nullptr, 1, 0, nullptr, nullptr};
    EXPECT_EQ(p->process(p, &noOutputs), kProcessError);
    const Process empty{-1, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(p->process(p, &empty), kProcessContinue);
    // No input port: silence in, still a whole block out.
    const Process noInput{-1, 64, nullptr, nullptr, &good, 0, 1, nullptr, nullptr};
    EXPECT_EQ(p->process(p, &noInput), kProcessContinue);
    for (float s : out.left)
        EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(p->process(p, nullptr), kProcessError);
}

TEST_F(ClapProcessTest, ProcessingWithEventsAndEditsAllocatesNothing) {
    const std::string why = watchAllocations(module.module());
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(instance.activate(kRate, 512));
    Stereo<float> in = onsetBursts(512), out(512);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    const std::vector<ParamValueEvent> events{paramEvent(10, kDryWet, 0.3),
                                              paramEvent(400, kFilterFreq, 0.9)};
    std::vector<std::vector<std::uint8_t>> sent;
    sent.reserve(64);
    instance.process(inputs, outputs, 512, events, &sent); // warm up
    std::size_t count = 0;
    {
        AllocationWatch watch;
        for (int i = 0; i < 8; ++i)
            instance.process(inputs, outputs, 512, events, nullptr);
        count = watch.count();
    }
    EXPECT_EQ(count, 0u);
}

TEST_F(ClapProcessTest, ReportsTheLatencyAndAnEndlessTail) {
    ASSERT_NE(instance.latency, nullptr);
    ASSERT_NE(instance.tail, nullptr);
    EXPECT_EQ(instance.latency->get(instance.plugin), static_cast<std::uint32_t>(kLatency));
    ASSERT_TRUE(instance.activate(96000.0, 512));
    EXPECT_EQ(instance.latency->get(instance.plugin), static_cast<std::uint32_t>(kLatency));
    // A freeze sounds on after its input stops: a host must not sleep it.
    EXPECT_GE(instance.tail->get(instance.plugin), 0x7fffffffu);
    const auto* render = static_cast<const PluginRender*>(
        instance.plugin->getExtension(instance.plugin, kExtRender));
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(render->hasHardRealtimeRequirement(instance.plugin));
    EXPECT_TRUE(render->set(instance.plugin, kRenderOffline));
    EXPECT_TRUE(render->set(instance.plugin, kRenderRealtime));
    EXPECT_FALSE(render->set(instance.plugin, 2));
}

} // namespace
} // namespace tesvaro::test
