// The parameters as a VST3 host sees them: the 25 rows of the parameter
// table under their index as id, and one program-change parameter after
// them that selects from the program list.
#pragma once

#include "vst3/Vst3Interfaces.h"

namespace tesvaro::vst3params {

inline constexpr vst3::ParamId kProgramParamId = 25;
inline constexpr std::int32_t kParameterCount = 26;
inline constexpr vst3::ProgramListId kProgramListId = 1;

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
