/*
 * Checks the noise source, the one-pole filter and the delay line's damped write against values
 * worked out from formulas. The noise tests set a level first, then let drawNoise reduce one long
 * run to extremes and a histogram, from which peak, step grid and uniformity are judged. The step
 * test feeds a filter and a delay line the same input and wants equal outputs, both following the
 * exponential law.
 */
#include "dsp/DelayLine.h"
#include "dsp/NoiseSource.h"
#include "dsp/OnePoleFilter.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tesvaro {
namespace {

// Gives each of the 256 possible values 400 expected draws, so a uniform source practically never
// leaves a bin empty.
constexpr int kNoiseDraws = 256 * 400;

struct NoiseStats {
    float min = INFINITY;
    float max = -INFINITY;
    double maxMagnitude = 0.0;
    std::array<int, 256> histogram{};
    int offGrid = 0;
};

NoiseStats drawNoise(NoiseSource& noise) {
    NoiseStats stats;
    // Read once for the whole run, so the level must be set before the call.
    const float scale = noise.getScale();
    for (int i = 0; i < kNoiseDraws; ++i) {
        const float v = noise.next();
        stats.min = std::min(stats.min, v);
        stats.max = std::max(stats.max, v);
        stats.maxMagnitude = std::max(stats.maxMagnitude, std::fabs(static_cast<double>(v)));
        const float step = v / scale;
        const long n = std::lround(step);
        // The range test guards the index below: -128 lands in bin 0 and 127 in bin 255. Rejected
        // draws stay out of the histogram.
        if (std::fabs(step - static_cast<float>(n)) > 1e-3f || n < -128 || n > 127)
            ++stats.offGrid;
        else
            ++stats.histogram[static_cast<unsigned>(n + 128)];
    }
    return stats;
}

TEST(NoiseSourceTest, DefaultLevelNeverExceedsOneE8AndIsNotConstant) {
    NoiseSource noise;
    const NoiseStats stats = drawNoise(noise);
    EXPECT_LE(stats.maxMagnitude, 1e-8);
    // 127 steps of 1e-8 / 128 give 0.992e-8 and pass, 126 give 0.984e-8 and fail, so the run must
    // reach an outermost step.
    EXPECT_GT(stats.maxMagnitude, 0.99e-8);
    EXPECT_LT(stats.min, 0.0f);
    EXPECT_GT(stats.max, 0.0f);
    int used = 0;
    for (int count : stats.histogram)
        used += count > 0 ? 1 : 0;
    EXPECT_EQ(used, 256);
}

struct LevelCase {
    float levelDb;
    double peak; // 10^(level / 20)
};

class NoiseLevelTest : public ::testing::TestWithParam<LevelCase> {};

// Values are the integers -128..127, uniformly drawn, times peak / 128.
TEST_P(NoiseLevelTest, ValuesAreUniformStepsUpToThePeak) {
    const LevelCase c = GetParam();
    NoiseSource noise;
    noise.setLevel(c.levelDb);
    EXPECT_NEAR(noise.getScale(), c.peak / 128.0, c.peak / 128.0 * 1e-6);
    const NoiseStats stats = drawNoise(noise);
    EXPECT_EQ(stats.offGrid, 0);
    EXPECT_NEAR(stats.min, -c.peak, c.peak * 1e-6);
    EXPECT_NEAR(stats.max, c.peak * 127.0 / 128.0, c.peak * 1e-6);

    const double expected = kNoiseDraws / 256.0;
    double chiSquare = 0.0;
    for (int count : stats.histogram)
        chiSquare += (count - expected) * (count - expected) / expected;
    // With 256 bins a uniform source averages about 255 here with a deviation near 23, so 400
    // leaves over six deviations of room.
    EXPECT_LT(chiSquare, 400.0);
}

INSTANTIATE_TEST_SUITE_P(Levels, NoiseLevelTest,
                         ::testing::Values(LevelCase{-160.0f, 1e-8}, LevelCase{-20.0f, 0.1},
                                           LevelCase{0.0f, 1.0}, LevelCase{6.0f, 1.9952623}));

TEST(NoiseSourceTest, SeedGivesEachInstanceItsOwnReproducibleStream) {
    NoiseSource a;
    NoiseSource b;
    NoiseSource c;
    a.seed(11u);
    b.seed(11u);
    c.seed(12u);
    int differences = 0;
    for (int i = 0; i < 200; ++i) {
        const float x = a.next();
        EXPECT_EQ(x, b.next());
        differences += x != c.next() ? 1 : 0;
    }
    // Independent streams of 256 values still agree by chance about once in 200 draws, hence a
    // bound below 200.
    EXPECT_GT(differences, 180);
}

struct CutoffCase {
    float frequencyHz;
    int sampleRate;
};

class OnePoleStepTest : public ::testing::TestWithParam<CutoffCase> {};

// The filter and the damped write share the smoothing law: a unit step gives
// 1 - k^n after n samples with k = exp(-2 pi f / fs).
TEST_P(OnePoleStepTest, StepResponseFollowsTheExponentialLaw) {
    const CutoffCase c = GetParam();
    const double k = std::exp(-2.0 * std::numbers::pi * c.frequencyHz / c.sampleRate);
    OnePoleFilter filter;
    filter.setCutoff(c.frequencyHz, c.sampleRate);
    EXPECT_NEAR(filter.getCoefficient(), k, 1e-6);
    DelayLine line;
    line.init(0, 0, 1.0f);
    line.setDamping(c.frequencyHz, c.sampleRate);
    // Exact, because the sample-by-sample equality below needs identical coefficients.
    EXPECT_EQ(line.getDamping(), filter.getCoefficient());
    for (int n = 1; n <= 2000; ++n) {
        filter.process(1.0f);
        line.writeDamped(1.0f);
        const double expected = 1.0 - std::pow(k, n);
        ASSERT_NEAR(filter.output(), expected, 2e-5) << "n " << n;
        ASSERT_EQ(line.read(), filter.output()) << "n " << n;
    }
}

// The extremes are deliberate inputs: 0 Hz gives k = 1 and an output that stays at 0, while 65000
// Hz at 44100 gives k near 0.0001, almost a pass-through.
INSTANTIATE_TEST_SUITE_P(Cutoffs, OnePoleStepTest,
                         ::testing::Values(CutoffCase{150.0f, 44100}, CutoffCase{4000.0f, 44100},
                                           CutoffCase{3250.0f, 192000}, CutoffCase{1000.0f, 5000},
                                           CutoffCase{0.0f, 48000}, CutoffCase{65000.0f, 44100}));

TEST(OnePoleFilterTest, WithoutCutoffPassesTheInputUnchanged) {
    OnePoleFilter filter;
    // 1e-20 follows -0.3, so any remainder of the previous output would swamp it.
    for (float x : {1.0f, -0.3f, 1e-20f, 12345.0f}) {
        filter.process(x);
        EXPECT_EQ(filter.output(), x);
    }
}

TEST(SmallBlocksTest, PerSampleCallsDoNotAllocate) {
    NoiseSource noise;
    OnePoleFilter filter;
    filter.setCutoff(150.0f, 44100);
    float sink = 0.0f;
    test::AllocationCounter counter;
    for (int i = 0; i < 10000; ++i) {
        filter.process(noise.next());
        sink += filter.output();
    }
    // The setters run before the count is read, so they must not allocate either.
    noise.setLevel(-120.0f);
    noise.seed(5u);
    filter.setCutoff(4000.0f, 48000);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace tesvaro
