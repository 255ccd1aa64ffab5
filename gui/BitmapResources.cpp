#include "gui/BitmapResources.h"

#include <zlib.h>

#include <climits>
#include <list>
#include <mutex>
#include <new>
#include <utility>

namespace gui {
namespace {

// Far beyond the largest panel bitmap (a 2x knob strip is about 4 MB).
constexpr std::size_t kMaxBitmapBytes = std::size_t(64) << 20;

struct Decoded {
    const void* owner;
    int id;
    std::vector<unsigned char> bytes;
};

std::mutex cacheMutex;
// A list, so that the bytes handed out never move when entries are added.
std::list<Decoded> cache;

} // namespace

bool inflateGzip(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out,
                 std::size_t maxSize) {
    out.clear();
    // The trailer's last four bytes give the length modulo 2^32.
    if (!data || size < 18 || size > UINT_MAX)
        return false;
    const std::size_t expected = std::size_t(data[size - 4]) | (std::size_t(data[size - 3]) << 8) |
                                 (std::size_t(data[size - 2]) << 16) |
                                 (std::size_t(data[size - 1]) << 24);
    if (expected == 0 || expected > maxSize || expected > UINT_MAX)
        return false;
    try {
        out.resize(expected);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    z_stream stream{};
    // 16 + window bits: a gzip wrapper, whose CRC-32 zlib checks.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        out.clear();
        return false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(expected);
    const int result = inflate(&stream, Z_FINISH);
    const bool whole =
        result == Z_STREAM_END && stream.total_out == expected && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        out.clear();
    return whole;
}

BitmapResource findBitmapResource(int resourceId) {
    const CompressedBitmap stored = findCompressedBitmap(resourceId);
    if (!stored.data)
        return {nullptr, 0, false};
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (const Decoded& d : cache)
        if (d.owner == stored.owner && d.id == resourceId)
            return {d.bytes.data(), d.bytes.size(), true};
    std::vector<unsigned char> bytes;
    if (!inflateGzip(stored.data, stored.size, bytes, kMaxBitmapBytes))
        return {nullptr, 0, false};
    try {
        // The vector's buffer moves into the entry unchanged.
        Decoded& d = cache.emplace_back(Decoded{stored.owner, resourceId, std::move(bytes)});
        return {d.bytes.data(), d.bytes.size(), true};
    } catch (const std::bad_alloc&) {
        return {nullptr, 0, false};
    }
}

} // namespace gui
