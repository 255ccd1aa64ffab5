// The parameters as a VST3 host sees them: the rows of the parameter table
// and one program-change parameter that selects from the program list.
//
// Ids never move: the program-change parameter came after the row kReverb
// and took the id after it; the rows up to kReverb keep their row as id, and
// every later row takes the id one past its row. Ids stay dense, so the
// info index is the id.
#pragma once

#include "plugin/Parameters.h"
#include "vst3/Vst3Interfaces.h"

namespace tesvaro::vst3params {

inline constexpr vst3::ParamId kProgramParamId = kReverb + 1;
inline constexpr std::int32_t kParameterCount = kNumParams + 1;
inline constexpr vst3::ProgramListId kProgramListId = 1;

// The id of table row `row` (0..kNumParams - 1).
constexpr vst3::ParamId paramIdOf(int row) {
    const auto id = static_cast<vst3::ParamId>(row);
    return id < kProgramParamId ? id : id + 1;
}

// The table row of an id; -1 for the program-change parameter and unknown ids.
constexpr int rowOf(vst3::ParamId id) {
    if (id < kProgramParamId)
        return static_cast<int>(id);
    if (id == kProgramParamId || id >= static_cast<vst3::ParamId>(kParameterCount))
        return -1;
    return static_cast<int>(id - 1);
}

bool isKnown(vst3::ParamId id);

// The info of parameter `index` (0..kParameterCount - 1); false for another.
bool describe(std::int32_t index, vst3::ParameterInfo& info);

// The program a normalised program-change value selects, and back.
int programFor(double normalised);
double normalisedProgram(int program);

// 0..1 for a table parameter; NaN stays NaN for the caller to refuse.
double clampNormalised(double value);

// Display in the table's display units and back (the program number for
// the program-change parameter).
double toPlain(vst3::ParamId id, double normalised);
double toNormalised(vst3::ParamId id, double plain);

// The display text of a table parameter at a normalised value; false for
// the program-change parameter and unknown ids.
bool displayText(vst3::ParamId id, double normalised, char* text, std::size_t size);
// A display text read back: a number in display units. False when the
// text holds none.
bool parseDisplay(vst3::ParamId id, const char* text, double& normalised);

} // namespace tesvaro::vst3params
