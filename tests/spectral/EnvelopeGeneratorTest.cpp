#include "engine/EnvelopeGenerator.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>

namespace tesvaro {
namespace {

constexpr float kHopRate = 44100.0f / 1024.0f;

std::int32_t stageOf(EnvelopeStage s) {
    return static_cast<std::int32_t>(s);
}

struct EnvelopeCase {
    const char* name;
    float attack, decay, sustainTime, sustainLevel, release, rate;
    // Tick (the one inside trigger is tick 1) in which each stage is entered.
    int decayAt, sustainAt, releaseAt, idleAt;
};

std::ostream& operator<<(std::ostream& os, const EnvelopeCase& c) {
    return os << c.name;
}

class EnvelopeTimeline : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTimeline, EntersEachStageOnTheExpectedTick) {
    const EnvelopeCase& c = GetParam();
    EnvelopeGenerator env;
    env.setRate(c.rate);
    env.setAttack(c.attack);
    env.setDecay(c.decay);
    env.setSustainTime(c.sustainTime);
    env.setSustainLevel(c.sustainLevel);
    env.setRelease(c.release);

    std::array<int, 5> enteredAt{}; // by stage; 0 = never
    env.trigger();
    enteredAt[static_cast<std::size_t>(env.getStage())] = 1;
    for (int tick = 2; tick <= 1000 && env.getStage() != stageOf(EnvelopeStage::Idle); ++tick) {
        const std::int32_t before = env.getStage();
        env.tick();
        if (env.getStage() != before)
            enteredAt[static_cast<std::size_t>(env.getStage())] = tick;
        if (env.getStage() == stageOf(EnvelopeStage::Sustain)) {
            ASSERT_EQ(env.getLevel(), c.sustainLevel) << "tick " << tick;
        }
    }
    EXPECT_EQ(enteredAt[stageOf(EnvelopeStage::Decay)], c.decayAt);
    EXPECT_EQ(enteredAt[stageOf(EnvelopeStage::Sustain)], c.sustainAt);
    EXPECT_EQ(enteredAt[stageOf(EnvelopeStage::Release)], c.releaseAt);
    EXPECT_EQ(enteredAt[stageOf(EnvelopeStage::Idle)], c.idleAt);
    EXPECT_EQ(env.getLevel(), 0.0f);
}

// At rate 10 a time of 0.1 s is one tick per e-fold: the attack needs
// ln 1000 = 6.9 e-folds (7 ticks from 0.001 to 1), a decay to 0.1 needs 2.3
// (3 ticks), a release from 0.1 below 0.001 needs 4.6 (5 ticks).
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeTimeline,
    ::testing::Values(
        EnvelopeCase{"AllStagesTimed", 0.1f, 0.1f, 0.5f, 0.1f, 0.1f, 10.0f, 7, 10, 15, 20},
        EnvelopeCase{"ZeroAttackDecaysAfterTrigger", 0.0f, 0.1f, 0.5f, 0.1f, 0.1f, 10.0f, 1, 4, 9,
                     14},
        EnvelopeCase{"ZeroDecayJumpsToSustain", 0.0f, 0.0f, 0.5f, 0.1f, 0.1f, 10.0f, 1, 2, 7, 12},
        EnvelopeCase{"ZeroReleaseEndsOnFirstReleaseTick", 0.0f, 0.0f, 0.5f, 0.1f, 0.0f, 10.0f, 1, 2,
                     7, 8},
        EnvelopeCase{"SustainTimeZeroHoldsOneTick", 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 10.0f, 1, 2, 3,
                     4},
        EnvelopeCase{"HopRateSustainHoldsFourTicks", 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, kHopRate, 1, 2,
                     6, 7},
        // Level 1 holds through decay and sustain; release from 1 takes 7 ticks.
        EnvelopeCase{"SustainLevelOne", 0.0f, 0.1f, 0.0f, 1.0f, 0.1f, 10.0f, 1, 2, 3, 10}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) { return info.param.name; });

TEST(EnvelopeGenerator, ConstructionCoefficients) {
    EnvelopeGenerator env;
    EXPECT_EQ(env.getAttackCoef(), 1000.0f);
    EXPECT_FLOAT_EQ(env.getDecayCoef(), static_cast<float>(std::exp(-1.0 / (44100.0 * 0.2))));
    EXPECT_FLOAT_EQ(env.getReleaseCoef(), static_cast<float>(std::exp(-1.0 / (44100.0 * 0.1))));
    EXPECT_FLOAT_EQ(env.getSustainLevel(), 0.1f);
    EXPECT_EQ(env.getStage(), stageOf(EnvelopeStage::Idle));
    EXPECT_EQ(env.getLevel(), 0.0f);

    env.setRate(kHopRate);
    EXPECT_FLOAT_EQ(env.getDecayCoef(), static_cast<float>(std::exp(-1.0 / (kHopRate * 0.2))));
    EXPECT_FLOAT_EQ(env.getReleaseCoef(), static_cast<float>(std::exp(-1.0 / (kHopRate * 0.1))));
    EXPECT_EQ(env.getAttackCoef(), 1000.0f);
    env.setAttack(0.5f);
    EXPECT_FLOAT_EQ(env.getAttackCoef(), static_cast<float>(std::exp(1.0 / (kHopRate * 0.5))));
    env.setRelease(0.0f);
    EXPECT_EQ(env.getReleaseCoef(), 0.0f);
    env.setDecay(-1.0f);
    EXPECT_EQ(env.getDecayCoef(), 0.001f);
}

TEST(EnvelopeGenerator, SustainLevelFromDecibels) {
    const struct {
        float db;
        float linear;
    } rows[] = {{-20.0f, 0.1f}, {-1.0f, 0.8912509f}, {0.0f, 1.0f}};
    for (const auto& row : rows) {
        EnvelopeGenerator env;
        env.setSustainLevelDb(row.db);
        EXPECT_NEAR(env.getSustainLevel(), row.linear, 1e-6f) << row.db << " dB";
    }
}

TEST(EnvelopeGenerator, SustainCountsDownAtHopRate) {
    EnvelopeGenerator env;
    env.setRate(kHopRate);
    env.setDecay(0.0f);
    env.setSustainTime(0.1f);
    env.trigger(); // attack 0: straight to Decay at 1.0
    env.tick();    // decay 0: to the sustain level
    ASSERT_EQ(env.getStage(), stageOf(EnvelopeStage::Sustain));
    EXPECT_EQ(env.getHoldCount(), 4);
    // A new sustain time applies to the next sustain, not to the count running.
    env.setSustainTime(2.0f);
    env.tick();
    EXPECT_EQ(env.getHoldCount(), 3);
}

TEST(EnvelopeGenerator, RetriggerRestartsAttackFromAnyStage) {
    EnvelopeGenerator env;
    env.setRate(10.0f);
    env.setAttack(0.1f);
    env.setDecay(0.0f);
    env.setSustainTime(1.0f);
    for (const EnvelopeStage target :
         {EnvelopeStage::Attack, EnvelopeStage::Sustain, EnvelopeStage::Idle}) {
        env.trigger();
        for (int i = 0; i < 200 && env.getStage() != stageOf(target); ++i)
            env.tick();
        ASSERT_EQ(env.getStage(), stageOf(target));
        env.trigger();
        EXPECT_EQ(env.getStage(), stageOf(EnvelopeStage::Attack));
        EXPECT_FLOAT_EQ(env.getLevel(), 0.001f * env.getAttackCoef());
    }
}

TEST(EnvelopeGenerator, ZeroSustainLevelLeavesDecayWithoutFlushToZero) {
    // The run must see subnormals, or this proves nothing.
    volatile float smallest = std::numeric_limits<float>::min();
    ASSERT_GT(smallest / 2.0f, 0.0f) << "flush-to-zero is on";

    EnvelopeGenerator env; // configured as a voice's filter envelope
    env.setRate(kHopRate);
    env.setDecay(1.0f);
    env.setSustainLevel(0.0f);
    env.trigger();
    ASSERT_EQ(env.getStage(), stageOf(EnvelopeStage::Decay));
    int ticks = 0;
    while (env.getStage() == stageOf(EnvelopeStage::Decay) && ticks < 100000) {
        env.tick();
        ++ticks;
    }
    EXPECT_EQ(env.getStage(), stageOf(EnvelopeStage::Sustain)) << "stuck after " << ticks;
    EXPECT_EQ(env.getLevel(), 0.0f);
    // It ends where the level leaves the normal range, ln(FLT_MIN) / ln(decayCoef) ticks in.
    const double expected = std::log(static_cast<double>(std::numeric_limits<float>::min())) /
                            std::log(static_cast<double>(env.getDecayCoef()));
    EXPECT_NEAR(ticks, expected, 2.0);
}

// A host may send any finite value; a sustain time beyond the tick counter's
// range holds for as long as the counter can count instead of overflowing it.
TEST(EnvelopeGenerator, AbsurdSustainTimeSaturatesTheHoldCount) {
    for (float seconds : {1e30f, -1e30f}) {
        EnvelopeGenerator env;
        env.setRate(44100.0f / 1024.0f);
        env.setDecay(0.0f);
        env.setSustainLevel(0.5f);
        env.setSustainTime(seconds);
        env.trigger(); // attack 0: straight to decay
        env.tick();    // decay 0: straight to sustain
        ASSERT_EQ(env.getStage(), static_cast<std::int32_t>(EnvelopeStage::Sustain)) << seconds;
        if (seconds > 0.0f)
            EXPECT_GT(env.getHoldCount(), 2000000000) << seconds;
        else
            EXPECT_LT(env.getHoldCount(), 0) << seconds;
    }
}

TEST(EnvelopeGenerator, TriggerAndTickDoNotAllocate) {
    EnvelopeGenerator env;
    env.setRate(kHopRate);
    test::AllocationCounter counter;
    env.setAttack(0.2f);
    env.setSustainLevelDb(-6.0f);
    env.trigger();
    for (int i = 0; i < 500; ++i)
        env.tick();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(env.getStage(), stageOf(EnvelopeStage::Idle));
}

} // namespace
} // namespace tesvaro
