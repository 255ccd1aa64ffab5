/*
 * Captures a few analysis frames after a trigger, then keeps one sounding by turning the phase of
 * its bins hop after hop. The caller runs trigger(), then advance() once per hop, which fills or
 * turns the held spectrum and ticks both envelopes, and then render(), which only reads that state
 * and adds into the caller's buffer. Spectra of size n keep real parts at k and imaginary parts at
 * n/2 + k, and the arithmetic covers bins 1 to n/2 - 1. The heavy loops have a scalar or SSE2 form
 * and an AVX2 form picked at run time, all taking random bytes in the same bin order.
 */
#include "engine/SpectralVoice.h"

#include "dsp/StableMath.h"

#include "dsp/CpuDispatch.h"
#include "dsp/Random.h"
#include "dsp/WideLoops.h"

#include <algorithm>
#include <cmath>

#if defined(TESVARO_WIDE_VERSIONS)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tesvaro {

namespace {
// Plain integers, because voiceState is stored as an int32 and these serve as its case labels.
constexpr auto kIdle = static_cast<std::int32_t>(VoiceState::Idle);
constexpr auto kPassFirst = static_cast<std::int32_t>(VoiceState::PassFirst);
constexpr auto kPassSecond = static_cast<std::int32_t>(VoiceState::PassSecond);
constexpr auto kPassThird = static_cast<std::int32_t>(VoiceState::PassThird);
constexpr auto kMeasure = static_cast<std::int32_t>(VoiceState::Measure);
constexpr auto kFrozen = static_cast<std::int32_t>(VoiceState::Frozen);
constexpr auto kEnvIdle = static_cast<std::int32_t>(EnvelopeStage::Idle);

// Large enough to give a new voice valid buffers and envelope rates before the owner configures
// it.
constexpr int kDefaultSize = 4096;
constexpr float kDefaultSampleRate = 44100.0f;
constexpr int kDefaultHop = 2048;

// Above this randomize the measured phase motion is dropped, below the lower
// one no jitter is drawn.
constexpr float kPhaseStepLimit = 0.99f;
constexpr float kJitterLimit = 0.01f;
// With randomize at 1, table index 0 gives -π and index 255 gives just under +π, so the draws
// cover the full circle once.
constexpr float kJitterStep = 0.024543693f; // π/128
constexpr float kTiny = 1e-10f;             // keeps the divisions finite
constexpr float kFilterEnvRange = 20000.0f; // Hz at full envelope and amount
constexpr float kMinCutoff = 1.0f;
// Stays below 2 for resonance up to 1, so 1 - peak·x + x² has no real root and the curve no pole:
// at 1.8 its minimum is 0.19, at x = 0.9.
constexpr float kAnalogPeak = 1.8f;
constexpr float kResonanceBoost = 7.0f;
constexpr int kResonanceBandDivisor = 32; // band = top size/32 bins below the cutoff
} // namespace

SpectralVoice::SpectralVoice() {
    // The table starts as zeros while jitterAmount already equals randomize, so setRandomize()
    // alone would not fill it for an unchanged amount.
    buildJitterTable();
    configure(kDefaultSize, kDefaultSampleRate, kDefaultHop);
}

SpectralVoice::~SpectralVoice() = default;

// newHop must not be zero, since it divides the sample rate. The voice state is left alone: a
// voice that is frozen when the size changes carries on with zeroed buffers unless it is silenced
// or triggered.
void SpectralVoice::configure(int newSize, float newSampleRate, int newHop) {
    newSize = std::max(newSize, 0);
    if (newSize != size) {
        // Both old buffers go before the new ones are allocated, so the two sizes never occupy
        // memory together.
        heldSpectrum.reset();
        phaseStep.reset();
        heldSpectrum = std::make_unique<float[]>(static_cast<std::size_t>(newSize));
        phaseStep = std::make_unique<float[]>(static_cast<std::size_t>(newSize));
        size = newSize;
    }
    hop = newHop;
    sampleRate = newSampleRate;
    // advance() ticks the envelopes once per hop, so their clock is the hop rate: 44100 / 2048 is
    // about 21.5 ticks a second.
    const float hopsPerSecond = sampleRate / static_cast<float>(hop);
    ampEnv.setRate(hopsPerSecond);
    filterEnv.setRate(hopsPerSecond);
}

// Works from any state. The old held frame needs no clearing, because the next advance()
// overwrites it before it is rendered, provided the caller advances first.
void SpectralVoice::trigger() {
    voiceState = kPassFirst;
    ampEnv.trigger();
    filterEnv.trigger();
}

// The envelopes keep their stage and go on ticking; sounding() is false on the state alone, and
// trigger() restarts them.
void SpectralVoice::silence() {
    voiceState = kIdle;
}

void SpectralVoice::setRandomize(float amount) {
    randomize = amount;
    // Compared with the amount the table was built for, so repeating a setting does not cost 256
    // sine and cosine pairs.
    if (amount != jitterAmount)
        buildJitterTable();
}

void SpectralVoice::buildJitterTable() {
    jitterAmount = randomize;
    for (int u = 0; u < kJitterSteps; ++u) {
        // Index 128 is no turn at all. For example, index 0 at randomize 0.5 gives -128 · 0.5 ·
        // π/128 = -π/2.
        const float theta = (static_cast<float>(u) - 128.0f) * randomize * kJitterStep;
        jitterTable[2 * u] = stableCos(theta);
        jitterTable[2 * u + 1] = stableSin(theta);
    }
}

void SpectralVoice::advance(const float* spectrum, Random& random) {
    const int h = size / 2;
    switch (voiceState) {
    case kPassFirst:
    case kPassSecond:
        // With size 0 the source range would start after its end.
        if (size > 1)
            std::copy(spectrum + 1, spectrum + size, heldSpectrum.get() + 1);
        // Relies on the three pass states having consecutive values.
        ++voiceState;
        break;
    case kPassThird:
        // The Nyquist slot is left out: the held frame's magnitudes are final now.
        if (h > 1) {
            std::copy(spectrum + 1, spectrum + h, heldSpectrum.get() + 1);
            // Slot h keeps the second frame's value, which is harmless because neither render path
            // reads it.
            std::copy(spectrum + h + 1, spectrum + size, heldSpectrum.get() + h + 1);
        }
        voiceState = kMeasure;
        break;
    case kMeasure:
        // The spectrum is now one hop later than the held frame, so the phase difference is the
        // advance per hop. Turning at once brings the held phases level with this input; skipping
        // it would leave the voice one hop behind.
        measure(spectrum);
        turnPhases(random);
        voiceState = kFrozen;
        break;
    case kFrozen:
        turnPhases(random);
        // Sees the stage left by the previous hop's tick. An envelope that ends during the pass
        // states therefore still runs on to Frozen before the voice goes idle, but sounding()
        // already keeps it silent.
        if (ampEnv.getStage() == kEnvIdle)
            voiceState = kIdle;
        break;
    default:
        break;
    }
    // Ticked after the state step and in every state, so render() uses the level that belongs to
    // the hop just taken.
    ampEnv.tick();
    filterEnv.tick();
}

// Stores in phaseStep the rotation from the held frame to this one. Held 1 + 0i and input 0 + 2i
// give re = 0, im = 2, g = 0.5 and so the step 0 + 1i, a quarter turn whatever the magnitudes.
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
        // A silent bin yields a zero step instead of a division by zero. Products not large
        // against 1e-5 give a phasor shorter than 1, and each later turn then shrinks that bin.
        const float g = 1.0f / std::sqrt(im * im + re * re + kTiny);
        p[k] = re * g;
        q[k] = im * g;
    }
}

namespace {
#if defined(TESVARO_WIDE_VERSIONS)
// Shared by the baseline call and the AVX2 wrapper, so the arithmetic is written once. The ranges
// must not overlap, as __restrict promises.
TESVARO_LOOP_BODY
#endif
void multiplyByPhasorsBody(float* __restrict re, float* __restrict im, const float* __restrict p,
                           const float* __restrict q, int count) {
    for (int k = 0; k < count; ++k) {
        // Both parts are read before either is written, since the new imaginary part needs the old
        // real part.
        const float a = re[k];
        const float b = im[k];
        re[k] = a * p[k] - b * q[k];
        im[k] = a * q[k] + b * p[k];
    }
}

#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_AVX2 void multiplyByPhasorsAvx2(float* __restrict re, float* __restrict im,
                                        const float* __restrict p, const float* __restrict q,
                                        int count) {
    multiplyByPhasorsBody(re, im, p, q, count);
}
#endif

void multiplyByPhasors(float* __restrict re, float* __restrict im, const float* __restrict p,
                       const float* __restrict q, int count) {
#if defined(TESVARO_WIDE_VERSIONS)
    if (useWideLoops())
        return multiplyByPhasorsAvx2(re, im, p, q, count);
#endif
    multiplyByPhasorsBody(re, im, p, q, count);
}
} // namespace

namespace {
// Turns bins [from, to) by the jitter steps of the draws, bin from + 4d
// taking the low byte of draw d; with the measured step first when asked.
template <bool withStep>
void jitterBins(float* __restrict re, float* __restrict im, const float* __restrict p,
                const float* __restrict q, const float* __restrict table, const std::uint32_t* bits,
                int from, int to) {
    int k = from;
#if defined(__SSE2__)
    // x86 is little-endian: byte j of the draws in memory is bin from + j's.
    const auto* steps = reinterpret_cast<const unsigned char*>(bits);
    for (; k + 4 <= to; k += 4) {
        const unsigned char* u = steps + (k - from);
        auto pair = [&](int j) { return reinterpret_cast<const __m64*>(table + 2 * u[j]); };
        // Each load brings one cosine and sine pair: lo becomes c0 s0 c1 s1 and hi c2 s2 c3 s3.
        // The shuffles below then gather the four cosines and the four sines in bin order.
        const __m128 lo = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(0)), pair(1));
        const __m128 hi = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(2)), pair(3));
        const __m128 c = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 s = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        // Unaligned access is needed because the bins start at 1.
        __m128 a = _mm_loadu_ps(re + k);
        __m128 bIm = _mm_loadu_ps(im + k);
        if constexpr (withStep) {
            const __m128 pk = _mm_loadu_ps(p + k);
            const __m128 qk = _mm_loadu_ps(q + k);
            const __m128 stepRe = _mm_sub_ps(_mm_mul_ps(a, pk), _mm_mul_ps(bIm, qk));
            const __m128 stepIm = _mm_add_ps(_mm_mul_ps(a, qk), _mm_mul_ps(bIm, pk));
            a = stepRe;
            bIm = stepIm;
        }
        _mm_storeu_ps(re + k, _mm_sub_ps(_mm_mul_ps(c, a), _mm_mul_ps(s, bIm)));
        _mm_storeu_ps(im + k, _mm_add_ps(_mm_mul_ps(s, a), _mm_mul_ps(c, bIm)));
    }
#endif
    // Finishes the last one to three bins after the SSE2 loop, or does all of them without SSE2.
    for (; k < to; ++k) {
        const int j = k - from;
        // Picks the same byte as the vector loop: for j = 6 that is draw 1 shifted by 16, byte 6
        // in memory.
        const unsigned u = (bits[j / 4] >> (8 * (j % 4))) & 0xFFu;
        const float c = table[2 * u];
        const float s = table[2 * u + 1];
        float a = re[k];
        float bIm = im[k];
        if constexpr (withStep) {
            const float stepRe = a * p[k] - bIm * q[k];
            const float stepIm = a * q[k] + bIm * p[k];
            a = stepRe;
            bIm = stepIm;
        }
        re[k] = c * a - s * bIm;
        im[k] = s * a + c * bIm;
    }
}

#if defined(TESVARO_WIDE_VERSIONS)
// Eight bins a step: the same products as the baseline, lane for lane.
TESVARO_AVX2 void jitterWide(float* re, float* im, const float* p, const float* q,
                             const float* table, const std::uint32_t* bits, int from, int to,
                             bool withStep) {
    int k = from;
    const auto* steps = reinterpret_cast<const unsigned char*>(bits);
    for (; k + 8 <= to; k += 8) {
        // Loads, not gathers: on the CPUs measured the gathers were slower.
        const unsigned char* u = steps + (k - from);
        auto half = [&](int j) {
            return _mm_loadh_pi(
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + 2 * u[j])),
                reinterpret_cast<const __m64*>(table + 2 * u[j + 1]));
        };
        // The 256-bit shuffle works within each 128-bit lane, so pairs 0, 1 and 4, 5 go in lo and
        // 2, 3 and 6, 7 in hi. The cosines then come out in order 0 to 7.
        const __m256 lo = _mm256_set_m128(half(4), half(0));
        const __m256 hi = _mm256_set_m128(half(6), half(2));
        const __m256 c = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 s = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        __m256 a = _mm256_loadu_ps(re + k);
        __m256 bIm = _mm256_loadu_ps(im + k);
        if (withStep) {
            const __m256 pk = _mm256_loadu_ps(p + k);
            const __m256 qk = _mm256_loadu_ps(q + k);
            const __m256 stepRe = _mm256_sub_ps(_mm256_mul_ps(a, pk), _mm256_mul_ps(bIm, qk));
            const __m256 stepIm = _mm256_add_ps(_mm256_mul_ps(a, qk), _mm256_mul_ps(bIm, pk));
            a = stepRe;
            bIm = stepIm;
        }
        _mm256_storeu_ps(re + k, _mm256_sub_ps(_mm256_mul_ps(c, a), _mm256_mul_ps(s, bIm)));
        _mm256_storeu_ps(im + k, _mm256_add_ps(_mm256_mul_ps(s, a), _mm256_mul_ps(c, bIm)));
    }
    // k - from is a multiple of 8, so the remainder starts on a whole draw and jitterBins can
    // count bytes from zero again. With 1023 bins, 1016 are done here and the last 7 start at draw
    // 254.
    const std::uint32_t* rest = bits + (k - from) / 4;
    if (withStep)
        jitterBins<true>(re, im, p, q, table, rest, k, to);
    else
        jitterBins<false>(re, im, p, q, table, rest, k, to);
}
#endif

} // namespace

void SpectralVoice::turnPhases(Random& random) {
    const int h = size / 2;
    float* re = heldSpectrum.get();
    float* im = heldSpectrum.get() + h;
    // The measured step is dropped near full randomize, where the jitter alone moves the phases.
    const bool step = randomize < kPhaseStepLimit && h > 1;
    const float* p = phaseStep.get();
    const float* q = phaseStep.get() + h;

    // Written as a negation so that a NaN amount also leaves here. Nothing is drawn on this path,
    // so the random stream stays where it was.
    if (!(randomize > kJitterLimit)) {
        if (step)
            multiplyByPhasors(re + 1, im + 1, p + 1, q + 1, h - 1);
        return;
    }
    // Eight random bits per bin: each 32-bit draw serves four bins in
    // ascending order, lowest byte first. The measured step and the jitter
    // are the same two complex products, in the same order, as applying one
    // after the other.
    // A multiple of 4, so no draw spans two blocks; large enough that a
    // 2048-point frame takes its draws in one batch.
    constexpr int kBlock = 1024;
    std::uint32_t bits[kBlock / 4];
    for (int start = 1; start < h; start += kBlock) {
        const int count = std::min(kBlock, h - start);
        // Rounded up to whole draws: 1023 bins take 256. The count does not depend on the vector
        // path, so a given seed gives the same bytes on either.
        random.generate(bits, (count + 3) / 4);
#if defined(TESVARO_WIDE_VERSIONS)
        if (useWideLoops()) {
            jitterWide(re, im, p, q, jitterTable, bits, start, start + count, step);
            continue;
        }
#endif
        if (step)
            jitterBins<true>(re, im, p, q, jitterTable, bits, start, start + count);
        else
            jitterBins<false>(re, im, p, q, jitterTable, bits, start, start + count);
    }
}

void SpectralVoice::render(float* out) const {
    if (!sounding())
        return;
    // Level 0.5 with amount 0.5 adds 5000 Hz to the base frequency.
    float cutoff = filterEnv.getLevel() * filterEnvAmount * kFilterEnvRange + filterFreq;
    // A negative envelope amount can push the sum below zero, and renderAnalog() divides by the
    // cutoff.
    if (cutoff < kMinCutoff)
        cutoff = kMinCutoff;
    // Lowers the whole voice as resonance rises, to offset the boost: 1 at resonance 0, 1/8 at
    // resonance 1.
    const float compensation = 1.0f / (kResonanceBoost * resonance * resonance + 1.0f);
    if (analog)
        renderAnalog(out, cutoff, compensation);
    else
        renderDigital(out, cutoff, compensation);
}

namespace {
// Adds the held bins 1 ... h-1 through the resonant low-pass curve.
#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_LOOP_BODY
#endif
void addAnalogBody(float* __restrict oRe, float* __restrict oIm, const float* __restrict re,
                   const float* __restrict im, int h, float f, float peak, float scale) {
    for (int k = 1; k < h; ++k) {
        const float x = static_cast<float>(k) * f; // bin frequency / cutoff
        // At the cutoff, x = 1, dk is 2 with no peak, a gain of 1/4; with peak 1.8 it is 0.2, a
        // gain of about 25 before compensation. The gain is real, so phases are untouched.
        const float dk = 1.0f - peak * x + x * x;
        const float gain = scale / (dk * dk + kTiny);
        oRe[k] += gain * re[k];
        oIm[k] += gain * im[k];
    }
}

#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_AVX2 void addAnalogAvx2(float* __restrict oRe, float* __restrict oIm,
                                const float* __restrict re, const float* __restrict im, int h,
                                float f, float peak, float scale) {
    addAnalogBody(oRe, oIm, re, im, h, f, peak, scale);
}
#endif

void addAnalog(float* __restrict oRe, float* __restrict oIm, const float* __restrict re,
               const float* __restrict im, int h, float f, float peak, float scale) {
#if defined(TESVARO_WIDE_VERSIONS)
    if (useWideLoops())
        return addAnalogAvx2(oRe, oIm, re, im, h, f, peak, scale);
#endif
    addAnalogBody(oRe, oIm, re, im, h, f, peak, scale);
}
} // namespace

void SpectralVoice::renderAnalog(float* out, float cutoff, float compensation) const {
    const int h = size / 2;
    // Bin width over cutoff: at 44100 Hz, size 4096 and a 1000 Hz cutoff this is about 0.0108, so
    // bin 93 lies near x = 1.
    const float f = sampleRate / (static_cast<float>(size) * cutoff);
    addAnalog(out, out + h, heldSpectrum.get(), heldSpectrum.get() + h, h, f,
              kAnalogPeak * resonance, ampEnv.getLevel() * compensation);
}

void SpectralVoice::renderDigital(float* out, float cutoff, float compensation) const {
    const int h = size / 2;
    const float* __restrict re = heldSpectrum.get();
    const float* __restrict im = heldSpectrum.get() + h;
    float* __restrict oRe = out;
    float* __restrict oIm = out + h;
    const float amp = ampEnv.getLevel();

    // The cutoff in bins: 4096 · 1000 / 44100 is about 92.9, so cut is 92 and the loop below
    // passes bins 1 to 91.
    const float edge = static_cast<float>(size) * cutoff / sampleRate;
    // A NaN edge passes nothing; the comparisons keep the conversion in range.
    const int cut =
        edge >= static_cast<float>(h) ? h - 1 : (edge >= 1.0f ? static_cast<int>(edge) : 0);
    for (int k = 1; k < cut; ++k) {
        oRe[k] += amp * re[k] * compensation;
        oIm[k] += amp * im[k] * compensation;
    }
    // A second pass on top of the first, so bins in the band end at amp · compensation · (1 + 7 ·
    // resonance): full amp at resonance 1, against 1/8 below the band. At size 4096 the band is
    // 128 bins, so cut 464 boosts 336 to 463, while cut 92 would start below zero and is held at
    // bin 1 to stay off the DC slot.
    for (int k = std::max(1, cut - size / kResonanceBandDivisor); k < cut; ++k) {
        oRe[k] += amp * re[k] * resonance * compensation * kResonanceBoost;
        oIm[k] += amp * im[k] * resonance * compensation * kResonanceBoost;
    }
}

} // namespace tesvaro
