// Program and parameter choices from the command line, resolved against a
// plug-in instance, and the tables --list-programs and --list-params print.
#pragma once

#include "PluginInstance.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesvaro {

// What to set on every instance before processing, in this order.
struct PluginSettings {
    std::optional<int> program;
    std::vector<std::pair<int, float>> parameters; // index, normalised value
};

// One command-line parameter assignment, as given.
struct ParameterRequest {
    bool normalized; // --set-normalized INDEX=V rather than --set NAME=VALUE
    std::string key;
    std::string value;
};

// `choice` is a program number or a name (matched case-insensitively without
// padding). Throws RenderError(kUnknownName).
int resolveProgram(PluginInstance& host, std::string_view choice);

// Resolves each request against `host` in the state it is in (program
// already selected); leaves the instance with the requested values set.
// Throws RenderError with kUnknownName or kValue.
std::vector<std::pair<int, float>> resolveParameters(PluginInstance& host,
                                                     const std::vector<ParameterRequest>& requests);

// The first request naming a parameter the plug-in does not have, as given
// ("Trigger", "#27"); empty when it has them all.
std::string firstUnknownParameter(PluginInstance& host,
                                  const std::vector<ParameterRequest>& requests);

// Program, then parameters.
void applySettings(PluginInstance& host, const PluginSettings& settings);

std::string listPrograms(PluginInstance& host);
std::string listParameters(PluginInstance& host);

} // namespace tesvaro
