// A strict JSON reader for the files a build writes beside the module: no
// comments, no trailing commas, so any host's reader takes what passes here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tesvaro::test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // The member, or null when this is no object or has no such member.
    const JsonValue* find(const std::string& key) const;
};

// The document, or nothing with `error` saying where it went wrong.
std::optional<JsonValue> parseJson(const std::string& document, std::string& error);

} // namespace tesvaro::test
