/*
 * Drives a spectral voice hop by hop and compares its held spectrum, envelopes and rendered output
 * with values worked out here from the same input frames. A trigger starts a capture that takes
 * four advances; from then on the voice is frozen and each advance turns the held bins by a
 * measured phase step, by random jitter or by a mix of the two. Spectra are split arrays: real
 * parts in the first half, imaginary parts in the second, with DC in slot 0 and Nyquist in the
 * middle slot. Tests configure and set parameters first, then trigger, advance once per hop and
 * render, which adds to the output instead of overwriting it. To predict jitter, a test copies the
 * shared random generator just before the advance that will draw from it.
 */
#include "engine/SpectralVoice.h"

#include "AllocationCounter.h"
#include "dsp/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace tesvaro {
namespace {

using Complex = std::complex<double>;
using Spectrum = std::vector<float>;

constexpr float kSampleRate = 44100.0f;
// Radians per jitter unit, so an offset of 128 units at full randomize is half a turn.
constexpr float kPiOver128 = 0.024543693f;

// State and stage are compared as plain integers, the form in which the voice's getters are
// checked throughout.
std::int32_t stateOf(VoiceState s) {
    return static_cast<std::int32_t>(s);
}
std::int32_t stageOf(EnvelopeStage s) {
    return static_cast<std::int32_t>(s);
}

// The seed fixes the content, so two calls with equal arguments give the same frame. Tests use
// different seeds for different hops so that a voice reading the wrong frame shows up.
Spectrum randomSpectrum(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Spectrum s(static_cast<std::size_t>(n));
    for (float& x : s)
        x = dist(gen);
    return s;
}

// Valid for k from 1 to half − 1. At k = 0 the two slots are DC and Nyquist, which are separate
// real values and not one complex number, so the loops over bins start at 1.
Complex bin(const float* s, int half, int k) {
    return {s[k], s[half + k]};
}

// Keeps only the phase. The argument must not be zero, since the division would then give no
// number.
Complex unit(Complex z) {
    return z / std::abs(z);
}

// A voice at size N with hop N/2 whose filter passes everything up to the top
// bin and whose amplitude envelope stays open for the length of a test.
class VoiceTest : public ::testing::Test {
  protected:
    static constexpr int kSize = 64;
    // Serves both as the offset of the imaginary parts and as the hop, so the envelopes run at
    // 44100 / 32, about 1378 ticks per second.
    static constexpr int kHalf = kSize / 2;

    SpectralVoice voice;
    Random random{12345u};

    // With the envelope amount at 0 the cutoff stays where setFilterFreq puts it. Attack 0 opens
    // the amplitude at once and the slow decay keeps it well above zero over the few dozen hops a
    // test runs.
    VoiceTest() {
        voice.configure(kSize, kSampleRate, kHalf);
        voice.setAmpAttack(0.0f);
        voice.setAmpDecay(1.0f);
        voice.setAmpSustainTime(2.0f);
        voice.setFilterEnvAmount(0.0f);
        voice.setFilterFreq(20000.0f);
    }

    // Trigger and the four capture hops; frames 3 and 4 are given.
    void freeze(const Spectrum& third, const Spectrum& fourth) {
        // The first two frames are unrelated noise, since the frozen sound depends on the third
        // and fourth alone: magnitudes and starting phases come from the third, the phase step
        // from the turn between the two. The temporaries live until their advance call returns,
        // which is long enough for the pointers passed.
        voice.trigger();
        voice.advance(randomSpectrum(kSize, 901u).data(), random);
        voice.advance(randomSpectrum(kSize, 902u).data(), random);
        voice.advance(third.data(), random);
        voice.advance(fourth.data(), random);
        ASSERT_EQ(voice.getState(), stateOf(VoiceState::Frozen));
    }

    // Held bins 1 … h−1 as complex numbers.
    std::vector<Complex> heldBins() const {
        // Element 0 stays zero, so indices match bin numbers.
        std::vector<Complex> z(kHalf);
        for (int k = 1; k < kHalf; ++k)
            z[static_cast<std::size_t>(k)] = bin(voice.getHeldSpectrum(), kHalf, k);
        return z;
    }

    // Render into an output already holding `base` everywhere.
    Spectrum rendered(float base = 0.5f) const {
        // A non-zero base shows that render adds to its output; where the voice is silent the
        // result must equal the base exactly.
        Spectrum out(kSize, base);
        voice.render(out.data());
        return out;
    }
};

TEST(SpectralVoiceTimeline, FiveHopsFromTheTrigger) {
    constexpr int n = 16;
    constexpr int h = n / 2;
    SpectralVoice voice;
    voice.configure(n, kSampleRate, h);
    // Both levels change on every tick, so ticks can be counted.
    voice.setAmpAttack(0.5f);
    voice.setFilterAttack(0.3f);
    // In the digital filter, with resonance left at its default 0, the resonance band adds nothing
    // and r is 1, so a passing bin's gain is the amplitude envelope alone.
    voice.setAnalog(false);
    voice.setFilterEnvAmount(0.0f);
    voice.setFilterFreq(30000.0f); // K = h − 1: bins 1 … h−2 pass at gain A
    Random random(7u);

    // Stand-alone generators with the voice's settings act as the reference. Their rate is hops
    // per second, 44100 / 8 = 5512.5, because an envelope ticks once per hop and not once per
    // sample.
    EnvelopeGenerator ampReference;
    ampReference.setRate(kSampleRate / h);
    ampReference.setAttack(0.5f);
    EnvelopeGenerator filterReference;
    filterReference.setRate(kSampleRate / h);
    filterReference.setAttack(0.3f);

    std::vector<Spectrum> frames;
    for (unsigned i = 0; i < 5; ++i)
        frames.push_back(randomSpectrum(n, 100u + i));
    // Frames are numbered from 1 here to match the hop numbers, hence the − 1.
    const auto z = [&](int frame, int k) { return bin(frames[frame - 1].data(), h, k); };

    struct Row {
        int hop;
        VoiceState after;
        // Counts the tick made by the trigger itself, so it is one more than the hop. It only
        // labels failures; the reference generators do the actual checking.
        int ticks;
        // Expected held bin k, and the held Nyquist slot.
        std::function<Complex(int)> held;
        float nyquist;
    };
    // The product conj(z3)·z4 has the phase difference as its angle. If a bin has phase 0.2 in
    // frame 3 and 0.5 in frame 4, the step is 0.3: hop 4 holds phase 0.5 and hop 5 holds 0.8, both
    // with the magnitude from frame 3.
    const Row rows[] = {
        {1, VoiceState::PassSecond, 2, [&](int k) { return z(1, k); }, frames[0][h]},
        {2, VoiceState::PassThird, 3, [&](int k) { return z(2, k); }, frames[1][h]},
        // The third frame's pairs only: Nyquist stays from frame 2.
        {3, VoiceState::Measure, 4, [&](int k) { return z(3, k); }, frames[1][h]},
        // Magnitudes of frame 3, phases of frame 4.
        {4, VoiceState::Frozen, 5,
         [&](int k) { return z(3, k) * unit(std::conj(z(3, k)) * z(4, k)); }, frames[1][h]},
        // One more measured step; frame 5 is not read.
        {5, VoiceState::Frozen, 6,
         [&](int k) { return z(3, k) * std::pow(unit(std::conj(z(3, k)) * z(4, k)), 2); },
         frames[1][h]},
    };

    // All three are triggered together and then ticked in lockstep below; one extra or missing
    // tick would shift every later level.
    voice.trigger();
    ampReference.trigger();
    filterReference.trigger();
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "hop " << row.hop << ", " << row.ticks << " ticks");
        voice.advance(frames[static_cast<std::size_t>(row.hop - 1)].data(), random);
        ampReference.tick();
        filterReference.tick();
        EXPECT_EQ(voice.getState(), stateOf(row.after));
        // Exact equality is fair here, because the reference runs the same generator code with the
        // same settings and number of ticks.
        EXPECT_EQ(voice.getAmpEnv().getLevel(), ampReference.getLevel());
        EXPECT_EQ(voice.getFilterEnv().getLevel(), filterReference.getLevel());

        const float* held = voice.getHeldSpectrum();
        // DC is never captured, although each input frame has a random value there.
        EXPECT_EQ(held[0], 0.0f);
        EXPECT_EQ(held[h], row.nyquist);
        for (int k = 1; k < h; ++k) {
            const Complex want = row.held(k);
            EXPECT_NEAR(held[k], want.real(), 1e-5) << "bin " << k;
            EXPECT_NEAR(held[h + k], want.imag(), 1e-5) << "bin " << k;
        }

        Spectrum out(n, 0.25f);
        voice.render(out.data());
        const float amp = voice.getAmpEnv().getLevel();
        // Nyquist is silent in the output even though the held spectrum carries it, so both purely
        // real slots keep the prefilled value.
        EXPECT_EQ(out[0], 0.25f);
        EXPECT_EQ(out[h], 0.25f);
        for (int k = 1; k < h; ++k) {
            // Bin h − 1 = 7 is the first that the digital filter blocks at this cutoff, leaving
            // bins 1 to 6 audible.
            const float gain = k < h - 1 ? amp : 0.0f;
            EXPECT_FLOAT_EQ(out[k], 0.25f + gain * held[k]) << "bin " << k;
            EXPECT_FLOAT_EQ(out[h + k], 0.25f + gain * held[h + k]) << "bin " << k;
        }
    }
}

TEST_F(VoiceTest, SteadySinusoidKeepsTurningByItsPhaseStep) {
    const Spectrum third = randomSpectrum(kSize, 11u);
    Spectrum fourth(kSize, 0.0f);
    std::vector<double> phi(kHalf);
    for (int k = 1; k < kHalf; ++k) {
        // The upper bins exceed a full turn, 11.52 rad at k = 31, which does no harm since only
        // the angle modulo 2π enters the spectrum.
        phi[static_cast<std::size_t>(k)] = 0.05 + 0.37 * k; // a different speed in every bin
        const Complex turned = bin(third.data(), kHalf, k) * std::polar(1.0, phi[k]);
        fourth[static_cast<std::size_t>(k)] = static_cast<float>(turned.real());
        fourth[static_cast<std::size_t>(kHalf + k)] = static_cast<float>(turned.imag());
    }
    freeze(third, fourth);
    // The check comes before the advance, so the first pass sees the state freeze left behind at
    // hop 4, one step past frame 3. By hop 24 there have been 21 steps, and the looser tolerance
    // leaves room for float rounding that builds up over repeated turns.
    for (int hop = 4; hop <= 24; ++hop) {
        const std::vector<Complex> held = heldBins();
        for (int k = 1; k < kHalf; ++k) {
            const Complex want = bin(third.data(), kHalf, k) * std::polar(1.0, phi[k] * (hop - 3));
            ASSERT_NEAR(std::abs(held[k] - want), 0.0, 1e-4) << "hop " << hop << " bin " << k;
        }
        // Fresh noise on each hop proves that a frozen voice ignores its input; any leak would
        // break the next comparison.
        voice.advance(randomSpectrum(kSize, 500u + hop).data(), random);
    }
}

// θ(u) for the byte u at a given randomize, as the jitter defines it.
Complex jitterTurn(std::uint32_t u, float randomize) {
    const float theta = (static_cast<float>(u) - 128.0f) * randomize * kPiOver128;
    return std::polar(1.0, static_cast<double>(theta));
}

// Bin k's byte: draw (k−1)/4 of the hop, byte (k−1)%4, lowest first.
std::vector<std::uint32_t> jitterBytes(Random& rng, int half) {
    std::vector<std::uint32_t> u(static_cast<std::size_t>(half));
    std::uint32_t bits = 0;
    for (int k = 1; k < half; ++k) {
        if ((k - 1) % 4 == 0)
            bits = rng.next();
        u[static_cast<std::size_t>(k)] = (bits >> (8 * ((k - 1) % 4))) & 0xFFu;
    }
    return u;
}

TEST_F(VoiceTest, RandomizeAtTheLimitsSwitchesOneMotionOff) {
    const Spectrum third = randomSpectrum(kSize, 21u);
    const Spectrum fourth = randomSpectrum(kSize, 22u);

    // 0.01: phase step only, no random bits used.
    SpectralVoice plain;
    plain.configure(kSize, kSampleRate, kHalf);
    Random plainRandom(99u);
    // Both voices capture the same frames but draw from different generators, so any use of random
    // bits would make them drift apart. The conditional yields a reference, so the chosen
    // generator itself is passed on.
    for (SpectralVoice* v : {&voice, &plain}) {
        v->trigger();
        for (const Spectrum* f : {&third, &third, &third, &fourth})
            v->advance(f->data(), v == &voice ? random : plainRandom);
    }
    voice.setRandomize(0.01f);
    // A copy taken before the hops; if the next values still agree afterwards, the voice drew
    // nothing.
    Random untouched = random;
    for (int hop = 0; hop < 3; ++hop) {
        voice.advance(fourth.data(), random);
        plain.advance(fourth.data(), plainRandom);
    }
    // Exact comparison: 0.01 must behave just like the default 0, not merely come close. Starting
    // at slot 1 also covers the held Nyquist value.
    for (int i = 1; i < kSize; ++i)
        ASSERT_EQ(voice.getHeldSpectrum()[i], plain.getHeldSpectrum()[i]) << "slot " << i;
    EXPECT_EQ(random.next(), untouched.next());

    // 0.99: jitter only, the measured step is not applied.
    voice.setRandomize(0.99f);
    for (int hop = 0; hop < 3; ++hop) {
        const std::vector<Complex> before = heldBins();
        // Must be taken after the previous advance and before the next, or the predicted bytes
        // belong to another hop.
        Random copy = random;
        const std::vector<std::uint32_t> u = jitterBytes(copy, kHalf);
        voice.advance(fourth.data(), random);
        const std::vector<Complex> after = heldBins();
        for (int k = 1; k < kHalf; ++k) {
            // The expected turn leaves out the measured step altogether, so a voice that still
            // applied it would miss by that angle.
            const Complex want = before[k] * jitterTurn(u[k], 0.99f);
            ASSERT_NEAR(std::abs(after[k] - want), 0.0, 1e-5) << "hop " << hop << " bin " << k;
        }
    }
}

TEST_F(VoiceTest, FullRandomizeTurnsEveryBinByOneOfTheJitterAngles) {
    freeze(randomSpectrum(kSize, 31u), randomSpectrum(kSize, 32u));
    voice.setRandomize(1.0f);
    const double step = std::numbers::pi / 128.0;
    int distinct = 0;
    std::vector<bool> seen(256, false);
    for (int hop = 0; hop < 4; ++hop) {
        const std::vector<Complex> before = heldBins();
        Random copy = random;
        const std::vector<std::uint32_t> u = jitterBytes(copy, kHalf);
        voice.advance(randomSpectrum(kSize, 600u + hop).data(), random);
        const std::vector<Complex> after = heldBins();
        for (int k = 1; k < kHalf; ++k) {
            // Dividing the two held values leaves the turn made in this hop alone, whatever phase
            // the bin had before.
            const double angle = std::arg(after[k] / before[k]);
            // Byte 0 turns by −π, which rounding may report as +π and so as index 128. Folding
            // that to −128 makes index + 128 equal the byte again, while the closeness check below
            // uses the unfolded index because the angle itself is not folded.
            long index = std::lround(angle / step);
            if (index == 128)
                index = -128; // −π and π are the same turn
            ASSERT_NEAR(angle, static_cast<double>(std::lround(angle / step)) * step, 1e-4)
                << "hop " << hop << " bin " << k;
            ASSERT_GE(index, -128);
            ASSERT_LE(index, 127);
            EXPECT_EQ(index + 128, static_cast<long>(u[k])) << "hop " << hop << " bin " << k;
            // Jitter is a pure rotation, so magnitudes must not grow or fade from hop to hop.
            EXPECT_NEAR(std::abs(after[k]), std::abs(before[k]), 1e-5);
            if (!seen[u[k]]) {
                seen[u[k]] = true;
                ++distinct;
            }
        }
    }
    // Evenly spread bytes would give about 98 distinct values, so 50 leaves a wide margin yet
    // still catches jitter stuck on a few angles.
    EXPECT_GT(distinct, 50); // 124 draws of 8 bits
}

struct DigitalCase {
    float cutoff;
    int k; // K, the first bin that no longer passes
};

// Found by argument-dependent lookup, so GoogleTest prints a readable case instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const DigitalCase& c) {
    return os << "fc " << c.cutoff << " Hz, K " << c.k;
}

class DigitalFilter : public VoiceTest, public ::testing::WithParamInterface<DigitalCase> {};

TEST_P(DigitalFilter, PassesBinsBelowKWithResonanceBandOnTop) {
    const DigitalCase c = GetParam();
    constexpr float kResonance = 0.5f;
    voice.configure(128, kSampleRate, 64); // size/32 = 4 bins of resonance band
    constexpr int h = 64;
    voice.setAnalog(false);
    voice.setResonance(kResonance);
    voice.setFilterFreq(c.cutoff);
    const Spectrum frame = randomSpectrum(128, 41u);
    voice.trigger();
    // One hop is enough: the first frame is held unchanged and already sounds, so the output can
    // be compared with the input directly.
    voice.advance(frame.data(), random);

    Spectrum out(128, 0.5f);
    voice.render(out.data());
    const double amp = voice.getAmpEnv().getLevel();
    const double r = 1.0 / (7.0 * kResonance * kResonance + 1.0);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[h], 0.5f);
    for (int k = 1; k < h; ++k) {
        const bool pass = k < c.k;
        // The band is cut off at bin 1 for a low K, so it never reaches into DC.
        const bool band = pass && k >= std::max(1, c.k - 4);
        const double gain = amp * r * ((pass ? 1.0 : 0.0) + (band ? 7.0 * kResonance : 0.0));
        EXPECT_NEAR(out[k], 0.5 + gain * frame[k], 2e-6) << "bin " << k;
        EXPECT_NEAR(out[h + k], 0.5 + gain * frame[h + k], 2e-6) << "bin " << k;
    }
}

// Bin spacing 44100/128 = 344.5 Hz.
INSTANTIATE_TEST_SUITE_P(Cutoffs, DigitalFilter,
                         ::testing::Values(DigitalCase{22050.0f, 63}, // at Nyquist: top bin out
                                           DigitalCase{30000.0f, 63}, // above Nyquist
                                           DigitalCase{7000.0f, 20},  // band 16 … 19
                                           DigitalCase{1100.0f, 3},   // band covers 1 … 2
                                           DigitalCase{400.0f, 1},    // nothing passes
                                           DigitalCase{300.0f, 0}));  // below one bin

struct AnalogCase {
    float resonance;
    int bin;     // the cutoff sits exactly on bin 8
    double gain; // relative to the amplitude envelope
};

std::ostream& operator<<(std::ostream& os, const AnalogCase& c) {
    return os << "resonance " << c.resonance << ", bin " << c.bin;
}

class AnalogFilter : public VoiceTest, public ::testing::WithParamInterface<AnalogCase> {};

// The expected gain is r/dk² with x = bin/8, dk = 1 − 1.8·resonance·x + x² and r = 1/(7·resonance²
// + 1). At resonance 1 and bin 8, dk = 0.2 and r = 1/8, giving 25/8 = 3.125. The filter is analog
// by default, so no mode is set.
TEST_P(AnalogFilter, GainAroundTheCutoff) {
    const AnalogCase c = GetParam();
    voice.configure(128, kSampleRate, 64);
    voice.setResonance(c.resonance);
    voice.setFilterFreq(8.0f * kSampleRate / 128.0f);
    const Spectrum frame = randomSpectrum(128, 51u);
    voice.trigger();
    voice.advance(frame.data(), random);

    Spectrum out(128, 0.0f);
    voice.render(out.data());
    const double want = c.gain * voice.getAmpEnv().getLevel();
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[64], 0.0f);
    // The output started at zero, so output over input is the gain itself. The tolerance is
    // relative because the cases range from 0.04 to 3.125.
    EXPECT_NEAR(out[c.bin] / frame[c.bin], want, 1e-5 * want);
    EXPECT_NEAR(out[64 + c.bin] / frame[64 + c.bin], want, 1e-5 * want);
}

INSTANTIATE_TEST_SUITE_P(
    Curve, AnalogFilter,
    ::testing::Values(AnalogCase{0.0f, 8, 0.25},                  // −12 dB at the cutoff
                      AnalogCase{0.0f, 16, 0.04},                 // 1/(1+4)² an octave above
                      AnalogCase{0.0f, 4, 0.64},                  // 1/(1+¼)² an octave below
                      AnalogCase{1.0f, 8, 3.125},                 // 25·r with r = 1/8
                      AnalogCase{0.5f, 8, 1.0 / (2.75 * 1.21)})); // dk = 1.1, r = 1/2.75

// The sum of cutoff and envelope is far below zero here. Without the lower bound, the ratio of bin
// frequency to cutoff would turn negative and change the sign of the resonance term.
TEST_F(VoiceTest, NegativeEnvelopeAmountHoldsCutoffAtOneHertz) {
    voice.setFilterFreq(100.0f);
    voice.setFilterEnvAmount(-1.0f); // filter envelope near 1: fc ≈ 100 − 20000
    voice.setFilterAttack(0.0f);
    voice.setFilterDecay(1.0f);
    voice.setResonance(0.3f);
    const Spectrum frame = randomSpectrum(kSize, 61u);
    voice.trigger();
    voice.advance(frame.data(), random);
    // Guards the premise: with a low envelope level the cutoff could stay positive and the bound
    // would go untested.
    ASSERT_GT(voice.getFilterEnv().getLevel(), 0.9f);

    // Zero is essential as the base. The gain at bin 1 is around 3e-12 and would vanish when added
    // to a value such as 0.5.
    Spectrum out(kSize, 0.0f);
    voice.render(out.data());
    const double amp = voice.getAmpEnv().getLevel();
    const double r = 1.0 / (7.0 * 0.09 + 1.0);
    for (int k = 1; k < kHalf; ++k) {
        const double x = k * kSampleRate / (kSize * 1.0); // bin frequency over 1 Hz
        const double dk = 1.0 - 1.8 * 0.3 * x + x * x;
        const double gain = amp * r / (dk * dk);
        ASSERT_TRUE(std::isfinite(out[k]));
        EXPECT_NEAR(out[k] / frame[k], gain, 1e-4 * gain) << "bin " << k;
    }
}

TEST_F(VoiceTest, FinishedAmpEnvelopeSilencesBeforeTheStateEnds) {
    // Attack, decay, sustain and release all instant: Idle on the fourth tick.
    voice.setAmpDecay(0.0f);
    voice.setAmpSustainTime(0.0f);
    voice.setAmpRelease(0.0f);
    voice.trigger();
    for (unsigned hop = 1; hop <= 4; ++hop)
        voice.advance(randomSpectrum(kSize, 70u + hop).data(), random);
    // The envelope has run out while the state is still Frozen. Render must already add nothing at
    // this point; the state itself only drops to Idle on the following advance.
    ASSERT_EQ(voice.getState(), stateOf(VoiceState::Frozen));
    ASSERT_EQ(voice.getAmpEnv().getStage(), stageOf(EnvelopeStage::Idle));
    EXPECT_EQ(rendered(), Spectrum(kSize, 0.5f));

    voice.advance(randomSpectrum(kSize, 80u).data(), random);
    EXPECT_EQ(voice.getState(), stateOf(VoiceState::Idle));
    EXPECT_EQ(rendered(), Spectrum(kSize, 0.5f));
}

TEST_F(VoiceTest, SilenceStopsTheVoiceButNotItsEnvelopes) {
    freeze(randomSpectrum(kSize, 81u), randomSpectrum(kSize, 82u));
    const float level = voice.getAmpEnv().getLevel();
    voice.silence();
    EXPECT_EQ(voice.getState(), stateOf(VoiceState::Idle));
    // silence changes the state alone, so the level is exactly what it was.
    EXPECT_EQ(voice.getAmpEnv().getLevel(), level);
    EXPECT_EQ(rendered(), Spectrum(kSize, 0.5f));
    voice.advance(randomSpectrum(kSize, 83u).data(), random);
    // The envelope is past its attack and decaying, so a lower level proves that it still ticks in
    // an idle voice.
    EXPECT_LT(voice.getAmpEnv().getLevel(), level);
    EXPECT_EQ(voice.getState(), stateOf(VoiceState::Idle));
}

TEST_F(VoiceTest, RetriggerWhileFrozenRestartsTheCapture) {
    freeze(randomSpectrum(kSize, 84u), randomSpectrum(kSize, 85u));
    // A slow attack keeps the level near its starting point, so the restart is visible in the next
    // check.
    voice.setAmpAttack(0.5f);
    voice.trigger();
    EXPECT_EQ(voice.getState(), stateOf(VoiceState::PassFirst));
    // A trigger restarts from 0.001 and applies one attack tick at once, whatever level the voice
    // had reached.
    EXPECT_FLOAT_EQ(voice.getAmpEnv().getLevel(), 0.001f * voice.getAmpEnv().getAttackCoef());
    const Spectrum next = randomSpectrum(kSize, 86u);
    voice.advance(next.data(), random);
    EXPECT_EQ(voice.getState(), stateOf(VoiceState::PassSecond));
    // The new frame replaces the frozen bins in full on the first hop. Slot 0 is skipped because
    // DC is not captured.
    EXPECT_EQ(Spectrum(voice.getHeldSpectrum() + 1, voice.getHeldSpectrum() + kSize),
              Spectrum(next.begin() + 1, next.end()));
}

TEST_F(VoiceTest, ConfigureKeepsBuffersForTheSameSizeAndClearsThemForANewOne) {
    freeze(randomSpectrum(kSize, 91u), randomSpectrum(kSize, 92u));
    voice.setRandomize(0.3f);
    voice.setFilterFreq(1234.0f);
    // Copies, not pointers, so they still hold the old contents after configure.
    const Spectrum held(voice.getHeldSpectrum(), voice.getHeldSpectrum() + kSize);
    const Spectrum step(voice.getPhaseStep(), voice.getPhaseStep() + kSize);

    voice.configure(kSize, 48000.0f, 16);
    EXPECT_EQ(Spectrum(voice.getHeldSpectrum(), voice.getHeldSpectrum() + kSize), held);
    EXPECT_EQ(Spectrum(voice.getPhaseStep(), voice.getPhaseStep() + kSize), step);
    EXPECT_EQ(voice.getSampleRate(), 48000.0f);
    EXPECT_EQ(voice.getHop(), 16);
    // Rate and hop changes must reach the envelopes even when the buffers are kept: 48000 / 16 =
    // 3000 ticks per second, and the fixture's one-second decay gives exp(−1/3000).
    EXPECT_FLOAT_EQ(voice.getAmpEnv().getDecayCoef(),
                    static_cast<float>(std::exp(-1.0 / (48000.0 / 16.0 * 1.0))));
    EXPECT_FLOAT_EQ(voice.getFilterEnv().getRate(), 3000.0f);

    // A new size clears the spectra, yet the parameters and the state survive: the voice remains
    // Frozen, now holding silence.
    voice.configure(2 * kSize, kSampleRate, kSize);
    EXPECT_EQ(voice.getSize(), 2 * kSize);
    EXPECT_EQ(Spectrum(voice.getHeldSpectrum(), voice.getHeldSpectrum() + 2 * kSize),
              Spectrum(2 * kSize, 0.0f));
    EXPECT_EQ(Spectrum(voice.getPhaseStep(), voice.getPhaseStep() + 2 * kSize),
              Spectrum(2 * kSize, 0.0f));
    EXPECT_EQ(voice.getRandomize(), 0.3f);
    EXPECT_EQ(voice.getFilterFreq(), 1234.0f);
    EXPECT_EQ(voice.getState(), stateOf(VoiceState::Frozen));
}

// The engine bounds the rates it passes, but the digital filter's bin index
// must come from a number whatever the voice is given: an edge that is no
// number passes nothing (the sanitizer build checks the conversion itself).
TEST_F(VoiceTest, DigitalCutoffBinThatIsNoNumberPassesNothing) {
    voice.configure(kSize, std::numeric_limits<float>::quiet_NaN(), kHalf);
    voice.setAnalog(false);
    // The capture counts hops, not time, so it completes even though the rate is no number.
    freeze(randomSpectrum(kSize, 95u), randomSpectrum(kSize, 96u));
    // Exact equality also shows that no invalid gain reached the mix, since one such value would
    // never compare equal.
    EXPECT_EQ(rendered(), Spectrum(kSize, 0.5f));
}

TEST(SpectralVoiceDefaults, ConstructionValues) {
    SpectralVoice voice;
    EXPECT_EQ(voice.getSize(), 4096);
    EXPECT_EQ(voice.getHop(), 2048);
    EXPECT_EQ(voice.getSampleRate(), 44100.0f);
    EXPECT_EQ(voice.getState(), stateOf(VoiceState::Idle));
    EXPECT_EQ(voice.getFilterFreq(), 20000.0f);
    EXPECT_EQ(voice.getFilterEnvAmount(), 1.0f);
    EXPECT_EQ(voice.getResonance(), 0.0f);
    EXPECT_TRUE(voice.getAnalog());
    EXPECT_EQ(voice.getRandomize(), 0.0f);
    EXPECT_FLOAT_EQ(voice.getAmpEnv().getRate(), 44100.0f / 2048.0f);
    EXPECT_EQ(Spectrum(voice.getHeldSpectrum(), voice.getHeldSpectrum() + 4096),
              Spectrum(4096, 0.0f));
}

TEST_F(VoiceTest, AudioThreadOperationsDoNotAllocate) {
    // Both buffers are built before the counter exists, and the fixture has already sized the
    // voice, so only the calls in the loops are counted.
    const Spectrum frame = randomSpectrum(kSize, 3u);
    Spectrum out(kSize, 0.0f);
    voice.setResonance(0.7f);
    test::AllocationCounter counter;
    for (const bool analog : {true, false}) {
        voice.setAnalog(analog);
        // The three amounts cover the phase step alone, the mix and jitter alone.
        for (const float amount : {0.0f, 0.5f, 1.0f}) {
            voice.setRandomize(amount);
            voice.trigger();
            // Eight hops take in the whole capture and several frozen hops, so every state of a
            // sounding voice is exercised with each filter.
            for (int hop = 0; hop < 8; ++hop) {
                voice.advance(frame.data(), random);
                voice.render(out.data());
            }
        }
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace tesvaro
