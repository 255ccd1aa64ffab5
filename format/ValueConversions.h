// The conversions every format wrapper makes between a host's normalised
// value (0..1), the value in display units that plain-value hosts and ports
// carry, the display text, and a program's place in a stepped list. Only the
// parameter table: no core, no editor, so that any binary may link it.
#pragma once

#include <cstddef>

namespace tesvaro {

// 0..1; NaN stays NaN for the caller to refuse.
double clampNormalised(double value);

// In the table's display units (the range a host shows), and back; a
// choice shows its step. A bad index or a non-finite value gives 0.
double plainValue(int index, double normalised);
double normalisedValue(int index, double plain);

// The float in display units nearest plainValue whose normalisedValue is the
// normalised value exactly, where one is that near: a port or a preset
// carrying it reaches the core unchanged. Held to the display range. A
// choice's is its step, as plainValue.
float exactPlainValue(int index, float normalised);

// The text a host shows, a choice's name for a choice; false for a bad
// index or no room.
bool displayText(int index, double normalised, char* text, std::size_t size);
// A shown text read back: a choice's name (any case) or a number in display
// units. False when it holds neither.
bool parseDisplayText(int index, const char* text, double& normalised);

// For hosts that count a stepped row in whole steps: a choice as its step
// number 0..stepCount, any other row as its normalised value; and back, a
// choice's value rounded to the nearest step.
double stepValue(int index, double normalised);
double normalisedOfStepValue(int index, double value);

// A program as a stepped normalised value over the program list, and back.
int programOfNormalised(double normalised);
double normalisedOfProgram(int program);

} // namespace tesvaro
