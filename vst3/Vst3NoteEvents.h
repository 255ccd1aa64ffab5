// The notes of one process call, from the host's event list: read once, put
// in time order, and handed to the core piece by piece as the block is cut
// at parameter points. Audio thread only; fixed storage, no allocation.
#pragma once

#include "plugin/PluginCore.h"
#include "vst3/Vst3Interfaces.h"

#include <cstdint>

namespace tesvaro {

class Vst3NoteEvents {
  public:
    // Note-ons and note-offs of the note bus in a block of `frames`; other
    // kinds and other buses are not read. A note-on of velocity 0 is a
    // note-off, as MIDI has it. Offsets outside the block land at its
    // nearer end.
    void read(vst3::IEventList* list, int frames);
    void clear();
    // The notes before `to`, at offsets from `from`, for the core's next
    // process call of [from, to); the piece that ends the block takes the
    // rest, and after a list too long to keep lets go of every held voice.
    void feed(PluginCore& core, int from, int to);

  private:
    struct Note {
        int offset;
        int channel;
        int key;
        bool on;
    };
    // The core's own limit, less the slot it keeps for letting go.
    static constexpr int kCapacity = PluginCore::kMaxEvents - 1;
    // A list claiming more than this is not walked to its end.
    static constexpr std::int32_t kMaxListed = 1 << 16;

    void sort();

    Note notes[kCapacity] = {};
    Note scratch[kCapacity] = {};
    std::int64_t keys[kCapacity] = {};
    int count = 0;
    int next = 0;
    int frames = 0;
    bool overflow = false;
};

} // namespace tesvaro
