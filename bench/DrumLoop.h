// The benchmarks' worst-case input, shared by the Linux and the DLL bench so
// both time the same signal.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// A noise hit every quarter second: with "Deep space 9"'s long envelopes
// twelve onsets are always sounding, so every voice is busy.
inline std::vector<float> drumLoop(int frames, int rate) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    std::uint32_t h = 12345;
    const int period = rate / 4;
    for (int i = 0; i < frames; ++i) {
        h = h * 1664525u + 1013904223u;
        const float white = static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
        const float t = static_cast<float>(i % period) / static_cast<float>(rate);
        x[static_cast<std::size_t>(i)] = 0.7f * white * std::exp(-t * 60.0f);
    }
    return x;
}
