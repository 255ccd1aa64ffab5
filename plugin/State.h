// The saved state of a plug-in, apart from any host format: the current
// program, its values and every program name.
//
// Version 2, little endian: [magic 'TSVS'][u32 version][u32 body bytes]
// [body][u32 CRC-32 of the body]. The body is [i32 program][u32 name count]
// [names of kProgramNameSize bytes][u32 value count][per value: u8 symbol
// length, the symbol, f32 normalised value]. Values are keyed by symbol, so
// a build with more rows reads an older state: a missing value takes its
// default, an unknown one is ignored.
//
// Version 1, the first release's, is read too: [magic][u32 1][the values of
// the first release's rows in row order][i32 program][its program names].
//
// Bytes after a whole state are not part of it and are ignored.
#pragma once

#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <cstddef>
#include <cstdint>

namespace tesvaro {

inline constexpr std::uint32_t kStateVersion = 2;
// Far more than any state written so far takes; a reader may stop here.
inline constexpr std::size_t kMaxStateSize = 1 << 16;

struct StateData {
    int program = 0;
    float values[kNumParams] = {};
    char names[kNumPrograms][kProgramNameSize] = {};
};

// The bytes encodeState writes, for every StateData.
std::size_t encodedStateSize();
// Bytes written; 0 if capacity is too small.
std::size_t encodeState(const StateData& state, std::uint8_t* out, std::size_t capacity);
// False, with `state` untouched, for damaged, truncated or unknown-version
// data. No allocation, no lock.
bool decodeState(const std::uint8_t* data, std::size_t size, StateData& state);

} // namespace tesvaro
