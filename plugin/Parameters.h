// The 25 automatable parameters: ids, the table the host sees, and the
// output level scale shared by the trim and the meters.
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
    kNumParams
};

struct ParameterRange {
    float minimum;
    float maximum;
};

// Names are 15 characters padded with spaces, labels two characters.
extern const char* const kParameterNames[kNumParams];
extern const char* const kParameterLabels[kNumParams];
extern const ParameterRange kParameterRange[kNumParams];

// Normalised trim position to linear gain: -72 dB at 0, -36 dB at 1/7, 0 dB at 1.
float positionToGain(float v);
// Linear gain to meter position, the inverse of positionToGain.
float gainToPosition(float g);

// The host's display text of a normalised value ("%3.3f"), bounded by size.
void formatParameterDisplay(int index, float value, char* text, std::size_t size);

} // namespace tesvaro
