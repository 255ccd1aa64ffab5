/*
 * Checks a stereo reverb built from four feedback delay loops, with diffusers, a pre-delay and an
 * early tap in front and a slow triangle LFO that moves the loop taps. Settings are tested first:
 * their limits, the lengths, gains and damping that follow from them, and which ones empty the
 * stores or restart the LFO. Those derived values are then taken as given by a plain
 * double-precision model, which runs beside the reverb and checks its signal path frame by frame.
 * The last tests hold the block form against the per-frame form bit for bit, so a change to one
 * form has to be made in the other too.
 */
#include "dsp/Reverb.h"
#include "dsp/Random.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace tesvaro {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Works for delay lines and allpasses alike, as both offer getCapacity and getSlot. Magnitudes
// cannot cancel, so for finite contents the sum is 0 only when every slot is 0. A store has
// capacity + 1 slots, hence the inclusive end.
template <typename Store> double storeMagnitude(const Store& store) {
    double sum = 0.0;
    for (int i = 0; i <= store.getCapacity(); ++i)
        sum += std::fabs(store.getSlot(i));
    return sum;
}

// Sum over the fourteen stores that reset() empties.
double allStores(const Reverb& reverb) {
    // Two single lines plus a loop line, a loop allpass and a diffuser for each of the four loops:
    // 2 + 4 * 3 = 14.
    double sum = storeMagnitude(reverb.getPreDelayLine()) + storeMagnitude(reverb.getEarlyLine());
    for (int i = 0; i < Reverb::kNumLoops; ++i)
        sum += storeMagnitude(reverb.getLoopLine(i)) + storeMagnitude(reverb.getLoopAllpass(i)) +
               storeMagnitude(reverb.getDiffuser(i));
    return sum;
}

// Copies the slots by index over the full capacity, so two snapshots are equal only if no value
// was changed or moved, whatever the current lengths are.
std::vector<float> loopLineSlots(const Reverb& reverb) {
    std::vector<float> slots;
    for (int i = 0; i < Reverb::kNumLoops; ++i)
        for (int s = 0; s <= reverb.getLoopLine(i).getCapacity(); ++s)
            slots.push_back(reverb.getLoopLine(i).getSlot(s));
    return slots;
}

float uniform(Random& random) {
    // The top 24 bits divided by 2^23 give 0 up to just under 2, so the result runs from -1 to
    // just under 1 and is exact in a float.
    return static_cast<float>(random.next() >> 8) / 8388608.0f - 1.0f;
}

void feedNoise(Reverb& reverb, int frames, float amplitude = 0.5f) {
    // The fixed seed makes repeated runs see the same noise.
    Random random(77u);
    for (int i = 0; i < frames; ++i)
        reverb.process(amplitude * uniform(random), amplitude * uniform(random));
}

double ratio(int i) {
    // Gives 1, 0.760, 0.577 and 0.439 for the four loops, so loop 0 is the longest.
    return std::pow(3.0, -i / 4.0);
}

struct RateCase {
    int earlierRate; // 0: none after construction
    int rate;
    // The rate after clamping to 5000..192000. It is this value that decides about the reset:
    // after 1000 has been stored as 5000, a request for 4000 also becomes 5000 and changes
    // nothing.
    int stored;
    bool resets;
};

class ReverbRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReverbRateTest, RateIsClampedAndOnlyAChangeResets) {
    const RateCase c = GetParam();
    Reverb reverb;
    if (c.earlierRate != 0)
        reverb.setSampleRate(c.earlierRate);
    // Fills the stores and moves the LFO off 0; without this a reset could not be told from no
    // reset.
    feedNoise(reverb, 3000);
    const float phase = reverb.getLfoPhase();
    ASSERT_GT(allStores(reverb), 0.0);
    ASSERT_GT(phase, 0.0f);

    reverb.setSampleRate(c.rate);
    EXPECT_EQ(reverb.getSampleRate(), c.stored);
    if (c.resets) {
        EXPECT_EQ(allStores(reverb), 0.0);
        EXPECT_EQ(reverb.getLfoPhase(), 0.0f);
    } else {
        EXPECT_GT(allStores(reverb), 0.0);
        EXPECT_EQ(reverb.getLfoPhase(), phase);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ReverbRateTest,
    ::testing::Values(RateCase{0, 44100, 44100, false}, RateCase{0, 48000, 48000, true},
                      RateCase{0, 1000, 5000, true}, RateCase{0, -7, 5000, true},
                      RateCase{1000, 4000, 5000, false}, RateCase{0, 250000, 192000, true},
                      RateCase{300000, 192000, 192000, false},
                      RateCase{48000, 44100, 44100, true}));

struct LengthCase {
    int rate;
    float size;
    std::array<int, 4> loopAllpass;
    std::array<int, 4> diffuser;
    int preDelay;
    int early;
};

class ReverbLengthTest : public ::testing::TestWithParam<LengthCase> {};

// Loop lines follow floor(fs x S x 0.2 x 3^(-i/4)), computed here in double
// from the ratio law. The fixed lengths are the single-precision products
// truncated, one sample short where the decimal product is whole (0.01, 0.03).
TEST_P(ReverbLengthTest, LengthsFollowRateAndSize) {
    const LengthCase c = GetParam();
    Reverb reverb;
    reverb.setSampleRate(c.rate);
    reverb.setSize(c.size);
    for (int i = 0; i < Reverb::kNumLoops; ++i) {
        const auto u = static_cast<unsigned>(i);
        // For 44100 Hz and size 0.75, loop 0 gives 44100 * 0.75 * 0.2 = 6615 and loop 1 gives 6615
        // * 0.7598 = 5026.3, cut to 5026.
        const double nominal = c.rate * static_cast<double>(c.size) * 0.2 * ratio(i);
        EXPECT_EQ(reverb.getLoopLine(i).getLength(), static_cast<int>(std::floor(nominal)))
            << "loop line " << i;
        EXPECT_LE(reverb.getLoopLine(i).getLength(), reverb.getLoopLine(i).getCapacity());
        EXPECT_EQ(reverb.getLoopAllpass(i).getLength(), c.loopAllpass[u]) << "loop allpass " << i;
        EXPECT_EQ(reverb.getDiffuser(i).getLength(), c.diffuser[u]) << "diffuser " << i;
        EXPECT_NEAR(reverb.getLoopAllpass(i).getCoefficient(), 0.63f, 1e-7);
        EXPECT_EQ(reverb.getDiffuser(i).getCoefficient(), 0.4f);
    }
    // Neither of these depends on the size, nor do the allpasses: the rows for 44100 Hz differ in
    // size but expect the same fixed lengths. The pre-delay of 0.01 s would be 441 samples there
    // and comes out as 440.
    EXPECT_EQ(reverb.getPreDelayLine().getLength(), c.preDelay);
    EXPECT_EQ(reverb.getEarlyLine().getLength(), c.early);
    EXPECT_EQ(reverb.getPreDelayLine().getGain(), 1.0f);
    EXPECT_EQ(reverb.getEarlyLine().getGain(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndSizes, ReverbLengthTest,
    ::testing::Values(
        LengthCase{44100, 0.75f, {1322, 1005, 763, 580}, {440, 335, 254, 193}, 440, 661},
        LengthCase{44100, 0.05f, {1322, 1005, 763, 580}, {440, 335, 254, 193}, 440, 661},
        LengthCase{48000, 1.0f, {1439, 1094, 831, 631}, {479, 364, 277, 210}, 479, 719},
        LengthCase{5000, 0.05f, {149, 113, 86, 65}, {49, 37, 28, 21}, 49, 74},
        // At 192000 Hz and size 1 the loop lines fill their capacities.
        LengthCase{192000, 1.0f, {5759, 4376, 3325, 2526}, {1919, 1458, 1108, 842}, 1919, 2879}));

TEST(ReverbTest, DefaultsGiveTheWrittenLoopLengthsGainsAndDamping) {
    Reverb reverb;
    ASSERT_EQ(reverb.getSampleRate(), 44100);
    ASSERT_EQ(reverb.getSize(), 0.75f);
    ASSERT_EQ(reverb.getTime(), 2.17f);
    const int expectedLengths[] = {6615, 5026, 3819, 2901};
    float previousGain = 0.0f;
    for (int i = 0; i < Reverb::kNumLoops; ++i) {
        const DelayLine& line = reverb.getLoopLine(i);
        const double size = 0.75;
        EXPECT_EQ(line.getLength(), expectedLengths[i]) << "loop line " << i;
        // Each pass loses 60 dB x (nominal delay / time).
        const double gain = 0.5 * std::pow(10.0, -3.0 * 0.2 * size * ratio(i) / 2.17);
        EXPECT_NEAR(line.getGain(), gain, gain * 1e-5) << "loop line " << i;
        // Shorter loops go round more often in the same time, so they must lose less per pass and
        // the gain rises with the index.
        EXPECT_GT(line.getGain(), previousGain);
        previousGain = line.getGain();
        // The cutoff rises as the loop gets shorter: 3250 / 0.75 = 4333 Hz for loop 0, which gives
        // a coefficient of about 0.539.
        const double damping = std::exp(-kTwoPi * 3250.0 / (size * ratio(i)) / 44100.0);
        EXPECT_NEAR(line.getDamping(), damping, 1e-6) << "loop line " << i;
    }
    // The phase covers 0 to 1 in 2 s, which is 0.5 per second spread over the samples.
    EXPECT_NEAR(reverb.getLfoIncrement(), 0.5 / 44100.0, 1e-12);
}

TEST(ReverbTest, GainsFollowTimeAndSize) {
    struct Row {
        float time;
        float size;
    };
    for (const Row row : {Row{7.0f, 1.0f}, Row{0.01f, 0.05f}, Row{0.1f, 1.0f}, Row{5.0f, 0.3f}}) {
        Reverb reverb;
        // The time is set before the size, so setSize has to work the gains out again from the
        // stored time.
        reverb.setTime(row.time);
        reverb.setSize(row.size);
        for (int i = 0; i < Reverb::kNumLoops; ++i) {
            // With time 0.1 and size 1 the first loop lasts 0.2 s, twice the decay time, so a pass
            // loses 120 dB and the gain is 0.5 * 10^-6.
            const double gain =
                0.5 * std::pow(10.0, -3.0 * 0.2 * double(row.size) * ratio(i) / row.time);
            EXPECT_NEAR(reverb.getLoopLine(i).getGain(), gain, gain * 1e-5 + 1e-30)
                << "time " << row.time << " size " << row.size << " line " << i;
        }
    }
}

// Names the setter to call, for both the clamp tests and the restart tests.
enum class Setting { Time, Size, Level, EarlyLevel };

struct ClampCase {
    Setting setting;
    float value;
    float stored;
    // True for time and size, which restart the LFO even when the value is within its limits; the
    // two levels leave it running.
    bool restartsLfo;
};

class ReverbClampTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ReverbClampTest, SettingsAreClampedAndOnlyTimeAndSizeUpdate) {
    const ClampCase c = GetParam();
    Reverb reverb;
    // After 500 frames the phase is about 0.0057, so a restart to exactly 0 can be seen.
    feedNoise(reverb, 500);
    const float phase = reverb.getLfoPhase();
    switch (c.setting) {
    case Setting::Time:
        reverb.setTime(c.value);
        EXPECT_EQ(reverb.getTime(), c.stored);
        break;
    case Setting::Size:
        reverb.setSize(c.value);
        EXPECT_EQ(reverb.getSize(), c.stored);
        break;
    case Setting::Level:
        reverb.setLevel(c.value);
        EXPECT_EQ(reverb.getLevel(), c.stored);
        break;
    case Setting::EarlyLevel:
        reverb.setEarlyLevel(c.value);
        EXPECT_EQ(reverb.getEarlyLevel(), c.stored);
        break;
    }
    EXPECT_EQ(reverb.getLfoPhase(), c.restartsLfo ? 0.0f : phase);
}

INSTANTIATE_TEST_SUITE_P(Settings, ReverbClampTest,
                         ::testing::Values(ClampCase{Setting::Time, 0.0f, 0.01f, true},
                                           ClampCase{Setting::Time, -3.0f, 0.01f, true},
                                           ClampCase{Setting::Time, 10.0f, 7.0f, true},
                                           ClampCase{Setting::Time, 3.3f, 3.3f, true},
                                           ClampCase{Setting::Size, 0.0f, 0.05f, true},
                                           ClampCase{Setting::Size, 2.0f, 1.0f, true},
                                           ClampCase{Setting::Size, 0.4f, 0.4f, true},
                                           ClampCase{Setting::Level, 0.0f, 0.000001f, false},
                                           ClampCase{Setting::Level, -1.0f, 0.000001f, false},
                                           ClampCase{Setting::Level, 0.7f, 0.7f, false},
                                           ClampCase{Setting::EarlyLevel, 0.0f, 0.000001f, false},
                                           ClampCase{Setting::EarlyLevel, 0.3f, 0.3f, false}));

class ReverbLfoTest : public ::testing::TestWithParam<int> {};

// A triangle between 0 and 1 taking 2 s per ramp, pinned and reversed at both ends.
TEST_P(ReverbLfoTest, PhaseStaysInRangeAndReversesAtBothEnds) {
    const int rate = GetParam();
    Reverb reverb;
    reverb.setSampleRate(rate);
    // One ramp is 2 * rate steps of 0.5 / rate. The loop below runs for two and a half ramps,
    // enough for the turn at the top and the one at the bottom but not for a third.
    const long rampSamples = 2L * rate;
    float previous = reverb.getLfoPhase();
    std::vector<long> turns;
    Random random(3u);
    for (long t = 0; t < 5 * rampSamples / 2; ++t) {
        reverb.process(0.1f * uniform(random), 0.0f);
        const float phase = reverb.getLfoPhase();
        ASSERT_GE(phase, 0.0f);
        ASSERT_LE(phase, 1.0f);
        // The phase starts at 0 but is read after process has moved it, so the start is not
        // counted as a turn.
        if (phase == 1.0f || phase == 0.0f) {
            // Pinned exactly at the end, with the direction already reversed.
            turns.push_back(t);
            EXPECT_EQ(reverb.getLfoIncrement() < 0.0f, phase == 1.0f);
        } else {
            EXPECT_EQ(phase > previous, reverb.getLfoIncrement() > 0.0f) << "t " << t;
        }
        previous = phase;
    }
    // Float accumulation of the increment moves the turns by well under 1 %.
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_NEAR(turns[0], rampSamples, rampSamples / 100);
    // The drift of both ramps adds up by the second turn, so the allowance is twice as wide.
    EXPECT_NEAR(turns[1], 2 * rampSamples, rampSamples / 50);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReverbLfoTest, ::testing::Values(5000, 44100, 192000));

class ReverbRestartTest : public ::testing::TestWithParam<Setting> {};

TEST_P(ReverbRestartTest, SizeAndTimeRestartTheLfoRisingAndKeepTheSignal) {
    Reverb reverb;
    // Past the first turn, so the LFO is falling.
    feedNoise(reverb, 100000);
    // A ramp takes 88200 frames at 44100 Hz, so after 100000 the direction has changed once. The
    // check makes the rising increment expected below a real change.
    ASSERT_LT(reverb.getLfoIncrement(), 0.0f);
    const std::vector<float> before = loopLineSlots(reverb);
    const double preDelay = storeMagnitude(reverb.getPreDelayLine());
    const double diffusers = storeMagnitude(reverb.getDiffuser(0));

    // The smaller size cuts loop 0 from 6615 to 3528 samples while signal lies beyond the new end.
    // The full snapshots must still match, since shortening moves only the wrap point.
    if (GetParam() == Setting::Size)
        reverb.setSize(0.4f);
    else
        reverb.setTime(4.0f);

    EXPECT_EQ(reverb.getLfoPhase(), 0.0f);
    EXPECT_EQ(reverb.getLfoIncrement(), 0.5f / 44100.0f);
    EXPECT_EQ(loopLineSlots(reverb), before);
    EXPECT_EQ(storeMagnitude(reverb.getPreDelayLine()), preDelay);
    EXPECT_EQ(storeMagnitude(reverb.getDiffuser(0)), diffusers);
}

INSTANTIATE_TEST_SUITE_P(Setters, ReverbRestartTest,
                         ::testing::Values(Setting::Size, Setting::Time));

// Pre-delay 440 samples, early line 661 more: the first output is the
// diffused impulse, equal on both sides, until the early tap splits them.
TEST(ReverbTest, ImpulseReachesTheOutputThroughThePreDelayFirst) {
    Reverb reverb;
    reverb.setLevel(0.5f);
    // Both filters are one-pole, with cutoffs of 4000 Hz and 150 Hz, and pass 1 - k of an impulse
    // in its first frame.
    const double k1 = std::exp(-kTwoPi * 4000.0 / 44100.0);
    const double k2 = std::exp(-kTwoPi * 150.0 / 44100.0);
    // s = 0.5: lowpass gives s(1 - k1), the smoother s(1 - k2)(1 - k1); their
    // difference passes four diffusers that each give -0.4 at once.
    const double f = 0.5 * ((1.0 - k2) * (1.0 - k1) - (1.0 - k1));
    // The four factors of -0.4 multiply to +0.0256, so the sign of f is kept. The 0.3 is the early
    // level a new reverb starts with.
    const double m = 0.3 * std::pow(0.4, 4) * f;
    // 1200 frames take in the early tap at 440 + 661 = 1101 but end long before the first loop
    // return. The shortest loop has 2901 samples and its tap moves forward by at most about 132.
    for (int t = 0; t < 1200; ++t) {
        reverb.process(t == 0 ? 1.0f : 0.0f, 0.0f);
        const float left = reverb.outputLeft();
        const float right = reverb.outputRight();
        if (t < 440) {
            ASSERT_EQ(left, 0.0f) << "t " << t;
            ASSERT_EQ(right, 0.0f) << "t " << t;
        } else if (t == 440) {
            // The output sum is halved. The pre-delay signal enters both sides with the same sign,
            // so they are equal here.
            EXPECT_NEAR(left, 0.5 * m, std::fabs(m) * 1e-4);
            EXPECT_EQ(right, left);
        } else if (t < 440 + 661) {
            ASSERT_EQ(right, left) << "t " << t;
        } else if (t == 440 + 661) {
            // The loops have not answered yet: the difference is the early tap.
            EXPECT_NEAR(left - right, m, std::fabs(m) * 1e-4);
        }
    }
}

TEST(ReverbTest, ResetEmptiesTheStoresButTheFilterStatesDecayOut) {
    Reverb reverb;
    feedNoise(reverb, 20000);
    // The filter memories are separate from the stores. After the reset they are the only thing
    // left that can make sound, so they must not be 0 for the decay part below to mean anything.
    const float smoother = reverb.getInputSmoother().output();
    const float lowpass = reverb.getInputLowpass().output();
    ASSERT_NE(smoother, 0.0f);
    reverb.reset();
    EXPECT_EQ(allStores(reverb), 0.0);
    EXPECT_EQ(reverb.getLfoPhase(), 0.0f);
    EXPECT_EQ(reverb.getInputSmoother().output(), smoother);
    EXPECT_EQ(reverb.getInputLowpass().output(), lowpass);

    Reverb fresh;
    // Half a second. The run lasts 4 s, and the energy of its first half second is compared with
    // that of its last.
    const int window = 22050;
    double early = 0.0;
    double late = 0.0;
    double freshEnergy = 0.0;
    for (int t = 0; t < 8 * window; ++t) {
        reverb.process(0.0f, 0.0f);
        fresh.process(0.0f, 0.0f);
        const double e = double(reverb.outputLeft()) * reverb.outputLeft() +
                         double(reverb.outputRight()) * reverb.outputRight();
        ASSERT_TRUE(std::isfinite(e));
        if (t < window)
            early += e;
        else if (t >= 7 * window)
            late += e;
        // A reverb without history must stay exactly silent on silent input, so what the other one
        // puts out comes from its leftover state alone.
        freshEnergy += std::fabs(fresh.outputLeft()) + std::fabs(fresh.outputRight());
    }
    EXPECT_EQ(freshEnergy, 0.0);
    EXPECT_GT(early, 0.0);
    // 3 s later at T60 = 2.17 s: well over 60 dB down.
    EXPECT_LT(late, early * 1e-6);
}

// Plain model of the sample path, in double precision on absolute-time
// histories (x[t - delay]) instead of circular stores. Lengths, gains and
// coefficients come from the reverb (checked above); this pins down the
// wiring of process(): filters, diffusion, early path, taps, matrix, damping,
// outputs and the LFO.
class ReverbModel {
  public:
    // Copies the filter coefficients and the LFO increment but reads lengths, gains and levels
    // from the reverb while running. Create it after the settings are made and before the first
    // frame, and keep the reverb alive as long as the model.
    explicit ReverbModel(const Reverb& r) : reverb(r) {
        k1 = r.getInputLowpass().getCoefficient();
        k2 = r.getInputSmoother().getCoefficient();
        lfoIncrement = r.getLfoIncrement();
    }

    void process(float left, float right) {
        const double s = (double(left) + right) * reverb.getLevel();
        // One-pole lowpass: k1 is the share of the old value that is kept, so 0 would pass s
        // straight through.
        a = s + (a - s) * k1;
        b = a + (b - a) * k2;
        // Slow minus fast lowpass leaves the band between the two cutoffs, with inverted sign, and
        // takes out any constant offset.
        double x = b - a;
        for (int i = 0; i < 4; ++i)
            x = allpass(diffuser[i], reverb.getDiffuser(i), x);
        const double d = x;
        early.push_back(d * reverb.getEarlyLevel());
        // The new value was pushed first, so the delay is exactly the length. The early line is
        // fed from this result, which puts q 440 + 661 samples behind d at 44100 Hz.
        const double m = delayed(early, reverb.getPreDelayLine().getLength());
        mid.push_back(m);
        const double q = delayed(mid, reverb.getEarlyLine().getLength());

        // Offsets and phase stay in float as an exception to the double model. The rounding of the
        // accumulated phase shifts the taps, and a double phase would drift away from the
        // reverb's.
        const float fs = static_cast<float>(reverb.getSampleRate());
        // The two offsets move against each other and add up to 3 ms, 132.3 samples at 44100 Hz.
        // Loops 0 and 2 follow one and loops 1 and 3 the other.
        const float offA = fs * phase * 0.015f * 0.2f;
        const float offB = fs * (1.0f - phase) * 0.015f * 0.2f;
        const double t0 = tap(0, offA);
        const double t1 = tap(1, offB);
        const double t2 = tap(2, offA);
        const double t3 = tap(3, offB);
        // The rows of signs are orthogonal, so together with the 0.5 in the loop gains the mixing
        // itself neither adds nor removes energy. The new signal d enters only loops 2 and 3.
        const double in[4] = {t0 + t1 + t2 + t3, -t0 + t1 - t2 + t3, -t0 - t1 + t2 + t3 + d,
                              t0 - t1 - t2 + t3 + d};
        for (int i = 0; i < 4; ++i) {
            const double y = allpass(loopAllpass[i], reverb.getLoopAllpass(i), in[i]);
            const double k = reverb.getLoopLine(i).getDamping();
            // Damping sits after the allpass and before the store, so the highs lose a little more
            // on each trip round the loop. The taps were read before this push, which makes the
            // base delay length + 1.
            damped[i] = y + (damped[i] - y) * k;
            loop[i].push_back(damped[i]);
        }
        // The sides share t1, t3 and m, while t0 - t2 and q enter with opposite signs. Left plus
        // right is t1 + t3 + m, and left minus right is t0 - t2 + q.
        leftOut = ((t0 - t2) + t3 + t1 + m + q) * 0.5;
        rightOut = ((t2 - t0) + t3 + t1 + m - q) * 0.5;

        // The LFO moves after the taps were read, so the first frame uses phase 0. The test for
        // the lower end does not fire at the start, because the first step already lifts the phase
        // above 0.
        phase += lfoIncrement;
        if (phase >= 1.0f || phase <= 0.0f) {
            phase = std::clamp(phase, 0.0f, 1.0f);
            lfoIncrement = -lfoIncrement;
        }
    }

    double left() const { return leftOut; }
    double right() const { return rightOut; }

  private:
    struct AllpassState {
        std::vector<double> w;
    };

    static double delayed(const std::vector<double>& h, int delay) {
        // The newest entry is the current frame, so a delay of 0 returns what was just pushed.
        // Times before the start count as silence.
        const long i = static_cast<long>(h.size()) - 1 - delay;
        return i >= 0 ? h[static_cast<unsigned long>(i)] : 0.0;
    }

    // Delay L + 1: y = w[t - L - 1] - g x, w = x + g y.
    static double allpass(AllpassState& st, const AllpassDelay& ref, double x) {
        const double g = ref.getCoefficient();
        // The current value is not pushed yet, so size() stands for the current time t and the
        // index is t - L - 1.
        const long i = static_cast<long>(st.w.size()) - ref.getLength() - 1;
        const double y = (i >= 0 ? st.w[static_cast<unsigned long>(i)] : 0.0) - g * x;
        st.w.push_back(x + g * y);
        return y;
    }

    // Read before this frame's write: offset x is L + 1 - x samples back.
    double tap(int i, float offset) const {
        const DelayLine& line = reverb.getLoopLine(i);
        const int length = line.getLength();
        // The upper limit keeps the later of the two samples at now - 1, the last one written. The
        // length must be at least 1 here; the shortest loop, at 5000 Hz and size 0.05, has 21.
        const double x = std::clamp(double(offset), 0.0, double(length - 1));
        const double j = std::floor(x);
        const double f = x - j;
        const std::vector<double>& h = loop[i];
        const long now = static_cast<long>(h.size());
        auto at = [&](long t) { return t >= 0 ? h[static_cast<unsigned long>(t)] : 0.0; };
        // With length 8 and offset 2.5, j is 2 and the blend lies between the samples 7 and 6
        // frames back, which is 6.5 = 9 - 2.5.
        const long oldest = now - (length + 1) + static_cast<long>(j);
        return ((1.0 - f) * at(oldest) + f * at(oldest + 1)) * line.getGain();
    }

    const Reverb& reverb;
    double k1 = 0.0;
    double k2 = 0.0;
    double a = 0.0;
    double b = 0.0;
    AllpassState diffuser[4];
    AllpassState loopAllpass[4];
    std::vector<double> early;
    std::vector<double> mid;
    std::vector<double> loop[4];
    double damped[4] = {};
    float phase = 0.0f;
    float lfoIncrement = 0.0f;
    double leftOut = 0.0;
    double rightOut = 0.0;
};

struct ModelCase {
    int rate;
    float time;
    float size;
    float level;
    float earlyLevel;
};

class ReverbModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ReverbModelTest, ProcessMatchesThePlainModel) {
    const ModelCase c = GetParam();
    Reverb reverb;
    reverb.setSampleRate(c.rate);
    reverb.setTime(c.time);
    reverb.setSize(c.size);
    reverb.setLevel(c.level);
    reverb.setEarlyLevel(c.earlyLevel);
    // Built after the setters, because it copies the LFO increment, which depends on the rate.
    ReverbModel model(reverb);
    Random random(21u);
    // Past the first LFO turn, so both directions of the taps are covered.
    const int frames = 2 * c.rate + 4000;
    double peak = 0.0;
    double worst = 0.0;
    int worstFrame = -1;
    for (int t = 0; t < frames; ++t) {
        // Bursts with silent gaps, so the tail alone is compared too.
        const bool on = (t / 3000) % 3 == 0;
        // 3000 frames of noise are followed by 6000 of silence, and then the pattern repeats.
        const float l = on ? 0.5f * uniform(random) : 0.0f;
        const float r = on ? 0.5f * uniform(random) : 0.0f;
        reverb.process(l, r);
        model.process(l, r);
        peak = std::max(peak, std::fabs(model.left()));
        const double error = std::max(std::fabs(reverb.outputLeft() - model.left()),
                                      std::fabs(reverb.outputRight() - model.right()));
        if (error > worst) {
            worst = error;
            worstFrame = t;
        }
    }
    // The error bound below is relative to the peak, so the signal has to be clearly present
    // first.
    ASSERT_GT(peak, 0.01);
    EXPECT_LT(worst, 1e-4 * peak) << "worst at frame " << worstFrame;
}

INSTANTIATE_TEST_SUITE_P(Settings, ReverbModelTest,
                         ::testing::Values(ModelCase{44100, 2.17f, 0.75f, 1.0f, 0.3f},
                                           ModelCase{48000, 0.8f, 0.3f, 0.5f, 0.000001f},
                                           ModelCase{5000, 7.0f, 1.0f, 0.2f, 1.0f}));

struct CornerCase {
    int rate;
    float time;
    float size;
    float level;
};

class ReverbCornerTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(ReverbCornerTest, OutputStaysFiniteAndBoundedUnderLongNoise) {
    const CornerCase c = GetParam();
    Reverb reverb;
    reverb.setSampleRate(c.rate);
    reverb.setTime(c.time);
    reverb.setSize(c.size);
    reverb.setLevel(c.level);
    Random random(9u);
    double peak = 0.0;
    double energy = 0.0;
    // Ten seconds is longer than the longest decay time of 7 s, so the loops have time to build up
    // to their steady level before the run ends.
    const int frames = 10 * c.rate;
    for (int t = 0; t < frames; ++t) {
        reverb.process(uniform(random), uniform(random));
        const float left = reverb.outputLeft();
        const float right = reverb.outputRight();
        ASSERT_TRUE(std::isfinite(left) && std::isfinite(right)) << "t " << t;
        peak = std::max({peak, std::fabs(double(left)), std::fabs(double(right))});
        energy += double(left) * left;
    }
    EXPECT_LT(peak, 50.0);
    // Silence would pass the bound above, so some output is required as well.
    EXPECT_GT(energy, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Corners, ReverbCornerTest,
                         ::testing::Values(CornerCase{44100, 7.0f, 1.0f, 1.0f},
                                           CornerCase{192000, 7.0f, 1.0f, 1.0f},
                                           CornerCase{5000, 7.0f, 1.0f, 1.0f},
                                           CornerCase{44100, 7.0f, 0.05f, 1.0f},
                                           CornerCase{48000, 0.01f, 0.05f, 1.0f},
                                           CornerCase{192000, 0.01f, 1.0f, 1.0f}));

TEST(ReverbTest, ProcessAndSettersDoNotAllocate) {
    Reverb reverb;
    Random random(1u);
    float sink = 0.0f;
    // Starts after construction, which is free to allocate. From here on even the setters must
    // manage with the stores they have.
    test::AllocationCounter counter;
    for (int t = 0; t < 20000; ++t) {
        reverb.process(uniform(random), uniform(random));
        sink += reverb.outputLeft() + reverb.outputRight();
    }
    reverb.setTime(5.0f);
    reverb.setSize(0.2f);
    reverb.setLevel(0.5f);
    reverb.setEarlyLevel(0.0f);
    reverb.reset();
    // Goes from the highest rate to the lowest, so the longest lengths must already fit into the
    // stores made for a new 44100 Hz reverb.
    reverb.setSampleRate(192000);
    reverb.setSampleRate(5000);
    for (int t = 0; t < 1000; ++t) {
        reverb.process(uniform(random), uniform(random));
        sink += reverb.outputLeft();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace tesvaro

namespace tesvaro {
namespace {

// The block form must give bit for bit what the per-frame call gives, for any
// cut of the signal, at every rate and size, through size and time changes
// that shrink the loop lines under a running signal.
struct BlockCase {
    int rate;
    float size;
    // Block lengths used in turn from the front, with the last one cut to what is left of the
    // signal.
    std::vector<int> blocks;
};

class ReverbBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ReverbBlockTest, BlocksMatchFramesBitForBit) {
    const BlockCase c = GetParam();
    Reverb frames;
    Reverb blocks;
    for (Reverb* r : {&frames, &blocks}) {
        r->setSampleRate(c.rate);
        r->setSize(c.size);
        r->setTime(4.0f);
    }
    Random random{99u};
    const int total = c.rate; // one second
    std::vector<float> left(static_cast<std::size_t>(total)), right(left.size());
    for (int i = 0; i < total; ++i) {
        // Loud for 700 frames in each 9000 and faint in between, so the comparison covers both
        // strong input and a tail that outweighs it.
        const float burst = (i % 9000) < 700 ? 1.0f : 0.02f;
        left[static_cast<std::size_t>(i)] =
            burst * (static_cast<float>(random.next() >> 8) / 8388608.0f - 1.0f);
        right[static_cast<std::size_t>(i)] = 0.5f * left[static_cast<std::size_t>(i)];
    }
    std::vector<float> wetL(left.size()), wetR(left.size());
    int at = 0;
    for (std::size_t b = 0; at < total; ++b) {
        if (at > total / 2 && at < total / 2 + 2000) {
            // Mid-signal changes, as the engine hands them over between blocks.
            for (Reverb* r : {&frames, &blocks}) {
                // Both reverbs get the change at the same frame, between two blocks. Each of these
                // calls also restarts the LFO, and a size below 0.05 is clamped, so the smallest
                // cases keep their lengths.
                r->setSize(c.size * 0.5f);
                r->setTime(0.5f);
            }
        }
        const int n = std::min(c.blocks[b % c.blocks.size()], total - at);
        blocks.processBlock(left.data() + at, right.data() + at, wetL.data() + at, wetR.data() + at,
                            n);
        // The per-frame reverb catches up over the block just done, so a mismatch is reported at
        // its exact frame.
        for (int i = at; i < at + n; ++i) {
            frames.process(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
            ASSERT_EQ(frames.outputLeft(), wetL[static_cast<std::size_t>(i)]) << i;
            ASSERT_EQ(frames.outputRight(), wetR[static_cast<std::size_t>(i)]) << i;
        }
        // After a block the last output and the LFO phase must stand where single calls would
        // leave them, so a caller can switch between the two forms.
        EXPECT_EQ(blocks.outputLeft(), frames.outputLeft());
        EXPECT_EQ(blocks.getLfoPhase(), frames.getLfoPhase());
        at += n;
    }
    // A difference in the filter memory might only be heard in later frames, so it is compared
    // directly at the end.
    for (int i = 0; i < Reverb::kNumLoops; ++i)
        EXPECT_EQ(blocks.getLoopLine(i).getDampingState(), frames.getLoopLine(i).getDampingState());
}

// Some blocks are longer than the loops they run through: at 44100 Hz and size 0.05 the shortest
// loop has 193 samples against a block of 2048. Within such a block the loop has to hear its own
// output again.
INSTANTIATE_TEST_SUITE_P(Cuts, ReverbBlockTest,
                         ::testing::Values(BlockCase{44100, 0.75f, {512}},
                                           BlockCase{44100, 0.05f, {1, 7, 300, 2048}},
                                           BlockCase{5000, 0.05f, {64, 3}},
                                           BlockCase{96000, 1.0f, {4096, 129}},
                                           BlockCase{22050, 0.3f, {128, 127, 1}}));

TEST(ReverbTest, BlocksDoNotAllocate) {
    Reverb reverb;
    // The buffers are made before counting starts, and the one input serves both sides.
    std::vector<float> in(4096, 0.25f), outL(in.size()), outR(in.size());
    test::AllocationCounter counter;
    reverb.processBlock(in.data(), in.data(), outL.data(), outR.data(), 4096);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace tesvaro
