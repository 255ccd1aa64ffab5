// Notes, the Freeze button and the sidechain against the onset detector.
#include "AllocationCounter.h"
#include "engine/SpectralEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace tesvaro {
namespace {

using test::AllocationCounter;

struct Event {
    long sample; // from the start of the render
    std::int32_t source;
    bool on;
};

struct Render {
    std::vector<float> left;
    std::vector<float> right;
};

// Noise hits at uneven gaps, so onsets fall in different sub-blocks of
// their hops; a steady low tone underneath keeps the wet path busy.
std::vector<float> drumLoop(int frames, float rate) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    std::uint32_t h = 777;
    const float gaps[] = {0.31f, 0.27f, 0.45f, 0.23f, 0.38f};
    float next = 0.05f;
    float last = -1.0f;
    int g = 0;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / rate;
        if (t >= next) {
            last = next;
            next += gaps[g++ % 5];
        }
        h = h * 1664525u + 1013904223u;
        const float white = static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
        const float hit = last >= 0.0f ? 0.8f * white * std::exp(-(t - last) * 40.0f) : 0.0f;
        x[static_cast<std::size_t>(i)] = hit + 0.05f * std::sin(t * 2.0f * 3.14159265f * 110.0f);
    }
    return x;
}

std::vector<float> tone(int frames, float rate) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] =
            0.3f * std::sin(static_cast<float>(i) / rate * 2.0f * 3.14159265f * 220.0f);
    return x;
}

std::unique_ptr<SpectralEngine> makeEngine(float rate, DetectorSource source) {
    auto engine = std::make_unique<SpectralEngine>();
    engine->setSampleRate(rate);
    engine->setDetectorSource(source);
    engine->setRandomize(0.3f);
    return engine;
}

// Renders in blocks of the given size; events are handed to the block
// their sample falls in, at its offset.
Render render(SpectralEngine& engine, const std::vector<float>& in, int block,
              const std::vector<Event>& events = {}, const std::vector<float>* side = nullptr) {
    const int frames = static_cast<int>(in.size());
    Render out;
    out.left.resize(in.size());
    out.right.resize(in.size());
    std::vector<TriggerEvent> blockEvents;
    blockEvents.reserve(events.size());
    std::size_t e = 0;
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        blockEvents.clear();
        for (; e < events.size() && events[e].sample < at + n; ++e)
            blockEvents.push_back(
                {static_cast<int>(events[e].sample - at), events[e].source, events[e].on});
        const float* s = side != nullptr ? side->data() + at : nullptr;
        engine.processBlock(in.data() + at, in.data() + at, out.left.data() + at,
                            out.right.data() + at, n, blockEvents.data(),
                            static_cast<int>(blockEvents.size()), s, s);
    }
    return out;
}

// Samples from an input sample to its place in the analysis ring, found by
// watching an impulse arrive there.
long measuredRingDelay(float rate) {
    SpectralEngine engine;
    engine.setSampleRate(rate);
    const int mask = engine.getFftSize() - 1;
    float outL = 0.0f;
    float outR = 0.0f;
    for (long i = 0; i < 8192; ++i) {
        const float x = i == 0 ? 0.5f : 0.0f;
        engine.processBlock(&x, &x, &outL, &outR, 1);
        if (engine.getInputRing()[(engine.getRingPos() - 1) & mask] > 0.5f)
            return i;
    }
    return -1;
}

// The input samples at which the detector starts a voice: sample by sample,
// each onset mapped back from its frame position to the input.
std::vector<long> detectedOnsets(float rate, const std::vector<float>& in,
                                 DetectorSource source = DetectorSource::Input,
                                 const std::vector<float>* side = nullptr) {
    auto engine = makeEngine(rate, source);
    const int n = engine->getFftSize();
    const int hop = engine->getHopSize();
    const long delay = measuredRingDelay(rate);
    EXPECT_GE(delay, 0);
    std::vector<long> onsets;
    float outL = 0.0f;
    float outR = 0.0f;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float* s = side != nullptr ? side->data() + i : nullptr;
        engine->processBlock(&in[i], &in[i], &outL, &outR, 1, nullptr, 0, s, s);
        if (engine->getTriggerCount() == 2 && (i + 1) % static_cast<std::size_t>(hop) == 0) {
            const long hopStart = static_cast<long>(i) + 1 - hop;
            onsets.push_back(hopStart + (engine->getLastOnset() - (n - hop)) - delay);
        }
    }
    return onsets;
}

std::vector<Event> notesAt(const std::vector<long>& samples, std::int32_t source, long length) {
    std::vector<Event> events;
    for (long s : samples) {
        events.push_back({s, source, true});
        events.push_back({s + length, source, false});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.sample < b.sample; });
    return events;
}

void expectSameRender(const Render& a, const Render& b) {
    ASSERT_EQ(a.left.size(), b.left.size());
    std::size_t firstDiff = a.left.size();
    for (std::size_t i = 0; i < a.left.size() && firstDiff == a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            firstDiff = i;
    EXPECT_EQ(firstDiff, a.left.size()) << "renders part at sample " << firstDiff;
}

bool anyVoiceSounding(const SpectralEngine& engine) {
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
        if (engine.getVoice(v).getState() != static_cast<std::int32_t>(VoiceState::Idle))
            return true;
    return false;
}

// 1024-sample frames below 25 kHz, where the trigger waits a whole frame,
// and 2048-sample frames above; block sizes on and off the hop grid.
struct TriggerCase {
    float rate;
    int block;
};

class TriggerPath : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerPath, NotesAndFreezeAtDetectedOnsetsRenderAsTheDetector) {
    const auto [rate, block] = GetParam();
    const auto in = drumLoop(static_cast<int>(rate * 3.0f), rate);
    const auto onsets = detectedOnsets(rate, in);
    ASSERT_GE(onsets.size(), 6u);

    auto reference = makeEngine(rate, DetectorSource::Input);
    const Render detector = render(*reference, in, block);

    const std::int32_t sources[] = {60, SpectralEngine::kFreezeSource};
    for (std::int32_t source : sources) {
        SCOPED_TRACE(source);
        auto engine = makeEngine(rate, DetectorSource::Off);
        // Without hold the offs change nothing.
        expectSameRender(render(*engine, in, block, notesAt(onsets, source, 3000)), detector);
    }

    auto silent = makeEngine(rate, DetectorSource::Off);
    const Render none = render(*silent, in, block);
    EXPECT_NE(none.left, detector.left) << "with no notes the detector must be off";
}

TEST_P(TriggerPath, SidechainCarryingTheInputRendersAsTheInput) {
    const auto [rate, block] = GetParam();
    const auto in = drumLoop(static_cast<int>(rate * 2.5f), rate);
    auto reference = makeEngine(rate, DetectorSource::Input);
    const Render detector = render(*reference, in, block);

    auto engine = makeEngine(rate, DetectorSource::Sidechain);
    expectSameRender(render(*engine, in, block, {}, &in), detector);
}

TEST_P(TriggerPath, SidechainOnsetsCaptureTheMainInput) {
    const auto [rate, block] = GetParam();
    const int frames = static_cast<int>(rate * 2.5f);
    const auto drums = drumLoop(frames, rate);
    const auto pad = tone(frames, rate);
    const auto onsets = detectedOnsets(rate, pad, DetectorSource::Sidechain, &drums);
    ASSERT_GE(onsets.size(), 4u);
    EXPECT_EQ(onsets, detectedOnsets(rate, drums)) << "the sidechain's onsets are the drums'";

    auto keyed = makeEngine(rate, DetectorSource::Sidechain);
    auto played = makeEngine(rate, DetectorSource::Off);
    expectSameRender(render(*keyed, pad, block, {}, &drums),
                     render(*played, pad, block, notesAt(onsets, 1, 100)));
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, TriggerPath,
                         ::testing::Values(TriggerCase{44100.0f, 64}, TriggerCase{44100.0f, 1000},
                                           TriggerCase{48000.0f, 4096}, TriggerCase{22050.0f, 333},
                                           TriggerCase{22050.0f, 2048}));

// Notes trigger in every mode: where the detector hears nothing, each mode
// renders what the detector-free one does with the same notes.
TEST(TriggerModes, NotesTriggerWhateverTheDetectorListensTo) {
    const float rate = 44100.0f;
    // Quiet enough that its start is no onset.
    auto pad = tone(static_cast<int>(rate * 2.0f), rate);
    for (float& x : pad)
        x *= 0.05f;
    const std::vector<float> silent(pad.size(), 0.0f);
    const std::vector<Event> notes = {{5000, 60, true},
                                      {9000, 60, false},
                                      {30000, 62, true},
                                      {30001, 1, true},
                                      {61000, 62, false}};
    auto off = makeEngine(rate, DetectorSource::Off);
    const Render reference = render(*off, pad, 700, notes);
    for (DetectorSource mode : {DetectorSource::Input, DetectorSource::Sidechain}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto engine = makeEngine(rate, mode);
        expectSameRender(render(*engine, pad, 700, notes, &silent), reference);
    }
    auto none = makeEngine(rate, DetectorSource::Off);
    EXPECT_NE(render(*none, pad, 700).left, reference.left);
}

TEST(SidechainDetector, SilentOrMissingSidechainNeverTriggers) {
    const float rate = 44100.0f;
    const auto in = drumLoop(static_cast<int>(rate * 2.0f), rate);
    const std::vector<float> zeros(in.size(), 0.0f);
    for (const std::vector<float>* side :
         {&zeros, static_cast<const std::vector<float>*>(nullptr)}) {
        auto engine = makeEngine(rate, DetectorSource::Sidechain);
        render(*engine, in, 512, {}, side);
        EXPECT_EQ(engine->getLastOnset(), -1);
        EXPECT_FALSE(anyVoiceSounding(*engine));
    }
}

// Amp and filter stages of voice 0, sample by sample, for a voice started by
// one source's on and ended by its off.
struct HoldTrace {
    std::vector<std::int32_t> ampStage;
    std::vector<std::int32_t> filterStage;
};

HoldTrace traceHeldVoice(std::int32_t source, bool hold, long onAt, long offAt, long frames) {
    auto engine = makeEngine(44100.0f, DetectorSource::Off);
    engine->setHold(hold);
    engine->setAmpSustainTime(0.1f);
    engine->setFilterSustainTime(0.1f);
    engine->setAmpRelease(0.2f);
    const auto in = tone(static_cast<int>(frames), 44100.0f);
    HoldTrace trace;
    float outL = 0.0f;
    float outR = 0.0f;
    for (long i = 0; i < frames; ++i) {
        TriggerEvent e{0, source, i == onAt};
        const int count = (i == onAt || i == offAt) ? 1 : 0;
        engine->processBlock(&in[static_cast<std::size_t>(i)], &in[static_cast<std::size_t>(i)],
                             &outL, &outR, 1, &e, count, nullptr, nullptr);
        trace.ampStage.push_back(engine->getVoice(0).getAmpEnv().getStage());
        trace.filterStage.push_back(engine->getVoice(0).getFilterEnv().getStage());
    }
    return trace;
}

TEST(Hold, HeldNoteSustainsUntilItsOffAndReleasesAtThatHop) {
    constexpr auto kSustain = static_cast<std::int32_t>(EnvelopeStage::Sustain);
    constexpr auto kRelease = static_cast<std::int32_t>(EnvelopeStage::Release);
    const long onAt = 22050;
    const long offAt = onAt + 3 * 44100; // held for 3 s
    const long frames = offAt + 44100;
    SpectralEngine probe;
    probe.setSampleRate(44100.0f);
    const long hop = probe.getHopSize();
    // The frame that sees the off's sample ends on this input sample.
    const long offFrame = ((offAt + measuredRingDelay(44100.0f)) / hop + 1) * hop - 1;

    for (std::int32_t source : {64, SpectralEngine::kFreezeSource}) {
        SCOPED_TRACE(source);
        const HoldTrace held = traceHeldVoice(source, true, onAt, offAt, frames);
        const auto firstSustain =
            std::find(held.ampStage.begin(), held.ampStage.end(), kSustain) - held.ampStage.begin();
        ASSERT_LT(firstSustain, onAt + 44100);
        for (long i = firstSustain; i < offFrame; ++i) {
            ASSERT_EQ(held.ampStage[static_cast<std::size_t>(i)], kSustain) << "sample " << i;
            ASSERT_EQ(held.filterStage[static_cast<std::size_t>(i)], kSustain) << "sample " << i;
        }
        EXPECT_EQ(held.ampStage[static_cast<std::size_t>(offFrame)], kRelease);
        EXPECT_EQ(held.filterStage[static_cast<std::size_t>(offFrame)], kRelease);
        EXPECT_EQ(held.ampStage.back(), static_cast<std::int32_t>(EnvelopeStage::Idle));

        // Without hold the same note is one-shot: its sustain runs out.
        const HoldTrace oneShot = traceHeldVoice(source, false, onAt, offAt, frames);
        EXPECT_NE(oneShot.ampStage[static_cast<std::size_t>(onAt + 44100)], kSustain);
    }
}

TEST(Hold, OnlyItsOwnOffEndsAHeldVoice) {
    const float rate = 44100.0f;
    const auto in = drumLoop(static_cast<int>(rate * 4.0f), rate);
    // Detector onsets stay one-shot with hold on.
    auto detector = makeEngine(rate, DetectorSource::Input);
    detector->setHold(true);
    auto plain = makeEngine(rate, DetectorSource::Input);
    expectSameRender(render(*detector, in, 256), render(*plain, in, 256));

    // An off of another note leaves a held voice held.
    auto engine = makeEngine(rate, DetectorSource::Off);
    engine->setHold(true);
    engine->setAmpSustainTime(0.05f);
    render(*engine, in, 256, {{1000, 60, true}, {20000, 61, false}, {30000, 60 + 128, false}});
    EXPECT_EQ(engine->getVoice(0).getAmpEnv().getStage(),
              static_cast<std::int32_t>(EnvelopeStage::Sustain));
    // Turning hold off lets go of it.
    engine->setHold(false);
    const std::vector<float> quiet(static_cast<std::size_t>(rate * 2.0f), 0.0f);
    render(*engine, quiet, 256);
    EXPECT_FALSE(anyVoiceSounding(*engine));

    // An on and its off in the same hop: the voice starts and releases there.
    for (int block : {64, 4096}) {
        auto brief = makeEngine(rate, DetectorSource::Off);
        brief->setHold(true);
        render(*brief, in, block,
               {{3000, SpectralEngine::kFreezeSource, true},
                {3010, SpectralEngine::kFreezeSource, false}});
        EXPECT_GE(brief->getLastOnset(), 0);
        render(*brief, quiet, block);
        EXPECT_FALSE(anyVoiceSounding(*brief)) << block;
    }
}

// Storms of events that hosts should not send, and a hostile sidechain: no
// allocation, finite output, and once every source had its last off, no
// voice left sounding.
TEST(TriggerBadInput, StormsOfEventsAndHostileSidechainNeitherAllocateNorStick) {
    const float rate = 44100.0f;
    const int block = 512;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> side = drumLoop(block * 64, rate);
    for (std::size_t i = 0; i < side.size(); i += 7)
        side[i] = (i % 3 == 0) ? nan : (i % 3 == 1 ? inf : -3.0e38f);
    const auto in = drumLoop(block * 64, rate);

    for (DetectorSource mode :
         {DetectorSource::Input, DetectorSource::Sidechain, DetectorSource::Off}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto engine = makeEngine(rate, mode);
        engine->setHold(true);
        std::vector<TriggerEvent> events(6000);
        std::vector<float> outL(block);
        std::vector<float> outR(block);
        std::uint32_t h = 99;
        AllocationCounter counter;
        for (int b = 0; b < 64; ++b) {
            const bool storm = b < 48;
            int count = 0;
            for (int i = 0; storm && i < 5000; ++i) {
                h = h * 1664525u + 1013904223u;
                // Times far outside the block and backwards, any channel,
                // offs with no on.
                const int sample = static_cast<int>(h % 4000u) - 1500;
                const auto source = static_cast<std::int32_t>((h >> 12) % 2048u);
                events[static_cast<std::size_t>(count++)] = {sample, source, ((h >> 9) & 1u) != 0};
            }
            // Freeze toggled every sample.
            for (int i = 0; storm && i < block; ++i)
                events[static_cast<std::size_t>(count++)] = {i, SpectralEngine::kFreezeSource,
                                                             (i & 1) == 0};
            if (b == 47) {
                // Each source's last word is an off.
                count = 0;
                for (std::int32_t s = -1; s < 2048 && count < 6000; ++s)
                    events[static_cast<std::size_t>(count++)] = {block - 1, s, false};
            }
            const std::size_t at = static_cast<std::size_t>(b * block);
            engine->processBlock(&in[at], &in[at], outL.data(), outR.data(), block, events.data(),
                                 count, &side[at], b % 2 == 0 ? &side[at] : nullptr);
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE(std::isfinite(outL[static_cast<std::size_t>(i)]) &&
                            std::isfinite(outR[static_cast<std::size_t>(i)]))
                    << "block " << b;
        }
        EXPECT_EQ(counter.count(), 0u);
        // Long after the last off, with the detector unable to fire again.
        engine->setDetectorSource(DetectorSource::Off);
        const std::vector<float> quiet(static_cast<std::size_t>(rate * 3.0f), 0.0f);
        render(*engine, quiet, block);
        EXPECT_FALSE(anyVoiceSounding(*engine));
    }
}

TEST(TriggerBadInput, NullEventsAndZeroLengthBlocksAreHarmless) {
    SpectralEngine engine;
    const TriggerEvent e{0, 1, true};
    float x = 0.0f;
    float y = 0.0f;
    engine.processBlock(&x, &x, &y, &y, 0, &e, 1, nullptr, nullptr);
    engine.processBlock(&x, &x, &y, &y, 1, nullptr, 5, nullptr, nullptr);
    engine.processBlock(&x, &x, &y, &y, 1, &e, -3, nullptr, nullptr);
    EXPECT_EQ(engine.getLastOnset(), -1);
    engine.setDetectorSource(static_cast<DetectorSource>(7));
    EXPECT_EQ(engine.getDetectorSource(), DetectorSource::Input);
}

} // namespace
} // namespace tesvaro
