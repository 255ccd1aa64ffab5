// One spectral-freeze voice. For three hops after its trigger it passes the
// live analysis spectrum through; in the fourth it measures every bin's phase
// advance per hop; from then on it holds the third frame's magnitudes and
// keeps turning the phases (optionally with random jitter). Output is scaled
// by an amplitude envelope and a zero-phase spectral low-pass whose cutoff
// follows a second envelope. Works on packed spectra (see RealFFT.h) and never
// touches the DC or Nyquist slot of its output.
#pragma once

#include "engine/EnvelopeGenerator.h"

#include <cstdint>
#include <memory>

namespace tesvaro {

class Random;

enum class VoiceState : std::int32_t {
    Idle = 0,
    PassFirst = 1,
    PassSecond = 2,
    PassThird = 3,
    Measure = 4,
    Frozen = 5
};

class SpectralVoice {
  public:
    static constexpr int kJitterSteps = 256;

    SpectralVoice();
    virtual ~SpectralVoice();
    SpectralVoice(const SpectralVoice&) = delete;
    SpectralVoice& operator=(const SpectralVoice&) = delete;

    // Allocates only when size changes (then both buffers start at zero).
    // Not for the audio thread.
    void configure(int size, float sampleRate, int hop);

    void trigger();
    // Both envelopes sustain until release().
    void hold() {
        ampEnv.setHeld();
        filterEnv.setHeld();
    }
    void release() {
        ampEnv.release();
        filterEnv.release();
    }
    // One hop of the state machine on the engine's spectrum, then one tick of
    // each envelope.
    void advance(const float* spectrum, Random& random);
    // Adds the voice's filtered, enveloped spectrum into out; adds nothing
    // unless sounding().
    void render(float* out) const;
    bool sounding() const {
        return voiceState != static_cast<std::int32_t>(VoiceState::Idle) &&
               ampEnv.getStage() != static_cast<std::int32_t>(EnvelopeStage::Idle);
    }

    std::int32_t getState() const { return voiceState; }
    void silence();

    void setAmpAttack(float seconds) { ampEnv.setAttack(seconds); }
    void setAmpDecay(float seconds) { ampEnv.setDecay(seconds); }
    void setAmpSustainTime(float seconds) { ampEnv.setSustainTime(seconds); }
    void setAmpSustainLevelDb(float decibels) { ampEnv.setSustainLevelDb(decibels); }
    void setAmpRelease(float seconds) { ampEnv.setRelease(seconds); }
    void setRandomize(float amount);
    void setFilterFreq(float hertz) { filterFreq = hertz; }
    void setFilterAttack(float seconds) { filterEnv.setAttack(seconds); }
    void setFilterDecay(float seconds) { filterEnv.setDecay(seconds); }
    void setFilterSustainTime(float seconds) { filterEnv.setSustainTime(seconds); }
    void setFilterSustainLevel(float linear) { filterEnv.setSustainLevel(linear); }
    void setFilterRelease(float seconds) { filterEnv.setRelease(seconds); }
    void setFilterEnvAmount(float amount) { filterEnvAmount = amount; }
    void setResonance(float amount) { resonance = amount; }
    void setAnalog(bool on) { analog = on; }

    const float* getHeldSpectrum() const { return heldSpectrum.get(); }
    const float* getPhaseStep() const { return phaseStep.get(); }
    const EnvelopeGenerator& getAmpEnv() const { return ampEnv; }
    const EnvelopeGenerator& getFilterEnv() const { return filterEnv; }
    int getSize() const { return size; }
    int getHop() const { return hop; }
    float getSampleRate() const { return sampleRate; }
    float getRandomize() const { return randomize; }
    float getFilterFreq() const { return filterFreq; }
    float getFilterEnvAmount() const { return filterEnvAmount; }
    float getResonance() const { return resonance; }
    bool getAnalog() const { return analog; }

  private:
    void measure(const float* spectrum);
    void turnPhases(Random& random);
    void renderAnalog(float* out, float cutoff, float gain) const;
    void renderDigital(float* out, float cutoff, float gain) const;
    void buildJitterTable();

    std::int32_t size = 0;
    std::int32_t hop = 2048;
    std::unique_ptr<float[]> heldSpectrum;
    std::int32_t voiceState = static_cast<std::int32_t>(VoiceState::Idle);
    std::unique_ptr<float[]> phaseStep;
    float randomize = 0.0f;
    float sampleRate = 44100.0f;
    EnvelopeGenerator ampEnv;
    EnvelopeGenerator filterEnv;
    float filterFreq = 20000.0f;
    float filterEnvAmount = 1.0f;
    float resonance = 0.0f;
    bool analog = true;

    // θ takes only 256 values for a given randomize, so its cosine and sine
    // come from a table rebuilt when randomize changes.
    float jitterAmount = 0.0f;
    // Cosine and sine of each step side by side: one load per bin.
    alignas(16) float jitterTable[2 * kJitterSteps] = {};
};

} // namespace tesvaro
