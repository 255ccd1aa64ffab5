// The automatable parameters: one table row each, and the conversions
// between a normalised value and what a host shows for it.
//
// Append, never renumber: a new parameter is a new row at the end of this
// enum and of kParameters, and no row is ever moved, removed or given
// another symbol. Saved sessions and automation hold what each format
// derives from a row, by rules that keep existing ones where they are:
// - VST2 index: the row.
// - VST3 id: the row for the first release's rows; the program-change
//   parameter took the id after them, so every later row takes row + 1
//   (vst3/Vst3Parameters.h).
// - LV2 port: after every port that existed when the row was added
//   (lv2/Ports.h).
// - Saved state: the row's symbol (plugin/State.h).
#pragma once

#include <cstddef>

namespace tesvaro {

enum ParameterId : int {
    kOutputTrim = 0,
    kBypass,
    kDryWet,
    kThreshold,
    kEnvAttack,
    kEnvDecay,
    kEnvSustain,
    kEnvSusLevel,
    kEnvRelease,
    kRandomize,
    kFilterFreq,
    kFEnvAttack,
    kFEnvDecay,
    kFEnvSustain,
    kFEnvSusLevel,
    kFEnvRelease,
    kFEnvelope,
    kStereoWidth,
    kFilterResonance,
    kAnalog,
    kMono,
    kReverbLevel,
    kReverbTime,
    kReverbRoomSize,
    kReverb,
#ifdef TESVARO_TEST_EXTRA_PARAMETER
    // Only in the build that proves a row can be appended.
    kTestExtra,
#endif
    kNumParams
};

// VST2 hosts and saved VST2 sessions know the first release's parameters,
// up to kReverb; later rows are for the other formats only.
inline constexpr int kNumVst2Params = kReverb + 1;

// Linear: the display runs straight from minimum to maximum. Trim: the
// output trim's two-slope decibel law (positionToGain).
enum class ParameterLaw { Linear, Trim };
// A switch is on above 0.5 (isSwitchOn), whatever value the host sends.
enum class ParameterKind { Continuous, Switch };
enum class ParameterUnit { Decibel, Percent, Seconds, Hertz, Ratio, None };

struct ParameterInfo {
    ParameterId id;       // the row's place, for good
    const char* idName;   // the enumerator's name, as the preset file spells it
    const char* symbol;   // the key in saved state and the LV2 port symbol, for good
    const char* hostName; // what a VST2 host shows: 15 characters, padded
    const char* title;    // unpadded and correctly spelt, for newer formats
    const char* label;    // the VST2 unit label, two characters
    ParameterUnit unit;
    float minimum; // display range
    float maximum;
    ParameterLaw law;
    ParameterKind kind;
    float defaultValue; // normalised: program 0's value
};

extern const ParameterInfo kParameters[kNumParams];

// The one definition of a switch being on, for the engine and the editor.
bool isSwitchOn(float normalised);

// The value a host display prints, in display units.
double toDisplayValue(int index, float normalised);
// The inverse, for formats whose ports carry display units; within 0..1.
float fromDisplayValue(int index, double shown);

// A VST2 display holds 8 characters.
constexpr std::size_t kMaxDisplayLength = 8;

// The host's display text ("%3.3f"), at most kMaxDisplayLength characters:
// fewer decimals where three would not fit. Bounded by size.
void formatParameterDisplay(int index, float normalised, char* text, std::size_t size);

// Normalised trim position to linear gain: -72 dB at 0, -36 dB at 1/7, 0 dB at 1.
float positionToGain(float v);
// Linear gain to meter position, the inverse of positionToGain.
float gainToPosition(float g);

} // namespace tesvaro
