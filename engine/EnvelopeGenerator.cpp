#include "engine/EnvelopeGenerator.h"

#include "dsp/StableMath.h"

#include <cmath>
#include <limits>

namespace tesvaro {

namespace {
constexpr auto kIdle = static_cast<std::int32_t>(EnvelopeStage::Idle);
constexpr auto kAttack = static_cast<std::int32_t>(EnvelopeStage::Attack);
constexpr auto kDecay = static_cast<std::int32_t>(EnvelopeStage::Decay);
constexpr auto kSustain = static_cast<std::int32_t>(EnvelopeStage::Sustain);
constexpr auto kRelease = static_cast<std::int32_t>(EnvelopeStage::Release);

// Factors for a zero time: the attack jumps from 0.001 to 1 and the decay
// from 1 to 0.001 in one tick, the release ends at once.
constexpr float kInstantAttack = 1000.0f;
constexpr float kInstantDecay = 0.001f;
constexpr float kInstantRelease = 0.0f;

float timeConstantFactor(float sign, float ticksPerSecond, float seconds) {
    const float ticks = ticksPerSecond * seconds;
    return static_cast<float>(std::exp(static_cast<double>(sign) / static_cast<double>(ticks)));
}
// Truncates toward zero; a host may send an absurd sustain time, which must
// not overflow the tick counter.
std::int32_t holdTicks(float ticks) {
    constexpr float kMaxTicks = 2147483520.0f; // largest float below 2^31
    return static_cast<std::int32_t>(std::fmax(std::fmin(ticks, kMaxTicks), -kMaxTicks));
}
} // namespace

EnvelopeGenerator::EnvelopeGenerator() {
    updateCoefficients();
}

EnvelopeGenerator::~EnvelopeGenerator() = default;

void EnvelopeGenerator::updateCoefficients() {
    attackCoef = attackTime > 0.0f ? timeConstantFactor(1.0f, rate, attackTime) : kInstantAttack;
    decayCoef = decayTime > 0.0f ? timeConstantFactor(-1.0f, rate, decayTime) : kInstantDecay;
    releaseCoef =
        releaseTime > 0.0f ? timeConstantFactor(-1.0f, rate, releaseTime) : kInstantRelease;
}

void EnvelopeGenerator::setRate(float ticksPerSecond) {
    rate = ticksPerSecond;
    updateCoefficients();
}

void EnvelopeGenerator::setAttack(float seconds) {
    attackTime = seconds;
    updateCoefficients();
}

void EnvelopeGenerator::setDecay(float seconds) {
    decayTime = seconds;
    updateCoefficients();
}

void EnvelopeGenerator::setSustainTime(float seconds) {
    sustainTime = seconds;
    updateCoefficients();
}

void EnvelopeGenerator::setSustainLevel(float linear) {
    sustainLevel = linear;
}

void EnvelopeGenerator::setSustainLevelDb(float decibels) {
    sustainLevel = stablePow(10.0f, decibels * 0.05f);
}

void EnvelopeGenerator::setRelease(float seconds) {
    releaseTime = seconds;
    updateCoefficients();
}

void EnvelopeGenerator::trigger() {
    held = false;
    stage = kAttack;
    level = kStartLevel;
    tick();
}

void EnvelopeGenerator::release() {
    held = false;
    if (stage == kAttack || stage == kDecay || stage == kSustain) {
        holdCount = 0;
        stage = kRelease;
    }
}

void EnvelopeGenerator::tick() {
    switch (stage) {
    case kAttack:
        level *= attackCoef;
        if (level >= 1.0f) {
            level = 1.0f;
            stage = kDecay;
        }
        break;
    case kDecay:
        level *= decayCoef;
        // Without flush-to-zero a level decaying towards a sustain level of 0
        // sticks at the smallest subnormal (0.75 × denorm_min rounds back up)
        // and the decay would never end; snap it to 0 as FTZ would.
        if (level < std::numeric_limits<float>::min())
            level = 0.0f;
        if (level <= sustainLevel) {
            level = sustainLevel;
            holdCount = holdTicks(sustainTime * rate);
            stage = kSustain;
        }
        break;
    case kSustain:
        if (held)
            break;
        --holdCount;
        if (holdCount <= 0) {
            holdCount = 0;
            stage = kRelease;
        }
        break;
    case kRelease:
        level *= releaseCoef;
        if (level < kEndLevel) {
            level = 0.0f;
            stage = kIdle;
        }
        break;
    default:
        break;
    }
}

} // namespace tesvaro
