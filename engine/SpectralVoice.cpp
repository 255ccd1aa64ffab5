#include "engine/SpectralVoice.h"

#include "dsp/StableMath.h"

#include "dsp/Random.h"

#include <algorithm>
#include <cmath>

namespace tesvaro {

namespace {
constexpr auto kIdle = static_cast<std::int32_t>(VoiceState::Idle);
constexpr auto kPassFirst = static_cast<std::int32_t>(VoiceState::PassFirst);
constexpr auto kPassSecond = static_cast<std::int32_t>(VoiceState::PassSecond);
constexpr auto kPassThird = static_cast<std::int32_t>(VoiceState::PassThird);
constexpr auto kMeasure = static_cast<std::int32_t>(VoiceState::Measure);
constexpr auto kFrozen = static_cast<std::int32_t>(VoiceState::Frozen);
constexpr auto kEnvIdle = static_cast<std::int32_t>(EnvelopeStage::Idle);

constexpr int kDefaultSize = 4096;
constexpr float kDefaultSampleRate = 44100.0f;
constexpr int kDefaultHop = 2048;

// Above this randomize the measured phase motion is dropped, below the lower
// one no jitter is drawn.
constexpr float kPhaseStepLimit = 0.99f;
constexpr float kJitterLimit = 0.01f;
constexpr float kJitterStep = 0.024543693f; // π/128
constexpr float kTiny = 1e-10f;             // keeps the divisions finite
constexpr float kFilterEnvRange = 20000.0f; // Hz at full envelope and amount
constexpr float kMinCutoff = 1.0f;
constexpr float kAnalogPeak = 1.8f;
constexpr float kResonanceBoost = 7.0f;
constexpr int kResonanceBandDivisor = 32; // band = top size/32 bins below the cutoff
} // namespace

SpectralVoice::SpectralVoice() {
    buildJitterTable();
    configure(kDefaultSize, kDefaultSampleRate, kDefaultHop);
}

SpectralVoice::~SpectralVoice() = default;

void SpectralVoice::configure(int newSize, float newSampleRate, int newHop) {
    newSize = std::max(newSize, 0);
    if (newSize != size) {
        heldSpectrum.reset();
        phaseStep.reset();
        heldSpectrum = std::make_unique<float[]>(static_cast<std::size_t>(newSize));
        phaseStep = std::make_unique<float[]>(static_cast<std::size_t>(newSize));
        size = newSize;
    }
    hop = newHop;
    sampleRate = newSampleRate;
    const float hopsPerSecond = sampleRate / static_cast<float>(hop);
    ampEnv.setRate(hopsPerSecond);
    filterEnv.setRate(hopsPerSecond);
}

void SpectralVoice::trigger() {
    voiceState = kPassFirst;
    ampEnv.trigger();
    filterEnv.trigger();
}

void SpectralVoice::silence() {
    voiceState = kIdle;
}

void SpectralVoice::setRandomize(float amount) {
    randomize = amount;
    if (amount != jitterAmount)
        buildJitterTable();
}

void SpectralVoice::buildJitterTable() {
    jitterAmount = randomize;
    for (int u = 0; u < kJitterSteps; ++u) {
        const float theta = (static_cast<float>(u) - 128.0f) * randomize * kJitterStep;
        jitterCos[u] = stableCos(theta);
        jitterSin[u] = stableSin(theta);
    }
}

void SpectralVoice::advance(const float* spectrum, Random& random) {
    const int h = size / 2;
    switch (voiceState) {
    case kPassFirst:
    case kPassSecond:
        if (size > 1)
            std::copy(spectrum + 1, spectrum + size, heldSpectrum.get() + 1);
        ++voiceState;
        break;
    case kPassThird:
        // The Nyquist slot is left out: the held frame's magnitudes are final now.
        if (h > 1) {
            std::copy(spectrum + 1, spectrum + h, heldSpectrum.get() + 1);
            std::copy(spectrum + h + 1, spectrum + size, heldSpectrum.get() + h + 1);
        }
        voiceState = kMeasure;
        break;
    case kMeasure:
        measure(spectrum);
        turnPhases(random);
        voiceState = kFrozen;
        break;
    case kFrozen:
        turnPhases(random);
        if (ampEnv.getStage() == kEnvIdle)
            voiceState = kIdle;
        break;
    default:
        break;
    }
    ampEnv.tick();
    filterEnv.tick();
}

void SpectralVoice::measure(const float* spectrum) {
    const int h = size / 2;
    const float* __restrict a = heldSpectrum.get();
    const float* __restrict b = heldSpectrum.get() + h;
    const float* __restrict s = spectrum;
    const float* __restrict t = spectrum + h;
    float* __restrict p = phaseStep.get();
    float* __restrict q = phaseStep.get() + h;
    for (int k = 1; k < h; ++k) {
        // conj(held) × input, normalised to a unit phasor
        const float re = a[k] * s[k] + b[k] * t[k];
        const float im = a[k] * t[k] - b[k] * s[k];
        const float g = 1.0f / std::sqrt(im * im + re * re + kTiny);
        p[k] = re * g;
        q[k] = im * g;
    }
}

namespace {
// Multiplies bins k = 1 … count−1 by the unit phasors c + i·s.
void rotate(float* __restrict re, float* __restrict im, const float* __restrict c,
            const float* __restrict s, int count) {
    for (int k = 0; k < count; ++k) {
        const float a = re[k];
        const float b = im[k];
        re[k] = c[k] * a - s[k] * b;
        im[k] = s[k] * a + c[k] * b;
    }
}

void multiplyByPhasors(float* __restrict re, float* __restrict im, const float* __restrict p,
                       const float* __restrict q, int count) {
    for (int k = 0; k < count; ++k) {
        const float a = re[k];
        const float b = im[k];
        re[k] = a * p[k] - b * q[k];
        im[k] = a * q[k] + b * p[k];
    }
}
} // namespace

void SpectralVoice::turnPhases(Random& random) {
    const int h = size / 2;
    float* re = heldSpectrum.get();
    float* im = heldSpectrum.get() + h;

    if (randomize < kPhaseStepLimit && h > 1)
        multiplyByPhasors(re + 1, im + 1, phaseStep.get() + 1, phaseStep.get() + h + 1, h - 1);

    if (randomize > kJitterLimit) {
        // Eight random bits per bin: each 32-bit draw serves four bins in
        // ascending order, lowest byte first. The table look-ups fill a small
        // block first so that the rotation itself runs vectorised.
        constexpr int kBlock = 64; // a multiple of 4: no draw spans two blocks
        float c[kBlock];
        float s[kBlock];
        for (int start = 1; start < h; start += kBlock) {
            const int count = std::min(kBlock, h - start);
            for (int j = 0; j < count; j += 4) {
                const std::uint32_t bits = random.next();
                c[j] = jitterCos[bits & 0xFFu];
                s[j] = jitterSin[bits & 0xFFu];
                c[j + 1] = jitterCos[(bits >> 8) & 0xFFu];
                s[j + 1] = jitterSin[(bits >> 8) & 0xFFu];
                c[j + 2] = jitterCos[(bits >> 16) & 0xFFu];
                s[j + 2] = jitterSin[(bits >> 16) & 0xFFu];
                c[j + 3] = jitterCos[bits >> 24];
                s[j + 3] = jitterSin[bits >> 24];
            }
            rotate(re + start, im + start, c, s, count);
        }
    }
}

void SpectralVoice::render(float* out) const {
    if (voiceState == kIdle || ampEnv.getStage() == kEnvIdle)
        return;
    float cutoff = filterEnv.getLevel() * filterEnvAmount * kFilterEnvRange + filterFreq;
    if (cutoff < kMinCutoff)
        cutoff = kMinCutoff;
    const float compensation = 1.0f / (kResonanceBoost * resonance * resonance + 1.0f);
    if (analog)
        renderAnalog(out, cutoff, compensation);
    else
        renderDigital(out, cutoff, compensation);
}

void SpectralVoice::renderAnalog(float* out, float cutoff, float compensation) const {
    const int h = size / 2;
    const float* __restrict re = heldSpectrum.get();
    const float* __restrict im = heldSpectrum.get() + h;
    float* __restrict oRe = out;
    float* __restrict oIm = out + h;
    const float f = sampleRate / (static_cast<float>(size) * cutoff);
    const float peak = kAnalogPeak * resonance;
    const float scale = ampEnv.getLevel() * compensation;
    for (int k = 1; k < h; ++k) {
        const float x = static_cast<float>(k) * f; // bin frequency / cutoff
        const float dk = 1.0f - peak * x + x * x;
        const float gain = scale / (dk * dk + kTiny);
        oRe[k] += gain * re[k];
        oIm[k] += gain * im[k];
    }
}

void SpectralVoice::renderDigital(float* out, float cutoff, float compensation) const {
    const int h = size / 2;
    const float* __restrict re = heldSpectrum.get();
    const float* __restrict im = heldSpectrum.get() + h;
    float* __restrict oRe = out;
    float* __restrict oIm = out + h;
    const float amp = ampEnv.getLevel();

    const float edge = static_cast<float>(size) * cutoff / sampleRate;
    // A NaN edge passes nothing; the comparisons keep the conversion in range.
    const int cut =
        edge >= static_cast<float>(h) ? h - 1 : (edge >= 1.0f ? static_cast<int>(edge) : 0);
    for (int k = 1; k < cut; ++k) {
        oRe[k] += amp * re[k] * compensation;
        oIm[k] += amp * im[k] * compensation;
    }
    for (int k = std::max(1, cut - size / kResonanceBandDivisor); k < cut; ++k) {
        oRe[k] += amp * re[k] * resonance * compensation * kResonanceBoost;
        oIm[k] += amp * im[k] * resonance * compensation * kResonanceBoost;
    }
}

} // namespace tesvaro
