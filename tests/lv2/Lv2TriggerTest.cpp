// Notes through the MIDI atom port and the sidechain through its two audio
// ports, as a lilv host sends them.
#include "AllocationWatch.h"
#include "Lv2Host.h"
#include "Onsets.h"
#include "TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace tesvaro::test {
namespace {

// Trigger's port values.
constexpr float kInputMode = 0.0f;
constexpr float kSidechainMode = 1.0f;
constexpr float kMidiMode = 2.0f;

// Both channels get the same samples, which the sidechain tests count on: feeding the mono signal
// to one port alone can then be compared with feeding it to both.
Stereo<float> bothSides(const std::vector<float>& mono) {
    Stereo<float> s;
    s.left = s.right = mono;
    return s;
}

// Shared by every test here: it loads the world afresh for each test and finds ports by symbol, so
// these tests hold no port numbers of their own beyond the four audio ones.
class Lv2TriggerTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use the plug-in
    // pointer without checking it.
    void SetUp() override { ASSERT_NE(world.plugin(), nullptr); }

    // An unknown symbol records a failure and yields port 0, so that callers can go on to index a
    // port list. Casting the -1 itself would give 4294967295.
    std::uint32_t port(const char* symbol) const {
        const int index = world.portIndex(symbol);
        EXPECT_GE(index, 0) << symbol;
        return static_cast<std::uint32_t>(index < 0 ? 0 : index);
    }

    const LilvPort* lilvPort(const char* symbol) const {
        return lilv_plugin_get_port_by_index(world.plugin(), port(symbol));
    }

    // Compares whole URI nodes among the values the port has for the predicate; a port with no
    // such value counts as not having it. The value list and both nodes belong to this function,
    // which frees them before it returns.
    bool has(const char* symbol, const char* predicate, const char* object) const {
        LilvNode* p = lilv_new_uri(world.world(), predicate);
        LilvNode* o = lilv_new_uri(world.world(), object);
        LilvNodes* values = lilv_port_get_value(world.plugin(), lilvPort(symbol), p);
        const bool found = values && lilv_nodes_contains(values, o);
        lilv_nodes_free(values);
        lilv_node_free(o);
        lilv_node_free(p);
        return found;
    }

    // Calls f(offset) for each frame of `frames` in the block [at, at + n).
    static void forEachIn(const std::vector<int>& frames, std::size_t at, std::size_t n,
                          const std::function<void(std::int64_t)>& f) {
        // The test is half-open, so a frame on a block boundary belongs to the block it opens and
        // is delivered once. Frame 1000 in the block of 512 starting at 512 gives offset 488;
        // frame 1024 is left to the next block, at offset 0. The casts keep the comparison signed.
        for (int s : frames)
            if (s >= static_cast<int>(at) && s < static_cast<int>(at + n))
                f(s - static_cast<std::int64_t>(at));
    }

    Lv2World world;
};

// ---- description --------------------------------------------------------

TEST_F(Lv2TriggerTest, TriggerInputsAreOptionalAndTypedAsHostsLookForThem) {
    const char* optional = LV2_CORE__connectionOptional;
    const std::string sideChain = LV2_CORE_PREFIX "isSideChain";
    const std::vector<Lv2Port> ports = world.ports();

    const Lv2Port& midi = ports[port("midi_in")];
    EXPECT_EQ(midi.name, "MIDI in");
    EXPECT_TRUE(midi.atom && midi.input);
    EXPECT_TRUE(has("midi_in", LV2_ATOM__bufferType, LV2_ATOM__Sequence));
    EXPECT_TRUE(has("midi_in", LV2_ATOM__supports, LV2_MIDI__MidiEvent));
    EXPECT_TRUE(has("midi_in", LV2_CORE__portProperty, optional));
    // The one event input, so hosts that route MIDI to the control port find it.
    LilvNode* input = lilv_new_uri(world.world(), LV2_CORE__InputPort);
    LilvNode* control = lilv_new_uri(world.world(), LV2_CORE__control);
    // lilv returns pointers to port objects that the plug-in description owns, so equal pointers
    // mean the same port.
    EXPECT_EQ(lilv_plugin_get_port_by_designation(world.plugin(), input, control),
              lilvPort("midi_in"));
    lilv_node_free(control);
    lilv_node_free(input);

    const struct {
        const char* symbol;
        const char* name;
    } sides[] = {{"sidechain_l", "Sidechain L"}, {"sidechain_r", "Sidechain R"}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.symbol);
        const Lv2Port& p = ports[port(side.symbol)];
        EXPECT_EQ(p.name, side.name);
        EXPECT_TRUE(p.audio && p.input && p.sidechain);
        EXPECT_TRUE(has(side.symbol, LV2_CORE__portProperty, optional));
    }
    // Counts over the whole port list, so that an unrelated port marked as a sidechain by mistake
    // fails too.
    int sidechains = 0;
    for (const Lv2Port& p : ports)
        sidechains += p.sidechain;
    EXPECT_EQ(sidechains, 2) << "only those two are sidechains";
}

// ---- instantiation -------------------------------------------------------

LV2_URID failingMap(LV2_URID_Map_Handle, const char*) {
    // Zero is no valid URID; a map returns it to say that it could not map the URI.
    return 0;
}

struct FeatureRow {
    const char* name;
    bool list;     // a feature list at all
    bool unmapToo; // an unrelated feature and one with no URI first
    int map;       // 0 none, 1 working, 2 with null data, 3 mapping everything to 0
};
// GoogleTest finds this by argument type and prints the row's name in messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const FeatureRow& row, std::ostream* os) {
    *os << row.name;
}

class Lv2FeatureTest : public Lv2TriggerTest, public ::testing::WithParamInterface<FeatureRow> {};

// Any feature list gives an instance, as lv2apply offers none at all.
TEST_P(Lv2FeatureTest, InstantiatesWithAnyFeatures) {
    // The features are locals that outlive each instance made below, since the plug-in may keep
    // the pointers for as long as the instance exists.
    const FeatureRow& row = GetParam();
    UridMap working;
    LV2_URID_Map failing{nullptr, &failingMap};
    LV2_URID_Unmap unmap{nullptr,
                         [](LV2_URID_Unmap_Handle, LV2_URID) -> const char* { return nullptr; }};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    // Value 1 carries the working map, 3 the one that returns 0, and 2 a null pointer under the
    // right URI. Value 0 ends in null as well, but then the feature is not put in the list at all.
    LV2_Feature mapFeature{LV2_URID__map, row.map == 1   ? static_cast<void*>(&working.feature)
                                          : row.map == 3 ? static_cast<void*>(&failing)
                                                         : nullptr};
    std::vector<const LV2_Feature*> features;
    // An entry with no URI: code that walks the list has to test the pointer before it compares
    // the string.
    LV2_Feature nameless{nullptr, nullptr};
    // These go in ahead of the map, so in the row UnmapThenMap the search has to carry on past two
    // entries that do not match.
    if (row.unmapToo) {
        features.push_back(&unmapFeature);
        features.push_back(&nameless);
    }
    if (row.map != 0)
        features.push_back(&mapFeature);
    // A feature array ends at its first null pointer; EmptyList consists of nothing else.
    features.push_back(nullptr);
    // The second round instantiates after the first instance was freed, so state left behind by
    // the first would show.
    for (int round = 0; round < 2; ++round) {
        LilvInstance* instance =
            lilv_plugin_instantiate(world.plugin(), 44100.0, row.list ? features.data() : nullptr);
        EXPECT_NE(instance, nullptr);
        if (instance)
            lilv_instance_free(instance);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Features, Lv2FeatureTest, ::testing::Values(
    FeatureRow{"NoList",          false, false, 0},
    FeatureRow{"EmptyList",       true,  false, 0},
    FeatureRow{"OnlyUnmap",       true,  true,  0},
    FeatureRow{"MapWithNullData", true,  true,  2},
    FeatureRow{"MapThatFails",    true,  false, 3},
    FeatureRow{"Map",             true,  false, 1},
    FeatureRow{"UnmapThenMap",    true,  true,  1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- notes ----------------------------------------------------------------

// How the notes at the detector's onsets are written in the sequence; none
// may change what they do.
enum class Writing { Ons, OffsFirstOnAnotherChannel, AmongOtherEvents };

struct NoteRow {
    const char* name;
    std::vector<int> blocks;
    Writing writing;
};
void PrintTo(const NoteRow& row, std::ostream* os) {
    *os << row.name;
}

class Lv2NoteTest : public Lv2TriggerTest, public ::testing::WithParamInterface<NoteRow> {};

// Notes at the frames where the detector fires, with the detector off,
// render as the detector does, and the onset port steps in the same blocks.
TEST_P(Lv2NoteTest, NotesAtTheDetectorsOnsetsInMidiModeRenderAsInputMode) {
    const NoteRow& row = GetParam();
    // The detector's own onsets become the notes. At least five are asked for so that the
    // comparison covers a real series of triggers; the count checked at the end relies on the same
    // number.
    const std::vector<float> mono = drumHits(3 * 44100);
    const std::vector<int> onsets = detectedOnsets(mono);
    ASSERT_GE(onsets.size(), 5u);
    std::vector<int> later;
    for (int s : onsets)
        later.push_back(s + 700);
    const Stereo<float> input = bothSides(mono);
    const Blocks blocks{row.blocks, false};

    Lv2Instance detector(world, 44100.0), played(world, 44100.0);
    ASSERT_TRUE(detector.ok() && played.ok());
    std::vector<float> detectorCounts, playedCounts;
    // The hook runs before its block, so each entry is the count as the previous block left it and
    // the first is read before any run. Both instances are sampled at the same points, which makes
    // comparing the two lists a comparison block by block.
    const Stereo<float> expected = detector.process(input, blocks, nullptr, [&](auto, auto) {
        detectorCounts.push_back(detector.control(port("onset")));
    });

    // Set before the first block, so that the detector is out of play for the whole render and
    // each trigger has to come from a note.
    played.control("trigger") = kMidiMode;
    const LV2_URID floatType = played.urid(LV2_ATOM__Float);
    const Stereo<float> got = played.process(input, blocks, nullptr, [&](auto at, auto n) {
        playedCounts.push_back(played.control(port("onset")));
        // The offs are queued ahead of the block's ons although their frames may be later. In a
        // block of 1024 frames starting at 37, an onset at 100 gives an off at offset 763, written
        // before the on at 63. They name channel 9 while the notes are on channel 3, so they must
        // end nothing.
        if (row.writing == Writing::OffsFirstOnAnotherChannel)
            forEachIn(later, at, n, [&](std::int64_t o) { played.queueNote(o, 9, 60, false); });
        forEachIn(onsets, at, n, [&](std::int64_t o) {
            if (row.writing == Writing::AmongOtherEvents) {
                // All of these share the frame of the real note and come before it. shortOn lacks
                // its velocity, dataOnly has no status byte, and offByVelocity is a note-on with
                // velocity 0, which MIDI defines as a note-off. If one were taken for a new note,
                // the onset counts or the render would differ.
                const std::uint8_t cc[3] = {0xB3, 7, 100}, bend[3] = {0xE3, 0, 64},
                                   program[2] = {0xC3, 5}, clock[1] = {0xF8},
                                   sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                   shortOn[2] = {0x93, 60}, dataOnly[3] = {0x40, 0x40, 0x40},
                                   offByVelocity[3] = {0x93, 61, 0};
                for (const auto& [bytes, size] :
                     {std::pair<const std::uint8_t*, std::uint32_t>{cc, 3},
                      {bend, 3},
                      {program, 2},
                      {clock, 1},
                      {sysex, 6},
                      {shortOn, 2},
                      {dataOnly, 3},
                      {offByVelocity, 3}})
                    played.queueMidi(o, bytes, size);
                // The bytes read as a note-on, but the event is typed as a float: the plug-in has
                // to go by the event's type and not by its contents.
                const std::uint8_t looksLikeANote[4] = {0x93, 62, 100, 0};
                played.queueEvent(o, floatType, looksLikeANote, 4);
            }
            played.queueNote(o, 3, 60, true);
        });
    });
    EXPECT_GT(peak(expected.left), 1e-3) << "a silent render proves nothing";
    EXPECT_TRUE(sameBits(got, expected));
    // Audio and counter are checked apart: this one shows that the onsets are also reported in the
    // same blocks, as the UI would see them.
    EXPECT_EQ(playedCounts, detectorCounts);
    EXPECT_GT(detectorCounts.back(), 4.0f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Blocks, Lv2NoteTest, ::testing::Values(
    NoteRow{"Ons512",                 {512},               Writing::Ons},
    NoteRow{"OnsUneven",              {37, 1024, 256, 3},  Writing::Ons},
    NoteRow{"OnsWhole4096",           {4096},              Writing::Ons},
    NoteRow{"OffsFirstUneven",        {37, 1024, 256, 3},  Writing::OffsFirstOnAnotherChannel},
    NoteRow{"AmongOtherEvents333",    {333},               Writing::AmongOtherEvents}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Without the map the plug-in cannot know the host's event types, so the
// MIDI port reads nothing and the rest works as ever.
TEST_F(Lv2TriggerTest, WithoutTheMapNotesAreIgnored) {
    const std::vector<float> mono = drumHits(2 * 44100);
    const std::vector<int> onsets = detectedOnsets(mono);
    ASSERT_GE(onsets.size(), 3u);
    const Stereo<float> input = bothSides(mono);
    const Blocks blocks{{512}, false};
    // mapped shows what the notes do when they are heard, and deaf is in MIDI mode with no notes
    // sent. The instance without the map must match deaf and differ from mapped.
    Lv2Instance mapped(world, 44100.0), unmapped(world, 44100.0, false), deaf(world, 44100.0);
    ASSERT_TRUE(mapped.ok() && unmapped.ok() && deaf.ok());
    for (Lv2Instance* i : {&mapped, &unmapped, &deaf})
        i->control("trigger") = kMidiMode;
    // The returned hook holds references to the instance and to the onsets, so both have to
    // outlive the process call it is passed to.
    auto notes = [&](Lv2Instance& to) {
        return [&](auto at, auto n) {
            forEachIn(onsets, at, n, [&](std::int64_t o) { to.queueNote(o, 0, 60, true); });
        };
    };
    const Stereo<float> silentNotes = unmapped.process(input, blocks, nullptr, notes(unmapped));
    EXPECT_TRUE(sameBits(silentNotes, deaf.process(input, blocks)));
    EXPECT_FALSE(sameBits(silentNotes, mapped.process(input, blocks, nullptr, notes(mapped))));
}

// With Hold on, a note's voice sustains until its off; every way MIDI has
// of ending a note ends it, at its frame, also from a run of no frames.
struct OffRow {
    const char* name;
    std::vector<std::uint8_t> bytes; // empty: no off at all
    bool releases;
    bool frameless = false; // sent in a run of 0 frames just before the block
};
void PrintTo(const OffRow& row, std::ostream* os) {
    *os << row.name;
}

class Lv2HoldTest : public Lv2TriggerTest, public ::testing::WithParamInterface<OffRow> {};

// Makes two reference renders, one with no off and one with a plain note-off, and then requires
// the row's render to equal one of them. A row can therefore not pass by changing the sound in
// some third way.
TEST_P(Lv2HoldTest, EachWayOfEndingTheNoteReleasesItsHeldVoice) {
    const OffRow& row = GetParam();
    // 512 * 260 is 133120, a multiple of the block size, so one block starts exactly there and the
    // test for equality with the block's start below is met once. The signal lasts 220500 frames,
    // which leaves about two seconds in which the release can be heard.
    constexpr std::size_t kOn = 5000, kOff = 512 * 260; // 3 s on; the off opens a block
    const Stereo<float> input = bothSides(drumHits(5 * 44100));
    const Blocks blocks{{512}, false};
    auto render = [&](const std::vector<std::uint8_t>& off, bool frameless) {
        // A new instance for each render, so no voice or count carries over. The check is an
        // EXPECT because a fatal assertion returns void and cannot stand in a lambda that returns
        // a signal.
        Lv2Instance lv2(world, 44100.0);
        EXPECT_TRUE(lv2.ok());
        lv2.control("trigger") = kMidiMode;
        lv2.control("hold") = 1.0f;
        return lv2.process(input, blocks, nullptr, [&](std::size_t at, std::size_t n) {
            // With blocks of 512 the on falls into the one starting at 4608, at offset 392.
            if (kOn >= at && kOn < at + n)
                lv2.queueNote(std::int64_t(kOn - at), 2, 60, true);
            if (!off.empty() && at == kOff) {
                lv2.queueMidi(0, off.data(), std::uint32_t(off.size()));
                // This run consumes the off and empties the sequence, so the block that follows no
                // longer holds it. An off dropped by a run of no frames would leave the note
                // sounding.
                if (frameless)
                    lv2.run(0);
            }
        });
    };
    const Stereo<float> held = render({}, false);
    // The release velocity is 64 here and 0 in the rows with a note-off, so their passing also
    // shows that this value has no effect on the sound.
    const Stereo<float> released = render({0x82, 60, 64}, false);
    // Held and released differ only from the off on.
    ASSERT_FALSE(sameBits(held, released));
    // Up to the off's own frame both renders must agree bit for bit; a difference here would mean
    // that the off acted too early.
    Stereo<float> heldBefore(kOff), releasedBefore(kOff);
    for (int c = 0; c < 2; ++c) {
        std::copy_n(held.channel(c).begin(), kOff, heldBefore.channel(c).begin());
        std::copy_n(released.channel(c).begin(), kOff, releasedBefore.channel(c).begin());
    }
    EXPECT_TRUE(sameBits(heldBefore, releasedBefore));

    const Stereo<float> got = render(row.bytes, row.frameless);
    // Rows that must not release are held to the render without an off, so an off for another key
    // or channel, or one cut short, may not change a single sample.
    EXPECT_TRUE(sameBits(got, row.releases ? released : held));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Offs, Lv2HoldTest, ::testing::Values(
    OffRow{"NoteOff",              {0x82, 60, 0},   true},
    OffRow{"NoteOnAtVelocityZero", {0x92, 60, 0},   true},
    OffRow{"AllNotesOff",          {0xB2, 123, 0},  true},
    OffRow{"AllSoundOff",          {0xB2, 120, 0},  true},
    OffRow{"OffInAFramelessRun",   {0x82, 60, 0},   true, true},
    OffRow{"OffOnAnotherChannel",  {0x83, 60, 0},   false},
    OffRow{"OffOfAnotherKey",      {0x82, 61, 0},   false},
    OffRow{"AllNotesOffElsewhere", {0xB5, 123, 0},  false},
    OffRow{"OtherController",      {0xB2, 64, 0},   false},
    OffRow{"TruncatedOff",         {0x82, 60},      false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- sequences no host should send ---------------------------------------

// Each row writes a damaged sequence for the block at kAt and names the
// well-formed notes it must render as, at frames of that block. The block
// is long and the notes far apart, so that each note starts a voice.
struct SequenceRow {
    // The frames in the last field stand for notes as the test writes them: entry i becomes a note
    // on channel i, key 60. An empty list means that the damaged sequence must render as no notes
    // at all.
    const char* name;
    std::function<void(Lv2Instance&)> write;
    std::vector<std::int64_t> sameAsNotesAt;
};
void PrintTo(const SequenceRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr std::size_t kBlock = 65536;
// The second of three blocks, so the damage meets a running instance, and a whole block with an
// empty sequence follows in which delayed sound and lasting effects come out.
constexpr std::size_t kAt = kBlock;

// Writes an event whose header claims any size, while the sequence grows by the bytes really
// written. The sequence's size counts from its body, so body plus size is the place to append.
// Capacity is not checked here: the caller must leave room for the event.
void appendRaw(Lv2Instance& lv2, std::int64_t frame, std::uint32_t claimedSize,
               const std::vector<std::uint8_t>& body) {
    LV2_Atom_Sequence& seq = lv2.sequence();
    auto* bytes = reinterpret_cast<std::uint8_t*>(&seq.body);
    auto* event = reinterpret_cast<LV2_Atom_Event*>(bytes + seq.atom.size);
    event->time.frames = frame;
    event->body.size = claimedSize;
    event->body.type = lv2.urid(LV2_MIDI__MidiEvent);
    std::memcpy(event + 1, body.data(), body.size());
    // Events start on 8-byte boundaries, so the body is rounded up: 3 bytes take 8 and, with the
    // 16-byte header, the sequence grows by 24. Events queued afterwards would be misaligned
    // without this.
    seq.atom.size += std::uint32_t(sizeof(LV2_Atom_Event) + ((body.size() + 7) & ~std::size_t{7}));
}

const SequenceRow kSequenceRows[] = {
    {"EventPastTheEndEndsTheSequence",
     [](Lv2Instance& lv2) {
         lv2.queueNote(1000, 0, 60, true);
         // The claimed size reaches far beyond the sequence, so where the next event starts cannot
         // be known. The well-formed note at 50000 is therefore lost as well.
         appendRaw(lv2, 25000, 0xFFFFFF00u, {0x90, 61, 100, 0, 0, 0, 0, 0});
         lv2.queueNote(50000, 0, 62, true);
     },
     {1000}},
    {"LastEventCutShort",
     [](Lv2Instance& lv2) {
         lv2.queueNote(1000, 0, 60, true);
         lv2.queueNote(50000, 0, 62, true);
         // The sequence body's own 8 bytes and two events of 24 make 56. Cut to 50, the second
         // event, which starts at 32, keeps its 16-byte header and two bytes of its message.
         lv2.sequence().atom.size -= 6; // two of its three bytes
     },
     {1000}},
    {"HeaderCutShort",
     [](Lv2Instance& lv2) {
         lv2.queueNote(1000, 0, 60, true);
         lv2.queueNote(50000, 0, 62, true);
         // From 56 to 40: the second event starts at 32 and has 8 of its 16 header bytes left, so
         // not even its size may be read.
         lv2.sequence().atom.size -= 16; // half its header
     },
     {1000}},
    {"SequenceShorterThanItsBody",
     [](Lv2Instance& lv2) {
         lv2.queueNote(1000, 0, 60, true);
         // The unit and padding in front of the events take 8 bytes, so with a size of 4 no event
         // can be inside, though the note's bytes still lie in the buffer.
         lv2.sequence().atom.size = 4;
     },
     {}},
    {"NotASequence",
     [](Lv2Instance& lv2) {
         lv2.queueNote(1000, 0, 60, true);
         // The contents stay well formed; the type alone has to stop the plug-in from reading them
         // as events.
         lv2.sequence().atom.type = lv2.urid(LV2_ATOM__Chunk);
     },
     {}},
    {"BeatTime",
     [](Lv2Instance& lv2) {
         lv2.queueNote(1000, 0, 60, true);
         // In beat time the stamps are floating-point beats, so the integer 1000 stored here must
         // not be taken for a frame.
         lv2.sequence().body.unit = lv2.urid(LV2_ATOM__beatTime);
     },
     {}},
    {"FrameTimeNamed",
     [](Lv2Instance& lv2) {
         lv2.queueNote(1000, 0, 60, true);
         lv2.sequence().body.unit = lv2.urid(LV2_ATOM__frameTime);
     },
     {1000}},
    {"OffsWithoutOns",
     [](Lv2Instance& lv2) {
         // Sends 26 offs, keys 0 to 125 in steps of 5 on changing channels, and then an
         // all-notes-off whose frame lies before many of theirs.
         for (int key = 0; key < 128; key += 5)
             lv2.queueNote(key, key % 16, key, false);
         const std::uint8_t allOff[3] = {0xB0, 123, 0};
         lv2.queueMidi(50, allOff, 3);
     },
     {}},
    {"FramesBeforeAndAfterTheBlock",
     [](Lv2Instance& lv2) {
         // Stamps outside the block move to its nearest edge instead of being dropped: -1000
         // becomes frame 0 and the largest value frame 65535. The channels match the order of the
         // expected frames.
         lv2.queueNote(-1000, 0, 60, true);
         lv2.queueNote(std::numeric_limits<std::int64_t>::max(), 1, 60, true);
     },
     {0, kBlock - 1}},
    {"FramesAtTheInt64Ends",
     [](Lv2Instance& lv2) {
         lv2.queueNote(std::numeric_limits<std::int64_t>::min(), 0, 60, true);
         // The low 32 bits of this stamp are zero, so cutting it to 32 bits would put the note at
         // frame 0 and not at the last frame.
         lv2.queueNote(std::int64_t{1} << 40, 1, 60, true);
     },
     {0, kBlock - 1}},
    {"OutOfOrder",
     [](Lv2Instance& lv2) {
         // Written late note first, but each must start at its own frame. The channels are swapped
         // to fit the expected list, which is in time order.
         lv2.queueNote(40000, 1, 60, true);
         lv2.queueNote(2000, 0, 60, true);
     },
     {2000, 40000}},
};

class Lv2SequenceTest : public Lv2TriggerTest, public ::testing::WithParamInterface<SequenceRow> {};

TEST_P(Lv2SequenceTest, DamagedSequencesKeepOnlyTheWellFormedEventsBeforeTheDamage) {
    const SequenceRow& row = GetParam();
    const Stereo<float> input = bothSides(drumHits(3 * int(kBlock)));
    const Blocks blocks{{int(kBlock)}, false};
    auto render = [&](const std::function<void(Lv2Instance&)>& write) {
        Lv2Instance lv2(world, 44100.0);
        EXPECT_TRUE(lv2.ok());
        lv2.control("trigger") = kMidiMode;
        return lv2.process(input, blocks, nullptr, [&](std::size_t at, std::size_t) {
            if (at == kAt)
                write(lv2);
        });
    };
    const Stereo<float> expected = render([&](Lv2Instance& lv2) {
        // Goes through the normal queueing calls, so the reference is a well-formed sequence in
        // the same block.
        for (std::size_t i = 0; i < row.sameAsNotesAt.size(); ++i)
            lv2.queueNote(row.sameAsNotesAt[i], int(i), 60, true);
    });
    // Without this check a plug-in deaf to notes would pass, since both renders would be equally
    // untouched. A row that expects no notes has nothing to tell apart here.
    if (!row.sameAsNotesAt.empty()) {
        const Stereo<float> none = render([](Lv2Instance&) {});
        ASSERT_FALSE(sameBits(expected, none)) << "the notes do something";
    }
    EXPECT_TRUE(sameBits(render(row.write), expected));
}

INSTANTIATE_TEST_SUITE_P(Sequences, Lv2SequenceTest, ::testing::ValuesIn(kSequenceRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the sidechain --------------------------------------------------------

enum class Side { Unconnected, Input, LeftAlone, RightAlone, Silent, OtherHits };

struct SideRow {
    const char* name;
    float mode;
    Side side;
    bool asInputMode; // else as MIDI mode without notes: never triggered
};
void PrintTo(const SideRow& row, std::ostream* os) {
    *os << row.name;
}

class Lv2SidechainTest : public Lv2TriggerTest, public ::testing::WithParamInterface<SideRow> {};

// Two references frame the result: the detector on the main input, and MIDI mode with no notes. In
// sidechain mode the main input's own signal on the sidechain must give the first, silence or no
// connection the second.
TEST_P(Lv2SidechainTest, DetectorHearsTheSidechainInSidechainModeOnly) {
    const SideRow& row = GetParam();
    const std::vector<float> mono = drumHits(2 * 44100);
    const Stereo<float> input = bothSides(mono);
    const Stereo<float> silent(input.frames());
    const Stereo<float> other = onsetBursts(input.frames());
    const Blocks blocks{{512}, false};

    Lv2Instance inputMode(world, 44100.0), deaf(world, 44100.0);
    ASSERT_TRUE(inputMode.ok() && deaf.ok());
    const Stereo<float> asInput = inputMode.process(input, blocks);
    deaf.control("trigger") = kMidiMode;
    const Stereo<float> untriggered = deaf.process(input, blocks);
    // If the two references were equal, no row could tell triggering from its absence.
    ASSERT_FALSE(sameBits(asInput, untriggered));

    Lv2Instance keyed(world, 44100.0);
    ASSERT_TRUE(keyed.ok());
    keyed.control("trigger") = row.mode;
    // Null for the rows that leave the sidechain unconnected and for those with one side, which
    // the hook connects by itself.
    const Stereo<float>* both = row.side == Side::Silent      ? &silent
                                : row.side == Side::OtherHits ? &other
                                : row.side == Side::Input     ? &input
                                                              : nullptr;
    const std::uint32_t alone =
        row.side == Side::LeftAlone ? port("sidechain_l") : port("sidechain_r");
    // Connects one port anew for each block, because the pointer has to move along with the
    // signal; the other port stays unconnected. As the input carries the same mono signal on both
    // sides, one port alone must trigger exactly as the main input does.
    const Stereo<float> got = keyed.process(input, blocks, both, [&](std::size_t at, std::size_t) {
        if (row.side == Side::LeftAlone || row.side == Side::RightAlone)
            keyed.connectAudio(alone, mono.data() + at);
    });
    EXPECT_TRUE(sameBits(got, row.asInputMode ? asInput : untriggered));
    // Checked besides the audio, so a detector that fires without being heard fails too.
    if (!row.asInputMode) {
        EXPECT_EQ(keyed.control(port("onset")), 0.0f);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sides, Lv2SidechainTest, ::testing::Values(
    SideRow{"InputOnBoth",             kSidechainMode, Side::Input,       true},
    SideRow{"InputOnTheLeftAlone",     kSidechainMode, Side::LeftAlone,   true},
    SideRow{"InputOnTheRightAlone",    kSidechainMode, Side::RightAlone,  true},
    SideRow{"SilentNeverTriggers",     kSidechainMode, Side::Silent,      false},
    SideRow{"UnconnectedIsNone",       kSidechainMode, Side::Unconnected, false},
    SideRow{"OtherHitsInInputMode",    kInputMode,     Side::OtherHits,   true},
    SideRow{"UnconnectedInInputMode",  kInputMode,     Side::Unconnected, true},
    SideRow{"OtherHitsInMidiMode",     kMidiMode,      Side::OtherHits,   false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- floods ----------------------------------------------------------------

// Thousands of notes a block at any frame, offs without ons, damaged
// events and a sidechain of NaN, infinities and huge values, with Hold on:
// no allocation, a finite output, and once an all-notes-off has gone out
// on every channel, no voice left sounding.
TEST_F(Lv2TriggerTest, FloodsOfNotesAndAWildSidechainNeitherAllocateNorStick) {
    // The library is loaded here so that its allocations can be watched; an empty text from
    // watchAllocations means that the watch is in place. Without this check a count of zero would
    // prove nothing.
    PluginModule dsp(TESVARO_LV2_BUNDLE "/tesvaro.so");
    ASSERT_TRUE(dsp.isLoaded()) << dsp.error();
    ASSERT_EQ(watchAllocations(dsp), "");
    constexpr int kFlood = 30;
    // 30 blocks of flood and 689 more, about eight seconds, for the voices to die away.
    constexpr int kBlocks = kFlood + 8 * 44100 / 512;
    const Stereo<float> hits = onsetBursts(kFlood * 512);
    Stereo<float> side = hits;
    // Spoils every third sample on the left and its right neighbour in time on the other side:
    // frames 0 and 1 get 1e30, frames 3 and 4 infinity. The modulo keeps the right index within
    // the signal.
    for (std::size_t i = 0; i < side.frames(); i += 3)
        side.left[i] = side.right[(i + 1) % side.frames()] =
            i % 2 ? std::numeric_limits<float>::infinity() : 1e30f;
    side.left[5] = std::numeric_limits<float>::quiet_NaN();
    side.right[9] = -std::numeric_limits<float>::infinity();

    for (const float mode : {kSidechainMode, kMidiMode}) {
        SCOPED_TRACE(mode);
        Lv2Instance lv2(world, 44100.0);
        ASSERT_TRUE(lv2.ok());
        lv2.control("trigger") = mode;
        lv2.control("hold") = 1.0f;
        // Each of the two longer buffers holds left and then right, 512 frames apiece. The ports
        // keep these pointers for all blocks, so the vectors are refilled in place and must not be
        // resized.
        std::vector<float> in(512), out(2 * 512), sides(2 * 512);
        lv2.connectAudio(0, in.data());
        lv2.connectAudio(1, in.data());
        lv2.connectAudio(2, out.data());
        lv2.connectAudio(3, out.data() + 512);
        lv2.connectAudio(port("sidechain_l"), sides.data());
        lv2.connectAudio(port("sidechain_r"), sides.data() + 512);
        // A fixed start value gives both modes the same notes on each run, so a failure can be
        // repeated.
        std::uint32_t h = 5;
        std::size_t allocations = 0;
        bool finite = true;
        float lastSecond = 0.0f;
        for (int b = 0; b < kBlocks; ++b) {
            // Cleared for each block, so that from the end of the flood on both the input and the
            // sidechain are silent and only held or decaying voices can still sound.
            std::fill(in.begin(), in.end(), 0.0f);
            std::fill(sides.begin(), sides.end(), 0.0f);
            if (b < kFlood) {
                const auto at = static_cast<std::ptrdiff_t>(b) * 512;
                std::copy_n(hits.left.begin() + at, 512, in.begin());
                std::copy_n(side.left.begin() + at, 512, sides.begin());
                std::copy_n(side.right.begin() + at, 512, sides.begin() + 512);
                // More than the core keeps in a block, so some are dropped.
                for (int i = 0; i < 6000; ++i) {
                    h = h * 1664525u + 1013904223u;
                    // Frames run from -1000 to 1999, so before, inside and after the block of 512.
                    // The remainder is widened to a signed type before the subtraction, which
                    // would wrap in unsigned arithmetic. Three of the four values of the two bits
                    // taken for the last argument make an on.
                    lv2.queueNote(std::int64_t(h % 3000u) - 1000, int((h >> 12) % 16u),
                                  int((h >> 16) % 128u), ((h >> 29) & 3u) != 0);
                }
                // Comes last because its claimed size ends the reading of the sequence; placed
                // earlier, it would hide the notes behind it.
                appendRaw(lv2, 10, 0x7FFFFFFFu, {0x90, 1, 1});
            } else if (b == kFlood) {
                for (std::uint8_t channel = 0; channel < 16; ++channel) {
                    const std::uint8_t allOff[3] = {std::uint8_t(0xB0 | channel), 123, 0};
                    lv2.queueMidi(511, allOff, 3);
                }
            }
            {
                // The scope holds nothing but the run, so allocations by the test itself are not
                // counted.
                AllocationWatch watch;
                lv2.run(512);
                allocations += watch.count();
            }
            // Gathered into one flag, so a bad render fails once and not for each sample. It is
            // also what catches a NaN: the std::max below keeps its old value when compared with
            // one.
            for (float x : out)
                finite = finite && std::isfinite(x);
            // 44100 / 512 is 86, so this covers blocks 633 to 718, which start 603 blocks, or
            // seven seconds, after the one with the offs.
            if (b >= kBlocks - 44100 / 512)
                for (float x : out)
                    lastSecond = std::max(lastSecond, std::fabs(x));
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_TRUE(finite);
        EXPECT_LT(lastSecond, 1e-3f) << "a voice still sounds 7 s after the last off";
    }
}

} // namespace
} // namespace tesvaro::test
