// MIDI notes through effProcessEvents: they reach the core at their frames,
// whatever else or however damaged a host's event block is.
#include "AllocationWatch.h"
#include "TestHost.h"
#include "plugin/PluginCore.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace tesvaro::test {
namespace {

constexpr float kRate = 44100.0f;
constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kNoteOff = 0x80;

// A note as the core takes it: at a frame of the whole signal.
struct CoreNote {
    std::size_t frame;
    int channel;
    int key;
    bool on;
};

// The core linked in, fed the notes a well-behaved wrapper would hand it,
// each before the block it falls in, at its offset there (which the core
// clamps into the block, so `frame` may be a clamped host frame).
template <typename Sample>
Stereo<Sample> coreRender(const Stereo<Sample>& input, int block,
                          const std::vector<CoreNote>& notes) {
    PluginCore core;
    core.setSampleRate(kRate);
    core.setBlockSize(block);
    core.resume();
    Stereo<Sample> output(input.frames());
    for (std::size_t at = 0; at < input.frames(); at += static_cast<std::size_t>(block)) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(block), input.frames() - at);
        for (const CoreNote& note : notes)
            if (note.frame >= at && note.frame < at + n) {
                const int offset = static_cast<int>(note.frame - at);
                if (note.on)
                    core.noteOn(offset, note.channel, note.key);
                else
                    core.noteOff(offset, note.channel, note.key);
            }
        const Sample* in[2] = {input.left.data() + at, input.right.data() + at};
        Sample* out[2] = {output.left.data() + at, output.right.data() + at};
        core.process(in, out, static_cast<int>(n));
    }
    return output;
}

template <typename Sample> Stereo<Sample> converted(const Stereo<float>& signal) {
    Stereo<Sample> out(signal.frames());
    for (int c = 0; c < 2; ++c)
        std::copy(signal.channel(c).begin(), signal.channel(c).end(), out.channel(c).begin());
    return out;
}

template <typename Sample> class Notes : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Notes, Precisions);

// Ons at frames inside blocks and on their edges, on several channels, with
// offs between them and a velocity-0 on that is an off: the binary renders
// what the core renders from the same notes, in blocks of every size.
TYPED_TEST(Notes, TriggerAtTheirFramesAsInTheCore) {
    using Sample = TypeParam;
    const auto input = converted<Sample>(onsetBursts(3 * 44100));
    const std::vector<MidiMessage> messages = {
        {511, kNoteOn | 0, 60, 100},   {512, kNoteOn | 15, 61, 1},
        {20000, kNoteOff | 3, 60, 64}, {33333, kNoteOn | 9, 127, 127},
        {33340, kNoteOn | 9, 127, 0},  {70001, kNoteOn | 2, 0, 90},
        {70001, kNoteOff | 2, 0, 0},   {100000, kNoteOn | 5, 40, 20},
    };
    const std::vector<CoreNote> notes = {
        {511, 0, 60, true},     {512, 15, 61, true}, {20000, 3, 60, false}, {33333, 9, 127, true},
        {33340, 9, 127, false}, {70001, 2, 0, true}, {70001, 2, 0, false},  {100000, 5, 40, true},
    };
    TestHost plain;
    ASSERT_NE(plain.effect(), nullptr) << plain.error();
    plain.start(kRate, 512);
    const Stereo<Sample> untouched = plain.process(input, Blocks{});
    for (int block : {512, 333, 64, 4096}) {
        SCOPED_TRACE(block);
        TestHost host;
        ASSERT_NE(host.effect(), nullptr) << host.error();
        host.start(kRate, block);
        const Stereo<Sample> got = host.process(input, Blocks{{block}}, messages);
        EXPECT_TRUE(sameBits(got, coreRender(input, block, notes)));
        EXPECT_FALSE(sameBits(got, untouched)) << "the notes did nothing";
    }
}

// One damaged or foreign event block, sent before the block that starts at
// kAt, and the notes the core should take from it.
struct HostileCase {
    const char* name;
    void (*fill)(EventBlock& block, vst::VstEvents*& sent);
    std::vector<CoreNote> expected; // frames counted from kAt
};

constexpr std::size_t kBlock = 512;
constexpr std::size_t kAt = 30 * kBlock;

void addNote(EventBlock& b, vst::Int32 delta) {
    b.add(delta, kNoteOn, 60, 100);
}

// Big enough for the largest count the plug-in will read, so that a read
// past it is the plug-in's fault and shows under AddressSanitizer.
constexpr std::size_t kPluginEventLimit = 1 << 16;

const HostileCase kHostileCases[] = {
    {"no block at all", [](EventBlock&, vst::VstEvents*& sent) { sent = nullptr; }, {}},
    {"a negative count",
     [](EventBlock& b, vst::VstEvents*& sent) {
         addNote(b, 10);
         sent = b.get();
         sent->numEvents = -3;
     },
     {}},
    {"null event pointers between notes",
     [](EventBlock& b, vst::VstEvents*& sent) {
         b.addPointer(nullptr);
         addNote(b, 10);
         b.addPointer(nullptr);
         addNote(b, 300);
         sent = b.get();
     },
     {{10, 0, 60, true}, {300, 0, 60, true}}},
    {"a count far past the array",
     [](EventBlock& b, vst::VstEvents*& sent) {
         addNote(b, 7);
         while (b.addPointer(nullptr)) {
         }
         sent = b.get();
         sent->numEvents = std::numeric_limits<vst::Int32>::max();
     },
     {{7, 0, 60, true}}},
    {"frames before and past the block",
     [](EventBlock& b, vst::VstEvents*& sent) {
         addNote(b, -40);
         addNote(b, static_cast<vst::Int32>(kBlock) + 9000);
         addNote(b, std::numeric_limits<vst::Int32>::min());
         sent = b.get();
     },
     // The core clamps them to the block's first and last frame.
     {{0, 0, 60, true}, {kBlock - 1, 0, 60, true}, {0, 0, 60, true}}},
    // Notes in one block fall in one hop and trigger once, so each case
    // either holds notes or none.
    {"sizes too small or negative",
     [](EventBlock& b, vst::VstEvents*& sent) {
         for (vst::Int32 size : {0, -1, 19, std::numeric_limits<vst::Int32>::min()}) {
             vst::VstMidiEvent e = midiEvent(20, kNoteOn, 60, 100);
             e.byteSize = size;
             b.add(e);
         }
         sent = b.get();
     },
     {}},
    {"sizes hosts send, and a huge one",
     [](EventBlock& b, vst::VstEvents*& sent) {
         // 24 leaves the header out, as some hosts count it.
         for (vst::Int32 size : {24, std::numeric_limits<vst::Int32>::max()}) {
             vst::VstMidiEvent e = midiEvent(size == 24 ? 50 : 40, kNoteOn, 60, 100);
             e.byteSize = size;
             b.add(e);
         }
         sent = b.get();
     },
     {{50, 0, 60, true}, {40, 0, 60, true}}},
    {"other event types",
     [](EventBlock& b, vst::VstEvents*& sent) {
         // 6 is SysEx.
         for (vst::Int32 type : {0, 2, 3, 4, 5, 6, 99, -1}) {
             vst::VstMidiEvent e = midiEvent(20, kNoteOn, 60, 100);
             e.type = type;
             b.add(e);
         }
         sent = b.get();
     },
     {}},
    {"other MIDI messages",
     [](EventBlock& b, vst::VstEvents*& sent) {
         for (unsigned char status : {0xA0, 0xB3, 0xC0, 0xD0, 0xE7, 0xF0, 0xF8, 0xFF, 0x40, 0x00})
             b.add(30, status, 60, 100);
         sent = b.get();
     },
     {}},
    {"a velocity-0 on is an off, any channel, keys cut to 7 bits",
     [](EventBlock& b, vst::VstEvents*& sent) {
         b.add(5, kNoteOn | 7, 60, 0);
         b.add(6, kNoteOn | 14, 0xC0, 0x80); // velocity cut to 7 bits is 0 too
         b.add(8, kNoteOff | 1, 0xFF, 0xFF);
         sent = b.get();
     },
     {{5, 7, 60, false}, {6, 14, 0x40, false}, {8, 1, 0x7F, false}}},
};

class HostileEvents : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileEvents, LeaveOnlyTheNotesInThem) {
    const HostileCase& c = GetParam();
    const Stereo<float> input = onsetBursts(60 * kBlock);
    std::vector<CoreNote> expected = c.expected;
    for (CoreNote& note : expected)
        note.frame += kAt;

    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    ASSERT_EQ(watchAllocations(host.module()), "");
    host.start(kRate, kBlock);
    EventBlock events(kPluginEventLimit);
    vst::VstEvents* sent = nullptr;
    c.fill(events, sent);

    Stereo<float> in = input;
    Stereo<float> out(input.frames());
    std::size_t allocations = 0;
    for (std::size_t at = 0; at < input.frames(); at += kBlock) {
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        AllocationWatch watch;
        if (at == kAt)
            host.processEvents(sent);
        host.processReplacing(inputs, outputs, static_cast<vst::Int32>(kBlock));
        allocations += watch.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(sameBits(out, coreRender(input, static_cast<int>(kBlock), expected)));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileEvents, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A full block of notes every block, in both precisions: nothing allocates.
TYPED_TEST(Notes, AllocateNothing) {
    using Sample = TypeParam;
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    ASSERT_EQ(watchAllocations(host.module()), "");
    host.start(kRate, kBlock);
    const auto input = converted<Sample>(onsetBursts(40 * kBlock));
    Stereo<Sample> in = input;
    Stereo<Sample> out(input.frames());
    EventBlock events(8192);
    std::size_t allocations = 0;
    for (std::size_t at = 0; at < input.frames(); at += kBlock) {
        Sample* inputs[2] = {in.left.data() + at, in.right.data() + at};
        Sample* outputs[2] = {out.left.data() + at, out.right.data() + at};
        AllocationWatch watch;
        events.clear();
        for (vst::Int32 i = 0; i < 8192; ++i)
            events.add(i % static_cast<vst::Int32>(kBlock),
                       static_cast<unsigned char>((i % 3 ? kNoteOn : kNoteOff) | (i & 15)),
                       static_cast<unsigned char>(i & 127), 100);
        host.processEvents(events.get());
        if constexpr (std::is_same_v<Sample, float>)
            host.processReplacing(inputs, outputs, static_cast<vst::Int32>(kBlock));
        else
            host.processDoubleReplacing(inputs, outputs, static_cast<vst::Int32>(kBlock));
        allocations += watch.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(peak(out.left), 0.0);
}

} // namespace
} // namespace tesvaro::test
