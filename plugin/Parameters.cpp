#include "plugin/Parameters.h"

#include "plugin/FactoryPresetData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tesvaro {

namespace {

// Program 0's value of a parameter, from the preset file.
constexpr float defaultOf(ParameterId id) {
    for (const presetdata::Entry& e : presetdata::kValues[0])
        if (e.id == id)
            return e.value;
    return 0.0f;
}

using L = ParameterLaw;
using K = ParameterKind;
using U = ParameterUnit;

} // namespace

#define TESVARO_ID(id) id, #id

// clang-format off
constexpr ParameterInfo kParameters[kNumParams] = {
    {TESVARO_ID(kOutputTrim),       "output_trim",      "Output trim    ", "Output trim",      "dB", U::Decibel, -72.0f, 0.0f,     L::Trim,   K::Continuous, defaultOf(kOutputTrim)},
    {TESVARO_ID(kBypass),           "bypass",           "Bypass         ", "Bypass",           "  ", U::None,    0.0f,   1.0f,     L::Linear, K::Switch,     defaultOf(kBypass)},
    {TESVARO_ID(kDryWet),           "dry_wet",          "Dry wet mix    ", "Dry wet mix",      "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kDryWet)},
    {TESVARO_ID(kThreshold),        "threshold",        "Threshold      ", "Threshold",        "- ", U::Ratio,   1.1f,   10.0f,    L::Linear, K::Continuous, defaultOf(kThreshold)},
    {TESVARO_ID(kEnvAttack),        "env_attack",       "Env attack     ", "Env attack",       "s ", U::Seconds, 0.0f,   1.0f,     L::Linear, K::Continuous, defaultOf(kEnvAttack)},
    {TESVARO_ID(kEnvDecay),         "env_decay",        "Env decay      ", "Env decay",        "s ", U::Seconds, 0.0f,   1.0f,     L::Linear, K::Continuous, defaultOf(kEnvDecay)},
    {TESVARO_ID(kEnvSustain),       "env_sustain",      "Env sustain    ", "Env sustain",      "s ", U::Seconds, 0.0f,   2.0f,     L::Linear, K::Continuous, defaultOf(kEnvSustain)},
    {TESVARO_ID(kEnvSusLevel),      "env_sus_level",    "Env sus level  ", "Env sus level",    "dB", U::Decibel, -20.0f, -1.0f,    L::Linear, K::Continuous, defaultOf(kEnvSusLevel)},
    {TESVARO_ID(kEnvRelease),       "env_release",      "Env release    ", "Env release",      "s ", U::Seconds, 0.0f,   2.0f,     L::Linear, K::Continuous, defaultOf(kEnvRelease)},
    {TESVARO_ID(kRandomize),        "randomize",        "Randomize      ", "Randomize",        "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kRandomize)},
    {TESVARO_ID(kFilterFreq),       "filter_freq",      "Filter freq    ", "Filter freq",      "Hz", U::Hertz,   1.0f,   20000.0f, L::Linear, K::Continuous, defaultOf(kFilterFreq)},
    {TESVARO_ID(kFEnvAttack),       "f_env_attack",     "F env attack   ", "F env attack",     "s ", U::Seconds, 0.0f,   1.0f,     L::Linear, K::Continuous, defaultOf(kFEnvAttack)},
    {TESVARO_ID(kFEnvDecay),        "f_env_decay",      "F env decay    ", "F env decay",      "s ", U::Seconds, 0.0f,   1.0f,     L::Linear, K::Continuous, defaultOf(kFEnvDecay)},
    {TESVARO_ID(kFEnvSustain),      "f_env_sustain",    "F env sustain  ", "F env sustain",    "s ", U::Seconds, 0.0f,   2.0f,     L::Linear, K::Continuous, defaultOf(kFEnvSustain)},
    {TESVARO_ID(kFEnvSusLevel),     "f_env_sus_level",  "F env sus level", "F env sus level",  "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kFEnvSusLevel)},
    {TESVARO_ID(kFEnvRelease),      "f_env_release",    "F env release  ", "F env release",    "s ", U::Seconds, 0.0f,   2.0f,     L::Linear, K::Continuous, defaultOf(kFEnvRelease)},
    {TESVARO_ID(kFEnvelope),        "f_envelope",       "F envelope     ", "F envelope",       "% ", U::Percent, -100.0f, 100.0f,  L::Linear, K::Continuous, defaultOf(kFEnvelope)},
    {TESVARO_ID(kStereoWidth),      "stereo_width",     "Stereo width   ", "Stereo width",     "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kStereoWidth)},
    // Misspelt since the first release; saved sessions and automation lanes may rely on it.
    {TESVARO_ID(kFilterResonance),  "filter_resonance", "Filter resnance", "Filter resonance", "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kFilterResonance)},
    {TESVARO_ID(kAnalog),           "analog",           "Analog         ", "Analog",           "  ", U::None,    0.0f,   1.0f,     L::Linear, K::Switch,     defaultOf(kAnalog)},
    {TESVARO_ID(kMono),             "mono",             "Mono           ", "Mono",             "  ", U::None,    0.0f,   1.0f,     L::Linear, K::Switch,     defaultOf(kMono)},
    {TESVARO_ID(kReverbLevel),      "reverb_level",     "Reverb level   ", "Reverb level",     "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kReverbLevel)},
    {TESVARO_ID(kReverbTime),       "reverb_time",      "Reverb time    ", "Reverb time",      "s ", U::Seconds, 0.1f,   5.0f,     L::Linear, K::Continuous, defaultOf(kReverbTime)},
    {TESVARO_ID(kReverbRoomSize),   "reverb_room_size", "Reverb roomsize", "Reverb room size", "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kReverbRoomSize)},
    {TESVARO_ID(kReverb),           "reverb",           "Reverb         ", "Reverb",           "  ", U::None,    0.0f,   1.0f,     L::Linear, K::Switch,     defaultOf(kReverb)},
#ifdef TESVARO_TEST_EXTRA_PARAMETER
    {TESVARO_ID(kTestExtra),        "test_extra",       "Test extra     ", "Test extra",       "% ", U::Percent, 0.0f,   100.0f,   L::Linear, K::Continuous, defaultOf(kTestExtra)},
#endif
};
// clang-format on

#undef TESVARO_ID

namespace {

constexpr bool rowsCarryTheirIds() {
    for (int i = 0; i < kNumParams; ++i)
        if (kParameters[i].id != i)
            return false;
    return true;
}
static_assert(rowsCarryTheirIds(), "row i of kParameters must describe parameter i");

constexpr bool hostNamesFit() {
    for (const ParameterInfo& p : kParameters) {
        std::size_t n = 0;
        while (p.hostName[n])
            ++n;
        if (n != 15)
            return false;
    }
    return true;
}
static_assert(hostNamesFit(), "host names are 15 characters, padded");

constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Lower case, digits and underscores, not starting with a digit: what an
// LV2 symbol may hold.
// LV2 symbol may hold; short enough for the state's one length byte.
constexpr bool validSymbol(const char* s) {
    if (!*s || (*s >= '0' && *s <= '9'))
        return false;
    int length = 0;
    for (; *s; ++s, ++length)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') || *s == '_'))
            return false;
    return length < 256;
}

constexpr bool symbolsAreKeys() {
    for (int i = 0; i < kNumParams; ++i) {
        if (!validSymbol(kParameters[i].symbol))
            return false;
        for (int j = 0; j < i; ++j)
            if (sameText(kParameters[i].symbol, kParameters[j].symbol))
                return false;
    }
    return true;
}
static_assert(symbolsAreKeys(), "every row has its own symbol, one an LV2 port can carry");

constexpr float kOneSeventh = 0.14285715f;

bool validIndex(int index) {
    return index >= 0 && index < kNumParams;
}

} // namespace

bool isSwitchOn(float normalised) {
    return normalised > 0.5f;
}

float positionToGain(float v) {
    const float levelDb = v >= kOneSeventh ? (v - kOneSeventh) * 42.0f - 36.0f : v * 252.0f - 72.0f;
    return std::pow(10.0f, levelDb * 0.05f);
}

float gainToPosition(float g) {
    if (g >= 0.99f)
        return 1.0f;
    const float levelDb = 20.0f * std::log10(g + 1e-8f);
    if (levelDb >= -36.0f)
        return (levelDb + 36.0f) * 0.023809524f + kOneSeventh;
    if (levelDb >= -72.0f)
        return (levelDb + 72.0f) * 0.003968254f;
    return 0.0f;
}

double toDisplayValue(int index, float normalised) {
    if (!validIndex(index))
        return 0.0;
    const ParameterInfo& p = kParameters[index];
    if (p.law == ParameterLaw::Trim) {
        // The level the trim applies, not a straight line between its ends.
        return 20.0 * std::log10(static_cast<double>(positionToGain(normalised)));
    }
    const double v = normalised;
    return p.minimum * (1.0 - v) + p.maximum * v;
}

float fromDisplayValue(int index, double shown) {
    if (!validIndex(index) || std::isnan(shown))
        return 0.0f;
    const ParameterInfo& p = kParameters[index];
    double v;
    if (p.law == ParameterLaw::Trim) {
        // The two slopes of positionToGain, undone.
        v = shown >= -36.0 ? (shown + 36.0) / 42.0 + kOneSeventh : (shown + 72.0) / 252.0;
    } else {
        v = (shown - p.minimum) / (static_cast<double>(p.maximum) - p.minimum);
    }
    if (!(v > 0.0))
        return 0.0f;
    return v < 1.0 ? static_cast<float>(v) : 1.0f;
}

void formatParameterDisplay(int index, float normalised, char* text, std::size_t size) {
    if (!validIndex(index) || size == 0)
        return;
    const double shown = toDisplayValue(index, normalised);
    // Three decimals as always, fewer where the host's 8 characters would
    // cut the number; far out of range, two significant digits.
    char buffer[64];
    for (int decimals = 3;; --decimals) {
        if (decimals < 0) {
            std::snprintf(buffer, sizeof buffer, "%.2g", shown);
            break;
        }
        std::snprintf(buffer, sizeof buffer, "%3.*f", decimals, shown);
        if (std::strlen(buffer) <= kMaxDisplayLength)
            break;
    }
    // A value just below zero prints as zero, without a sign.
    if (buffer[0] == '-' && std::strspn(buffer + 1, "0.") == std::strlen(buffer + 1)) {
        std::memmove(buffer, buffer + 1, std::strlen(buffer));
    }
    const std::size_t n = std::min(std::strlen(buffer), size - 1);
    std::memcpy(text, buffer, n);
    text[n] = 0;
}

} // namespace tesvaro
