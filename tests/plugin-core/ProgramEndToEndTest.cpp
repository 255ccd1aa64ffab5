#include "engine/EnvelopeGenerator.h"
#include "plugin/PluginCore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tesvaro::test {
namespace {

// A decaying noise hit every half second, four in all.
constexpr int kHitSpacing = 22050;
constexpr int kHits = 4;

float drumHit(int i) {
    if (i < 0 || i >= kHits * kHitSpacing)
        return 0.0f;
    const int phase = i % kHitSpacing;
    std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
    h ^= h >> 15;
    const float white = static_cast<float>(h & 0xffff) / 32768.0f - 1.0f;
    return 0.7f * white * std::exp(-static_cast<float>(phase) / 800.0f);
}

// Hops from a trigger until the amplitude envelope is idle, for a program's
// envelope settings at 44.1 kHz with a 1024-sample hop.
int envelopeHops(const float* values) {
    EnvelopeGenerator env;
    env.setRate(44100.0f / 1024.0f);
    env.setAttack(values[kEnvAttack]);
    env.setDecay(values[kEnvDecay]);
    env.setSustainTime(2.0f * values[kEnvSustain]);
    env.setSustainLevelDb(-20.0f + 19.0f * values[kEnvSusLevel]);
    env.setRelease(2.0f * values[kEnvRelease]);
    env.trigger();
    int ticks = 1;
    while (env.getStage() != static_cast<std::int32_t>(EnvelopeStage::Idle)) {
        env.tick();
        ++ticks;
    }
    return ticks;
}

bool anyVoiceSounding(const SpectralEngine& e) {
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
        if (e.getVoice(v).getState() != static_cast<std::int32_t>(VoiceState::Idle))
            return true;
    return false;
}

class FactoryProgram : public ::testing::TestWithParam<int> {};

TEST_P(FactoryProgram, DrumHitsTriggerAndTheFrozenTailLastsAsTheEnvelopeSays) {
    PluginCore plugin;
    plugin.setProgram(GetParam());
    SpectralEngine& engine = plugin.engine();
    engine.seedRandom(11);
    const int hop = engine.getHopSize();
    const int tailHops = envelopeHops(factoryProgramValues(GetParam()));

    int onsets = 0;
    int lastOnsetSample = -1;
    int before = 0;
    int lastSoundingSample = -1;
    const int total = kHits * kHitSpacing + (tailHops + 20) * hop;
    for (int i = 0; i < total; ++i) {
        float in[2] = {drumHit(i), drumHit(i)};
        float out[2];
        const float* inputs[2] = {&in[0], &in[1]};
        float* outputs[2] = {&out[0], &out[1]};
        plugin.process(inputs, outputs, 1);
        ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << "sample " << i;
        const int now = engine.getTriggerCount();
        if (now != 0 && before == 0) {
            ++onsets;
            lastOnsetSample = i;
        }
        before = now;
        if (anyVoiceSounding(engine))
            lastSoundingSample = i;
    }
    EXPECT_EQ(onsets, kHits);
    ASSERT_GE(lastOnsetSample, 0);
    // The last voice ends when its envelope does: one state step after the
    // envelope goes idle, give or take the hop the onset fell in.
    const double soundingHops = double(lastSoundingSample - lastOnsetSample) / hop;
    EXPECT_NEAR(soundingHops, tailHops, 2.0) << "expected about " << tailHops << " hops";
}

INSTANTIATE_TEST_SUITE_P(Programs, FactoryProgram, ::testing::Range(0, 11));

} // namespace
} // namespace tesvaro::test
