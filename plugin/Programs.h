// The 21 programs a host lists: eleven factory presets, then copies of the
// first. The presets come from plugin/presets.json, which the artwork
// generator reads too.
#pragma once

#include "plugin/Parameters.h"

namespace tesvaro {

constexpr int kNumPrograms = 21;
constexpr int kNumFactoryPresets = 11;
constexpr int kProgramNameSize = 24; // 23 characters and the terminator

struct FactoryPreset {
    const char* name;         // padded to 23 characters, as hosts have always seen it
    float values[kNumParams]; // normalised, by parameter id
};

extern const FactoryPreset kFactoryPresets[kNumFactoryPresets];

// Program 0..20 as it starts: presets 11 to 20 are preset 0 named "Default".
// Null for a bad index.
const char* factoryProgramName(int program);
const float* factoryProgramValues(int program);

} // namespace tesvaro
