// Notes through the note port, in both dialects, and the sidechain through
// the second input port: each held against what the detector does on the
// main input, and a host's bad events and buffers taken without a crash, an
// allocation or a voice left sounding.
#include "AllocationWatch.h"
#include "ClapHost.h"
#include "Onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

namespace tesvaro::test {
namespace {

using namespace clap;

constexpr double kRate = 44100.0;
// Trigger's steps as a CLAP host sends them.
constexpr double kInputMode = 0.0;
constexpr double kSidechainMode = 1.0;
constexpr double kMidiMode = 2.0;

Stereo<float> bothSides(const std::vector<float>& mono) {
    Stereo<float> s;
    s.left = s.right = mono;
    return s;
}

// Settings at the first frame, then `events`.
std::vector<HostEvent> withSettings(double trigger, bool hold, std::vector<HostEvent> events) {
    events.insert(events.begin(), {anyEvent(paramEvent(0, kTrigger, trigger)),
                                   anyEvent(paramEvent(0, kHold, hold ? 1.0 : 0.0))});
    return events;
}

Stereo<float> renderFresh(const Stereo<float>& input, int block,
                          const std::vector<HostEvent>& events,
                          const Stereo<float>* sidechain = nullptr) {
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    if (!instance.valid() || !instance.activate(kRate, 4096))
        return {};
    return instance.render(input, block, events, sidechain);
}

// ---- notes at the detector's onsets ------------------------------------------

// The events that start a voice at each onset; `later` is 700 frames on.
using Cue = std::function<void(std::vector<HostEvent>&, std::uint32_t onset)>;

struct CueRow {
    const char* name;
    int block;
    Cue cue;
};

void PrintTo(const CueRow& row, std::ostream* out) {
    *out << row.name;
}

class ClapNoteCueTest : public ::testing::TestWithParam<CueRow> {};

// With the detector off, a cue at each sample where it would fire sounds as
// it does; offs, of this note or others, and sent first, change nothing.
TEST_P(ClapNoteCueTest, InMidiModeRendersAsTheDetector) {
    const CueRow& row = GetParam();
    const Stereo<float> input = bothSides(drumHits(3 * 44100));
    const std::vector<int> onsets = detectedOnsets(input.left);
    ASSERT_GE(onsets.size(), 5u);
    std::vector<HostEvent> events;
    for (int at : onsets)
        row.cue(events, static_cast<std::uint32_t>(at));
    const Stereo<float> detector = renderFresh(input, row.block, {});
    ASSERT_GT(peak(detector.left), 0.01);
    const Stereo<float> deaf = renderFresh(input, row.block, withSettings(kMidiMode, false, {}));
    ASSERT_FALSE(sameBits(deaf, detector));
    EXPECT_TRUE(
        sameBits(renderFresh(input, row.block, withSettings(kMidiMode, false, events)), detector));
}

INSTANTIATE_TEST_SUITE_P(
    Cues, ClapNoteCueTest,
    ::testing::Values(CueRow{"CLAP notes after another channel's off", 512,
                             [](std::vector<HostEvent>& e, std::uint32_t at) {
                                 e.push_back(noteEvent(at, kNoteOff, 9, 60));
                                 e.push_back(noteEvent(at, kNoteOn, 3, 60));
                                 e.push_back(noteEvent(at + 700, kNoteOff, 3, 60));
                             }},
                      CueRow{"MIDI notes with velocity-zero offs", 333,
                             [](std::vector<HostEvent>& e, std::uint32_t at) {
                                 e.push_back(midiEvent(at, 0x95, 40, 100));
                                 e.push_back(midiEvent(at + 700, 0x95, 40, 0));
                             }},
                      CueRow{"MIDI notes with chokes and wildcard offs", 4096,
                             [](std::vector<HostEvent>& e, std::uint32_t at) {
                                 e.push_back(midiEvent(at, 0x9f, 127, 1));
                                 e.push_back(noteEvent(at + 700, kNoteChoke, 15, 127));
                                 e.push_back(noteEvent(at + 701, kNoteOff, -1, -1));
                             }},
                      CueRow{"Freeze rises and falls", 256,
                             [](std::vector<HostEvent>& e, std::uint32_t at) {
                                 e.push_back(anyEvent(paramEvent(at, kFreeze, 1.0)));
                                 e.push_back(anyEvent(paramEvent(at + 700, kFreeze, 0.0)));
                             }}),
    [](const auto& info) { return std::to_string(info.index); });

// ---- held notes and their offs ----------------------------------------------

struct OffRow {
    const char* name;
    HostEvent off; // at kOffAt
    bool releases;
};

void PrintTo(const OffRow& row, std::ostream* out) {
    *out << row.name;
}

constexpr std::uint32_t kOnAt = 3000;
constexpr std::uint32_t kOffAt = 40000;

class ClapHeldNoteTest : public ::testing::TestWithParam<OffRow> {};

// With Hold, a note held from kOnAt sounds as Freeze held from there: until
// an off that matches it, or for good.
TEST_P(ClapHeldNoteTest, SustainsUntilItsOff) {
    const OffRow& row = GetParam();
    const Stereo<float> input = onsetBursts(80000);
    std::vector<HostEvent> freeze = {anyEvent(paramEvent(kOnAt, kFreeze, 1.0))};
    if (row.releases)
        freeze.push_back(anyEvent(paramEvent(kOffAt, kFreeze, 0.0)));
    const Stereo<float> expected = renderFresh(input, 512, withSettings(kMidiMode, true, freeze));
    const std::vector<HostEvent> note = {midiEvent(kOnAt, 0x92, 64, 90), row.off};
    EXPECT_TRUE(sameBits(renderFresh(input, 512, withSettings(kMidiMode, true, note)), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Offs, ClapHeldNoteTest,
    ::testing::Values(
        OffRow{"CLAP off", noteEvent(kOffAt, kNoteOff, 2, 64), true},
        OffRow{"CLAP off on the wildcard port", noteEvent(kOffAt, kNoteOff, 2, 64, -1), true},
        OffRow{"MIDI off", midiEvent(kOffAt, 0x82, 64, 0), true},
        OffRow{"MIDI on at velocity zero", midiEvent(kOffAt, 0x92, 64, 0), true},
        OffRow{"choke", noteEvent(kOffAt, kNoteChoke, 2, 64), true},
        OffRow{"off for any key", noteEvent(kOffAt, kNoteOff, 2, -1), true},
        OffRow{"off for any channel", noteEvent(kOffAt, kNoteOff, -1, 64), true},
        OffRow{"all notes off", midiEvent(kOffAt, 0xb7, 123, 0), true},
        OffRow{"all sound off", midiEvent(kOffAt, 0xb0, 120, 0), true},
        OffRow{"another key's off", noteEvent(kOffAt, kNoteOff, 2, 65), false},
        OffRow{"another channel's off", midiEvent(kOffAt, 0x83, 64, 0), false},
        OffRow{"an off on another port", noteEvent(kOffAt, kNoteOff, 2, 64, 1), false},
        OffRow{"an off past the keys", noteEvent(kOffAt, kNoteOff, 2, 64 + 128), false},
        OffRow{"a note end, which only a plug-in sends", noteEvent(kOffAt, kNoteEnd, 2, 64), false},
        OffRow{"another controller", midiEvent(kOffAt, 0xb2, 64, 0), false}),
    [](const auto& info) { return std::to_string(info.index); });

// ---- event times --------------------------------------------------------------

struct TimingRow {
    const char* name;
    std::vector<std::vector<HostEvent>> sent;  // per block, as the host sends them
    std::vector<std::vector<HostEvent>> taken; // where they take effect
};

void PrintTo(const TimingRow& row, std::ostream* out) {
    *out << row.name;
}

class ClapNoteTimingTest : public ::testing::TestWithParam<TimingRow> {};

std::vector<HostEvent> ons(std::initializer_list<std::uint32_t> times) {
    std::vector<HostEvent> events;
    for (std::uint32_t t : times)
        events.push_back(noteEvent(t, kNoteOn, 0, 10 + static_cast<int>(events.size())));
    return events;
}

// An event earlier than one before it is taken at that one's frame, one
// past the block at the next block's start; a parameter value between
// them cuts the block as before.
TEST_P(ClapNoteTimingTest, TakesEachNoteAtTheNearestFrameToCome) {
    const TimingRow& row = GetParam();
    const Stereo<float> input = onsetBursts(20 * 512);
    auto run = [&](const std::vector<std::vector<HostEvent>>& perBlock) {
        ClapModule module;
        ClapTestHost host;
        ClapInstance instance(module, host);
        EXPECT_TRUE(instance.valid() && instance.activate(kRate, 512));
        Stereo<float> in = input, out(input.frames());
        for (std::size_t b = 0; b * 512 < input.frames(); ++b) {
            std::vector<HostEvent> events =
                b < perBlock.size() ? perBlock[b] : std::vector<HostEvent>{};
            if (b == 0)
                events = withSettings(kMidiMode, false, events);
            float* inputs[2] = {in.left.data() + b * 512, in.right.data() + b * 512};
            float* outputs[2] = {out.left.data() + b * 512, out.right.data() + b * 512};
            instance.process(inputs, outputs, 512, events);
        }
        return out;
    };
    const Stereo<float> taken = run(row.taken);
    ASSERT_FALSE(sameBits(taken, run({}))) << "the notes do something";
    EXPECT_TRUE(sameBits(run(row.sent), taken));
}

INSTANTIATE_TEST_SUITE_P(
    Times, ClapNoteTimingTest,
    ::testing::Values(
        TimingRow{"out of order", {{}, {}, ons({300, 100, 450})}, {{}, {}, ons({300, 300, 450})}},
        TimingRow{"past the block", {{}, ons({600}), {}}, {{}, {}, ons({0})}},
        TimingRow{"far past the block", {{}, ons({0xffffffffu}), {}}, {{}, {}, ons({0})}},
        TimingRow{"past a cut",
                  {{}, {anyEvent(paramEvent(200, kDryWet, 0.9)), noteEvent(100, kNoteOn, 1, 1)}},
                  {{}, {anyEvent(paramEvent(200, kDryWet, 0.9)), noteEvent(200, kNoteOn, 1, 1)}}},
        TimingRow{"after a value past the block",
                  {{}, {anyEvent(paramEvent(900, kDryWet, 0.9)), noteEvent(10, kNoteOn, 1, 1)}},
                  {{}, {anyEvent(paramEvent(512, kDryWet, 0.9))}, {noteEvent(0, kNoteOn, 1, 1)}}}),
    [](const auto& info) { return std::to_string(info.index); });

// ---- the sidechain --------------------------------------------------------------

struct SidechainRow {
    const char* name;
    double trigger;
    // The port as the host gives it, from the input, the other hits and
    // zeros of the block; null for no second port at all.
    std::function<std::optional<SidechainPort>(const float* const* input, const float* const* other,
                                               const float* zeros, std::vector<const float*>& room)>
        port;
    bool triggersAsInput; // else as no trigger at all
};

void PrintTo(const SidechainRow& row, std::ostream* out) {
    *out << row.name;
}

class ClapSidechainTest : public ::testing::TestWithParam<SidechainRow> {};

// The sidechain keys the detector in Sidechain mode, and only there; a port
// of any width with any null buffer is taken as far as it goes.
TEST_P(ClapSidechainTest, KeysTheDetectorAsTheInputWould) {
    const SidechainRow& row = GetParam();
    const Stereo<float> input = bothSides(drumHits(2 * 44100));
    const Stereo<float> other = onsetBursts(input.frames());
    const std::vector<float> zeros(input.frames(), 0.0f);
    const Stereo<float> asInput = renderFresh(input, 512, {});
    const Stereo<float> untriggered = renderFresh(input, 512, withSettings(kMidiMode, false, {}));
    ASSERT_FALSE(sameBits(asInput, untriggered));

    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid() && instance.activate(kRate, 512));
    Stereo<float> in = input, out(input.frames());
    std::vector<const float*> room;
    room.reserve(8);
    for (std::size_t at = 0; at < input.frames(); at += 512) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, input.frames() - at));
        const float* mainIn[2] = {input.left.data() + at, input.right.data() + at};
        const float* hits[2] = {other.left.data() + at, other.right.data() + at};
        room.clear();
        const std::optional<SidechainPort> port = row.port(mainIn, hits, zeros.data() + at, room);
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        std::vector<HostEvent> events;
        if (at == 0)
            events = withSettings(row.trigger, false, {});
        instance.process(inputs, outputs, n, events, port ? &*port : nullptr);
    }
    EXPECT_TRUE(sameBits(out, row.triggersAsInput ? asInput : untriggered));
}

SidechainPort portOf(std::vector<const float*>& room,
                     std::initializer_list<const float*> channels) {
    room.assign(channels);
    return {room.data(), static_cast<std::uint32_t>(room.size())};
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ClapSidechainTest,
    ::testing::Values(
        SidechainRow{"the input on the sidechain", kSidechainMode,
                     [](auto in, auto, auto, auto& room) {
                         return std::optional{portOf(room, {in[0], in[1]})};
                     },
                     true},
        SidechainRow{"one channel of it", kSidechainMode,
                     [](auto in, auto, auto, auto&) {
                         return std::optional{SidechainPort{in, 1}};
                     },
                     true},
        SidechainRow{"it and a null second channel", kSidechainMode,
                     [](auto in, auto, auto, auto& room) {
                         return std::optional{portOf(room, {in[0], nullptr})};
                     },
                     true},
        SidechainRow{"it with three more silent channels", kSidechainMode,
                     [](auto in, auto, auto zeros, auto& room) {
                         return std::optional{portOf(room, {in[0], in[1], zeros, zeros, zeros})};
                     },
                     true},
        SidechainRow{"a silent sidechain", kSidechainMode,
                     [](auto, auto, auto zeros, auto& room) {
                         return std::optional{portOf(room, {zeros, zeros})};
                     },
                     false},
        SidechainRow{"no second port", kSidechainMode,
                     [](auto, auto, auto, auto&) { return std::optional<SidechainPort>{}; }, false},
        SidechainRow{"a port with no channels", kSidechainMode,
                     [](auto in, auto, auto, auto&) {
                         return std::optional{SidechainPort{in, 0}};
                     },
                     false},
        SidechainRow{"a port with no buffers", kSidechainMode,
                     [](auto, auto, auto, auto&) {
                         return std::optional{SidechainPort{nullptr, 2}};
                     },
                     false},
        SidechainRow{"a null first channel", kSidechainMode,
                     [](auto in, auto, auto, auto& room) {
                         return std::optional{portOf(room, {nullptr, in[1]})};
                     },
                     false},
        SidechainRow{"other hits, in Input mode", kInputMode,
                     [](auto, auto hits, auto, auto& room) {
                         return std::optional{portOf(room, {hits[0], hits[1]})};
                     },
                     true},
        SidechainRow{"other hits, in MIDI mode", kMidiMode,
                     [](auto, auto hits, auto, auto& room) {
                         return std::optional{portOf(room, {hits[0], hits[1]})};
                     },
                     false}),
    [](const auto& info) { return std::to_string(info.index); });

// A 64-bit sidechain is no sidechain: the ports offer 32-bit buffers only.
TEST(ClapSidechainBuffers, SixtyFourBitOnlyIsNoSidechain) {
    const Stereo<float> input = bothSides(drumHits(44100));
    const Stereo<float> untriggered = renderFresh(input, 512, withSettings(kMidiMode, false, {}));
    const std::vector<double> wide(input.left.begin(), input.left.end());
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid() && instance.activate(kRate, 512));
    Stereo<float> in = input, out(input.frames());
    for (std::size_t at = 0; at < input.frames(); at += 512) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, input.frames() - at));
        double* side[2] = {const_cast<double*>(wide.data()) + at,
                           const_cast<double*>(wide.data()) + at};
        const SidechainPort port{nullptr, 2, side};
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        const std::vector<HostEvent> events =
            at == 0 ? withSettings(kSidechainMode, false, {}) : std::vector<HostEvent>{};
        ASSERT_EQ(instance.process(inputs, outputs, n, events, &port), kProcessContinue);
    }
    EXPECT_TRUE(sameBits(out, untriggered));
}

// ---- bad input ------------------------------------------------------------------

// Events that cannot be taken change nothing: in Input mode with Hold, the
// render is that of no events, so no voice started and none held.
TEST(ClapBadNotes, EventsThatCannotBeTakenChangeNothing) {
    const Stereo<float> input = onsetBursts(30000);
    std::vector<HostEvent> events;
    for (std::uint32_t t = 1000; t < 29000; t += 1500) {
        events.push_back(noteEvent(t, kNoteOff, 0, 60));     // off without on
        events.push_back(midiEvent(t + 1, 0x8f, 1, 0));      // the same in MIDI
        events.push_back(noteEvent(t + 2, kNoteOn, -1, 60)); // ons need a channel
        events.push_back(noteEvent(t + 3, kNoteOn, 0, -1));  // and a key
        events.push_back(noteEvent(t + 4, kNoteOn, 16, 60)); // within MIDI's
        events.push_back(noteEvent(t + 5, kNoteOn, 0, 128));
        events.push_back(noteEvent(t + 6, kNoteOn, 0, 60, 1)); // no such port
        events.push_back(midiEvent(t + 7, 0x90, 200, 100));    // not MIDI
        events.push_back(midiEvent(t + 8, 0xe0, 60, 100));     // pitch bend
        HostEvent shortNote = noteEvent(t + 9, kNoteOn, 0, 60);
        shortNote.header.size = sizeof(NoteEvent) - 1;
        events.push_back(shortNote);
        HostEvent shortMidi = midiEvent(t + 10, 0x90, 60, 100);
        shortMidi.header.size = sizeof(MidiEvent) - 4;
        events.push_back(shortMidi);
        HostEvent otherSpace = noteEvent(t + 11, kNoteOn, 0, 60);
        otherSpace.header.spaceId = 3;
        events.push_back(otherSpace);
        HostEvent midiPort = midiEvent(t + 12, 0x90, 60, 100);
        midiPort.midi.portIndex = 1;
        events.push_back(midiPort);
        events.push_back(noteEvent(t + 13, kNoteExpression, 0, 60));
    }
    const Stereo<float> plain = renderFresh(input, 512, withSettings(kInputMode, true, {}));
    EXPECT_TRUE(sameBits(renderFresh(input, 512, withSettings(kInputMode, true, events)), plain));
}

struct FloodRow {
    const char* name;
    double trigger;
    bool sidechain;
    // Block b's events, from a random word each.
    std::function<void(std::vector<HostEvent>&, std::uint32_t& h)> flood;
};

void PrintTo(const FloodRow& row, std::ostream* out) {
    *out << row.name;
}

class ClapFloodTest : public ::testing::TestWithParam<FloodRow> {};

constexpr int kBlock = 512;

// Held notes in floods, at any frame, and a hostile sidechain: nothing
// allocates, the output stays finite, and once every note had its off no
// voice sounds on.
TEST_P(ClapFloodTest, NeitherAllocatesNorSticks) {
    const FloodRow& row = GetParam();
    ClapModule module;
    const std::string why = watchAllocations(module.module());
    if (!why.empty())
        GTEST_SKIP() << why;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid() && instance.activate(kRate, kBlock));

    constexpr int kFlood = 30;
    constexpr int kBlocks = kFlood + 8 * 44100 / kBlock; // then 8 s of silence
    const Stereo<float> hits = onsetBursts(kFlood * kBlock);
    Stereo<float> side = hits;
    for (std::size_t i = 0; i < side.frames(); i += 3)
        side.left[i] = side.right[(i + 1) % side.frames()] =
            i % 2 ? std::numeric_limits<float>::infinity() : 1e30f;
    side.left[5] = std::numeric_limits<float>::quiet_NaN();
    side.right[9] = -std::numeric_limits<float>::infinity();

    Stereo<float> in(kBlock), out(kBlock), sideBlock(kBlock);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    const float* sides[5] = {sideBlock.left.data(), sideBlock.right.data(), nullptr, nullptr,
                             nullptr};
    // The port's width changes from block to block, as if connected and cut.
    const std::uint32_t widths[] = {2, 1, 0, 5, 2, 2};
    std::vector<HostEvent> events;
    events.reserve(20000);
    std::uint32_t h = 5;
    std::size_t allocations = 0;
    bool finiteOut = true;
    double lastSecond = 0.0;
    for (int b = 0; b < kBlocks; ++b) {
        const std::size_t at = static_cast<std::size_t>(b) * kBlock;
        for (int c = 0; c < 2; ++c) {
            std::fill(in.channel(c).begin(), in.channel(c).end(), 0.0f);
            std::fill(sideBlock.channel(c).begin(), sideBlock.channel(c).end(), 0.0f);
            if (b < kFlood) {
                std::copy_n(hits.channel(c).begin() + static_cast<std::ptrdiff_t>(at), kBlock,
                            in.channel(c).begin());
                std::copy_n(side.channel(c).begin() + static_cast<std::ptrdiff_t>(at), kBlock,
                            sideBlock.channel(c).begin());
            }
        }
        events.clear();
        if (b == 0)
            events = withSettings(row.trigger, true, {});
        if (b < kFlood && row.flood) {
            row.flood(events, h);
        } else if (b == kFlood) {
            // Every note's last word is an off.
            for (int channel = 0; channel < 16; ++channel)
                for (int key = 0; key < 128; ++key)
                    events.push_back(noteEvent(kBlock - 1, kNoteOff, channel, key));
        }
        const SidechainPort port{sides, widths[b % std::size(widths)]};
        {
            AllocationWatch watch;
            instance.process(inputs, outputs, kBlock, events, row.sidechain ? &port : nullptr);
            allocations += watch.count();
        }
        for (int c = 0; c < 2; ++c)
            for (float s : out.channel(c))
                finiteOut = finiteOut && std::isfinite(s);
        if (b >= kBlocks - 44100 / kBlock)
            lastSecond = std::max({lastSecond, peak(out.left), peak(out.right)});
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(finiteOut);
    EXPECT_LT(lastSecond, 1e-3) << "a voice still sounds 7 s after the last off";
}

std::uint32_t next(std::uint32_t& h) {
    h = h * 1664525u + 1013904223u;
    return h;
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ClapFloodTest,
    ::testing::Values(
        FloodRow{"thousands of CLAP notes anywhere", kMidiMode, false,
                 [](std::vector<HostEvent>& e, std::uint32_t& h) {
                     for (int i = 0; i < 6000; ++i) {
                         const std::uint32_t r = next(h);
                         e.push_back(noteEvent(r % 3000u, (r >> 29) % 4u ? kNoteOn : kNoteOff,
                                               static_cast<int>((r >> 12) % 18u) - 1,
                                               static_cast<int>((r >> 16) % 130u) - 1));
                     }
                 }},
        FloodRow{"thousands of MIDI notes, backwards", kMidiMode, false,
                 [](std::vector<HostEvent>& e, std::uint32_t& h) {
                     for (int i = 0; i < 5000; ++i) {
                         const std::uint32_t r = next(h);
                         e.push_back(midiEvent(static_cast<std::uint32_t>(5000 - i) / 8,
                                               static_cast<std::uint8_t>(0x80 + (r >> 24)),
                                               static_cast<std::uint8_t>(r >> 8),
                                               static_cast<std::uint8_t>(r >> 16)));
                     }
                 }},
        FloodRow{"a few notes and Freeze every sample", kMidiMode, false,
                 [](std::vector<HostEvent>& e, std::uint32_t& h) {
                     for (std::uint32_t t = 0; t < kBlock; ++t) {
                         e.push_back(anyEvent(paramEvent(t, kFreeze, t % 2 ? 0.0 : 1.0)));
                         if (next(h) % 64 == 0)
                             e.push_back(noteEvent(t, kNoteOn, 0, static_cast<int>(h >> 25)));
                     }
                 }},
        FloodRow{"a hostile sidechain of changing width", kSidechainMode, true, {}},
        FloodRow{"notes and a hostile sidechain", kSidechainMode, true,
                 [](std::vector<HostEvent>& e, std::uint32_t& h) {
                     for (int i = 0; i < 300; ++i) {
                         const std::uint32_t r = next(h);
                         e.push_back(noteEvent(r % 600u, r & 1u ? kNoteOn : kNoteOff,
                                               static_cast<int>((r >> 12) % 16u),
                                               static_cast<int>((r >> 16) % 128u)));
                     }
                 }}),
    [](const auto& info) { return std::to_string(info.index); });

} // namespace
} // namespace tesvaro::test
