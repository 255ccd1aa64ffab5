// The plug-in's identity and port layout, shared by the DSP binary, the UI
// binary and the description generator, so that the three cannot disagree.
#pragma once

#include "plugin/Parameters.h"

#include <cstdint>
#include <iterator>

namespace tesvaro::lv2 {

inline constexpr const char* kPluginUri = "urn:ondria:tesvaro";
inline constexpr const char* kUiUri = "urn:ondria:tesvaro#ui";
inline constexpr const char* kPresetUriPrefix = "urn:ondria:tesvaro#preset-";

using PortIndex = std::uint32_t;

// Every port that is not a parameter's, in the order they were added.
enum class FixedPort {
    InLeft,
    InRight,
    OutLeft,
    OutRight,
    // The UI asks the DSP to drop the held peaks by changing this value.
    PeakReset,
    Latency,
    LevelLeft,
    LevelRight,
    PeakLeft,
    PeakRight,
    // Counts onsets, wrapping; a UI lights its lamp when the count moves,
    // so no onset between two UI updates is lost.
    Onset,
    // The host's bypass (lv2:enabled): above zero processing, else bypassed
    // as by the Bypass parameter. Optional; unconnected means enabled.
    Enabled,
    // What the detector hears in Sidechain mode. Optional: unconnected is
    // no sidechain; one side alone feeds both.
    SidechainLeft,
    SidechainRight,
    // An atom sequence of MIDI events: notes trigger. Optional.
    MidiIn,
};

inline constexpr int kBeforeEveryParameter = -1;

struct FixedPortRow {
    FixedPort port;
    int after; // the last parameter row there was when the port was added
};

// Append, never reorder: a port added later is a row at the end, after the
// last parameter row of its day. A parameter port comes after every fixed
// port added before its row, so appending a parameter or a fixed port never
// moves an existing port.
inline constexpr FixedPortRow kFixedPorts[] = {
    {FixedPort::InLeft, kBeforeEveryParameter},
    {FixedPort::InRight, kBeforeEveryParameter},
    {FixedPort::OutLeft, kBeforeEveryParameter},
    {FixedPort::OutRight, kBeforeEveryParameter},
    {FixedPort::PeakReset, kReverb},
    {FixedPort::Latency, kReverb},
    {FixedPort::LevelLeft, kReverb},
    {FixedPort::LevelRight, kReverb},
    {FixedPort::PeakLeft, kReverb},
    {FixedPort::PeakRight, kReverb},
    {FixedPort::Onset, kReverb},
    {FixedPort::Enabled, kReverb},
    {FixedPort::SidechainLeft, kHold},
    {FixedPort::SidechainRight, kHold},
    {FixedPort::MidiIn, kHold},
};

inline constexpr int kNumFixedPorts = static_cast<int>(std::size(kFixedPorts));
inline constexpr PortIndex kNumPorts = kNumFixedPorts + kNumParams;

constexpr PortIndex parameterPort(int index) {
    int before = 0;
    for (const FixedPortRow& row : kFixedPorts)
        before += row.after < index ? 1 : 0;
    return static_cast<PortIndex>(index + before);
}

constexpr PortIndex portOf(FixedPort port) {
    for (int i = 0; i < kNumFixedPorts; ++i)
        if (kFixedPorts[i].port == port)
            return static_cast<PortIndex>(i + kFixedPorts[i].after + 1);
    return kNumPorts;
}

// -1 when the port is not a parameter's.
constexpr int parameterOfPort(PortIndex port) {
    for (int p = 0; p < kNumParams; ++p)
        if (parameterPort(p) == port)
            return p;
    return -1;
}

inline constexpr PortIndex kInLeft = portOf(FixedPort::InLeft);
inline constexpr PortIndex kInRight = portOf(FixedPort::InRight);
inline constexpr PortIndex kOutLeft = portOf(FixedPort::OutLeft);
inline constexpr PortIndex kOutRight = portOf(FixedPort::OutRight);
inline constexpr PortIndex kFirstParameterPort = parameterPort(0);
inline constexpr PortIndex kPeakResetPort = portOf(FixedPort::PeakReset);
inline constexpr PortIndex kLatencyPort = portOf(FixedPort::Latency);
inline constexpr PortIndex kLevelLeftPort = portOf(FixedPort::LevelLeft);
inline constexpr PortIndex kLevelRightPort = portOf(FixedPort::LevelRight);
inline constexpr PortIndex kPeakLeftPort = portOf(FixedPort::PeakLeft);
inline constexpr PortIndex kPeakRightPort = portOf(FixedPort::PeakRight);
inline constexpr PortIndex kOnsetPort = portOf(FixedPort::Onset);
inline constexpr PortIndex kEnabledPort = portOf(FixedPort::Enabled);
inline constexpr PortIndex kSidechainLeftPort = portOf(FixedPort::SidechainLeft);
inline constexpr PortIndex kSidechainRightPort = portOf(FixedPort::SidechainRight);
inline constexpr PortIndex kMidiInPort = portOf(FixedPort::MidiIn);

constexpr bool eachIndexOnce() {
    for (PortIndex port = 0; port < kNumPorts; ++port) {
        int owners = parameterOfPort(port) >= 0 ? 1 : 0;
        for (const FixedPortRow& row : kFixedPorts)
            owners += portOf(row.port) == port ? 1 : 0;
        if (owners != 1)
            return false;
    }
    return true;
}
static_assert(eachIndexOnce(), "kFixedPorts: rows in the order added, each after a row there was");

// Both counters wrap here, well inside the integers a float holds exactly.
inline constexpr float kCounterWrap = 1024.0f;

// The port value (display units) that stands for a normalised value: the
// float nearest toDisplayValue whose fromDisplayValue gives the normalised
// value back exactly, where one is that near, so that presets and edits
// reach the core unchanged.
float portValue(int index, float normalised);

} // namespace tesvaro::lv2
