// What trigger tests send in every format: Trigger's steps, notes placed in
// a block, and the random notes of a flood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tesvaro::test {

// Trigger's steps as plain values, as CLAP and LV2 hosts send them.
namespace plainTrigger {
constexpr double kInputMode = 0.0;
constexpr double kSidechainMode = 1.0;
constexpr double kMidiMode = 2.0;
} // namespace plainTrigger

// The same steps normalised, as VST2 and VST3 hosts send them.
namespace normalisedTrigger {
constexpr double kInputMode = 0.0;
constexpr double kSidechainMode = 0.5;
constexpr double kMidiMode = 1.0;
} // namespace normalisedTrigger

// Calls f(offset) for each frame of `frames` in the block [at, at + n).
inline void forEachIn(const std::vector<int>& frames, std::size_t at, std::size_t n,
                      const std::function<void(std::int64_t)>& f) {
    for (int s : frames)
        if (s >= static_cast<std::int64_t>(at) && s < static_cast<std::int64_t>(at + n))
            f(s - static_cast<std::int64_t>(at));
}

inline std::uint32_t nextRandom(std::uint32_t& h) {
    h = h * 1664525u + 1013904223u;
    return h;
}

struct RandomNote {
    int frame;
    int channel;
    int key;
    bool on;
};

// A valid channel and key, three ons to an off, at a frame from 1000 before
// a 512-frame block to well past it.
inline RandomNote randomNote(std::uint32_t& h) {
    const std::uint32_t r = nextRandom(h);
    return {static_cast<int>(r % 3000u) - 1000, static_cast<int>((r >> 12) % 16u),
            static_cast<int>((r >> 16) % 128u), ((r >> 29) & 3u) != 0};
}

} // namespace tesvaro::test
