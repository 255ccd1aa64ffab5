// A named set of the 25 normalised parameter values, and the factory tables.
#pragma once

#include "plugin/Parameters.h"

#include <atomic>

namespace tesvaro {

constexpr int kNumPrograms = 21;
constexpr int kNumFactoryPresets = 11;
constexpr int kProgramNameSize = 24; // 23 characters and the terminator
constexpr int kParamTextSize = 16;

extern const char* const kProgramNames[kNumPrograms];
// Factory values by parameter (rows) and preset (columns); presets 11 to 20
// are copies of preset 0.
extern const float kPresetValues[kNumParams][kNumFactoryPresets];

class PluginProgram {
  public:
    PluginProgram();
    virtual ~PluginProgram() = default;

    void loadPreset(int index);
    void setName(const char* text);

    // Written by host automation on any thread and read on others.
    std::atomic<float> values[kNumParams];
    char name[kProgramNameSize];
    char paramNames[kNumParams][kParamTextSize];
    char paramLabels[kNumParams][kParamTextSize];
};

} // namespace tesvaro
