/*
 * Feeds a SampleEngine silence, impulses or synthetic drum bursts and checks its sizes, latency,
 * output, meters and threading. Most tests configure a new engine, push frames through run or
 * processSample, and then read its getters. Voice settings and clearing requests take effect only
 * when a later hop or frame carries them out, so a test has to process audio before reading the
 * result. A rate change is different: it is complete when setSampleRate returns. Frame counts
 * assume the engine's starting rate of 44100, so 441000 frames are ten seconds.
 */
#include "AllocationCounter.h"
#include "EngineHarness.h"

#include "dsp/ScopedFlushDenormals.h"
#include "engine/EnvelopeGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace tesvaro::test {
namespace {

constexpr float kNoise = 1e-8f; // peak of the anti-denormal noise per draw

// Decaying noise bursts four times a second: onsets for the detector.
float drumLike(int i) {
    // 11025 frames are a quarter of a second at 44100. The result depends on i alone, so a test
    // can compute the expected delayed input by calling this again with a smaller index.
    const int period = 11025;
    const int phase = i % period;
    // The unsigned product wraps modulo 2^32, which scatters neighbouring indices. The low 16 bits
    // then map to -1 up to just under 1: 0 gives -1, 65535 gives about 0.99997.
    std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
    h ^= h >> 13;
    const float white = static_cast<float>(h & 0xffff) / 32768.0f - 1.0f;
    // The burst has fallen to about 0.37 of its level after 1500 frames and to under a thousandth
    // by the end of the period, so each new burst stands out from the tail of the last.
    return 0.8f * white * std::exp(-static_cast<float>(phase) / 1500.0f);
}

// One rate with the frame size and the two widening lengths expected from it. The remaining sizes
// are checked as fractions of fftSize.
struct RateCase {
    float rate;
    int fftSize;
    int widthDelay;
    int widthAllpass;
};

class FrameSizeByRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameSizeByRate, SizesAndWideningLengthsFollowTheRate) {
    const RateCase& c = GetParam();
    SampleEngine engine;
    engine.setSampleRate(c.rate);
    EXPECT_EQ(engine.getFftSize(), c.fftSize);
    // A 2048 frame has a hop of 1024 and sub-blocks of 256; a 1024 frame has 512 and 128.
    EXPECT_EQ(engine.getHopSize(), c.fftSize / 2);
    EXPECT_EQ(engine.getSubBlockSize(), c.fftSize / 8);
    EXPECT_EQ(engine.getDelayFrameSize(), c.fftSize);
    EXPECT_EQ(engine.getWidthDelay().getLength(), c.widthDelay);
    EXPECT_EQ(engine.getWidthAllpass().getLength(), c.widthAllpass);
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
        EXPECT_EQ(engine.getVoice(v).getSize(), c.fftSize);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameSizeByRate,
                         ::testing::Values(RateCase{22050.0f, 1024, 286, 198},
                                           RateCase{24999.0f, 1024, 324, 224},
                                           RateCase{44100.0f, 2048, 573, 396},
                                           RateCase{48000.0f, 2048, 624, 431},
                                           RateCase{192000.0f, 2048, 2496, 1727},
                                           // Above the widening stores' capacity: clamped.
                                           RateCase{384000.0f, 2048, 2496, 1727}));

// The small frame is for rates strictly below 25000: 24999 gives 1024 in the table above, and
// 25000 itself already gives 2048.
TEST(EngineRate, BoundaryRateKeepsTheLargeFrame) {
    SampleEngine engine;
    engine.setSampleRate(25000.0f);
    EXPECT_EQ(engine.getFftSize(), 2048);
}

TEST(EngineRate, InvalidRatesAreIgnored) {
    for (float bad : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        SampleEngine engine;
        // A rate with the small frame is set first, so falling back to the starting rate would
        // show up as 2048 instead of 1024. NaN needs its own care in the engine, since a plain
        // test for rate <= 0 is false for it.
        engine.setSampleRate(22050.0f);
        engine.setSampleRate(bad);
        EXPECT_EQ(engine.getSampleRate(), 22050.0f) << bad;
        EXPECT_EQ(engine.getFftSize(), 1024) << bad;
    }
}

// No frame is processed after the rate change, so the rebuild itself has to hand the settings to
// the new voices; waiting for the next hop would fail here.
TEST(EngineRate, RebuiltVoicesKeepTheCurrentSettings) {
    SampleEngine engine;
    engine.setAmpAttack(0.5f);
    engine.setFilterFreq(1234.0f);
    engine.setResonance(0.7f);
    engine.setAnalog(false);
    engine.setSampleRate(22050.0f);

    EnvelopeGenerator expected;
    // The envelopes advance once per hop, and the hop is 512 at this rate, so they run at about
    // 43.07 steps per second. A coefficient kept from the old rate would not match.
    expected.setRate(22050.0f / 512.0f);
    expected.setAttack(0.5f);
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v) {
        const SpectralVoice& voice = engine.getVoice(v);
        EXPECT_FLOAT_EQ(voice.getAmpEnv().getAttackCoef(), expected.getAttackCoef());
        EXPECT_EQ(voice.getFilterFreq(), 1234.0f);
        EXPECT_EQ(voice.getResonance(), 0.7f);
        EXPECT_FALSE(voice.getAnalog());
    }
}

TEST(EngineSettings, VoiceSettingsReachEveryVoiceAtTheNextHop) {
    SampleEngine engine;
    engine.setRandomize(0.25f);
    engine.setFilterEnvAmount(-0.5f);
    EXPECT_EQ(engine.getVoice(3).getRandomize(), 0.0f); // not before a hop
    // One full hop of frames is enough to reach the point where the stored settings are copied to
    // the voices.
    run(engine, engine.getHopSize(), silence);
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v) {
        EXPECT_EQ(engine.getVoice(v).getRandomize(), 0.25f);
        EXPECT_EQ(engine.getVoice(v).getFilterEnvAmount(), -0.5f);
    }
}

// Zero, negative and very small gains all end at the same positive floor, while an ordinary gain
// is kept exactly.
TEST(EngineSettings, OutputGainIsFloored) {
    SampleEngine engine;
    for (float g : {0.0f, -1.0f, 1e-9f}) {
        engine.setOutputGain(g);
        EXPECT_EQ(engine.getOutputGain(), 0.000001f) << g;
    }
    engine.setOutputGain(0.5f);
    EXPECT_EQ(engine.getOutputGain(), 0.5f);
}

TEST(EnginePath, BypassPassesAnImpulseExactly2048FramesLateUntrimmed) {
    SampleEngine engine;
    // A gain other than 1 shows that bypass skips it: the impulse sent at frame 10 must come out
    // at frame 2058 as 1.0, not 0.25.
    engine.setOutputGain(0.25f);
    engine.setBypassMode(true);
    const StereoBuffer out = run(engine, 4096, [](int i) { return i == 10 ? 1.0f : 0.0f; });
    for (int i = 0; i < 4096; ++i) {
        const float expected = i == 10 + 2048 ? 1.0f : 0.0f;
        ASSERT_NEAR(out.left[i], expected, kNoise) << i;
        ASSERT_NEAR(out.right[i], expected, kNoise) << i;
    }
}

TEST(EnginePath, DryWetZeroPassesTheInputDelayed2048) {
    SampleEngine engine; // reverb on, width 1: the wet path is busy
    engine.setDryWet(0.0f);
    const int n = 20000;
    const StereoBuffer out = run(engine, n, drumLike);
    for (int i = 0; i < n; ++i) {
        // The dry signal carries the same 2048 frame delay as bypass. The first 2048 frames must
        // therefore be silent apart from the noise, even with the wet path running.
        const float expected = i >= 2048 ? drumLike(i - 2048) : 0.0f;
        // The noise is added in single precision: allow its rounding too.
        const float tolerance = kNoise + 1.2e-7f * std::fabs(expected);
        ASSERT_NEAR(out.left[i], expected, tolerance) << i;
        ASSERT_NEAR(out.right[i], expected, tolerance) << i;
    }
}

TEST(EnginePath, WidthZeroMakesTheWetPathMono) {
    SampleEngine engine;
    plainWetPath(engine);
    engine.setRandomize(0.5f);
    const int n = 44100;
    float maxWet = 0.0f;
    for (int i = 0; i < n; ++i) {
        // Different material on the two channels; the wet path sums them.
        engine.processSample(drumLike(i), 0.3f * drumLike(i + 5000));
        // Tracking the left channel is enough, because the next check ties the right one to it.
        // Without a minimum level, two silent channels would pass as mono.
        maxWet = std::max(maxWet, std::fabs(engine.getOutputL()));
        ASSERT_NEAR(engine.getOutputL(), engine.getOutputR(), 4 * kNoise) << i;
    }
    EXPECT_GT(maxWet, 0.01f); // there was a wet signal to compare
}

TEST(EnginePath, NonFiniteInputIsTakenAsSilence) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SampleEngine dirty;
    SampleEngine clean;
    // Equal seeds give both engines the same random streams, so the outputs can be compared
    // exactly rather than within a tolerance.
    dirty.seedRandom(7);
    clean.seedRandom(7);
    for (int i = 0; i < 30000; ++i) {
        // Bad frames fall at 3, 1000, 1997 and so on. 997 is odd and the hop is a power of two, so
        // they land at changing positions within the hop. One NaN that got into a feedback path
        // would stay there and fail every later comparison, since NaN equals nothing.
        const bool bad = i % 997 == 3;
        const float x = drumLike(i);
        dirty.processSample(bad ? nan : x, bad ? -inf : x);
        clean.processSample(bad ? 0.0f : x, bad ? 0.0f : x);
        ASSERT_EQ(dirty.getOutputL(), clean.getOutputL()) << i;
        ASSERT_EQ(dirty.getOutputR(), clean.getOutputR()) << i;
    }
}

TEST(EnginePath, OutputStaysFiniteAtTheCornerSettings) {
    struct Corner {
        float dryWet;
        bool analog;
        float resonance;
        float randomize;
    };
    // The dry/wet values -3 and 4 are deliberately far outside 0 to 1, to cover arguments that no
    // ordinary control position gives.
    for (const Corner c : {Corner{1.0f, true, 1.0f, 1.0f}, Corner{-3.0f, false, 1.0f, 0.5f},
                           Corner{4.0f, true, 1.0f, 0.0f}}) {
        SampleEngine engine;
        engine.setReverbTime(7.0f);
        engine.setReverbSize(1.0f);
        engine.setReverbLevel(1.0f);
        engine.setWidth(1.0f);
        engine.setDryWet(c.dryWet);
        engine.setAnalog(c.analog);
        engine.setResonance(c.resonance);
        engine.setRandomize(c.randomize);
        engine.setAmpSustainLevelDb(-1.0f);
        engine.setAmpSustainTime(2.0f);
        engine.setAmpRelease(2.0f);
        engine.setThreshold(1.1f);
        float peak = 0.0f;
        for (int i = 0; i < 44100 * 8; ++i) {
            // Four seconds of bursts are followed by four of silence, so decaying tails are
            // checked as well as the driven signal.
            const float x = i < 44100 * 4 ? drumLike(i) : 0.0f;
            engine.processSample(x, -x);
            ASSERT_TRUE(std::isfinite(engine.getOutputL()) && std::isfinite(engine.getOutputR()))
                << "dryWet " << c.dryWet << " frame " << i;
            // This has to follow the finite check, because std::max keeps the old peak when its
            // second argument is NaN. The bound on the peak catches runaway growth that has not
            // yet overflowed.
            peak = std::max(peak, std::fabs(engine.getOutputL()));
        }
        EXPECT_LT(peak, 1e4f) << c.dryWet;
    }
}

// Output is a function of the input and the settings alone: no state shared
// between instances, and a reset restarts the jitter and noise streams.
void jitteryVoices(SampleEngine& engine) {
    // Without randomization the output would hardly depend on the random stream, and the tests
    // below could not notice one that was shared or not restarted.
    engine.setRandomize(0.5f);
    engine.setAmpSustainTime(2.0f);
    engine.setAmpRelease(2.0f);
}

TEST(Reproducible, TwoInstancesGiveIdenticalOutputWhateverWasCreatedBefore) {
    SampleEngine first;
    jitteryVoices(first);
    SampleEngine other; // exists and runs in between
    jitteryVoices(other);
    // If random state were shared between instances, these frames would advance it and second
    // would start from a different place than first did.
    run(other, 5000, drumLike);
    SampleEngine second;
    jitteryVoices(second);
    for (int i = 0; i < 3 * 44100; ++i) {
        first.processSample(drumLike(i), drumLike(i + 77));
        second.processSample(drumLike(i), drumLike(i + 77));
        ASSERT_EQ(first.getOutputL(), second.getOutputL()) << i;
        ASSERT_EQ(first.getOutputR(), second.getOutputR()) << i;
    }
}

TEST(Reproducible, AResetRestartsTheJitterSequence) {
    auto quietPath = [](SampleEngine& e) {
        plainWetPath(e); // no reverb or widening to carry sound across the reset
        jitteryVoices(e);
    };
    SampleEngine fresh;
    quietPath(fresh);
    SampleEngine reused;
    quietPath(reused);
    run(reused, 2 * 44100, drumLike);
    // The voices must have finished before the reset, so that any difference found afterwards
    // comes from the random sequence and not from sound still ringing.
    run(reused, 6 * 44100, silence); // envelopes done, lines hold only noise
    reused.reset();

    const int n = 2 * 44100;
    const StereoBuffer a = run(fresh, n, drumLike);
    const StereoBuffer b = run(reused, n, drumLike);
    float peak = 0.0f;
    float worst = 0.0f;
    for (int i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(a.left[static_cast<std::size_t>(i)]));
        worst = std::max(worst, std::fabs(a.left[static_cast<std::size_t>(i)] -
                                          b.left[static_cast<std::size_t>(i)]));
    }
    // The limit below is relative to this peak, so a silent run would make it meaningless. Exact
    // equality is not possible because the reset leaves the latency line as it was.
    ASSERT_GT(peak, 0.01f);
    // Only the -160 dB noise left in the latency line differs.
    EXPECT_LT(worst, 1e-5f * peak);
}

TEST(EngineMeters, LevelFallsWithAOneSecondTimeConstant) {
    SampleEngine engine;
    engine.setBypassMode(true);
    const int impulseAt = 2048 + 100;
    // An impulse at frame 100 leaves the delay at frame 2148, so 2149 frames end exactly on it and
    // the level has had no time to fall.
    run(engine, 100 + 2049, [](int i) { return i == 100 ? 0.5f : 0.0f; });
    ASSERT_NEAR(engine.getLevelL(), 0.5f, kNoise);
    run(engine, 44100, silence);
    // One second later the level is 0.5 x 0.368, about 0.184, while the peak is still held at 0.5.
    EXPECT_NEAR(engine.getLevelL() / 0.5f, std::exp(-1.0f), 1e-3f);
    EXPECT_NEAR(engine.getPeakL(), 0.5f, kNoise) << impulseAt;
}

TEST(EngineMeters, PeakIsHeldTenSecondsThenDropped) {
    SampleEngine engine;
    engine.setBypassMode(true);
    run(engine, 100 + 2049,
        [](int i) { return i == 100 ? 0.5f : 0.0f; }); // raised at the last frame
    // The hold is counted from the frame that raised the peak: after 441000 more frames it still
    // stands, and the next one drops it to the floor of 1e-8.
    run(engine, 441000, silence);
    EXPECT_NEAR(engine.getPeakL(), 0.5f, kNoise);
    EXPECT_NEAR(engine.getPeakR(), 0.5f, kNoise);
    run(engine, 1, silence);
    EXPECT_EQ(engine.getPeakL(), 1e-8f);
    EXPECT_EQ(engine.getPeakR(), 1e-8f);
    // The decibel reading of a dropped peak corresponds to 2e-8, twice the floor, or about -154
    // dB. It stays finite in silence.
    EXPECT_NEAR(engine.getPeakDbL(), 20.0f * std::log10(2e-8f), 1e-3f);
}

TEST(EngineMeters, ResetPeaksDropsBothPeaksAtTheNextFrame) {
    SampleEngine engine;
    engine.setBypassMode(true);
    run(engine, 100 + 2049, [](int i) { return i == 100 ? 0.5f : 0.0f; });
    // Ten frames are far short of the ten second hold, so only the request can explain the drop
    // that follows.
    run(engine, 10, silence);
    engine.resetPeaks();
    EXPECT_NEAR(engine.getPeakL(), 0.5f, kNoise); // not before the frame
    run(engine, 1, silence);
    EXPECT_EQ(engine.getPeakL(), 1e-8f);
    EXPECT_EQ(engine.getPeakR(), 1e-8f);
}

TEST(EngineMeters, OnsetFlagStaysUpThroughTheOnsetAndClearsOnceAfter) {
    SampleEngine engine;
    const int hop = engine.getHopSize();
    run(engine, 4 * hop, silence);
    EXPECT_FALSE(engine.takeOnsetFlag());
    // Loud from here on: the detector fires at the next hop.
    int frames = 0;
    // The limit of four hops turns a detector that does not fire into a failed assertion instead
    // of an endless loop.
    while (engine.getTriggerCount() == 0 && frames < 4 * hop) {
        engine.processSample(frames % 2 ? 0.5f : -0.5f, 0.0f);
        ++frames;
    }
    ASSERT_EQ(engine.getTriggerCount(), 2); // the onset hop has been counted
    // Reading the flag during the onset must not lower it, so three reads a hop apart all see it.
    // Once the trigger count is back at zero, one more read still returns true and lowers it, and
    // the next returns false.
    for (int h = 0; h < 3; ++h) {
        EXPECT_TRUE(engine.takeOnsetFlag()) << h;
        run(engine, hop, silence);
    }
    ASSERT_EQ(engine.getTriggerCount(), 0);
    EXPECT_TRUE(engine.takeOnsetFlag());
    EXPECT_FALSE(engine.takeOnsetFlag());
}

// Clearing operations are carried out by the audio thread; the frame after
// the call already sees the cleared state.
TEST(EngineRequests, BypassSwitchClearsTheWorkingStateAtTheNextFrame) {
    SampleEngine engine;
    run(engine, 30000, drumLike);
    // Mid-onset, with voices sounding and the rings full.
    for (int i = 0; engine.getTriggerCount() == 0 && i < 44100; ++i)
        engine.processSample(i % 2 ? 0.5f : -0.5f, 0.0f);
    // These two assertions make sure there is state to clear. On an idle engine the checks after
    // the switch would pass without any clearing.
    ASSERT_NE(engine.getTriggerCount(), 0);
    ASSERT_NE(engine.getVoice(0).getState(), static_cast<std::int32_t>(VoiceState::Idle));
    engine.setBypassMode(false);            // same value: still a reset
    EXPECT_NE(engine.getTriggerCount(), 0); // nothing happens on the caller's thread
    // A single silent frame carries out the request. The clearing comes before the frame's own
    // write, which is why one ring slot may be filled afterwards.
    engine.processSample(0.0f, 0.0f);
    EXPECT_EQ(engine.getTriggerCount(), 0);
    EXPECT_EQ(engine.getNextVoice(), 0);
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
        EXPECT_EQ(engine.getVoice(v).getState(), static_cast<std::int32_t>(VoiceState::Idle)) << v;
    int nonZero = 0;
    for (int k = 0; k < engine.getFftSize(); ++k)
        nonZero += engine.getInputRing()[k] != 0.0f;
    EXPECT_LE(nonZero, 1); // only the sample this frame wrote
}

TEST(EngineRequests, ReverbSwitchEmptiesTheReverbAtTheNextFrame) {
    SampleEngine engine;
    run(engine, 30000, drumLike);
    auto filledSlots = [&] {
        int count = 0;
        for (int i = 0; i < 4; ++i) {
            const DelayLine& line = engine.getReverb().getLoopLine(i);
            // The bound is inclusive because the line is read as getLength() + 1 slots. Stopping
            // one short would miss a slot that was not cleared.
            for (int k = 0; k <= line.getLength(); ++k)
                count += line.getSlot(k) != 0.0f;
        }
        return count;
    };
    ASSERT_GT(filledSlots(), 1000);
    // The reverb is already on, so this shows that setting the same value again still empties it.
    engine.setReverbOn(true);
    EXPECT_GT(filledSlots(), 1000); // not on the caller's thread
    engine.processSample(0.0f, 0.0f);
    EXPECT_LE(filledSlots(), 4); // one fresh write per loop line
}

TEST(EngineRealTime, TenSecondsWithOnsetsAndReverbDoNotAllocate) {
    SampleEngine engine;
    engine.setRandomize(0.5f);
    run(engine, 2048, drumLike); // first frame applies the pending settings
    // Counting starts after construction and the first frames, so set-up allocations are left out
    // and the expected count is exactly zero.
    AllocationCounter counter;
    for (int i = 0; i < 441000; ++i) {
        if (i == 100000) {
            // Requests carried out by the audio thread must not allocate either.
            engine.setReverbTime(3.0f);
            engine.setReverbSize(0.9f);
            engine.setReverbOn(true);
            engine.setMono(true);
            engine.setBypassMode(false);
            engine.setAmpRelease(1.0f);
            engine.setRandomize(0.9f);
            engine.resetPeaks();
        }
        engine.processSample(drumLike(i), drumLike(i + 77));
    }
    EXPECT_EQ(counter.count(), 0u);
    // The peaks were reset at frame 100000, so this level proves that the engine still made sound
    // after the requests and that the count was not taken on a silent one.
    EXPECT_GT(engine.getPeakL(), 1e-4f);
}

TEST(EngineConcurrency, RateChangesWhileAnotherThreadProcesses) {
    SampleEngine engine;
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load()) {
            engine.processSample(drumLike(i), drumLike(i + 3));
            // The audio thread only records a failure in an atomic flag, and the test thread
            // checks it after the join.
            if (!std::isfinite(engine.getOutputL()) || !std::isfinite(engine.getOutputR()))
                finite = false;
            ++i;
        }
    });
    struct Step {
        float rate;
        int fftSize;
    };
    for (int round = 0; round < 3; ++round)
        for (const Step s : {Step{22050.0f, 1024}, Step{48000.0f, 2048}, Step{44100.0f, 2048}}) {
            // The new sizes are read straight after the call, so setSampleRate must have finished
            // the rebuild by then. Keep these checks as EXPECT: an ASSERT would return while audio
            // is still joinable, and destroying such a thread ends the program.
            engine.setSampleRate(s.rate);
            EXPECT_EQ(engine.getFftSize(), s.fftSize);
            EXPECT_EQ(engine.getVoice(0).getSize(), s.fftSize);
            // The pause lets the audio thread process frames at the new size before the next
            // change.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_FALSE(engine.isBypassed()); // the rebuild hands bypass back
}

// The rebuild holds the audio path off with its own flag: a bypass switched
// by the host while the rate changes is neither lost nor lets audio reach
// the arrays being replaced.
TEST(EngineConcurrency, BypassSetDuringARebuildIsKept) {
    SampleEngine engine;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load()) {
            engine.processSample(drumLike(i), drumLike(i + 1));
            ++i;
        }
    });
    std::thread rebuild([&] { engine.setSampleRate(22050.0f); });
    std::this_thread::sleep_for(std::chrono::milliseconds(3)); // inside the rebuild's wait
    engine.setBypassMode(true);
    // The rebuild is joined while the audio thread is still running, so the two overlap for its
    // whole length. A rebuild that saved the bypass state at its start and restored it at the end
    // would write false over the host's true.
    rebuild.join();
    stop = true;
    audio.join();
    EXPECT_TRUE(engine.isBypassed());
    EXPECT_EQ(engine.getFftSize(), 1024);
}

#if defined(__SSE__)
TEST(FloatState, GuardFlushesSubnormalsOnlyWhileItLives) {
    // volatile makes each product happen at run time under the current floating-point mode; folded
    // constants would ignore the guard. 1e-38 x 1e-3 is 1e-41, which single precision can hold
    // only as a subnormal.
    volatile float tiny = 1e-38f;
    volatile float factor = 1e-3f;
    volatile float subnormal = 1e-40f;
    EXPECT_NE(tiny * factor, 0.0f);
    {
        ScopedFlushDenormals guard;
        EXPECT_EQ(tiny * factor, 0.0f);    // results flushed to zero
        EXPECT_EQ(subnormal * 1.0f, 0.0f); // inputs taken as zero
    }
    // The guard's scope has ended, so the earlier mode must be back and the same products nonzero
    // again.
    EXPECT_NE(tiny * factor, 0.0f);
    EXPECT_NE(subnormal * 1.0f, 0.0f);
}
#endif

} // namespace
} // namespace tesvaro::test
