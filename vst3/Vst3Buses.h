// The buses a host sees: stereo in and out, the note input and the
// sidechain, as one table, with what the host may change about them (which
// are on, the sidechain's width). Host calls change them on the main thread;
// the audio thread reads them once per block.
#pragma once

#include "vst3/Vst3Interfaces.h"

#include <atomic>
#include <cstdint>

namespace tesvaro::vst3buses {

struct BusRow {
    vst3::MediaType mediaType;
    vst3::BusDirection direction;
    std::int32_t index; // within its media type and direction
    vst3::BusType busType;
    std::int32_t channelCount; // for the note input, MIDI channels
    const char* name;
    bool defaultActive;
};

// The sidechain stays off until the host connects something to it, so that
// hosts without sidechain routing do not show an extra input to fill.
inline constexpr BusRow kBuses[] = {
    {vst3::kAudio, vst3::kInput, 0, vst3::kMain, 2, "Stereo In", true},
    {vst3::kAudio, vst3::kInput, 1, vst3::kAux, 2, "Sidechain", false},
    {vst3::kAudio, vst3::kOutput, 0, vst3::kMain, 2, "Stereo Out", true},
    {vst3::kEvent, vst3::kInput, 0, vst3::kMain, 16, "MIDI In", true},
};
inline constexpr int kBusCount = static_cast<int>(sizeof kBuses / sizeof kBuses[0]);
inline constexpr int kSidechainBus = 1; // input audio bus index
inline constexpr int kNoteBusIndex = 0; // Event::busIndex of the note input

constexpr std::int32_t count(vst3::MediaType type, vst3::BusDirection dir) {
    std::int32_t n = 0;
    for (const BusRow& row : kBuses)
        n += row.mediaType == type && row.direction == dir;
    return n;
}

// The row of that bus, or -1.
constexpr int rowOf(vst3::MediaType type, vst3::BusDirection dir, std::int32_t index) {
    for (int r = 0; r < kBusCount; ++r)
        if (kBuses[r].mediaType == type && kBuses[r].direction == dir && kBuses[r].index == index)
            return r;
    return -1;
}

class BusState {
  public:
    BusState();

    bool describe(vst3::MediaType type, vst3::BusDirection dir, std::int32_t index,
                  vst3::BusInfo& info) const;
    bool activate(vst3::MediaType type, vst3::BusDirection dir, std::int32_t index, bool on);
    // All or nothing: the main buses stereo, the sidechain (when given)
    // stereo, mono or empty. False leaves every bus as it was.
    bool arrange(const vst3::SpeakerArrangement* inputs, std::int32_t numIns,
                 const vst3::SpeakerArrangement* outputs, std::int32_t numOuts);
    bool arrangement(vst3::BusDirection dir, std::int32_t index,
                     vst3::SpeakerArrangement& out) const;

    // Audio thread.
    bool sidechainActive() const { return active[kSidechainRow].load(); }
    bool notesActive() const { return active[kNoteRow].load(); }

  private:
    static constexpr int kSidechainRow = rowOf(vst3::kAudio, vst3::kInput, kSidechainBus);
    static constexpr int kNoteRow = rowOf(vst3::kEvent, vst3::kInput, 0);
    static_assert(kSidechainRow >= 0 && kNoteRow >= 0);

    std::atomic<bool> active[kBusCount];
    std::atomic<vst3::SpeakerArrangement> sidechainArrangement{vst3::kStereo};
};

} // namespace tesvaro::vst3buses
