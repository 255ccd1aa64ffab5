/*
 * Builds the factory preset table during compilation and answers lookups by program number.
 * makePreset puts each value at its parameter id, so the order of the pairs in the data does not
 * matter. The lookups return pointers into the static table, which callers must not free.
 */
#include "plugin/Programs.h"

#include "plugin/FactoryPresetData.h"

namespace tesvaro {

namespace {

static_assert(presetdata::kCount == kNumFactoryPresets,
              "presets.json holds one entry per factory preset");

// A preset row from the file's (id, value) pairs; a missing or repeated
// parameter stops the build.
constexpr FactoryPreset makePreset(int preset) {
    FactoryPreset result{presetdata::kNames[preset], {}};
    bool seen[kNumParams] = {};
    for (const presetdata::Entry& e : presetdata::kValues[preset]) {
        // Reaching the throw is not allowed in a constant expression, so a repeated id fails the
        // compilation of kFactoryPresets.
        if (seen[e.id])
            throw "presets.json: a program names a parameter twice or misses one";
        seen[e.id] = true;
        result.values[e.id] = e.value;
    }
    return result;
}

} // namespace

constexpr FactoryPreset kFactoryPresets[kNumFactoryPresets] = {
    makePreset(0), makePreset(1), makePreset(2), makePreset(3), makePreset(4),  makePreset(5),
    makePreset(6), makePreset(7), makePreset(8), makePreset(9), makePreset(10),
};

const char* factoryProgramName(int program) {
    if (program < 0 || program >= kNumPrograms)
        return nullptr;
    // Program 10 reads entry 10; program 15 reads entry 0.
    return kFactoryPresets[program < kNumFactoryPresets ? program : 0].name;
}

const float* factoryProgramValues(int program) {
    if (program < 0 || program >= kNumPrograms)
        return nullptr;
    return kFactoryPresets[program < kNumFactoryPresets ? program : 0].values;
}

} // namespace tesvaro
