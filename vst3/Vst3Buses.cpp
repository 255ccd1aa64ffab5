#include "vst3/Vst3Buses.h"

#include <bit>

namespace tesvaro::vst3buses {

using namespace vst3;

BusState::BusState() {
    for (int r = 0; r < kBusCount; ++r)
        active[r].store(kBuses[r].defaultActive);
}

bool BusState::describe(MediaType type, BusDirection dir, std::int32_t index, BusInfo& info) const {
    const int r = rowOf(type, dir, index);
    if (r < 0)
        return false;
    const BusRow& row = kBuses[r];
    info = BusInfo{};
    info.mediaType = row.mediaType;
    info.direction = row.direction;
    info.channelCount = row.channelCount;
    if (r == kSidechainRow)
        info.channelCount = std::popcount(sidechainArrangement.load());
    toString16(row.name, info.name);
    info.busType = row.busType;
    info.flags = row.defaultActive ? kDefaultActive : 0;
    return true;
}

bool BusState::activate(MediaType type, BusDirection dir, std::int32_t index, bool on) {
    const int r = rowOf(type, dir, index);
    if (r < 0)
        return false;
    active[r].store(on);
    return true;
}

bool BusState::arrange(const SpeakerArrangement* inputs, std::int32_t numIns,
                       const SpeakerArrangement* outputs, std::int32_t numOuts) {
    // A host that knows nothing of the sidechain may give the main bus alone.
    if (!inputs || !outputs || numOuts != 1 || numIns < 1 || numIns > count(kAudio, kInput))
        return false;
    if (inputs[0] != kStereo || outputs[0] != kStereo)
        return false;
    if (numIns > kSidechainBus) {
        // A mono sidechain feeds both sides of the detector; an empty one is
        // a host's way to say nothing is connected.
        const SpeakerArrangement side = inputs[kSidechainBus];
        if (side != kStereo && side != kMono && side != kEmpty)
            return false;
        sidechainArrangement.store(side);
    }
    return true;
}

bool BusState::arrangement(BusDirection dir, std::int32_t index, SpeakerArrangement& out) const {
    const int r = rowOf(kAudio, dir, index);
    if (r < 0)
        return false;
    out = r == kSidechainRow ? sidechainArrangement.load() : kStereo;
    return true;
}

} // namespace tesvaro::vst3buses
