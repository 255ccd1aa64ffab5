// Exponential envelope stepped once per hop: attack, decay, a timed sustain
// and release. One-shot unless held: a held sustain lasts until release(). Times are time constants
// in seconds; rate is ticks (hops) per second.
#pragma once

#include <cstdint>

namespace tesvaro {

enum class EnvelopeStage : std::int32_t {
    Idle = 0,
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4
};

class EnvelopeGenerator {
  public:
    EnvelopeGenerator();
    virtual ~EnvelopeGenerator();

    void setRate(float ticksPerSecond);
    void setAttack(float seconds);
    void setDecay(float seconds);
    void setSustainTime(float seconds);
    void setSustainLevel(float linear);
    void setSustainLevelDb(float decibels);
    void setRelease(float seconds);

    // Restarts from the attack at 0.001 whatever the stage, and ticks once.
    void trigger();
    void tick();
    // Until release, the sustain does not run out.
    void setHeld() { held = true; }
    // Ends a held or running envelope from where it is; lets go of the hold.
    void release();
    bool isHeld() const { return held; }

    float getLevel() const { return level; }
    std::int32_t getStage() const { return stage; }

    float getRate() const { return rate; }
    float getAttackCoef() const { return attackCoef; }
    float getDecayCoef() const { return decayCoef; }
    float getReleaseCoef() const { return releaseCoef; }
    std::int32_t getHoldCount() const { return holdCount; }
    float getSustainLevel() const { return sustainLevel; }

    static constexpr float kStartLevel = 0.001f;
    static constexpr float kEndLevel = 0.001f;

  private:
    void updateCoefficients();

    float rate = 44100.0f;
    float attackTime = 0.0f;
    float decayTime = 0.2f;
    float sustainTime = 0.1f;
    float sustainLevel = 0.1f;
    float releaseTime = 0.1f;
    float attackCoef = 0.0f;
    float decayCoef = 0.0f;
    std::int32_t holdCount = 0;
    float releaseCoef = 0.0f;
    float level = 0.0f;
    std::int32_t stage = static_cast<std::int32_t>(EnvelopeStage::Idle);
    bool held = false;
};

} // namespace tesvaro
