// Writes the bundle's descriptions from the parameter and program tables:
// manifest.ttl, the plug-in's ports (tesvaro.ttl) and the factory presets
// (presets.ttl). Run by the build; a row added to a table reaches the
// bundle with no other edit.
// Usage: tesvaro-lv2-ttl BUNDLE_DIR DSP_BINARY UI_BINARY MINOR MICRO
#include "lv2/Ports.h"
#include "plugin/Parameters.h"
#include "plugin/PluginCore.h"
#include "plugin/Programs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace tesvaro;
using namespace tesvaro::lv2;

constexpr const char* kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                                  "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "\n";

// Shortest text that reads back as the same float.
std::string number(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    std::string s = text;
    // Turtle reads "1" as an integer and "1e+06" as a double; both are
    // accepted, but a decimal point keeps every value a decimal.
    if (s.find_first_of(".en") == std::string::npos)
        s += ".0";
    return s;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string trimmed(const char* text) {
    std::string s = text;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

const char* unitOf(ParameterUnit unit) {
    switch (unit) {
    case ParameterUnit::Decibel:
        return "units:db";
    case ParameterUnit::Percent:
        return "units:pc";
    case ParameterUnit::Seconds:
        return "units:s";
    case ParameterUnit::Hertz:
        return "units:hz";
    case ParameterUnit::Ratio:
        return "units:coef";
    case ParameterUnit::None:
        return nullptr;
    }
    return nullptr;
}

struct OutputPort {
    PortIndex index;
    const char* symbol;
    const char* name;
    float maximum;
    const char* extra;
};

// The ports after the parameters, in index order.
const OutputPort kMeterPorts[] = {
    {kLevelLeftPort, "level_l", "Level left", 1.0f, ""},
    {kLevelRightPort, "level_r", "Level right", 1.0f, ""},
    {kPeakLeftPort, "peak_l", "Peak left", 1.0f, ""},
    {kPeakRightPort, "peak_r", "Peak right", 1.0f, ""},
    {kOnsetPort, "onset", "Onset count", kCounterWrap - 1.0f,
     "        lv2:portProperty lv2:integer ;\n"},
};

std::string pluginTtl(const std::string& dspBinary, const std::string& uiBinary, int minor,
                      int micro) {
    std::ostringstream t;
    t << kPrefixes;
    t << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin , lv2:SpectralPlugin , doap:Project ;\n"
      << "    doap:name \"Tesvaro\" ;\n"
      << "    doap:maintainer [ foaf:name \"Ondria\" ] ;\n"
      << "    lv2:binary <" << dspBinary << "> ;\n"
      << "    lv2:minorVersion " << minor << " ;\n"
      << "    lv2:microVersion " << micro << " ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
      << "    lv2:optionalFeature urid:map ;\n"
      << "    ui:ui <" << kUiUri << "> ;\n";

    struct AudioPort {
        PortIndex index;
        const char* direction;
        const char* symbol;
        const char* name;
    };
    static const AudioPort kAudio[] = {
        {kInLeft, "lv2:InputPort", "in_l", "Input left"},
        {kInRight, "lv2:InputPort", "in_r", "Input right"},
        {kOutLeft, "lv2:OutputPort", "out_l", "Output left"},
        {kOutRight, "lv2:OutputPort", "out_r", "Output right"},
    };
    t << "    lv2:port [\n";
    for (const AudioPort& port : kAudio) {
        if (&port != kAudio)
            t << "    ] , [\n";
        t << "        a lv2:AudioPort , " << port.direction << " ;\n"
          << "        lv2:index " << port.index << " ;\n"
          << "        lv2:symbol \"" << port.symbol << "\" ;\n"
          << "        lv2:name \"" << port.name << "\" ;\n";
    }
    for (int p = 0; p < kNumParams; ++p) {
        const ParameterInfo& info = kParameters[p];
        t << "    ] , [\n"
          << "        a lv2:InputPort , lv2:ControlPort ;\n"
          << "        lv2:index " << parameterPort(p) << " ;\n"
          << "        lv2:symbol \"" << info.symbol << "\" ;\n"
          << "        lv2:name " << quoted(info.title) << " ;\n"
          << "        lv2:default " << number(portValue(p, info.defaultValue)) << " ;\n"
          << "        lv2:minimum " << number(info.minimum) << " ;\n"
          << "        lv2:maximum " << number(info.maximum) << " ;\n";
        if (info.kind == ParameterKind::Switch)
            t << "        lv2:portProperty lv2:toggled ;\n";
        if (info.kind == ParameterKind::Choice) {
            t << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
            for (int step = 0; step <= stepCount(p); ++step) {
                t << "        lv2:scalePoint [ rdfs:label " << quoted(choiceName(p, step))
                  << " ; rdf:value " << number(info.minimum + static_cast<float>(step)) << " ] ;\n";
            }
        }
        if (const char* unit = unitOf(info.unit))
            t << "        units:unit " << unit << " ;\n";
    }
    t << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPeakResetPort << " ;\n"
      << "        lv2:symbol \"peak_reset\" ;\n"
      << "        lv2:name \"Peak reset\" ;\n"
      << "        rdfs:comment \"The held peaks drop whenever this value changes.\" ;\n"
      << "        lv2:default 0.0 ;\n"
      << "        lv2:minimum 0.0 ;\n"
      << "        lv2:maximum " << number(kCounterWrap - 1.0f) << " ;\n"
      << "        lv2:portProperty lv2:integer , pprop:notAutomatic , pprop:notOnGUI ;\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kLatencyPort << " ;\n"
      << "        lv2:symbol \"latency\" ;\n"
      << "        lv2:name \"Latency\" ;\n"
      << "        lv2:designation lv2:latency ;\n"
      << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
      << "        units:unit units:frame ;\n"
      << "        lv2:minimum 0.0 ;\n"
      << "        lv2:maximum " << PluginCore::kLatencySamples << ".0 ;\n";
    for (const OutputPort& port : kMeterPorts) {
        t << "    ] , [\n"
          << "        a lv2:OutputPort , lv2:ControlPort ;\n"
          << "        lv2:index " << port.index << " ;\n"
          << "        lv2:symbol \"" << port.symbol << "\" ;\n"
          << "        lv2:name \"" << port.name << "\" ;\n"
          << "        lv2:minimum 0.0 ;\n"
          << "        lv2:maximum " << number(port.maximum) << " ;\n"
          << port.extra;
    }
    // A fixed port added after the first release's, so no index moves; the
    // opposite sense of Bypass, hence a port of its own.
    t << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kEnabledPort << " ;\n"
      << "        lv2:symbol \"enabled\" ;\n"
      << "        lv2:name \"Enabled\" ;\n"
      << "        lv2:designation lv2:enabled ;\n"
      << "        lv2:default 1 ;\n"
      << "        lv2:minimum 0 ;\n"
      << "        lv2:maximum 1 ;\n"
      << "        lv2:portProperty lv2:toggled , lv2:integer , lv2:connectionOptional ;\n";
    // The trigger inputs came after Hold; both are optional.
    const struct {
        PortIndex index;
        const char* symbol;
        const char* name;
    } kSidechain[] = {
        {kSidechainLeftPort, "sidechain_l", "Sidechain L"},
        {kSidechainRightPort, "sidechain_r", "Sidechain R"},
    };
    for (const auto& port : kSidechain)
        t << "    ] , [\n"
          << "        a lv2:AudioPort , lv2:InputPort ;\n"
          << "        lv2:index " << port.index << " ;\n"
          << "        lv2:symbol \"" << port.symbol << "\" ;\n"
          << "        lv2:name \"" << port.name << "\" ;\n"
          << "        lv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n";
    t << "    ] , [\n"
      << "        a atom:AtomPort , lv2:InputPort ;\n"
      << "        lv2:index " << kMidiInPort << " ;\n"
      << "        lv2:symbol \"midi_in\" ;\n"
      << "        lv2:name \"MIDI in\" ;\n"
      << "        rdfs:comment \"Note-ons trigger; with Hold on, their note-offs release.\" ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports midi:MidiEvent ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:portProperty lv2:connectionOptional ;\n";
    t << "    ] .\n\n";

    t << "<" << kUiUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    ui:binary <" << uiBinary << "> ;\n"
      << "    lv2:requiredFeature ui:parent , ui:idleInterface ;\n"
      << "    lv2:optionalFeature ui:resize , ui:touch , ui:noUserResize ;\n"
      << "    lv2:extensionData ui:idleInterface";
    for (const OutputPort& port : kMeterPorts)
        t << " ;\n    ui:portNotification [\n"
          << "        ui:plugin <" << kPluginUri << "> ;\n"
          << "        lv2:symbol \"" << port.symbol << "\" ;\n"
          << "        ui:protocol ui:floatProtocol\n"
          << "    ]";
    t << " .\n";
    return t.str();
}

std::string presetUri(int program) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", program);
    return std::string(kPresetUriPrefix) + text;
}

std::string presetsTtl() {
    std::ostringstream t;
    t << kPrefixes;
    for (int program = 0; program < kNumFactoryPresets; ++program) {
        const float* values = factoryProgramValues(program);
        t << "<" << presetUri(program) << ">\n"
          << "    a pset:Preset ;\n"
          << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
          << "    rdfs:label " << quoted(trimmed(factoryProgramName(program))) << " ;\n"
          << "    lv2:port [\n";
        for (int p = 0; p < kNumParams; ++p) {
            if (p)
                t << "    ] , [\n";
            t << "        lv2:symbol \"" << kParameters[p].symbol << "\" ;\n"
              << "        pset:value " << number(portValue(p, values[p])) << "\n";
        }
        t << "    ] .\n\n";
    }
    return t.str();
}

std::string manifestTtl(const std::string& dspBinary) {
    std::ostringstream t;
    t << kPrefixes;
    t << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin ;\n"
      << "    lv2:binary <" << dspBinary << "> ;\n"
      << "    rdfs:seeAlso <tesvaro.ttl> .\n\n";
    for (int program = 0; program < kNumFactoryPresets; ++program)
        t << "<" << presetUri(program) << ">\n"
          << "    a pset:Preset ;\n"
          << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
          << "    rdfs:seeAlso <presets.ttl> .\n\n";
    return t.str();
}

bool write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "tesvaro-lv2-ttl: cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: tesvaro-lv2-ttl BUNDLE_DIR DSP_BINARY UI_BINARY MINOR MICRO\n";
        return 2;
    }
    const std::string dir = argv[1];
    const int minor = std::atoi(argv[4]);
    const int micro = std::atoi(argv[5]);
    const bool ok = write(dir + "/manifest.ttl", manifestTtl(argv[2])) &&
                    write(dir + "/tesvaro.ttl", pluginTtl(argv[2], argv[3], minor, micro)) &&
                    write(dir + "/presets.ttl", presetsTtl());
    return ok ? 0 : 1;
}
