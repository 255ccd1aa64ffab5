// Audio through the record's process callbacks: latency, bypass, block
// handling, in-place buffers, double precision and the mains switch.
#include "TestHost.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tesvaro::test {
namespace {

// Bypass and the dry path carry the input plus a -160 dB noise (peak 1e-8).
constexpr double kNoise = 2e-8;

// Tolerance for "the input delayed": the noise, the 0 dB trim's last-bit
// shortfall (0.99999994) and float rounding.
double dryTolerance(double expected) {
    return kNoise + 2e-7 * std::abs(expected);
}

std::size_t loudestFrame(const std::vector<float>& samples) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[best]))
            best = i;
    return best;
}

void addTone(Stereo<float>& signal, std::size_t start, std::size_t length, float amplitude) {
    for (std::size_t i = 0; i < length && start + i < signal.frames(); ++i) {
        double phase = 2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / 44100.0;
        signal.left[start + i] = amplitude * static_cast<float>(std::sin(phase));
        signal.right[start + i] = 0.8f * amplitude * static_cast<float>(std::sin(1.5 * phase));
    }
}

void processRaw(TestHost& host, float** in, float** out, vst::Int32 frames) {
    host.processReplacing(in, out, frames);
}
void processRaw(TestHost& host, double** in, double** out, vst::Int32 frames) {
    host.processDoubleReplacing(in, out, frames);
}

// --- Latency ---------------------------------------------------------------

class LatencyAtRate : public ::testing::TestWithParam<float> {};

TEST_P(LatencyAtRate, ReportedDelayIsTheDelayTheSignalHas) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start(GetParam());
    const vst::Int32 reported = host.effect()->initialDelay;
    EXPECT_EQ(reported, kLatency);

    const std::size_t at = 300;
    const Stereo<float> input = impulse(3 * kLatency, at, 0);
    host.setParameter(kDryWet, 0.0f);
    EXPECT_EQ(loudestFrame(host.process(input).left), at + reported) << "dry path";
    host.setBypass(true);
    EXPECT_EQ(loudestFrame(host.process(input).left), at + reported) << "bypass";
}

INSTANTIATE_TEST_SUITE_P(Rates, LatencyAtRate,
                         ::testing::Values(22050.0f, 24000.0f, 25000.0f, 44100.0f, 48000.0f,
                                           96000.0f, 192000.0f));

TEST(Latency, IsReportedAgainOnEverySampleRateCall) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    EXPECT_EQ(host.effect()->initialDelay, kLatency);
    for (float rate : {44100.0f, 44100.0f, 22050.0f, 22050.0f, 48000.0f, 8000.0f, 96000.0f}) {
        // Spoil the field so that only a fresh report restores it.
        host.effect()->initialDelay = -1;
        host.setSampleRate(rate);
        EXPECT_EQ(host.effect()->initialDelay, kLatency) << "after setSampleRate(" << rate << ")";
    }
}

// The widening adds a copy of the wet signal delayed by 13 ms of the engine's
// rate, with opposite signs: (R - L) / 2 is (L + R) / 2 that many frames
// later. Its lag shows the rate the engine was given.
struct WideningRow {
    float rate;
    std::size_t lag; // trunc(rate * 0.013f)
};

std::ostream& operator<<(std::ostream& os, const WideningRow& row) {
    return os << row.rate << " Hz -> " << row.lag;
}

class SampleRate : public ::testing::TestWithParam<WideningRow> {};

TEST_P(SampleRate, ReachesTheEngine) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start(GetParam().rate);
    host.setParameter(kDryWet, 1.0f);
    host.setParameter(kReverb, 0.0f);
    host.setParameter(kStereoWidth, 1.0f);
    host.setParameter(kRandomize, 0.0f);
    Stereo<float> output = host.process(onsetBursts(40000));
    std::vector<double> mid(output.frames()), side(output.frames());
    for (std::size_t i = 0; i < output.frames(); ++i) {
        mid[i] = 0.5 * (double(output.left[i]) + output.right[i]);
        side[i] = 0.5 * (double(output.right[i]) - output.left[i]);
    }
    ASSERT_GT(peak(mid), 0.01);
    std::size_t bestLag = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (std::size_t lag = 1; lag < 3000; ++lag) {
        double error = 0.0;
        for (std::size_t i = lag; i < mid.size() && error < bestError; ++i)
            error = std::max(error, std::abs(side[i] - mid[i - lag]));
        if (error < bestError) {
            bestError = error;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, GetParam().lag) << "residual " << bestError;
    EXPECT_LT(bestError, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRate,
                         ::testing::Values(WideningRow{22050.0f, 286}, WideningRow{44100.0f, 573},
                                           WideningRow{48000.0f, 624},
                                           WideningRow{96000.0f, 1248}));

// --- Bypass -----------------------------------------------------------------

class BypassImpulse : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(BypassImpulse, ComesOutUnscaledOnTheSameChannelAfterTheLatency) {
    const auto [channel, viaDispatcher] = GetParam();
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setParameter(kOutputTrim, 0.0f); // -72 dB, which bypass must not apply
    if (viaDispatcher)
        EXPECT_EQ(host.setBypass(true), 1);
    else
        host.setParameter(kBypass, 1.0f);
    EXPECT_EQ(host.getParameter(kBypass), 1.0f);

    const std::size_t at = 500;
    Stereo<float> output = host.process(impulse(3 * kLatency, at, channel), Blocks{{64}});
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < output.frames(); ++i) {
            double expected = (c == channel && i == at + kLatency) ? 1.0 : 0.0;
            ASSERT_NEAR(output.channel(c)[i], expected, kNoise)
                << "channel " << c << " frame " << i;
        }

    if (viaDispatcher) {
        EXPECT_EQ(host.setBypass(false), 1);
        EXPECT_EQ(host.getParameter(kBypass), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndRoutes, BypassImpulse,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool()));

TEST(Bypass, AnyNonZeroDispatcherValueSwitchesItOn) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    std::vector<vst::IntPtr> values{-1, 2, std::numeric_limits<vst::IntPtr>::min()};
    if (sizeof(vst::IntPtr) == 8) // zero if narrowed to 32 bits
        values.push_back(static_cast<vst::IntPtr>(std::uint64_t{1} << 32));
    for (vst::IntPtr value : values) {
        host.dispatch(vst::effSetBypass, 0, 0);
        host.dispatch(vst::effSetBypass, 0, value);
        EXPECT_EQ(host.getParameter(kBypass), 1.0f) << "value " << value;
    }
}

struct SwitchRow {
    float value;
    bool on;
};

std::ostream& operator<<(std::ostream& os, const SwitchRow& row) {
    return os << row.value << (row.on ? " on" : " off");
}

class BypassSwitch : public ::testing::TestWithParam<SwitchRow> {};

TEST_P(BypassSwitch, IsOnOnlyAboveOneHalf) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setParameter(kDryWet, 0.0f);
    host.setParameter(kOutputTrim, 0.0f); // -72 dB unless bypassed
    host.setParameter(kBypass, GetParam().value);
    const std::size_t at = 100;
    Stereo<float> output = host.process(impulse(2 * kLatency, at, 0));
    const double expected = GetParam().on ? 1.0 : std::pow(10.0, -72.0 / 20.0);
    EXPECT_NEAR(output.left[at + kLatency], expected, 1e-5 * expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BypassSwitch,
                         ::testing::Values(SwitchRow{0.0f, false}, SwitchRow{0.5f, false},
                                           SwitchRow{0.50001f, true}, SwitchRow{0.75f, true},
                                           SwitchRow{1.0f, true}));

// --- Blocks -----------------------------------------------------------------

// Whatever the host's block sizes, each call must run exactly its frames, in
// order: an impulse keeps its place.
class BlockPattern : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(BlockPattern, EveryFrameRunsOnceAndInOrder) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start(44100.0f, 64);
    host.setBypass(true);
    Stereo<float> input(3 * kLatency);
    input.left[777] = 1.0f;
    input.right[2900] = -0.5f;
    Stereo<float> output = host.process(input, Blocks{GetParam()});
    EXPECT_EQ(loudestFrame(output.left), 777u + kLatency);
    EXPECT_EQ(loudestFrame(output.right), 2900u + kLatency);
    EXPECT_NEAR(output.right[2900 + kLatency], -0.5, kNoise);
    EXPECT_LT(peak(output.left), 1.0 + kNoise); // also catches unwritten (NaN) samples
    EXPECT_LT(peak(output.right), 0.5 + kNoise);
}

INSTANTIATE_TEST_SUITE_P(Patterns, BlockPattern,
                         ::testing::Values(std::vector<int>{64}, std::vector<int>{1},
                                           std::vector<int>{4096},
                                           std::vector<int>{7, 64, 1000, 3, 333},
                                           std::vector<int>{2047, 1, 2}));

TEST(Blocks, TheBlockSizeDoesNotChangeTheSound) {
    auto render = [](vst::IntPtr announced, std::vector<int> sizes) {
        TestHost host;
        EXPECT_NE(host.effect(), nullptr) << host.error();
        host.start(44100.0f, announced);
        host.setParameter(kRandomize, 0.0f);
        return host.process(onsetBursts(44100), Blocks{sizes});
    };
    Stereo<float> whole = render(4096, {4096});
    Stereo<float> ragged = render(64, {1, 7, 64, 1000, 3, 333}); // larger than announced, too
    EXPECT_GT(peak(whole.left), 0.01);
    EXPECT_LT(maxAbsDiff(whole.left, ragged.left), 1e-5);
    EXPECT_LT(maxAbsDiff(whole.right, ragged.right), 1e-5);
}

template <typename Sample> class ProcessBuffers : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ProcessBuffers, Precisions);

TYPED_TEST(ProcessBuffers, WritesExactlyTheFramesAskedFor) {
    using Sample = TypeParam;
    constexpr int kFrames = 64;
    constexpr int kGuard = 32;
    constexpr Sample kSentinel = 777;
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    std::vector<Sample> inL(kFrames + kGuard, Sample(0.25)), inR(kFrames + kGuard, Sample(-0.25));
    std::vector<Sample> outL(kFrames + kGuard, kSentinel), outR(kFrames + kGuard, kSentinel);
    Sample* in[2] = {inL.data(), inR.data()};
    Sample* out[2] = {outL.data(), outR.data()};
    processRaw(host, in, out, kFrames);
    for (int i = 0; i < kFrames + kGuard; ++i) {
        if (i < kFrames) {
            // Overwritten, not added to what was there.
            EXPECT_LT(std::abs(outL[i]), Sample(1)) << "frame " << i;
            EXPECT_LT(std::abs(outR[i]), Sample(1)) << "frame " << i;
        } else {
            EXPECT_EQ(outL[i], kSentinel) << "frame " << i;
            EXPECT_EQ(outR[i], kSentinel) << "frame " << i;
        }
        EXPECT_EQ(inL[i], Sample(0.25));
        EXPECT_EQ(inR[i], Sample(-0.25));
    }
}

TYPED_TEST(ProcessBuffers, NoFramesOrANegativeCountTouchesNothing) {
    using Sample = TypeParam;
    constexpr int kBlock = 64;
    constexpr Sample kSentinel = 777;
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setBypass(true);
    const Stereo<Sample> input = converted<Sample>(impulse(3 * kLatency, 10, 0));
    Stereo<Sample> output(input.frames());
    std::vector<Sample> junkIn(kBlock, Sample(0.5)), junkOut(kBlock, kSentinel);
    Sample* junkInputs[2] = {junkIn.data(), junkIn.data()};
    Sample* junkOutputs[2] = {junkOut.data(), junkOut.data()};
    for (std::size_t offset = 0; offset < input.frames(); offset += kBlock) {
        for (vst::Int32 frames : {0, -1, -kBlock, std::numeric_limits<vst::Int32>::min()})
            processRaw(host, junkInputs, junkOutputs, frames);
        Sample* in[2] = {const_cast<Sample*>(input.left.data() + offset),
                         const_cast<Sample*>(input.right.data() + offset)};
        Sample* out[2] = {output.left.data() + offset, output.right.data() + offset};
        processRaw(host, in, out, kBlock);
    }
    for (int i = 0; i < kBlock; ++i) {
        ASSERT_EQ(junkOut[i], kSentinel) << "frame " << i;
        ASSERT_EQ(junkIn[i], Sample(0.5)) << "frame " << i;
    }
    // The empty calls did not advance the plug-in either.
    EXPECT_NEAR(output.left[10 + kLatency], 1.0, kNoise);
}

// Many hosts hand the same buffers as inputs and outputs.
TYPED_TEST(ProcessBuffers, InPlaceGivesTheSameResultAsSeparateBuffers) {
    using Sample = TypeParam;
    auto render = [](bool inPlace) {
        TestHost host;
        EXPECT_NE(host.effect(), nullptr) << host.error();
        host.start();
        host.setParameter(kRandomize, 0.0f); // deterministic freeze
        return host.process(converted<Sample>(onsetBursts(66150)), Blocks{{512}, inPlace});
    };
    Stereo<Sample> separate = render(false);
    Stereo<Sample> inPlace = render(true);
    EXPECT_GT(peak(separate.left), 0.01);
    EXPECT_LT(maxAbsDiff(separate.left, inPlace.left), 1e-5);
    EXPECT_LT(maxAbsDiff(separate.right, inPlace.right), 1e-5);
}

// --- Sample path --------------------------------------------------------------

TEST(DryPath, DryWetZeroPassesTheInputDelayedByTheLatency) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setParameter(kDryWet, 0.0f); // reverb and voices still run behind it
    const Stereo<float> input = onsetBursts(44100);
    Stereo<float> output = host.process(input);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input.frames(); ++i) {
            double expected = i < kLatency ? 0.0 : input.channel(c)[i - kLatency];
            ASSERT_NEAR(output.channel(c)[i], expected, dryTolerance(expected))
                << "channel " << c << " frame " << i;
        }
}

TEST(DoublePrecision, InputReachesTheEngineAsFloatAndComesBackWidened) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setParameter(kDryWet, 0.0f);
    Stereo<double> input(3 * kLatency);
    for (std::size_t i = 0; i < input.frames(); ++i) {
        input.left[i] = 0.1;
        input.right[i] = -0.3 - 1e-7 * static_cast<double>(i % 97);
    }
    Stereo<double> output = host.process(input);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = kLatency; i < input.frames(); ++i) {
            double sample = output.channel(c)[i];
            double expected = static_cast<float>(input.channel(c)[i - kLatency]);
            ASSERT_NEAR(sample, expected, dryTolerance(expected))
                << "channel " << c << " frame " << i;
            ASSERT_EQ(sample, static_cast<double>(static_cast<float>(sample)))
                << "not a widened float: channel " << c << " frame " << i;
        }
}

// Suspend and resume clear the working state: what follows sounds as from a
// fresh instance. Reverb off and width 0 keep the parts that a reset leaves
// alone (reverb tail, widening delay) out of the comparison; the first signal
// ends in silence longer than the latency line, on a whole number of frames.
TEST(MainsSwitch, SuspendAndResumeStartTheSoundAfresh) {
    auto prepare = [](TestHost& host) {
        host.start();
        host.setParameter(kRandomize, 0.0f);
        host.setParameter(kReverb, 0.0f);
        host.setParameter(kStereoWidth, 0.0f);
    };
    Stereo<float> before(8 * kLatency);
    addTone(before, 4 * kLatency, 4000, 0.4f); // its voice still sounds at the end
    Stereo<float> after(8 * kLatency);
    addTone(after, 6000, 2000, 0.3f);

    TestHost fresh;
    TestHost reset;
    TestHost continued;
    ASSERT_NE(fresh.effect(), nullptr) << fresh.error();
    for (TestHost* host : {&fresh, &reset, &continued})
        prepare(*host);
    reset.process(before);
    continued.process(before);
    reset.suspend();
    reset.resume();

    Stereo<float> expected = fresh.process(after);
    Stereo<float> got = reset.process(after);
    Stereo<float> unreset = continued.process(after);
    EXPECT_LT(maxAbsDiff(got.left, expected.left), 1e-5);
    EXPECT_LT(maxAbsDiff(got.right, expected.right), 1e-5);
    // Without the switch the first signal's voice would still be heard.
    EXPECT_GT(maxAbsDiff(unreset.left, expected.left), 1e-3);
}

#if defined(__SSE__)
// Every process callback flushes denormals for its own work and hands the
// host's floating-point control state back unchanged.
TEST(FloatingPointState, EachCallbackRestoresTheHostControlState) {
    constexpr unsigned kStatusFlags = 0x3f; // sticky exception flags, not settings
    const unsigned saved = _mm_getcsr();
    for (unsigned hostState : {0x1f80u, 0x1f80u | 0x8040u, 0x1f80u | 0x6000u}) {
        TestHost host;
        ASSERT_NE(host.effect(), nullptr) << host.error();
        host.start();
        _mm_setcsr(hostState);
        host.process(onsetBursts(4096));
        const unsigned afterFloat = _mm_getcsr();
        host.process(converted<double>(onsetBursts(4096)));
        const unsigned afterDouble = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(afterFloat & ~kStatusFlags, hostState) << std::hex << hostState;
        EXPECT_EQ(afterDouble & ~kStatusFlags, hostState) << std::hex << hostState;
    }
}
#endif

} // namespace
} // namespace tesvaro::test
