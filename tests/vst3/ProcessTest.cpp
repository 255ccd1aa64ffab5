// Audio through IAudioProcessor held against the VST2 binary: the same bits
// for the same settings at block starts, and for parameter points inside a
// block the same bits as a VST2 render split at those points. Also latency,
// both sample sizes, hostile values and calls out of order.
#include "AllocationWatch.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace tesvaro::test {
namespace {

using namespace vst3;

// ---- renders against VST2 ------------------------------------------------

struct RenderRow {
    const char* name;
    int program;
    int blockSize;
    std::vector<ParamPoint> points;
};

// Rows print as their names in test output.
void PrintTo(const RenderRow& row, std::ostream* out) {
    *out << row.name;
}

// Points at block starts: what VST2 can do too.
const RenderRow kBlockStarts[] = {
    {"program0", 0, 512, {}},
    {"program3_blocks_of_300", 3, 300, {}},
    {"program8", 8, 1024, {}},
    {"moves_at_block_starts",
     5,
     512,
     {{0, kDryWet, 0.8},
      {1024, kFilterFreq, 0.2},
      {2048, kReverb, 1.0},
      {4096, kMono, 1.0},
      {6144, kOutputTrim, 0.5},
      {7168, kBypass, 1.0}}},
    {"program_change_at_block_start", 1, 512, {{3072, kProgramParam, programValue(6)}}},
};

// Points inside blocks: VST3 applies each at its sample.
const RenderRow kInsideBlocks[] = {
    {"one_point", 0, 512, {{100, kDryWet, 0.9}}},
    {"two_queues_same_offset", 0, 512, {{1500, kThreshold, 0.3}, {1500, kEnvDecay, 0.6}}},
    {"several_points_one_queue",
     4,
     512,
     {{700, kFilterFreq, 0.1}, {701, kFilterFreq, 0.5}, {900, kFilterFreq, 0.95}}},
    {"last_sample_of_a_block", 0, 512, {{511, kBypass, 1.0}, {1023, kBypass, 0.0}}},
    {"program_inside_a_block", 1, 512, {{2600, kProgramParam, programValue(8)}}},
    {"many_params",
     6,
     256,
     {{33, kOutputTrim, 0.6},
      {77, kReverbTime, 0.3},
      {129, kStereoWidth, 0.0},
      {200, kAnalog, 1.0},
      {4000, kRandomize, 0.9},
      {4001, kEnvRelease, 0.05}}},
    {"out_of_range_values",
     3,
     512,
     {{50, kDryWet, 1.7},
      {600, kThreshold, -3.0},
      {1200, kReverbLevel, 1e9},
      {1800, kFilterFreq, std::numeric_limits<double>::quiet_NaN()},
      {2400, kMono, std::numeric_limits<double>::infinity()}}},
};

class Vst3RenderTest : public ::testing::TestWithParam<RenderRow> {
  protected:
    template <typename Sample> void compare() {
        Vst3Module module;
        Vst3Instance instance(module);
        ASSERT_TRUE(instance.valid()) << module.error();
        TestHost vst2;
        ASSERT_NE(vst2.effect(), nullptr) << vst2.error();
        const RenderRow& row = GetParam();
        vst2.start(44100.0f, row.blockSize);
        instance.start(44100.0, row.blockSize,
                       sizeof(Sample) == sizeof(float) ? kSample32 : kSample64);
        vst2.setProgram(row.program);
        ASSERT_EQ(instance.controller->setParamNormalized(kProgramParam, programValue(row.program)),
                  kResultOk);

        Stereo<float> bursts = onsetBursts(16384);
        Stereo<Sample> input(bursts.frames());
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < bursts.frames(); ++i)
                input.channel(c)[i] = static_cast<Sample>(bursts.channel(c)[i]);
        Stereo<Sample> expected = renderVst2(vst2, input, row.blockSize, row.points);
        Stereo<Sample> actual = instance.render(input, row.blockSize, row.points);
        EXPECT_GT(peak(expected.left), 1e-3);
        EXPECT_TRUE(sameBits(actual, expected));
    }
};

TEST_P(Vst3RenderTest, Float) {
    compare<float>();
}

TEST_P(Vst3RenderTest, Double) {
    compare<double>();
}

INSTANTIATE_TEST_SUITE_P(BlockStarts, Vst3RenderTest, ::testing::ValuesIn(kBlockStarts),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(InsideBlocks, Vst3RenderTest, ::testing::ValuesIn(kInsideBlocks),
                         [](const auto& info) { return std::string(info.param.name); });

// The split matters: up to its sample the output is that of no change at
// all, and a point moved to its block's start gives another output there.
TEST(Vst3SampleAccuracy, APointTakesEffectAtItsSample) {
    Vst3Module module;
    Vst3Instance unchanged(module);
    Vst3Instance atPoint(module);
    Vst3Instance atStart(module);
    ASSERT_TRUE(unchanged.valid() && atPoint.valid() && atStart.valid()) << module.error();
    unchanged.start();
    atPoint.start();
    atStart.start();
    Stereo<float> input = onsetBursts(8192);
    Stereo<float> none = unchanged.render(input, 512);
    Stereo<float> a = atPoint.render(input, 512, {{5300, kOutputTrim, 0.2}});
    Stereo<float> b = atStart.render(input, 512, {{5120, kOutputTrim, 0.2}});
    for (std::size_t i = 0; i < 5300; ++i)
        ASSERT_EQ(a.left[i], none.left[i]) << i;
    EXPECT_GT(peak(std::vector<float>(none.left.begin() + 5120, none.left.begin() + 5300)), 1e-3);
    bool differs = false;
    for (std::size_t i = 5120; i < 5300; ++i)
        differs = differs || b.left[i] != none.left[i];
    EXPECT_TRUE(differs);
    EXPECT_FALSE(sameBits(a, none));
}

// ---- latency, tail, hostile input ------------------------------------------

// The latency is VST2's; the tail is endless, since frozen voices sound on
// after the input stops and a host that suspends silent plug-ins must not
// cut them.
TEST(Vst3Processor, LatencyIsTheVst2OneAndTheTailEndless) {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    TestHost vst2;
    ASSERT_NE(vst2.effect(), nullptr);
    EXPECT_EQ(instance.processor->getLatencySamples(), 2048u);
    EXPECT_EQ(static_cast<vst::Int32>(instance.processor->getLatencySamples()),
              vst2.effect()->initialDelay);
    EXPECT_EQ(instance.processor->getTailSamples(), 0xffffffffu);
}

// The output bus's silence flags say which channels the block left all
// zero, whatever the host left in them. Dry only: set while the latency
// holds the output at zero, clear once sound (or the engine's tiny offset against
// denormals) comes out.
template <typename Sample> void silenceFlagsFollowTheOutput() {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    instance.start(44100.0, 256, sizeof(Sample) == sizeof(float) ? kSample32 : kSample64);
    HostParameterChanges dryOnly;
    dryOnly.add(kDryWet, 0, 0.0);
    Stereo<Sample> in(16384);
    for (std::size_t i = 0; i < 1000; ++i)
        in.left[3000 + i] = static_cast<Sample>(0.5 * std::sin(0.05 * static_cast<double>(i)));
    Stereo<Sample> out(in.frames());
    std::uint64_t seen = 0;
    for (std::size_t at = 0, n = 0; at < in.frames(); at += 256, ++n) {
        Sample* inputs[2] = {in.left.data() + at, in.right.data() + at};
        Sample* outputs[2] = {out.left.data() + at, out.right.data() + at};
        // A host's stale flags: all set, none, or bits beyond the bus.
        std::uint64_t flags = n % 3 == 0 ? ~std::uint64_t{0} : n % 3 == 1 ? 0 : 0b101;
        ASSERT_EQ(instance.processBlock(inputs, outputs, 256, at == 0 ? &dryOnly : nullptr, nullptr,
                                        &flags),
                  kResultOk);
        std::uint64_t expected = 0;
        for (int c = 0; c < 2; ++c)
            if (std::all_of(outputs[c], outputs[c] + 256, [](Sample v) { return v == Sample(0); }))
                expected |= std::uint64_t{1} << c;
        EXPECT_EQ(flags, expected) << "block " << n;
        seen |= std::uint64_t{1} << expected;
    }
    // Both cases came up.
    EXPECT_EQ(seen, (std::uint64_t{1} << 0b11) | (std::uint64_t{1} << 0b00));
}

// 32-bit blocks and the process-context answer are in the conformance
// suite's VST3 driver; 64-bit blocks and stale bits beyond the bus only here.
TEST(Vst3Processor, SilenceFlagsDouble) {
    silenceFlagsFollowTheOutput<double>();
}

template <typename Sample> Stereo<Sample> hostileInput() {
    Stereo<Sample> input(8192);
    Stereo<float> bursts = onsetBursts(8192);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input.frames(); ++i)
            input.channel(c)[i] = static_cast<Sample>(bursts.channel(c)[i]);
    input.left[1000] = std::numeric_limits<Sample>::quiet_NaN();
    input.right[1500] = std::numeric_limits<Sample>::infinity();
    input.left[3000] = -std::numeric_limits<Sample>::infinity();
    input.right[5000] = std::numeric_limits<Sample>::max();
    input.left[5001] = std::numeric_limits<Sample>::denorm_min();
    return input;
}

template <typename Sample> void nonFiniteInput() {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    TestHost vst2;
    ASSERT_NE(vst2.effect(), nullptr);
    vst2.start();
    instance.start(44100.0, 512, sizeof(Sample) == sizeof(float) ? kSample32 : kSample64);
    Stereo<Sample> input = hostileInput<Sample>();
    Stereo<Sample> out = instance.render(input, 512);
    for (int c = 0; c < 2; ++c)
        for (Sample s : out.channel(c))
            ASSERT_TRUE(std::isfinite(s));
    EXPECT_TRUE(sameBits(out, renderVst2(vst2, input, 512)));
}

TEST(Vst3Processor, NonFiniteInputFloat) {
    nonFiniteInput<float>();
}

TEST(Vst3Processor, NonFiniteInputDouble) {
    nonFiniteInput<double>();
}

// ---- calls out of order ----------------------------------------------------

class Vst3OrderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(instance.valid()) << module.error(); }

    // A block whose outputs start as NaN, so written silence shows.
    TResult block(std::int32_t frames = 64, IParameterChanges* changes = nullptr) {
        in = Stereo<float>(static_cast<std::size_t>(frames), 0.25f);
        out = Stereo<float>(static_cast<std::size_t>(frames),
                            std::numeric_limits<float>::quiet_NaN());
        float* inputs[2] = {in.left.data(), in.right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        return instance.processBlock(inputs, outputs, frames, changes);
    }
    bool silent() const { return peak(out.left) == 0.0 && peak(out.right) == 0.0; }

    Vst3Module module;
    Vst3Instance instance{module};
    Stereo<float> in;
    Stereo<float> out;
};

TEST_F(Vst3OrderTest, ProcessBeforeSetupOrActivationGivesSilence) {
    EXPECT_EQ(block(), kNotInitialized);
    EXPECT_TRUE(silent());
    instance.component->setActive(1); // active, never set up
    EXPECT_EQ(block(), kNotInitialized);
    EXPECT_TRUE(silent());
    instance.component->setActive(0);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(instance.processor->setupProcessing(&setup), kResultOk);
    EXPECT_EQ(block(), kNotInitialized); // set up, not active
    EXPECT_TRUE(silent());
    instance.component->setActive(1);
    EXPECT_EQ(block(), kResultOk);
    instance.component->setActive(0);
    EXPECT_EQ(block(), kNotInitialized);
    EXPECT_TRUE(silent());
}

TEST_F(Vst3OrderTest, SetupRefusesBadSettingsAndWhileProcessing) {
    for (ProcessSetup bad :
         {ProcessSetup{kRealtime, kSample32, 512, 0.0},
          ProcessSetup{kRealtime, kSample32, 512, -44100.0},
          ProcessSetup{kRealtime, kSample32, 512, std::numeric_limits<double>::quiet_NaN()},
          ProcessSetup{kRealtime, kSample32, 0, 44100.0}, ProcessSetup{kRealtime, 7, 512, 44100.0}})
        EXPECT_NE(instance.processor->setupProcessing(&bad), kResultOk);
    EXPECT_NE(instance.processor->setupProcessing(nullptr), kResultOk);
    EXPECT_EQ(block(), kNotInitialized);
    EXPECT_NE(instance.processor->setProcessing(1), kResultOk); // not active
    instance.start();
    ProcessSetup again{kRealtime, kSample32, 512, 96000.0};
    EXPECT_NE(instance.processor->setupProcessing(&again), kResultOk);
    EXPECT_EQ(block(), kResultOk);
}

TEST_F(Vst3OrderTest, HostileProcessDataIsRefused) {
    instance.start();
    EXPECT_EQ(instance.processor->process(nullptr), kInvalidArgument);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    EXPECT_EQ(instance.processor->process(&data), kInvalidArgument); // no outputs
    AudioBusBuffers mono{};
    mono.numChannels = 1;
    float channel[64] = {};
    float* channels[1] = {channel};
    mono.channelBuffers32 = channels;
    data.numOutputs = 1;
    data.outputs = &mono;
    EXPECT_EQ(instance.processor->process(&data), kInvalidArgument);
    AudioBusBuffers nulls{};
    nulls.numChannels = 2;
    float* none[2] = {nullptr, nullptr};
    nulls.channelBuffers32 = none;
    data.outputs = &nulls;
    EXPECT_EQ(instance.processor->process(&data), kInvalidArgument);
    data.symbolicSampleSize = 9;
    EXPECT_EQ(instance.processor->process(&data), kInvalidArgument);
    data.symbolicSampleSize = kSample32;
    data.numSamples = -5;
    EXPECT_EQ(instance.processor->process(&data), kInvalidArgument);
    // Still working.
    EXPECT_EQ(block(), kResultOk);
}

// No input bus is silence in; an empty block still takes its changes.
TEST_F(Vst3OrderTest, NoInputAndEmptyBlocks) {
    instance.start();
    Stereo<float> outputs(512, std::numeric_limits<float>::quiet_NaN());
    AudioBusBuffers out{};
    out.numChannels = 2;
    float* channels[2] = {outputs.left.data(), outputs.right.data()};
    out.channelBuffers32 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 512;
    data.numOutputs = 1;
    data.outputs = &out;
    ASSERT_EQ(instance.processor->process(&data), kResultOk);
    Vst3Instance fed(module);
    fed.start();
    EXPECT_TRUE(sameBits(outputs, fed.render(Stereo<float>(512), 512)));

    HostParameterChanges changes;
    changes.add(kDryWet, 0, 0.125);
    changes.add(kProgramParam, 0, programValue(4));
    changes.add(kReverbTime, 5, 0.75);
    EXPECT_EQ(block(0, &changes), kResultOk);
    Vst3Instance other(module);
    ASSERT_EQ(other.setState(instance.state()), kResultOk);
    EXPECT_DOUBLE_EQ(other.controllerValues()[kProgramParam], programValue(4));
    EXPECT_EQ(other.controllerValues()[kReverbTime], static_cast<double>(0.75f));
}

// Queues a faulty host might send: unknown ids, points out of order or
// outside the block, a queue that fails to give its points.
class FailingQueue final : public IParamValueQueue {
  public:
    TResult VST3_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    std::uint32_t VST3_API addRef() override { return 1; }
    std::uint32_t VST3_API release() override { return 1; }
    ParamId VST3_API getParameterId() override { return kDryWet; }
    std::int32_t VST3_API getPointCount() override { return 1 << 30; }
    TResult VST3_API getPoint(std::int32_t, std::int32_t*, ParamValue*) override {
        return kInvalidArgument;
    }
    TResult VST3_API addPoint(std::int32_t, ParamValue, std::int32_t*) override {
        return kResultFalse;
    }
};

class HostileChanges final : public IParameterChanges {
  public:
    TResult VST3_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    std::uint32_t VST3_API addRef() override { return 1; }
    std::uint32_t VST3_API release() override { return 1; }
    std::int32_t VST3_API getParameterCount() override { return 1000; }
    IParamValueQueue* VST3_API getParameterData(std::int32_t index) override {
        if (index == 0)
            return &failing;
        if (index == 1)
            return good.getParameterData(0);
        return nullptr;
    }
    IParamValueQueue* VST3_API addParameterData(const ParamId*, std::int32_t*) override {
        return nullptr;
    }
    FailingQueue failing;
    HostParameterChanges good;
};

TEST_F(Vst3OrderTest, HostileQueuesAreSurvived) {
    instance.start();
    HostParameterChanges changes;
    changes.add(999, 3, 0.5);
    changes.add(kDryWet, 40, 0.2);
    changes.add(kDryWet, 10, 0.6); // before the previous point
    changes.add(kThreshold, -20, 0.3);
    changes.add(kThreshold, 5000, 0.4);
    EXPECT_EQ(block(64, &changes), kResultOk);
    for (int c = 0; c < 2; ++c)
        for (float s : out.channel(c))
            ASSERT_TRUE(std::isfinite(s));
    Vst3Instance other(module);
    ASSERT_EQ(other.setState(instance.state()), kResultOk);
    EXPECT_EQ(other.controllerValues()[kDryWet], static_cast<double>(0.6f));
    EXPECT_EQ(other.controllerValues()[kThreshold], static_cast<double>(0.4f));

    HostileChanges hostile;
    hostile.good.add(kStereoWidth, 7, 0.9);
    EXPECT_EQ(block(64, &hostile), kResultOk);
    Vst3Instance third(module);
    ASSERT_EQ(third.setState(instance.state()), kResultOk);
    EXPECT_EQ(third.controllerValues()[kStereoWidth], static_cast<double>(0.9f));
}

// ---- the audio thread does not allocate -------------------------------------

template <typename Sample> void processWithoutAllocating() {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    if (std::string why = watchAllocations(module.module()); !why.empty())
        GTEST_SKIP() << why;
    instance.start(44100.0, 512, sizeof(Sample) == sizeof(float) ? kSample32 : kSample64);
    Stereo<Sample> in(512, Sample(0.1));
    Stereo<Sample> out(512);
    Sample* inputs[2] = {in.left.data(), in.right.data()};
    Sample* outputs[2] = {out.left.data(), out.right.data()};
    HostParameterChanges changes;
    for (int i = 0; i < kNumParams; ++i)
        changes.add(static_cast<ParamId>(i), 10 * i, 0.4);
    changes.add(kProgramParam, 300, programValue(5));
    HostParameterChanges none;
    instance.processBlock(inputs, outputs, 512, &none); // first touches
    std::size_t count = 0;
    TResult result = kResultOk;
    {
        AllocationWatch watch;
        for (int round = 0; round < 20; ++round) {
            TResult r = instance.processBlock(inputs, outputs, 512, round % 2 ? &changes : &none);
            if (r != kResultOk)
                result = r;
        }
        count = watch.count();
    }
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(count, 0u);
}

TEST(Vst3Allocation, ProcessFloatDoesNotAllocate) {
    processWithoutAllocating<float>();
}

TEST(Vst3Allocation, ProcessDoubleDoesNotAllocate) {
    processWithoutAllocating<double>();
}

} // namespace
} // namespace tesvaro::test
