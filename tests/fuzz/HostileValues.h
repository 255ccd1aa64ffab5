// Hostile values a fuzzing host draws: parameter values, integers, sample
// rates, block lengths, texts and signals with special samples. Shared by
// the VST2 and the VST3 fuzzing hosts.
#pragma once

#include "FuzzHost.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace tesvaro::fuzz {

// Turns bytes drawn from a Source into awkward inputs for a plug-in host: numbers, block lengths,
// texts and whole channels of audio. Each draw mixes ordinary values with extreme ones, so a
// sequence gets past the simple checks and still meets the edges. The draws take their bytes in a
// fixed order, so reordering them, resizing a table or changing a range gives recorded bytes
// another meaning on replay. Audio takes two stages: drawSignal spends a few draws on a small
// recipe, and fill renders it from the recipe's own seed without touching the Source, so the same
// recipe and length give the same samples.
inline constexpr int kMaxFrames = 8192;
inline constexpr float kFloatMax = std::numeric_limits<float>::max();
inline constexpr float kFloatInf = std::numeric_limits<float>::infinity();
inline constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// Nine significant digits are enough to tell any two floats apart in text, so 0.1f prints as
// 0.100000001; a double may lose digits.
inline std::string number(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

// --- Hostile values ---------------------------------------------------------

inline float parameterValue(Source& s) {
    // The neighbours of 0.5 catch a switch threshold or rounding that is off by one step, and the
    // neighbour above 1 is the smallest float past the normal range. Negative zero compares equal
    // to zero but carries a sign bit.
    static const float edges[] = {0.0f,
                                  1.0f,
                                  0.5f,
                                  std::nextafter(0.5f, 0.0f),
                                  std::nextafter(0.5f, 1.0f),
                                  std::nextafter(1.0f, 2.0f),
                                  -0.0f,
                                  std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::min()};
    // Values that once broke the engine, then the ends of the range.
    static const float far[] = {19.35f,   38.2f,   2.7e36f, 1.7e36f,   -1.7e36f,   1.7e38f, 2.9e38f,
                                -2.9e38f, 3406.5f, 3.4e38f, kFloatMax, -kFloatMax, 1e20f,   -1e20f};
    // Comparisons with NaN are false, so a clamp written as two comparisons can let it through.
    static const float bad[] = {kFloatNaN, kFloatInf, -kFloatInf,
                                std::numeric_limits<float>::signaling_NaN()};
    // Three of the nine cases stay in the normal range, so that much of a run keeps to plausible
    // settings.
    switch (s.below(9)) {
    case 0:
    case 1:
    case 2:
        // The double is below 1, but narrowing can round it up to exactly 1.0f.
        return static_cast<float>(s.unit());
    case 3:
        return edges[s.below(std::size(edges))];
    case 4:
        // Spans -1.5 to 2.5, modest overshoots on both sides of the normal range.
        return static_cast<float>(-1.5 + 4.0 * s.unit());
    case 5: {
        // Spreads magnitudes evenly by exponent, from 1 to about 3.16e38, which is still below the
        // largest float, so the cast stays finite.
        const double magnitude = std::pow(10.0, 38.5 * s.unit());
        return static_cast<float>(s.chance(128) ? magnitude : -magnitude);
    }
    case 6:
        return far[s.below(std::size(far))];
    case 7:
        return bad[s.below(std::size(bad))];
    default:
        // Any 32-bit pattern can come out, including subnormals and NaNs with unusual payloads.
        return std::bit_cast<float>(s.u32());
    }
}

// Four of six cases give 0 to usualRange - 1. usualRange must be positive and fit in 32 bits,
// since it is narrowed before being passed to below, which needs a count above zero.
inline std::intptr_t hostileInteger(Source& s, std::intptr_t usualRange) {
    // The last entry exceeds 32 bits where pointers are 64 bits wide: code that narrows it to 32
    // bits sees a harmless-looking 3.
    static const std::intptr_t odd[] = {-1,
                                        0,
                                        1,
                                        std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::intptr_t>::min(),
                                        std::numeric_limits<std::intptr_t>::max(),
                                        static_cast<std::intptr_t>((std::uint64_t{1} << 32) + 3)};
    switch (s.below(6)) {
    case 0:
        return odd[s.below(std::size(odd))];
    case 1:
        return static_cast<std::intptr_t>(s.u64());
    default:
        return static_cast<std::intptr_t>(s.below(static_cast<std::uint32_t>(usualRange)));
    }
}

inline float sampleRate(Source& s) {
    static const float common[] = {8000.0f,   11025.0f,  22050.0f,  24999.0f,  25000.0f,
                                   44100.0f,  48000.0f,  88200.0f,  96000.0f,  176400.0f,
                                   192000.0f, 352800.0f, 384000.0f, 768000.0f, 1.0f};
    static const float absurd[] = {
        0.0f,   -44100.0f, kFloatNaN, kFloatInf,      -kFloatInf, std::numeric_limits<float>::min(),
        1e-30f, 1e30f,     kFloatMax, 1.17549435e-38f};
    switch (s.below(4)) {
    case 0:
    case 1:
        return common[s.below(std::size(common))];
    case 2:
        // Even in the logarithm, so low rates come up as readily as high ones: a unit draw of 0.5
        // gives about 876 Hz, not 384 kHz.
        return static_cast<float>(std::pow(768000.0, s.unit())); // 1 Hz .. 768 kHz
    default:
        return absurd[s.below(std::size(absurd))];
    }
}

// The result can be zero or negative, so it must be checked before it sizes a buffer. Out of 100,
// 3 draws give an empty block, 1 a negative length, 15 give 1 to 16 frames, 55 give 17 to 1024,
// and 26 give 1025 to kMaxFrames.
inline int frameCount(Source& s) {
    const std::uint32_t r = s.below(100);
    if (r < 3)
        return 0;
    if (r < 4)
        return s.chance(128) ? -1 : std::numeric_limits<int>::min();
    if (r < 19)
        return 1 + static_cast<int>(s.below(16));
    if (r < 74)
        return 17 + static_cast<int>(s.below(1008));
    return 1025 + static_cast<int>(s.below(kMaxFrames - 1024));
}

inline std::string hostileText(Source& s) {
    // Besides exact names, the list holds near misses of "bypass" that differ only in a capital or
    // a trailing space, which an exact comparison must reject.
    static const char* const known[] = {"plugAsChannelInsert",
                                        "plugAsSend",
                                        "mixDryWet",
                                        "1in1out",
                                        "1in2out",
                                        "2in1out",
                                        "2in2out",
                                        "bypass",
                                        "receiveVstEvents",
                                        "offline",
                                        "sendVstTimeInfo",
                                        "",
                                        "Bypass",
                                        "bypass ",
                                        "midiProgramNames"};
    if (s.chance(96))
        return known[s.below(std::size(known))];
    const std::size_t length = s.below(61);
    std::string text;
    // Drawn once per text, so a text is either printable ASCII throughout or drawn from all
    // non-zero bytes.
    const bool anyByte = s.chance(64);
    for (std::size_t i = 0; i < length; ++i) {
        // Zero is left out of both ranges, so the text keeps its full length when read as a C
        // string: 1 to 255, or 32 to 126.
        const auto c = static_cast<char>(anyByte ? 1 + s.below(255) : 32 + s.below(95));
        text.push_back(c);
    }
    return text;
}

// --- Signals ----------------------------------------------------------------

// A channel's content: a kind at a level, with special values sprinkled in.
struct Signal {
    // Indexes the name table in describe, so it must stay within 0 to 4.
    int kind = 0; // silence, noise, sine, impulses, bursts
    double level = 1.0;
    int specials = 0;
    bool wholeBlockSpecial = false;
    int specialKind = 0;
    std::uint32_t seed = 1;

    std::string describe() const {
        static const char* const kinds[] = {"silence", "noise", "sine", "impulses", "bursts"};
        // The level is a linear gain and must be above zero for the logarithm to be finite; a gain
        // of 0.1 shows as -20dB.
        std::string d = std::string(kinds[kind]) + "@" + number(20.0 * std::log10(level)) + "dB";
        if (wholeBlockSpecial)
            d += " all special#" + std::to_string(specialKind);
        else if (specials > 0)
            d += " +" + std::to_string(specials) + " special#" + std::to_string(specialKind);
        return d;
    }
};

inline Signal drawSignal(Source& s) {
    static const double levelsDb[] = {-400.0, -300.0, -120.0, -60.0, -20.0, -6.0,
                                      0.0,    6.0,    20.0,   40.0,  60.0,  120.0};
    Signal g;
    g.kind = static_cast<int>(s.below(5));
    // Decibels to linear gain: -400 dB becomes 1e-20 and 120 dB becomes 1e6, both well inside
    // float range.
    g.level = std::pow(10.0, levelsDb[s.below(std::size(levelsDb))] / 20.0);
    if (s.chance(48)) {
        // About one signal in five has specials, and one in eight of those is made of them
        // entirely. The count is still drawn then, though fill ignores it.
        g.wholeBlockSpecial = s.chance(32);
        g.specials = 1 + static_cast<int>(s.below(8));
        g.specialKind = static_cast<int>(s.below(16));
    }
    g.seed = s.u32() | 1u;
    return g;
}

// Both tables have 16 entries to match the modulo, and kind must not be negative. The same kind
// can mean different values by sample type: 9 is 1e300 for double but the smallest subnormal for
// float. Several double entries are finite yet beyond float range, which tests narrowing inside
// the receiver.
template <typename Sample> Sample specialValue(int kind) {
    if constexpr (std::is_same_v<Sample, double>) {
        static const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        1e20,
                                        -1e20,
                                        kFloatMax,
                                        -kFloatMax,
                                        1e-40,
                                        1e30,
                                        1e300,
                                        -1e300,
                                        std::numeric_limits<double>::max(),
                                        1e-310,
                                        std::numeric_limits<double>::denorm_min(),
                                        6e16,
                                        -0.0};
        return values[kind % 16];
    } else {
        static const float values[] = {kFloatNaN,
                                       kFloatInf,
                                       -kFloatInf,
                                       1e20f,
                                       -1e20f,
                                       kFloatMax,
                                       -kFloatMax,
                                       1e-40f,
                                       1e30f,
                                       std::numeric_limits<float>::denorm_min(),
                                       -std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::min() / 2.0f,
                                       6e16f,
                                       -6e16f,
                                       std::numeric_limits<float>::signaling_NaN(),
                                       -0.0f};
        return values[kind % 16];
    }
}

// Nothing carries over between calls: phase and noise restart at the first frame, so rendering one
// recipe for successive blocks repeats it. With zero or negative frames nothing is written.
template <typename Sample> void fill(Sample* out, int frames, const Signal& g) {
    std::uint32_t r = g.seed;
    auto next = [&r] {
        r = r * 1664525u + 1013904223u;
        // The top 24 bits are used because the low bits of this kind of generator repeat with
        // short periods.
        return static_cast<double>(r >> 8) / 8388608.0 - 1.0; // -1 .. 1
    };
    // The seed picks a pitch from 40 to 5039 Hz, reckoned at 44.1 kHz whatever rate the host has
    // set.
    const double step = 2.0 * 3.141592653589793 * (40.0 + (g.seed % 5000)) / 44100.0;
    for (int i = 0; i < frames; ++i) {
        double x = 0.0;
        switch (g.kind) {
        case 1:
            x = next();
            break;
        case 2:
            x = std::sin(step * i);
            break;
        case 3:
            // One full-scale sample every 997 frames, with the seed shifting the first: seed 1
            // puts it at frame 996.
            x = (i + g.seed) % 997 == 0 ? 1.0 : 0.0;
            break;
        case 4:
            // Noise that restarts at full strength every 4410 frames and decays by a factor of e
            // each 300, so it has all but vanished before the next burst.
            x = next() * std::exp(-static_cast<double>((i + g.seed) % 4410) / 300.0);
            break;
        default:
            break;
        }
        out[i] = static_cast<Sample>(x * g.level);
    }
    if (g.wholeBlockSpecial) {
        for (int i = 0; i < frames; ++i)
            out[i] = specialValue<Sample>(g.specialKind);
    } else {
        // Positions may coincide, so fewer samples than the count may change. The frames test also
        // keeps the modulo below from dividing by zero.
        for (int k = 0; k < g.specials && frames > 0; ++k) {
            r = r * 1664525u + 1013904223u;
            out[(r >> 8) % static_cast<std::uint32_t>(frames)] =
                specialValue<Sample>(g.specialKind);
        }
    }
}

// Unlike ==, this treats identical NaNs as equal and tells 0.0 from -0.0. The size is in bytes,
// not samples.
inline bool sameBits(const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

} // namespace tesvaro::fuzz
