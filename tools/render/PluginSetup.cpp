#include "PluginSetup.h"

#include "Errors.h"
#include "ParameterLookup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tesvaro {
namespace {

std::optional<long long> parseInteger(std::string_view text) {
    std::string t = trimmed(text);
    long long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

std::vector<std::string> parameterNames(PluginInstance& host) {
    std::vector<std::string> names;
    for (int i = 0; i < host.numParams(); ++i)
        names.push_back(host.paramName(i));
    return names;
}

// The display at v, leaving the parameter as it was.
std::string displayAt(PluginInstance& host, int index, float v) {
    float saved = host.getParameter(index);
    host.setParameter(index, v);
    std::string text = host.paramDisplay(index);
    host.setParameter(index, saved);
    return text;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace

int resolveProgram(PluginInstance& host, std::string_view choice) {
    if (auto number = parseInteger(choice)) {
        if (*number < 0 || *number >= host.numPrograms())
            throw RenderError(ExitCode::kUnknownName,
                              "no program " + std::to_string(*number) + ": the plug-in has " +
                                  std::to_string(host.numPrograms()) + " (0 to " +
                                  std::to_string(host.numPrograms() - 1) + ")");
        return static_cast<int>(*number);
    }
    std::vector<std::string> names;
    for (int i = 0; i < host.numPrograms(); ++i)
        names.push_back(host.programName(i));
    if (auto found = findName(names, choice))
        return *found;
    throw RenderError(ExitCode::kUnknownName,
                      "unknown program \"" + std::string(choice) + "\"" +
                          didYouMean(names, choice, " (see --list-programs)"));
}

std::vector<std::pair<int, float>>
resolveParameters(PluginInstance& host, const std::vector<ParameterRequest>& requests) {
    std::vector<std::pair<int, float>> resolved;
    if (requests.empty())
        return resolved;
    std::vector<std::string> names = parameterNames(host);
    for (const auto& request : requests) {
        int index = 0;
        float value = 0.0f;
        if (request.normalized) {
            auto number = parseInteger(request.key);
            if (!number || *number < 0 || *number >= host.numParams())
                throw RenderError(ExitCode::kUnknownName,
                                  "no parameter index " + request.key + ": the plug-in has " +
                                      std::to_string(host.numParams()) + " (0 to " +
                                      std::to_string(host.numParams() - 1) + ")");
            index = static_cast<int>(*number);
            auto v = displayNumber(request.value);
            if (!v ||
                trimmed(request.value).find_first_not_of("+-.0123456789eE") != std::string::npos)
                throw RenderError(ExitCode::kValue, "--set-normalized " + request.key + "=" +
                                                        request.value + ": not a number");
            if (*v < 0.0 || *v > 1.0)
                throw RenderError(ExitCode::kValue, "--set-normalized " + request.key + "=" +
                                                        request.value +
                                                        ": normalised values run from 0 to 1");
            value = static_cast<float>(*v);
        } else {
            auto found = findName(names, request.key);
            if (!found)
                throw RenderError(ExitCode::kUnknownName,
                                  "unknown parameter \"" + request.key + "\"" +
                                      didYouMean(names, request.key, " (see --list-params)"));
            index = *found;
            auto probe = [&](float v) { return displayAt(host, index, v); };
            value = displayToNormalized(probe, request.value, host.paramLabel(index),
                                        trimmed(names[static_cast<std::size_t>(index)]));
        }
        host.setParameter(index, value);
        resolved.emplace_back(index, value);
    }
    return resolved;
}

std::string firstUnknownParameter(PluginInstance& host,
                                  const std::vector<ParameterRequest>& requests) {
    const std::vector<std::string> names = parameterNames(host);
    for (const auto& request : requests) {
        if (request.normalized) {
            auto number = parseInteger(request.key);
            if (number && *number >= host.numParams())
                return "index " + std::to_string(*number);
        } else if (!findName(names, request.key)) {
            std::string quoted = "\"";
            quoted.append(trimmed(request.key));
            quoted.push_back('"');
            return quoted;
        }
    }
    return "";
}

void applySettings(PluginInstance& host, const PluginSettings& settings) {
    if (settings.program)
        host.setProgram(*settings.program);
    for (const auto& [index, value] : settings.parameters)
        host.setParameter(index, value);
}

std::string listPrograms(PluginInstance& host) {
    std::string out;
    int current = host.currentProgram();
    for (int i = 0; i < host.numPrograms(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%3d", i);
        out += std::string(number) + (i == current ? " * " : "   ") + trimmed(host.programName(i)) +
               "\n";
    }
    return out;
}

std::string listParameters(PluginInstance& host) {
    struct Row {
        std::string name, label, low, high, current;
    };
    std::vector<Row> rows;
    for (int i = 0; i < host.numParams(); ++i)
        rows.push_back({trimmed(host.paramName(i)), trimmed(host.paramLabel(i)),
                        trimmed(displayAt(host, i, 0.0f)), trimmed(displayAt(host, i, 1.0f)),
                        trimmed(host.paramDisplay(i))});
    std::size_t nameWidth = 4, labelWidth = 5, rangeWidth = 5;
    for (const auto& r : rows) {
        nameWidth = std::max(nameWidth, r.name.size());
        labelWidth = std::max(labelWidth, r.label.size());
        rangeWidth = std::max(rangeWidth, r.low.size() + 4 + r.high.size());
    }
    std::string out = "  # " + padded("Name", nameWidth) + "  " + padded("Label", labelWidth) +
                      "  " + padded("Range", rangeWidth) + "  Current\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        char number[32];
        std::snprintf(number, sizeof number, "%3zu", i);
        out += std::string(number) + " " + padded(r.name, nameWidth) + "  " +
               padded(r.label, labelWidth) + "  " + padded(r.low + " .. " + r.high, rangeWidth) +
               "  " + r.current + "\n";
    }
    return out;
}

} // namespace tesvaro
