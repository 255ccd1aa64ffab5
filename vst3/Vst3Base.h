// The base of the VST3 binary interface as hosts see it: interface ids,
// result codes, UTF-16 strings, the calling convention and FUnknown.
// Written from the publicly documented ABI. Interfaces are C++ classes with
// pure virtual methods and no virtual destructor, so that the vtable holds
// exactly the methods in the documented order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Every interface method is stdcall on Windows (it matters on 32-bit only).
#if defined(_WIN32)
#define VST3_API __stdcall
#define VST3_COM_LAYOUT 1
#else
#define VST3_API
#define VST3_COM_LAYOUT 0
#endif

// Structures are packed as the interface declares them: the natural layout,
// capped at 8 on 32-bit Windows and 16 on 64-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define VST3_PACK_PUSH _Pragma("pack(push, 8)")
#define VST3_PACK_POP _Pragma("pack(pop)")
#elif defined(_WIN32)
#define VST3_PACK_PUSH _Pragma("pack(push, 16)")
#define VST3_PACK_POP _Pragma("pack(pop)")
#else
#define VST3_PACK_PUSH
#define VST3_PACK_POP
#endif

namespace vst3 {

using TResult = std::int32_t;
using TBool = std::uint8_t;
using Char16 = char16_t;
using String128 = Char16[128];
using ParamId = std::uint32_t;
using ParamValue = double;
using TUID = char[16];

static_assert(sizeof(Char16) == 2);

// Result codes: COM's HRESULT values on Windows, small integers elsewhere.
#if VST3_COM_LAYOUT
inline constexpr TResult kNoInterface = static_cast<TResult>(0x80004002u);
inline constexpr TResult kResultOk = 0;
inline constexpr TResult kResultTrue = 0;
inline constexpr TResult kResultFalse = 1;
inline constexpr TResult kInvalidArgument = static_cast<TResult>(0x80070057u);
inline constexpr TResult kNotImplemented = static_cast<TResult>(0x80004001u);
inline constexpr TResult kInternalError = static_cast<TResult>(0x80004005u);
inline constexpr TResult kNotInitialized = static_cast<TResult>(0x8000FFFFu);
inline constexpr TResult kOutOfMemory = static_cast<TResult>(0x8007000Eu);
#else
inline constexpr TResult kNoInterface = -1;
inline constexpr TResult kResultOk = 0;
inline constexpr TResult kResultTrue = 0;
inline constexpr TResult kResultFalse = 1;
inline constexpr TResult kInvalidArgument = 2;
inline constexpr TResult kNotImplemented = 3;
inline constexpr TResult kInternalError = 4;
inline constexpr TResult kNotInitialized = 5;
inline constexpr TResult kOutOfMemory = 6;
#endif

// A 16-byte id written as four 32-bit words. On Windows the bytes follow
// the COM GUID layout (first word little endian, the second as two swapped
// little-endian halves, the rest big endian); elsewhere every word is big
// endian.
struct Uid {
    char bytes[16];
};

constexpr char uidByte(std::uint32_t word, int shift) {
    return static_cast<char>(static_cast<unsigned char>((word >> shift) & 0xFFu));
}

constexpr Uid makeUid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
#if VST3_COM_LAYOUT
    return Uid{{uidByte(a, 0), uidByte(a, 8), uidByte(a, 16), uidByte(a, 24), uidByte(b, 16),
                uidByte(b, 24), uidByte(b, 0), uidByte(b, 8), uidByte(c, 24), uidByte(c, 16),
                uidByte(c, 8), uidByte(c, 0), uidByte(d, 24), uidByte(d, 16), uidByte(d, 8),
                uidByte(d, 0)}};
#else
    return Uid{{uidByte(a, 24), uidByte(a, 16), uidByte(a, 8), uidByte(a, 0), uidByte(b, 24),
                uidByte(b, 16), uidByte(b, 8), uidByte(b, 0), uidByte(c, 24), uidByte(c, 16),
                uidByte(c, 8), uidByte(c, 0), uidByte(d, 24), uidByte(d, 16), uidByte(d, 8),
                uidByte(d, 0)}};
#endif
}

#define VST3_UID(a, b, c, d) ::vst3::makeUid(a, b, c, d)

// Compares an id a host passed (may be null) with one of ours.
inline bool sameUid(const char* id, const Uid& uid) {
    return id && std::memcmp(id, uid.bytes, sizeof uid.bytes) == 0;
}

inline void copyUid(const Uid& uid, char* out) {
    std::memcpy(out, uid.bytes, sizeof uid.bytes);
}

class FUnknown {
  public:
    // Adds a reference to the object it hands out; *obj is null on failure.
    virtual TResult VST3_API queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t VST3_API addRef() = 0;
    virtual std::uint32_t VST3_API release() = 0;

    static constexpr Uid iid = VST3_UID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

  protected:
    ~FUnknown() = default;
};

// The reference count behind addRef/release. Starts at one: the creator
// holds the first reference.
class RefCount {
  public:
    std::uint32_t add() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after this release; 0 means the caller deletes the object.
    std::uint32_t remove() {
        std::uint32_t now = count.load(std::memory_order_relaxed);
        while (now != 0) {
            if (count.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel))
                return now - 1;
        }
        return 0; // one release too many: keep it at zero
    }
    std::uint32_t current() const { return count.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint32_t> count{1};
};

// Releases an interface pointer the caller owns and clears it.
template <typename Interface> void releaseAndClear(Interface*& pointer) {
    if (pointer) {
        Interface* held = pointer;
        pointer = nullptr;
        held->release();
    }
}

// UTF-16 from UTF-8 (or ASCII), cut to fit and always terminated. Code
// points beyond the basic plane become surrogate pairs; bad bytes become
// U+FFFD.
inline void toString16(const char* text, Char16* out, std::size_t capacity) {
    if (!out || capacity == 0)
        return;
    std::size_t used = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*bytes && used + 1 < capacity) {
        std::uint32_t code = *bytes++;
        int more = 0;
        if (code >= 0xF0 && code < 0xF8) {
            code &= 0x07;
            more = 3;
        } else if (code >= 0xE0) {
            code &= 0x0F;
            more = 2;
        } else if (code >= 0xC0) {
            code &= 0x1F;
            more = 1;
        } else if (code >= 0x80) {
            code = 0xFFFD;
        }
        for (; more > 0; --more) {
            if ((*bytes & 0xC0) != 0x80) {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (*bytes++ & 0x3F);
        }
        if (code >= 0x10000 && code <= 0x10FFFF) {
            if (used + 2 >= capacity)
                break;
            code -= 0x10000;
            out[used++] = static_cast<Char16>(0xD800 + (code >> 10));
            out[used++] = static_cast<Char16>(0xDC00 + (code & 0x3FF));
        } else {
            out[used++] = static_cast<Char16>(code > 0xFFFF ? 0xFFFD : code);
        }
    }
    out[used] = 0;
}

template <std::size_t N> void toString16(const char* text, Char16 (&out)[N]) {
    toString16(text, out, N);
}

// UTF-8 from UTF-16 (reads at most `limit` units), cut at a whole character
// and always terminated.
inline void fromString16(const Char16* text, std::size_t limit, char* out, std::size_t capacity) {
    if (!out || capacity == 0)
        return;
    std::size_t used = 0;
    for (std::size_t i = 0; text && i < limit && text[i]; ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < limit && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        char encoded[4];
        std::size_t length = 0;
        if (code < 0x80) {
            encoded[length++] = static_cast<char>(code);
        } else if (code < 0x800) {
            encoded[length++] = static_cast<char>(0xC0 | (code >> 6));
            encoded[length++] = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            encoded[length++] = static_cast<char>(0xE0 | (code >> 12));
            encoded[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            encoded[length++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            encoded[length++] = static_cast<char>(0xF0 | (code >> 18));
            encoded[length++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            encoded[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            encoded[length++] = static_cast<char>(0x80 | (code & 0x3F));
        }
        if (used + length >= capacity)
            break;
        std::memcpy(out + used, encoded, length);
        used += length;
    }
    out[used] = 0;
}

// A fixed char field of an info structure: cut to fit, always terminated.
inline void copyText(const char* text, char* out, std::size_t capacity) {
    if (!out || capacity == 0)
        return;
    std::size_t used = 0;
    for (; text && text[used] && used + 1 < capacity; ++used)
        out[used] = text[used];
    out[used] = 0;
}

template <std::size_t N> void copyText(const char* text, char (&out)[N]) {
    copyText(text, out, N);
}

} // namespace vst3
