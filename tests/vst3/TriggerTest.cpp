// Notes from the event list and the sidechain bus as triggers: notes where
// the detector fires render as the detector does, in blocks cut anywhere;
// notes with Hold render as the core given the same notes; a sidechain
// carrying the input renders as the input; hostile events and sidechain
// buses neither allocate nor leave a voice sounding.
#include "AllocationWatch.h"
#include "Onsets.h"
#include "Vst3Host.h"
#include "plugin/PluginCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace tesvaro::test {
namespace {

using namespace vst3;

// Trigger's choices as a host sends them.
constexpr double kInputMode = 0.0;
constexpr double kSidechainMode = 0.5;
constexpr double kMidiMode = 1.0;

template <typename Sample> Stereo<Sample> bothSides(const std::vector<float>& mono) {
    Stereo<Sample> s(mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        s.left[i] = s.right[i] = static_cast<Sample>(mono[i]);
    return s;
}

std::vector<ParamPoint> withTrigger(std::vector<ParamPoint> points, double mode) {
    points.insert(points.begin(), {0, paramIdOf(kTrigger), mode});
    return points;
}

// ---- notes where the detector fires -------------------------------------

struct NoteRow {
    const char* name;
    int blockSize;
    bool listedBackwards; // each block's list latest first, as no host should
    std::vector<ParamPoint> points;
};

void PrintTo(const NoteRow& row, std::ostream* out) {
    *out << row.name;
}

class Vst3NotesTest : public ::testing::TestWithParam<NoteRow> {};

// Offs on another channel 700 samples on change nothing; points cut the
// blocks into pieces, some at a note's sample, and the notes go with them.
TEST_P(Vst3NotesTest, NotesInMidiModeRenderAsTheDetector) {
    const NoteRow& row = GetParam();
    const auto mono = drumHits(3 * 44100);
    const auto onsets = detectedOnsets(mono);
    ASSERT_GE(onsets.size(), 5u);
    std::vector<NotePoint> notes;
    for (int at : onsets) {
        notes.push_back({static_cast<std::size_t>(at), 3, 60, true});
        notes.push_back({static_cast<std::size_t>(at + 700), 9, 60, false});
    }
    std::sort(notes.begin(), notes.end(), [&](const NotePoint& a, const NotePoint& b) {
        return row.listedBackwards ? a.frame > b.frame : a.frame < b.frame;
    });
    // Cuts at a note's sample and between a note and its off.
    std::vector<ParamPoint> points = row.points;
    if (!points.empty())
        for (std::size_t k = 1; k < onsets.size(); k += 2) {
            const auto at = static_cast<std::size_t>(onsets[k]);
            points.push_back({at, kFilterFreq, 0.4});
            points.push_back({at + 350, kFilterFreq, 0.5});
        }

    Vst3Module module;
    Vst3Instance detector(module);
    Vst3Instance played(module);
    ASSERT_TRUE(detector.valid() && played.valid()) << module.error();
    detector.start(44100.0, row.blockSize);
    played.start(44100.0, row.blockSize);
    const Stereo<float> input = bothSides<float>(mono);
    const Stereo<float> expected = detector.render(input, row.blockSize, points);
    EXPECT_TRUE(sameBits(played.render(input, row.blockSize, withTrigger(points, kMidiMode), notes),
                         expected));
    // Without the notes that mode stays silent where the detector fired.
    Vst3Instance silent(module);
    silent.start(44100.0, row.blockSize);
    EXPECT_FALSE(
        sameBits(silent.render(input, row.blockSize, withTrigger(points, kMidiMode)), expected));
}

const std::vector<ParamPoint> kCuts = {
    {1000, kDryWet, 0.9}, {20001, kReverbTime, 0.3}, {50000, kDryWet, 0.7}, {77777, kMono, 0.0}};

INSTANTIATE_TEST_SUITE_P(Blocks, Vst3NotesTest,
                         ::testing::Values(NoteRow{"block_512", 512, false, {}},
                                           NoteRow{"block_100_listed_backwards", 100, true, {}},
                                           NoteRow{"block_4096_cut_by_points", 4096, false, kCuts},
                                           NoteRow{"block_4096_backwards_and_cut", 4096, true,
                                                   kCuts},
                                           NoteRow{"block_333_cut_by_points", 333, false, kCuts}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Hold, against the core ---------------------------------------------

// The module hands the core each note at its sample and channel: with Hold
// a note held for 3 s sustains until its off, and a note-on of velocity 0
// is that note's off.
TEST(Vst3Notes, HeldNotesRenderAsTheCoreGivenTheSameNotes) {
    constexpr int kBlock = 480;
    const Stereo<float> input = onsetBursts(460 * kBlock);
    struct Played {
        std::size_t frame;
        int channel;
        int key;
        bool on;
        float velocity;
    };
    const Played played[] = {{3000, 0, 60, true, 1.0f},
                             {3000 + 3 * 44100, 0, 60, false, 1.0f},
                             {10000, 5, 60, true, 0.5f},
                             {30000, 5, 60, true, 0.0f},
                             {50000, 15, 127, true, 1.0f},
                             {60000, 14, 127, false, 1.0f},
                             {60001, 15, 127, false, 0.3f},
                             {150000, 2, 10, true, 1.0f},
                             {150000 + kBlock, 2, 10, false, 1.0f}};
    const struct {
        int row;
        double value;
    } settings[] = {{kHold, 1.0}, {kTrigger, kMidiMode}, {kEnvRelease, 0.1}};

    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    instance.start(44100.0, kBlock);
    // Velocities too, so the blocks' lists are made here.
    HostEventList list;
    Stereo<float> in = input;
    Stereo<float> actual(input.frames());
    HostParameterChanges first;
    for (const auto& p : settings)
        first.add(paramIdOf(p.row), 0, p.value);
    for (std::size_t at = 0; at < input.frames(); at += kBlock) {
        list.clear();
        for (const Played& p : played)
            if (p.frame >= at && p.frame < at + kBlock)
                list.note(static_cast<std::int32_t>(p.frame - at), p.channel, p.key, p.on,
                          p.velocity);
        float* ins[2] = {in.left.data() + at, in.right.data() + at};
        float* outs[2] = {actual.left.data() + at, actual.right.data() + at};
        instance.events = &list;
        ASSERT_EQ(instance.processBlock(ins, outs, kBlock, at == 0 ? &first : nullptr), kResultOk);
    }
    instance.events = nullptr;

    PluginCore core;
    core.setSampleRate(44100.0);
    core.setBlockSize(kBlock);
    core.resume();
    for (const auto& p : settings)
        core.setParameter(p.row, static_cast<float>(p.value));
    Stereo<float> expected(input.frames());
    for (std::size_t at = 0; at < input.frames(); at += kBlock) {
        for (const Played& p : played) {
            if (p.frame < at || p.frame >= at + kBlock)
                continue;
            const int offset = static_cast<int>(p.frame - at);
            if (p.on && p.velocity > 0.0f)
                core.noteOn(offset, p.channel, p.key);
            else
                core.noteOff(offset, p.channel, p.key);
        }
        const float* ins[2] = {input.left.data() + at, input.right.data() + at};
        float* outs[2] = {expected.left.data() + at, expected.right.data() + at};
        core.process(ins, outs, kBlock);
    }
    EXPECT_TRUE(sameBits(actual, expected));
}

// ---- the sidechain -------------------------------------------------------

struct SidechainRow {
    const char* name;
    bool wide;
    SpeakerArrangement arrangement;
    int channels; // as the host gives them
    int blockSize;
};

void PrintTo(const SidechainRow& row, std::ostream* out) {
    *out << row.name;
}

class Vst3SidechainTest : public ::testing::TestWithParam<SidechainRow> {
  protected:
    template <typename Sample> void carryTheInput() {
        const SidechainRow& row = GetParam();
        const std::int32_t size = sizeof(Sample) == sizeof(float) ? kSample32 : kSample64;
        const auto mono = drumHits(2 * 44100);
        const Stereo<Sample> input = bothSides<Sample>(mono);
        Vst3Module module;
        Vst3Instance reference(module);
        Vst3Instance keyed(module);
        ASSERT_TRUE(reference.valid() && keyed.valid()) << module.error();
        SpeakerArrangement ins[2] = {kStereo, row.arrangement};
        SpeakerArrangement outs[1] = {kStereo};
        ASSERT_EQ(keyed.processor->setBusArrangements(ins, 2, outs, 1), kResultTrue);
        ASSERT_EQ(keyed.component->activateBus(kAudio, kInput, 1, 1), kResultOk);
        reference.start(44100.0, row.blockSize, size);
        keyed.start(44100.0, row.blockSize, size);
        const Stereo<Sample> expected = reference.render(input, row.blockSize);

        // Channels past the second hold other hits, which must not be heard.
        Stereo<Sample> side = input;
        Stereo<Sample> extra = bothSides<Sample>(drumHits(static_cast<int>(mono.size()) + 5000));
        Stereo<Sample> out(input.frames());
        Stereo<Sample> in = input;
        HostParameterChanges mode;
        mode.add(paramIdOf(kTrigger), 0, kSidechainMode);
        for (std::size_t at = 0; at < input.frames(); at += row.blockSize) {
            const auto n = static_cast<std::int32_t>(
                std::min<std::size_t>(row.blockSize, input.frames() - at));
            Sample* channels[4] = {side.left.data() + at, side.right.data() + at,
                                   extra.left.data() + at + 5000, extra.right.data() + at};
            AudioBusBuffers bus{};
            bus.numChannels = row.channels;
            if constexpr (sizeof(Sample) == sizeof(float))
                bus.channelBuffers32 = channels;
            else
                bus.channelBuffers64 = channels;
            keyed.sidechain = &bus;
            Sample* i[2] = {in.left.data() + at, in.right.data() + at};
            Sample* o[2] = {out.left.data() + at, out.right.data() + at};
            ASSERT_EQ(keyed.processBlock(i, o, n, at == 0 ? &mode : nullptr), kResultOk);
        }
        keyed.sidechain = nullptr;
        EXPECT_TRUE(sameBits(out, expected));
    }
};

TEST_P(Vst3SidechainTest, CarryingTheInputRendersAsTheInput) {
    if (GetParam().wide)
        carryTheInput<double>();
    else
        carryTheInput<float>();
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Vst3SidechainTest,
    ::testing::Values(SidechainRow{"stereo", false, kStereo, 2, 512},
                      SidechainRow{"stereo_double", true, kStereo, 2, 300},
                      SidechainRow{"mono_bus", false, vst3::kMono, 1, 512},
                      SidechainRow{"one_channel_on_a_stereo_bus", false, kStereo, 1, 1024},
                      SidechainRow{"four_channels_on_a_stereo_bus", false, kStereo, 4, 256}),
    [](const auto& info) { return std::string(info.param.name); });

// Buffers on a sidechain bus the host has not switched on are not heard: in
// Sidechain mode nothing triggers, and in Input mode the render is today's.
TEST(Vst3Sidechain, AnInactiveBusIsNotHeard) {
    const Stereo<float> input = bothSides<float>(drumHits(2 * 44100));
    Vst3Module module;
    Vst3Instance plain(module), deaf(module), unheard(module), ignored(module);
    ASSERT_TRUE(plain.valid() && deaf.valid() && unheard.valid() && ignored.valid());
    for (Vst3Instance* i : {&plain, &deaf, &unheard, &ignored})
        i->start();
    const Stereo<float> today = plain.render(input, 512);
    const Stereo<float> untriggered = deaf.render(input, 512, withTrigger({}, kMidiMode));
    ASSERT_FALSE(sameBits(today, untriggered));
    EXPECT_TRUE(sameBits(unheard.render(input, 512, withTrigger({}, kSidechainMode), {}, &input),
                         untriggered));
    EXPECT_TRUE(
        sameBits(ignored.render(input, 512, withTrigger({}, kInputMode), {}, &input), today));
}

// ---- hostile events and sidechain buses ------------------------------------

constexpr int kHostileBlock = 512;
constexpr int kLoudBlocks = 24;   // bursts in, events
constexpr int kQuietBlocks = 130; // then silence, about 1.5 s

// What one row sends a block besides the input, all made before the first
// process call so that the allocation watch sees the plug-in alone.
struct HostileBlock {
    HostEventList events;
    HostParameterChanges changes;
};

struct SideIo {
    Stereo<float> hits = onsetBursts(kLoudBlocks * kHostileBlock);
    Stereo<float> buffers{kHostileBlock};
    float* channels[5] = {};
    AudioBusBuffers bus{};
};

struct HostileRow {
    const char* name;
    double mode;
    bool sidechainOn;
    // Fills the events and changes of block b (made beforehand).
    std::function<void(int b, HostileBlock&)> prepare;
    // Shapes the sidechain bus before block b (inside the watch: no
    // allocation here).
    std::function<void(int b, Vst3Instance&, SideIo&)> side;
    // A control row: a note held on purpose still sounds at the end.
    bool stillSounds = false;
    bool endless = false; // the third block's list is an EndlessList
};

void PrintTo(const HostileRow& row, std::ostream* out) {
    *out << row.name;
}

// An event list that claims ever so many events and answers each with a
// note-on, or fails; no end would be reached if it were walked through.
class EndlessList final : public IEventList {
  public:
    TResult VST3_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    std::uint32_t VST3_API addRef() override { return 1; }
    std::uint32_t VST3_API release() override { return 1; }
    std::int32_t VST3_API getEventCount() override { return 1 << 30; }
    TResult VST3_API getEvent(std::int32_t index, Event* e) override {
        if (index % 3 == 2)
            return kResultFalse;
        *e = Event{};
        e->sampleOffset = index % 600;
        e->type = Event::kNoteOnEvent;
        e->noteOn.channel = static_cast<std::int16_t>(index % 16);
        e->noteOn.pitch = static_cast<std::int16_t>(index % 128);
        e->noteOn.velocity = 1.0f;
        return kResultOk;
    }
    TResult VST3_API addEvent(Event*) override { return kResultFalse; }
};

class Vst3HostileTest : public ::testing::TestWithParam<HostileRow> {};

TEST_P(Vst3HostileTest, NeitherAllocatesNorLeavesAVoiceSounding) {
    const HostileRow& row = GetParam();
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    if (std::string why = watchAllocations(module.module()); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(instance.component->activateBus(kAudio, kInput, 1, row.sidechainOn), kResultOk);
    instance.start(44100.0, kHostileBlock);

    std::vector<HostileBlock> blocks(kLoudBlocks + kQuietBlocks);
    // Wet only, no reverb, a short release: a released voice is soon silent.
    blocks[0].changes.add(paramIdOf(kHold), 0, 1.0);
    blocks[0].changes.add(paramIdOf(kTrigger), 0, row.mode);
    blocks[0].changes.add(kDryWet, 0, 1.0);
    blocks[0].changes.add(kReverb, 0, 0.0);
    blocks[0].changes.add(kEnvRelease, 0, 0.05);
    for (int b = 0; b < kLoudBlocks; ++b)
        if (row.prepare)
            row.prepare(b, blocks[static_cast<std::size_t>(b)]);
    EndlessList endless;

    const Stereo<float> bursts = onsetBursts(kLoudBlocks * kHostileBlock);
    Stereo<float> in(kHostileBlock), out(kHostileBlock);
    SideIo side;
    float* ins[2] = {in.left.data(), in.right.data()};
    float* outs[2] = {out.left.data(), out.right.data()};
    bool finite = true;
    double lastBlocks = 0.0;
    std::size_t allocations = 0;
    TResult result = kResultOk;
    {
        AllocationWatch watch;
        for (int b = 0; b < kLoudBlocks + kQuietBlocks; ++b) {
            const std::size_t at = static_cast<std::size_t>(b) * kHostileBlock;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kHostileBlock; ++i)
                    in.channel(c)[static_cast<std::size_t>(i)] =
                        b < kLoudBlocks ? bursts.channel(c)[at + static_cast<std::size_t>(i)]
                                        : 0.0f;
            HostileBlock& block = blocks[static_cast<std::size_t>(b)];
            instance.events = &block.events;
            if (row.endless && b == 2)
                instance.events = &endless;
            instance.sidechain = nullptr;
            if (row.side && b < kLoudBlocks)
                row.side(b, instance, side);
            const TResult r = instance.processBlock(ins, outs, kHostileBlock, &block.changes);
            if (r != kResultOk)
                result = r;
            for (int c = 0; c < 2; ++c)
                for (float s : out.channel(c))
                    finite = finite && std::isfinite(s);
            if (b >= kLoudBlocks + kQuietBlocks - 10)
                lastBlocks = std::max({lastBlocks, peak(out.left), peak(out.right)});
        }
        allocations = watch.count();
    }
    instance.events = nullptr;
    instance.sidechain = nullptr;
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(finite);
    if (row.stillSounds)
        EXPECT_GT(lastBlocks, 1e-3) << "the control note is not heard: the check proves nothing";
    else
        EXPECT_LT(lastBlocks, 1e-5) << "a voice still sounds";
}

// A sidechain of `channels` channels from the row's buffers, `nulls` bits
// marking channel pointers left null.
void sidechainOf(SideIo& io, Vst3Instance& instance, int channels, unsigned nulls = 0,
                 bool noList = false) {
    for (int c = 0; c < 5; ++c)
        io.channels[c] = (nulls >> c) & 1u ? nullptr : io.buffers.channel(c % 2).data();
    io.bus = AudioBusBuffers{};
    io.bus.numChannels = channels;
    io.bus.channelBuffers32 = noList ? nullptr : io.channels;
    instance.sidechain = &io.bus;
}

void fillSidechain(SideIo& io, int b) {
    for (int c = 0; c < 2; ++c)
        std::copy_n(io.hits.channel(c).begin() + b * kHostileBlock, kHostileBlock,
                    io.buffers.channel(c).begin());
}

const HostileRow kHostileRows[] = {
    {"held_note_control",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b == 1)
             k.events.note(10, 0, 60, true);
     },
     {},
     true},
    {"out_of_order",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b == 1) {
             k.events.note(300, 0, 60, false);
             k.events.note(100, 0, 60, true);
         }
     },
     {}},
    {"beyond_the_block",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b == 1) {
             k.events.note(-50, 1, 61, true);
             k.events.note(99999, 1, 61, false);
         } else if (b == 3) {
             k.events.note(kHostileBlock + 100, 2, 62, true);
         } else if (b == 4) {
             k.events.note(-7, 2, 62, false);
         }
     },
     {}},
    {"any_channel_and_key",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         const int notes[][2] = {{15, 127}, {0, 0}, {300, 200}, {-4, -1}, {32767, 32767}};
         for (const auto& n : notes) {
             if (b == 1)
                 k.events.note(20, n[0], n[1], true);
             if (b == 6)
                 k.events.note(20, n[0], n[1], false);
         }
     },
     {}},
    {"offs_without_ons",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         for (int key = 0; key < 128; ++key)
             k.events.note((key * 7 + b) % kHostileBlock, b % 16, key, false);
     },
     {}},
    {"velocity_zero_is_an_off",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b == 1) {
             k.events.note(10, 4, 64, true, 0.8f);
             k.events.note(200, 4, 64, true, 0.0f);
         }
     },
     {}},
    {"thousands_of_ons",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b == 2)
             for (int i = 0; i < 10000; ++i)
                 k.events.note(i % kHostileBlock, (i / 128) % 16, i % 128, true);
     },
     {}},
    {"thousands_of_pairs",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b == 2)
             for (int i = 0; i < 3000; ++i) {
                 k.events.note(i % 400, i % 16, (i / 16) % 128, true);
                 k.events.note(100 + i % 400, i % 16, (i / 16) % 128, false);
             }
     },
     {}},
    {"other_buses_and_kinds",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b != 1)
             return;
         k.events.note(10, 0, 60, true, 1.0f, 1); // a bus there is not
         Event data{};
         data.type = 2; // a data event, and a note expression
         data.sampleOffset = 5;
         k.events.events.push_back(data);
         data.type = 4;
         k.events.events.push_back(data);
     },
     {}},
    {"endless_list", kMidiMode, false, {}, {}, false, true},
    {"freeze_toggled_every_sample",
     kMidiMode,
     false,
     [](int b, HostileBlock& k) {
         if (b >= 1 && b <= 3)
             for (int i = 0; i < kHostileBlock; ++i)
                 k.changes.add(paramIdOf(kFreeze), i, i % 2 == 0 && i + 1 < kHostileBlock);
     },
     {}},
    {"sidechain_too_wide",
     kSidechainMode,
     true,
     {},
     [](int b, Vst3Instance& i, SideIo& io) {
         fillSidechain(io, b);
         sidechainOf(io, i, 5);
     }},
    {"sidechain_one_channel",
     kSidechainMode,
     true,
     {},
     [](int b, Vst3Instance& i, SideIo& io) {
         fillSidechain(io, b);
         sidechainOf(io, i, 1);
     }},
    {"sidechain_no_channels",
     kSidechainMode,
     true,
     {},
     [](int b, Vst3Instance& i, SideIo& io) {
         fillSidechain(io, b);
         sidechainOf(io, i, b % 2 ? 0 : -3);
     }},
    {"sidechain_null_buffers",
     kSidechainMode,
     true,
     {},
     [](int b, Vst3Instance& i, SideIo& io) {
         fillSidechain(io, b);
         sidechainOf(io, i, 2, b % 3 == 0 ? 0b01 : 0b10, b % 3 == 2);
     }},
    {"sidechain_nan_inf_huge",
     kSidechainMode,
     true,
     {},
     [](int b, Vst3Instance& i, SideIo& io) {
         fillSidechain(io, b);
         for (int c = 0; c < 2; ++c)
             for (std::size_t s = static_cast<std::size_t>(c); s < kHostileBlock; s += 3)
                 io.buffers.channel(c)[s] = s % 2   ? std::numeric_limits<float>::infinity()
                                            : s % 5 ? 1e30f
                                                    : std::numeric_limits<float>::quiet_NaN();
         sidechainOf(io, i, 2);
     }},
    {"sidechain_switched_every_block",
     kSidechainMode,
     false,
     {},
     [](int b, Vst3Instance& i, SideIo& io) {
         fillSidechain(io, b);
         i.component->activateBus(kAudio, kInput, 1, b % 2);
         if (b % 3)
             sidechainOf(io, i, 2);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, Vst3HostileTest, ::testing::ValuesIn(kHostileRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tesvaro::test
