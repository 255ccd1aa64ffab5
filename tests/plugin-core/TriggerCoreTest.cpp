// Notes, Freeze, Hold and the sidechain through the core, as a wrapper
// hands them on: offsets within host blocks of any size.
#include "AllocationCounter.h"
#include "Onsets.h"
#include "plugin/PluginCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace tesvaro::test {
namespace {

constexpr double kRate = 44100.0;

// Sets only the rate and the trigger mode. Hold and Freeze keep their defaults, so a test that
// needs them sets them after this call.
void prepare(PluginCore& core, float trigger) {
    core.setSampleRate(kRate);
    core.resume();
    core.setParameter(kTrigger, trigger);
}

// Before each block, `before(core, at, n)` may hand the core events for it.
using BlockHook = std::function<void(PluginCore&, int at, int n)>;

// Feeds `in` to both channels and returns the left output followed by the right, twice the input's
// length, so one vector comparison covers both. `cuts` must ascend, because the scan through them
// never goes back.
std::vector<float> render(PluginCore& core, const std::vector<float>& in, int block,
                          const BlockHook& before = {}, const float* const* side = nullptr,
                          int sideChannels = 0, const std::vector<int>& cuts = {}) {
    const int frames = static_cast<int>(in.size());
    std::vector<float> l(in.size()), r(in.size());
    std::size_t cut = 0;
    for (int at = 0; at < frames;) {
        // With blocks of 1000 and a cut at 1500, the blocks are [0, 1000), [1000, 1500) and [1500,
        // 2500). Cuts at or before `at` are skipped first, so `n` never becomes 0 and the loop
        // always advances.
        int n = std::min(block, frames - at);
        // Extra block boundaries, for the parameter path's block-start Freeze.
        while (cut < cuts.size() && cuts[cut] <= at)
            ++cut;
        if (cut < cuts.size())
            n = std::min(n, cuts[cut] - at);
        // Runs once `n` is final, so offsets the hook derives from `at` and `n` fit the block that
        // is processed next.
        if (before)
            before(core, at, n);
        const float* i[2] = {in.data() + at, in.data() + at};
        float* o[2] = {l.data() + at, r.data() + at};
        const float* s[8] = {};
        for (int c = 0; c < sideChannels && c < 8; ++c)
            s[c] = side[c] + at;
        core.process(i, o, n, side != nullptr ? s : nullptr, sideChannels);
        at += n;
    }
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

// Calls f(offset) for each sample of `at` in the block [at, at + n).
void forEachIn(const std::vector<int>& samples, int at, int n, const std::function<void(int)>& f) {
    // The range is half open, so a sample on a block edge goes to one block only: with n = 1000,
    // sample 2000 is skipped at 1000 and becomes offset 0 at 2000.
    for (int s : samples)
        if (s >= at && s < at + n)
            f(s - at);
}

// The parameter is the host block size; results must not depend on how events fall into blocks.
class CoreTriggers : public ::testing::TestWithParam<int> {};

TEST_P(CoreTriggers, NotesAndFreezeInMidiModeRenderAsTheDetector) {
    const int block = GetParam();
    const auto in = drumHits(static_cast<int>(kRate * 3));
    const auto onsets = detectedOnsets(in);
    // Guards against a hollow pass: without onsets no events would be sent.
    ASSERT_GE(onsets.size(), 5u);
    std::vector<int> later;
    // About 16 ms after each onset. Hold is off here, so releases at these points must leave the
    // output equal to the reference, which gets none.
    for (int s : onsets)
        later.push_back(s + 700);

    PluginCore input;
    prepare(input, 0.0f);
    const auto reference = render(input, in, block);

    // Trigger at 1.0 turns the detector off, so only the notes can start anything.
    PluginCore notes;
    prepare(notes, 1.0f);
    EXPECT_EQ(render(notes, in, block,
                     [&](PluginCore& c, int at, int n) {
                         // Another channel's off first, out of order.
                         forEachIn(later, at, n, [&](int o) { c.noteOff(o, 9, 60); });
                         forEachIn(onsets, at, n, [&](int o) { c.noteOn(o, 3, 60); });
                     }),
              reference);

    PluginCore button;
    prepare(button, 1.0f);
    EXPECT_EQ(render(button, in, block,
                     [&](PluginCore& c, int at, int n) {
                         // All rises are handed over before all falls, so two onsets in one block,
                         // say 1000 and 3000, arrive as 1000, 3000, 1700, 3700.
                         forEachIn(onsets, at, n, [&](int o) { c.setFreezeAt(o, 1.0f); });
                         forEachIn(later, at, n, [&](int o) { c.setFreezeAt(o, 0.0f); });
                     }),
              reference);

    // Host automation between blocks takes effect at the next block's start.
    std::vector<int> cuts;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        // A parameter change carries no offset, so each onset and each release needs a block that
        // starts exactly on it.
        cuts.push_back(onsets[i]);
        cuts.push_back(later[i]);
    }
    PluginCore automated;
    prepare(automated, 1.0f);
    EXPECT_EQ(render(
                  automated, in, block,
                  [&](PluginCore& c, int at, int n) {
                      // The width of 1 matches only a sample equal to `at`; the cuts make sure
                      // that every such sample does start a block.
                      forEachIn(onsets, at, 1, [&](int) { c.setParameter(kFreeze, 1.0f); });
                      forEachIn(later, at, 1, [&](int) { c.setParameter(kFreeze, 0.0f); });
                      (void)n;
                  },
                  nullptr, 0, cuts),
              reference);
}

TEST_P(CoreTriggers, SidechainOfAnyWidthCarryingTheInputRendersAsTheInput) {
    const int block = GetParam();
    const auto in = drumHits(static_cast<int>(kRate * 2));
    PluginCore input;
    prepare(input, 0.0f);
    const auto reference = render(input, in, block);
    const float* side[5] = {in.data(), in.data(), nullptr, nullptr, nullptr};
    const std::vector<float> zeros(in.size(), 0.0f);
    // Channels three to five are silent, so the run with 5 channels also shows that they don't
    // alter what the first two trigger.
    side[2] = side[3] = side[4] = zeros.data();
    for (int channels : {1, 2, 5}) {
        SCOPED_TRACE(channels);
        PluginCore keyed;
        prepare(keyed, 0.5f);
        EXPECT_EQ(render(keyed, in, block, {}, side, channels), reference);
    }
    // Without a sidechain, that mode never triggers.
    for (int channels : {0, 2}) {
        // The main input still carries drum hits, so an onset here would mean that it leaked into
        // the sidechain detector. Both a null sidechain and a silent one are tried.
        PluginCore keyed;
        prepare(keyed, 0.5f);
        const float* silent[2] = {zeros.data(), zeros.data()};
        render(keyed, in, block, {}, channels > 0 ? silent : nullptr, channels);
        EXPECT_EQ(keyed.engine().getLastOnset(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, CoreTriggers, ::testing::Values(100, 1000, 4096));

TEST(CoreTriggerSettings, TriggerStepsAndHoldReachTheEngine) {
    // The range splits into thirds, with pairs on either side of each border (0.33 and 0.34, 0.66
    // and 0.67). Values out of range go to the nearest end.
    const struct {
        float value;
        DetectorSource source;
    } cases[] = {{0.0f, DetectorSource::Input},      {0.33f, DetectorSource::Input},
                 {0.34f, DetectorSource::Sidechain}, {0.66f, DetectorSource::Sidechain},
                 {0.67f, DetectorSource::Off},       {1.0f, DetectorSource::Off},
                 {2.0f, DetectorSource::Off},        {-1.0f, DetectorSource::Input}};
    PluginCore core;
    EXPECT_EQ(core.engine().getDetectorSource(), DetectorSource::Input);
    EXPECT_FALSE(core.engine().isHoldOn());
    for (const auto& c : cases) {
        core.setParameter(kTrigger, c.value);
        EXPECT_EQ(core.engine().getDetectorSource(), c.source) << c.value;
    }
    core.setParameter(kHold, 1.0f);
    EXPECT_TRUE(core.engine().isHoldOn());
    EXPECT_STREQ(choiceName(kTrigger, choiceIndex(kTrigger, 0.5f)), "Sidechain");
    // Three choices have two steps between them.
    EXPECT_EQ(stepCount(kTrigger), 2);
}

// More notes than a block holds, every channel and key, offsets anywhere,
// held; a hostile sidechain; none of it allocates, and once every note had
// its off and Freeze fell, no voice is left on.
TEST(CoreTriggerBadInput, FloodsOfHeldNotesNeitherAllocateNorStick) {
    constexpr int kBlock = 512;
    constexpr int kBlocks = 240;
    // The remaining 180 blocks of 512 samples last about 2.09 s at 44100 Hz.
    constexpr int kFlood = 60; // then 2 s to end every release
    const auto in = drumHits(kBlock * kBlocks);
    std::vector<float> side = in;
    // Every third sample is replaced: odd indices get infinity, even ones 1e30, so 0 is 1e30 and 3
    // is infinity.
    for (std::size_t i = 0; i < side.size(); i += 3)
        side[i] = i % 2 ? std::numeric_limits<float>::infinity() : 1e30f;
    side[5] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> outL(kBlock), outR(kBlock);
    for (float trigger : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(trigger);
        PluginCore core;
        prepare(core, trigger);
        core.setParameter(kHold, 1.0f);
        // Must come before the counter, since render() itself allocates its buffers.
        render(core, std::vector<float>(2048, 0.0f), kBlock); // settings applied
        std::uint32_t h = 5;
        // Gathers the result in a flag, to be checked once after the loop.
        bool finite = true;
        AllocationCounter counter;
        for (int b = 0; b < kBlocks; ++b) {
            if (b < kFlood) {
                for (int i = 0; i < PluginCore::kMaxEvents + 500; ++i) {
                    // A fixed seed and wrapping unsigned arithmetic give each trigger mode the
                    // same events.
                    h = h * 1664525u + 1013904223u;
                    // Gives -1000 to 1999 around a block of 0 to 511. The cast precedes the
                    // subtraction, which would otherwise wrap as unsigned.
                    const int offset = static_cast<int>(h % 3000u) - 1000;
                    // Channels run from -4 to 35 and keys from -50 to 249, well outside MIDI's 0
                    // to 15 and 0 to 127.
                    const int channel = static_cast<int>((h >> 8) % 40u) - 4;
                    const int key = static_cast<int>((h >> 16) % 300u) - 50;
                    // Two bits choose the event: half are ons, a quarter offs and a quarter Freeze
                    // changes.
                    switch ((h >> 29) & 3u) {
                    case 0:
                    case 1:
                        core.noteOn(offset, channel, key);
                        break;
                    case 2:
                        core.noteOff(offset, channel, key);
                        break;
                    default:
                        core.setFreezeAt(offset, float(h & 1u));
                    }
                }
            } else if (b == kFlood) {
                // Every note's last word is an off: more than a block holds.
                for (int channel = -4; channel < 36; ++channel)
                    for (int key = 0; key < 128; ++key)
                        core.noteOff(kBlock - 1, channel, key);
                // Freeze may have been left on by the flood, and would then hold voices as a
                // missing off does.
                core.setFreezeAt(kBlock - 1, 0.0f);
            }
            const std::size_t at = static_cast<std::size_t>(b * kBlock);
            const float* ins[2] = {&in[at], &in[at]};
            float* outs[2] = {outL.data(), outR.data()};
            const float* sides[2] = {&side[at], &side[at]};
            // From here the drum hits can't start new voices, which could otherwise still be
            // sounding at the final check.
            if (b == kFlood + 1)
                core.setParameter(kTrigger, 1.0f); // the detector deaf from here
            core.process(ins, outs, kBlock, sides, 2);
            for (int i = 0; i < kBlock; ++i)
                finite = finite && std::isfinite(outL[std::size_t(i)]) &&
                         std::isfinite(outR[std::size_t(i)]);
        }
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_TRUE(finite);
        for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
            EXPECT_EQ(core.engine().getVoice(v).getState(),
                      static_cast<std::int32_t>(VoiceState::Idle))
                << "voice " << v;
    }
}

TEST(CoreTriggerBadInput, EventsWaitThroughAnEmptyBlock) {
    PluginCore core;
    prepare(core, 1.0f);
    core.setParameter(kHold, 1.0f);
    const auto in = drumHits(8192);
    // The note lands at sample 1034. Block starts are multiples of 512, so 1024 is hit exactly
    // once.
    render(core, in, 512, [](PluginCore& c, int at, int) {
        if (at == 1024)
            c.noteOn(10, 0, 40);
    });
    float x = 0.0f;
    const float* ins[2] = {&x, &x};
    float* outs[2] = {&x, &x};
    core.noteOff(0, 0, 40);
    core.process(ins, outs, 0); // keeps the off for the next block
    // Three seconds of silence let the release finish. With Hold on, a lost off would leave the
    // voice held and the check below would fail.
    render(core, std::vector<float>(static_cast<std::size_t>(kRate * 3), 0.0f), 512);
    EXPECT_EQ(core.engine().getVoice(0).getState(), static_cast<std::int32_t>(VoiceState::Idle));
}

} // namespace
} // namespace tesvaro::test
