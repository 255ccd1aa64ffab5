#include "JsonValue.h"

#include <cstdlib>
#include <cstring>

namespace tesvaro::test {

const JsonValue* JsonValue::find(const std::string& key) const {
    if (kind != Kind::Object)
        return nullptr;
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

namespace {

class Parser {
  public:
    explicit Parser(const std::string& document) : text(document) {}

    std::optional<JsonValue> document(std::string& error) {
        JsonValue value;
        if (parseValue(value, 0)) {
            skipSpace();
            if (at == text.size())
                return value;
            problem = "text after the document";
        }
        error = problem + " at offset " + std::to_string(at);
        return std::nullopt;
    }

  private:
    static constexpr int kMaxDepth = 64;

    void skipSpace() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]))
            ++at;
    }

    bool fail(const char* why) {
        problem = why;
        return false;
    }

    bool literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (text.compare(at, n, word) != 0)
            return fail("unknown word");
        at += n;
        return true;
    }

    bool parseString(std::string& out) {
        ++at; // the opening quote
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size())
                break;
            const char e = text[at++];
            const char* plain = std::strchr("\"\\/bfnrt", e);
            if (!plain || e == 0)
                return fail("unknown escape"); // \u is not needed by anything we write
            out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
        }
        return fail("unterminated string");
    }

    bool parseNumber(double& out) {
        const std::size_t start = at;
        if (text[at] == '-')
            ++at;
        const std::size_t digits = at;
        while (at < text.size() && std::strchr("0123456789.eE+-", text[at]))
            ++at;
        if (at == digits)
            return fail("not a value");
        const std::string number = text.substr(start, at - start);
        char* end = nullptr;
        out = std::strtod(number.c_str(), &end);
        return *end == 0 || fail("bad number");
    }

    // Items of an array or members of an object up to `close`, no comma
    // before it.
    template <typename Item> bool parseList(char close, Item item) {
        ++at;
        skipSpace();
        if (at < text.size() && text[at] == close) {
            ++at;
            return true;
        }
        for (;;) {
            if (!item())
                return false;
            skipSpace();
            if (at >= text.size())
                return fail("unterminated list");
            const char c = text[at++];
            if (c == close)
                return true;
            if (c != ',')
                return fail("expected a comma");
            skipSpace();
            if (at < text.size() && text[at] == close)
                return fail("trailing comma");
        }
    }

    bool parseValue(JsonValue& value, int depth) {
        if (depth > kMaxDepth)
            return fail("nested too deep");
        skipSpace();
        if (at >= text.size())
            return fail("missing value");
        switch (text[at]) {
        case '{':
            value.kind = JsonValue::Kind::Object;
            return parseList('}', [&] {
                skipSpace();
                std::string key;
                if (at >= text.size() || text[at] != '"' || !parseString(key))
                    return fail("expected a member name");
                skipSpace();
                if (at >= text.size() || text[at++] != ':')
                    return fail("expected a colon");
                if (value.members.count(key))
                    return fail("member given twice");
                return parseValue(value.members[key], depth + 1);
            });
        case '[':
            value.kind = JsonValue::Kind::Array;
            return parseList(']', [&] {
                value.items.emplace_back();
                return parseValue(value.items.back(), depth + 1);
            });
        case '"':
            value.kind = JsonValue::Kind::String;
            return parseString(value.text);
        case 't':
        case 'f':
            value.kind = JsonValue::Kind::Bool;
            value.boolean = text[at] == 't';
            return literal(value.boolean ? "true" : "false");
        case 'n':
            return literal("null");
        default:
            value.kind = JsonValue::Kind::Number;
            return parseNumber(value.number);
        }
    }

    const std::string& text;
    std::size_t at = 0;
    std::string problem;
};

} // namespace

std::optional<JsonValue> parseJson(const std::string& document, std::string& error) {
    return Parser(document).document(error);
}

} // namespace tesvaro::test
