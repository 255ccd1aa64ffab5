#include "gui/BitmapResources.h"

#include <zlib.h>

#include <climits>
#include <new>

namespace gui {
namespace {

// Far beyond the largest panel bitmap (a 2x knob strip is about 4 MB).
constexpr std::size_t kMaxBitmapBytes = std::size_t(64) << 20;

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

bool loadBitmapFile(int resourceId, std::vector<unsigned char>& file) {
    const CompressedBitmap stored = findCompressedBitmap(resourceId);
    if (!stored.data) {
        file.clear();
        return false;
    }
    return inflateGzip(stored.data, stored.size, file, kMaxBitmapBytes);
}

} // namespace gui
