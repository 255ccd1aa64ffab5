#include "plugin/State.h"

#include <cmath>
#include <cstring>

namespace tesvaro {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'S', 'V', 'S'};
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kCrcSize = 4;

// What the first release wrote: its rows and its programs, for good.
constexpr int kVersion1Values = kReverb + 1;
constexpr int kVersion1Programs = 21;
constexpr std::size_t kVersion1Size =
    8 + 4 * kVersion1Values + 4 + kVersion1Programs * std::size_t(kProgramNameSize);

constexpr std::size_t symbolLength(const char* s) {
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

std::size_t bodySize() {
    std::size_t size = 4 + 4 + std::size_t(kNumPrograms) * kProgramNameSize + 4;
    for (const ParameterInfo& row : kParameters)
        size += 1 + symbolLength(row.symbol) + 4;
    return size;
}

void putU32(std::uint8_t*& at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        *at++ = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t u32At(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(at[i]) << (8 * i);
    return v;
}

float floatAt(const std::uint8_t* at) {
    const std::uint32_t bits = u32At(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

int rowOfSymbol(const std::uint8_t* symbol, std::size_t length) {
    for (int p = 0; p < kNumParams; ++p) {
        const char* s = kParameters[p].symbol;
        if (symbolLength(s) == length && std::memcmp(s, symbol, length) == 0)
            return p;
    }
    return -1;
}

bool terminated(const std::uint8_t* name) {
    return std::memchr(name, 0, kProgramNameSize) != nullptr;
}

// What the saved state does not hold: defaults and factory names.
void startFromDefaults(StateData& s) {
    for (int p = 0; p < kNumParams; ++p)
        s.values[p] = kParameters[p].defaultValue;
    for (int p = 0; p < kNumPrograms; ++p) {
        std::memset(s.names[p], 0, kProgramNameSize);
        std::strncpy(s.names[p], factoryProgramName(p), kProgramNameSize - 1);
    }
}

bool decodeVersion1(const std::uint8_t* data, std::size_t size, StateData& s) {
    if (size < kVersion1Size)
        return false;
    const std::uint8_t* at = data + 8;
    for (int p = 0; p < kVersion1Values; ++p, at += 4) {
        s.values[p] = floatAt(at);
        if (!std::isfinite(s.values[p]))
            return false;
    }
    s.program = static_cast<std::int32_t>(u32At(at));
    at += 4;
    for (int p = 0; p < kVersion1Programs; ++p, at += kProgramNameSize) {
        if (!terminated(at))
            return false;
        if (p < kNumPrograms)
            std::memcpy(s.names[p], at, kProgramNameSize);
    }
    return s.program >= 0 && s.program < kNumPrograms;
}

bool decodeVersion2(const std::uint8_t* data, std::size_t size, StateData& s) {
    if (size < kHeaderSize + kCrcSize)
        return false;
    const std::size_t body = u32At(data + 8);
    if (body > size - kHeaderSize - kCrcSize)
        return false;
    const std::uint8_t* at = data + kHeaderSize;
    const std::uint8_t* const end = at + body;
    if (crc32(at, body) != u32At(end))
        return false;
    auto has = [&](std::size_t n) { return std::size_t(end - at) >= n; };

    if (!has(8))
        return false;
    s.program = static_cast<std::int32_t>(u32At(at));
    const std::uint32_t names = u32At(at + 4);
    at += 8;
    if (s.program < 0 || s.program >= kNumPrograms || names > body / kProgramNameSize)
        return false;
    for (std::uint32_t p = 0; p < names; ++p, at += kProgramNameSize) {
        if (!has(kProgramNameSize) || !terminated(at))
            return false;
        // Programs this build does not have are ignored.
        if (p < std::uint32_t(kNumPrograms))
            std::memcpy(s.names[p], at, kProgramNameSize);
    }

    if (!has(4))
        return false;
    const std::uint32_t values = u32At(at);
    at += 4;
    bool seen[kNumParams] = {};
    for (std::uint32_t v = 0; v < values; ++v) {
        if (!has(1))
            return false;
        const std::size_t length = *at++;
        if (length == 0 || !has(length + 4))
            return false;
        const int row = rowOfSymbol(at, length);
        const float value = floatAt(at + length);
        at += length + 4;
        if (!std::isfinite(value))
            return false;
        // A symbol this build does not know belongs to a newer one.
        if (row < 0)
            continue;
        if (seen[row])
            return false;
        seen[row] = true;
        s.values[row] = value;
    }
    return at == end;
}

} // namespace

std::size_t encodedStateSize() {
    return kHeaderSize + bodySize() + kCrcSize;
}

std::size_t encodeState(const StateData& state, std::uint8_t* out, std::size_t capacity) {
    const std::size_t size = encodedStateSize();
    if (!out || capacity < size)
        return 0;
    std::uint8_t* at = out;
    std::memcpy(at, kMagic, 4);
    at += 4;
    putU32(at, kStateVersion);
    putU32(at, static_cast<std::uint32_t>(bodySize()));
    const std::uint8_t* const body = at;
    putU32(at, static_cast<std::uint32_t>(state.program));
    putU32(at, static_cast<std::uint32_t>(kNumPrograms));
    for (const auto& name : state.names) {
        std::memcpy(at, name, kProgramNameSize);
        at += kProgramNameSize;
    }
    putU32(at, static_cast<std::uint32_t>(kNumParams));
    for (int p = 0; p < kNumParams; ++p) {
        const std::size_t length = symbolLength(kParameters[p].symbol);
        *at++ = static_cast<std::uint8_t>(length);
        std::memcpy(at, kParameters[p].symbol, length);
        at += length;
        std::uint32_t bits;
        std::memcpy(&bits, &state.values[p], 4);
        putU32(at, bits);
    }
    putU32(at, crc32(body, bodySize()));
    return size;
}

bool decodeState(const std::uint8_t* data, std::size_t size, StateData& state) {
    if (!data || size < 8 || std::memcmp(data, kMagic, 4) != 0)
        return false;
    StateData s;
    startFromDefaults(s);
    bool ok = false;
    switch (u32At(data + 4)) {
    case 1:
        ok = decodeVersion1(data, size, s);
        break;
    case 2:
        ok = decodeVersion2(data, size, s);
        break;
    default:
        break;
    }
    if (ok)
        state = s;
    return ok;
}

} // namespace tesvaro
