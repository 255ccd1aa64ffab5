#include "vst3/Vst3NoteEvents.h"

#include "vst3/Vst3Buses.h"

#include <algorithm>

namespace tesvaro {

using namespace vst3;

void Vst3NoteEvents::clear() {
    count = 0;
    next = 0;
    frames = 0;
    overflow = false;
}

void Vst3NoteEvents::read(IEventList* list, int blockFrames) {
    clear();
    frames = blockFrames;
    if (!list)
        return;
    const std::int32_t listed = list->getEventCount();
    overflow = listed > kMaxListed;
    const std::int32_t total = std::clamp(listed, 0, kMaxListed);
    const int last = std::max(frames - 1, 0);
    bool ordered = true;
    for (std::int32_t i = 0; i < total; ++i) {
        Event e{};
        if (list->getEvent(i, &e) != kResultOk || e.busIndex != vst3buses::kNoteBusIndex)
            continue;
        Note note{};
        if (e.type == Event::kNoteOnEvent)
            note = {e.sampleOffset, e.noteOn.channel, e.noteOn.pitch, !(e.noteOn.velocity <= 0.0f)};
        else if (e.type == Event::kNoteOffEvent)
            note = {e.sampleOffset, e.noteOff.channel, e.noteOff.pitch, false};
        else
            continue;
        if (count == kCapacity) {
            overflow = true;
            break;
        }
        note.offset = std::clamp(note.offset, 0, last);
        ordered = ordered && (count == 0 || note.offset >= notes[count - 1].offset);
        notes[count++] = note;
    }
    if (!ordered)
        sort();
}

// Time, then arrival: a sort that keeps equal times in order without the
// buffer a stable sort may allocate.
void Vst3NoteEvents::sort() {
    for (int i = 0; i < count; ++i)
        keys[i] = (static_cast<std::int64_t>(notes[i].offset) << 16) | i;
    std::sort(keys, keys + count);
    for (int i = 0; i < count; ++i)
        scratch[i] = notes[keys[i] & 0xffff];
    std::copy_n(scratch, count, notes);
}

void Vst3NoteEvents::feed(PluginCore& core, int from, int to) {
    const bool end = to >= frames;
    for (; next < count && (end || notes[next].offset < to); ++next) {
        const Note& n = notes[next];
        if (n.on)
            core.noteOn(n.offset - from, n.channel, n.key);
        else
            core.noteOff(n.offset - from, n.channel, n.key);
    }
    if (end && overflow) {
        // What was past the list is dropped, so a voice whose note-off was
        // lost is let go at the block's end.
        core.allNotesOff(to - from);
        overflow = false;
    }
}

} // namespace tesvaro
