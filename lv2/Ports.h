// The plug-in's identity and port layout, shared by the DSP binary, the UI
// binary and the description generator, so that the three cannot disagree.
#pragma once

#include "plugin/Parameters.h"

#include <cstdint>
#include <string>

namespace tesvaro::lv2 {

inline constexpr const char* kPluginUri = "urn:ondria:tesvaro";
inline constexpr const char* kUiUri = "urn:ondria:tesvaro#ui";
inline constexpr const char* kPresetUriPrefix = "urn:ondria:tesvaro#preset-";

enum PortIndex : std::uint32_t {
    kInLeft = 0,
    kInRight,
    kOutLeft,
    kOutRight,
    // One control input per parameter, in parameter order.
    kFirstParameterPort,
    // The UI asks the DSP to drop the held peaks by changing this value.
    kPeakResetPort = kFirstParameterPort + kNumParams,
    kLatencyPort,
    kLevelLeftPort,
    kLevelRightPort,
    kPeakLeftPort,
    kPeakRightPort,
    // Counts onsets, wrapping; a UI lights its lamp when the count moves,
    // so no onset between two UI updates is lost.
    kOnsetPort,
    // The host's bypass (lv2:enabled): above zero processing, else bypassed
    // as by the Bypass parameter. Optional; unconnected means enabled.
    kEnabledPort,
    kNumPorts
};

// Both counters wrap here, well inside the integers a float holds exactly.
inline constexpr float kCounterWrap = 1024.0f;

constexpr std::uint32_t parameterPort(int index) {
    return kFirstParameterPort + static_cast<std::uint32_t>(index);
}

// -1 when the port is not a parameter's.
constexpr int parameterOfPort(std::uint32_t port) {
    return port >= kFirstParameterPort && port < kPeakResetPort
               ? static_cast<int>(port - kFirstParameterPort)
               : -1;
}

// The port symbol of a parameter id name: "kFEnvAttack" -> "f_env_attack".
std::string portSymbol(const char* idName);

// The port value (display units) that stands for a normalised value: the
// float nearest toDisplayValue whose fromDisplayValue gives the normalised
// value back exactly, where one is that near, so that presets and edits
// reach the core unchanged.
float portValue(int index, float normalised);

} // namespace tesvaro::lv2
