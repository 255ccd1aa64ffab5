/*
 * Fills a program with factory values, parameter texts and a name, and refills it when a preset is
 * loaded. The constructor starts from preset 0 and copies the texts, which loadPreset then leaves
 * alone; both set the name through setName. The values are atomics replaced one by one, so another
 * thread may read a mix of old and new ones but never a torn float. The name is a plain character
 * array, so threads that share it need a lock around both reading and writing.
 */
#include "plugin/PluginProgram.h"

#include <cstring>

namespace tesvaro {

namespace {
// Copies at most size - 1 characters and always terminates.
void copyTerminated(char* dest, const char* source, std::size_t size) {
    // size must be at least 1: size - 1 is unsigned and would wrap at 0. Stopping at size - 1 also
    // leaves room for at least one zero below.
    const std::size_t n = strnlen(source, size - 1);
    std::memcpy(dest, source, n);
    // Clears the whole tail, not just one byte, so nothing of a longer earlier text remains. A
    // 5-character text in a 16-byte field is followed by 11 zeros.
    std::memset(dest + n, 0, size - n);
}
} // namespace

// Each name is padded with spaces to 23 characters, which with the terminator exactly fills
// kProgramNameSize. A longer one would be cut by setName.
const char* const kProgramNames[kNumPrograms] = {
    "Default                ", "Triggered lowpass      ", "Sample and hold (poly) ",
    "Sample and hold (mono) ", "Sample and hold (dry)  ", "Reverse                ",
    "Reverse (filtered)     ", "Reverse (digital)      ", "Drumloop mangler       ",
    "Deep space 9           ", "Deep space 10          ", "Default                ",
    "Default                ", "Default                ", "Default                ",
    "Default                ", "Default                ", "Default                ",
    "Default                ", "Default                ", "Default                ",
};

// clang-format off
const float kPresetValues[kNumParams][kNumFactoryPresets] = {
    //  0     1     2     3     4     5     6     7     8     9    10
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},       // kOutputTrim
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},       // kBypass
    {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.8f, 0.8f, 1.0f, 1.0f},       // kDryWet
    {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.5f, 0.5f},       // kThreshold
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f, 0.3f, 0.0f, 0.7f, 0.7f},       // kEnvAttack
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f, 0.2f, 1.0f, 1.0f},       // kEnvDecay
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f, 1.0f},       // kEnvSustain
    {0.5f, 0.5f, 0.8f, 0.8f, 0.8f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f},       // kEnvSusLevel
    {0.05f, 0.05f, 0.9f, 0.9f, 0.9f, 0.0f, 0.0f, 0.0f, 0.05f, 1.0f, 1.0f},    // kEnvRelease
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 0.5f, 1.0f, 1.0f},       // kRandomize
    {1.0f, 0.1f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},       // kFilterFreq
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f, 0.0f, 0.6f, 0.6f},       // kFEnvAttack
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f, 1.0f},       // kFEnvDecay
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f, 1.0f},       // kFEnvSustain
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f},       // kFEnvSusLevel
    {0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 1.0f, 1.0f}, // kFEnvRelease
    {0.5f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.8f, 0.5f, 1.0f, 0.0f},       // kFEnvelope
    {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f},       // kStereoWidth
    {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.7f, 0.7f, 0.3f, 0.6f, 0.8f},       // kFilterResonance
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},       // kAnalog
    {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},       // kMono
    {0.3f, 0.3f, 0.3f, 0.3f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f, 1.0f, 1.0f},       // kReverbLevel
    {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.1f, 1.0f, 1.0f},       // kReverbTime
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f},       // kReverbRoomSize
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},       // kReverb
};
// clang-format on

PluginProgram::PluginProgram() {
    for (int i = 0; i < kNumParams; ++i) {
        // Relaxed order is enough because each value stands alone; no other data is published
        // through it.
        values[i].store(kPresetValues[i][0], std::memory_order_relaxed);
        copyTerminated(paramNames[i], kParameters[i].hostName, kParamTextSize);
        copyTerminated(paramLabels[i], kParameters[i].label, kParamTextSize);
    }
    setName(kProgramNames[0]);
}

void PluginProgram::loadPreset(int index) {
    // A bad index leaves the values and the name as they were.
    if (index < 0 || index >= kNumPrograms)
        return;
    // The value table has only 11 columns, so later programs fall back to the first: index 10
    // reads column 10, index 15 reads column 0.
    const int column = index < kNumFactoryPresets ? index : 0;
    for (int i = 0; i < kNumParams; ++i)
        values[i].store(kPresetValues[i][column], std::memory_order_relaxed);
    // Uses index, not column, since the name table has an entry for all 21 programs.
    setName(kProgramNames[index]);
}

// Takes no lock itself; SpectralPlugin::setProgramName holds its name mutex around this call. A
// 30-character text keeps its first 23 characters.
void PluginProgram::setName(const char* text) {
    copyTerminated(name, text, kProgramNameSize);
}

} // namespace tesvaro
