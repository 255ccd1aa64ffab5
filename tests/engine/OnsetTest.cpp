#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tesvaro::test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The hop that ends at call index m * hop - 1 sees frame position k as the
// spectral input of call m * hop - 1 - (n - 1 - k). The spectral path taps the
// latency line one sample before the newest input (at N = 2048), so that is
// engine input index m * hop - 2 - (n - 1 - k).
int inputIndexFor(int m, int k, int n, int hop) {
    return m * hop - 2 - (n - 1 - k);
}

float ringAt(const SampleEngine& e, int k) {
    const int n = e.getFftSize();
    return e.getInputRing()[(e.getRingPos() + k) & (n - 1)];
}

// |x| >= 0.25 keeps the -160 dB noise below half an ulp, so the ring holds
// exactly these values.
float burst(int j) {
    return j % 2 ? 0.5f : -0.5f;
}

struct SineCase {
    double bin;       // frequency in bins of the frame
    double tolerance; // relative to the amplitude
};

class SteadySine : public ::testing::TestWithParam<SineCase> {};

// A frozen steady tone continues the input: its magnitudes are held and its
// phases keep turning at the measured speed, so the output is the input again,
// with unity gain and the path's delay.
TEST_P(SteadySine, ComesBackWithUnityGainAndTheFrameDelay) {
    SampleEngine engine;
    plainWetPath(engine);
    engine.setAnalog(false); // brick wall: unity gain in the pass band
    engine.setFilterFreq(20000.0f);
    engine.setFilterEnvAmount(0.0f);
    engine.setResonance(0.0f);
    engine.setAmpSustainLevelDb(0.0f); // amplitude envelope held at 1
    engine.setAmpSustainTime(60.0f);
    const int n = engine.getFftSize();
    const double bin = GetParam().bin;
    auto sine = [&](int i) {
        return i < 4 * n ? 0.0f : static_cast<float>(0.5 * std::sin(kTwoPi * bin * i / n));
    };
    const int total = 44100 * 2;
    const StereoBuffer out = runLeft(engine, total, sine);
    // One sample of pre-delay plus one frame: the wet path is 2049 late.
    const int delay = 2048 + 1;
    double maxError = 0.0;
    for (int i = total - 20000; i < total; ++i)
        maxError = std::max(maxError, std::fabs(double(out.left[i]) - double(sine(i - delay))));
    EXPECT_LT(maxError, 0.5 * GetParam().tolerance);
    EXPECT_EQ(engine.getNextVoice(), 1); // one onset, no retrigger on a steady tone
}

INSTANTIATE_TEST_SUITE_P(Tones, SteadySine,
                         ::testing::Values(SineCase{40.0, 4e-4},    // whole turns per hop
                                           SineCase{200.25, 4e-3},  // a quarter turn per hop
                                           SineCase{311.7, 4e-3})); // an odd fraction

TEST(SpectralPath, DigitalSilenceNeverTriggers) {
    for (float threshold : {1.1f, 3.0f, 10.0f}) {
        SampleEngine engine;
        engine.setThreshold(threshold);
        for (int i = 0; i < 44100 * 5; ++i) {
            engine.processSample(0.0f, 0.0f);
            ASSERT_EQ(engine.getTriggerCount(), 0) << threshold;
        }
        EXPECT_FALSE(engine.takeOnsetFlag());
    }
}

TEST(SpectralPath, OnsetGatesTheOlderRingAndFadesTheOnsetSubBlockIn) {
    SampleEngine engine;
    const int n = engine.getFftSize();
    const int hop = engine.getHopSize();
    const int sub = engine.getSubBlockSize();
    const int m = 6;                     // the hop that holds the onset
    const int onset = n - hop + 2 * sub; // third sub-block of the newest hop
    const int start = inputIndexFor(m, onset, n, hop);
    const int end = m * hop - 1;
    for (int i = 0; i <= end; ++i) {
        // Quiet noise before the burst must be gated away, not left in place.
        const float x = i < start ? 0.001f * float((i * 7919) % 13 - 6) : burst(i - start);
        engine.processSample(x, 0.0f);
        if (i < end) {
            ASSERT_EQ(engine.getTriggerCount(), 0) << i;
        }
    }
    ASSERT_EQ(engine.getTriggerCount(), 2); // triggered in hop m
    for (int k = 0; k < onset; ++k)
        ASSERT_EQ(ringAt(engine, k), 0.0f) << k;
    for (int j = 0; j < sub; ++j)
        ASSERT_EQ(ringAt(engine, onset + j), burst(j) * engine.getFadeIn()[j]) << j;
    for (int k = onset + sub; k < n; ++k)
        ASSERT_EQ(ringAt(engine, k), burst(k - onset)) << k;
    EXPECT_EQ(engine.getFadeIn()[0], 0.0f);
}

struct ThresholdCase {
    float threshold;
    bool triggers;
};

class StrictComparison : public ::testing::TestWithParam<ThresholdCase> {};

// After silence a sub-block of 256 samples at +-0.25 has energy exactly
// 1 + 16 = 17 against a previous energy of exactly 1.
TEST_P(StrictComparison, EnergyEqualToThresholdTimesPreviousDoesNotTrigger) {
    SampleEngine engine;
    engine.setThreshold(GetParam().threshold);
    const int n = engine.getFftSize();
    const int hop = engine.getHopSize();
    const int sub = engine.getSubBlockSize();
    const int m = 6;
    const int h = n - hop + sub; // second sub-block of the newest hop
    const int start = inputIndexFor(m, h, n, hop);
    for (int i = 0; i < m * hop; ++i)
        engine.processSample(i >= start && i < start + sub ? (i % 2 ? 0.25f : -0.25f) : 0.0f, 0.0f);
    EXPECT_EQ(engine.getTriggerCount() != 0, GetParam().triggers);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, StrictComparison,
                         ::testing::Values(ThresholdCase{17.0f, false}, ThresholdCase{16.99f, true},
                                           ThresholdCase{17.01f, false}));

TEST(SpectralPath, SlowRiseWithoutAStepAboveTheRatioNeverTriggers) {
    SampleEngine engine; // threshold 3
    const int sub = engine.getSubBlockSize();
    // Each sub-block's energy is twice the one before: below the ratio of 3.
    for (int i = 0; i < 60 * sub; ++i) {
        const float amplitude = 0.01f * std::pow(std::sqrt(2.0f), float(i / sub));
        engine.processSample(std::min(amplitude, 0.9f) * (i % 2 ? 1.0f : -1.0f), 0.0f);
        ASSERT_EQ(engine.getTriggerCount(), 0) << i;
    }
}

// Bursts of one hop after silence, spaced gap hops apart.
int countVoicesTriggered(SampleEngine& engine, int bursts, int gapHops) {
    const int hop = engine.getHopSize();
    int onsets = 0;
    int before = 0;
    for (int b = 0; b < bursts; ++b)
        for (int i = 0; i < gapHops * hop; ++i) {
            engine.processSample(i < hop ? burst(i) : 0.0f, 0.0f);
            const int now = engine.getTriggerCount();
            if (now != 0 && before == 0)
                ++onsets;
            before = now;
        }
    return onsets;
}

TEST(SpectralPath, ASecondOnsetWithinThreeHopsIsIgnored) {
    SampleEngine engine;
    // Two hops apart, every second burst falls inside the previous onset's
    // four hops.
    EXPECT_EQ(countVoicesTriggered(engine, 6, 2), 3);
    SampleEngine spaced;
    EXPECT_EQ(countVoicesTriggered(spaced, 6, 6), 6);
}

TEST(Voices, ThirteenOnsetsInPolyModeWrapToVoiceZero) {
    SampleEngine engine;
    ASSERT_EQ(countVoicesTriggered(engine, 12, 6), 12);
    EXPECT_EQ(engine.getNextVoice(), 0);
    const int hop = engine.getHopSize();
    run(engine, 100 * hop, silence); // let every voice end
    ASSERT_EQ(countVoicesTriggered(engine, 1, 2), 1);
    EXPECT_EQ(engine.getNextVoice(), 1);
    EXPECT_NE(engine.getVoice(0).getState(), static_cast<std::int32_t>(VoiceState::Idle));
    for (int v = 1; v < SpectralEngine::kNumVoices; ++v)
        EXPECT_EQ(engine.getVoice(v).getState(), static_cast<std::int32_t>(VoiceState::Idle)) << v;
}

TEST(Voices, MonoModeRestartsTheSameVoice) {
    SampleEngine engine;
    countVoicesTriggered(engine, 3, 6); // poly first: voices 0..2
    ASSERT_EQ(engine.getNextVoice(), 3);
    engine.setMono(true); // restarts allocation at voice 0
    ASSERT_EQ(countVoicesTriggered(engine, 4, 6), 4);
    EXPECT_EQ(engine.getNextVoice(), 0);
    EXPECT_NE(engine.getVoice(0).getState(), static_cast<std::int32_t>(VoiceState::Idle));
}

TEST(SpectralPath, SmallFrameBelow25kHzHalvesEverySize) {
    SampleEngine engine;
    engine.setSampleRate(22050.0f);
    ASSERT_EQ(engine.getFftSize(), 1024);
    plainWetPath(engine);
    engine.setAnalog(false);
    engine.setFilterFreq(20000.0f);
    engine.setFilterEnvAmount(0.0f);
    engine.setAmpSustainLevelDb(0.0f);
    engine.setAmpSustainTime(60.0f);
    const int n = 1024;
    const int bin = 20;
    auto sine = [&](int i) {
        return i < 4 * n ? 0.0f : static_cast<float>(0.5 * std::sin(kTwoPi * bin * i / n));
    };
    const int total = 22050 * 2;
    const StereoBuffer out = runLeft(engine, total, sine);
    // The pre-delay makes up the smaller frame: still 2048 late in all.
    double maxError = 0.0;
    for (int i = total - 10000; i < total; ++i)
        maxError = std::max(maxError, std::fabs(double(out.left[i]) - double(sine(i - 2048))));
    EXPECT_LT(maxError, 2e-4);
}

} // namespace
} // namespace tesvaro::test
