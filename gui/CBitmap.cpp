#include "gui/CBitmap.h"

#include "gui/BitmapResources.h"
#include "gui/CDrawContext.h"

#include <mutex>
#include <new>
#include <utility>

namespace gui {

std::atomic<int> CBitmap::alive{0};

void CReferenceCounter::forget() {
    if (--references == 0)
        delete this;
}

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// Far beyond any panel; keeps the size arithmetic well inside 64 bits.
constexpr std::int64_t kMaxSide = 16384;

std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::int32_t readS32(const unsigned char* p) {
    return static_cast<std::int32_t>(readU32(p));
}
std::uint16_t readU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

CBitmap::CBitmap(int id) {
    ++alive;
    Parsed parsed = loadShared(id);
    width = parsed.width;
    height = parsed.height;
    pixels = std::move(parsed.pixels);
}

CBitmap::CBitmap(const unsigned char* data, std::size_t size, bool hasFileHeader) {
    ++alive;
    if (!data)
        return;
    Parsed parsed = parse(data, size, hasFileHeader);
    width = parsed.width;
    height = parsed.height;
    pixels = std::move(parsed.pixels);
}

CBitmap::Parsed CBitmap::loadShared(int resourceId) {
    struct Entry {
        const void* owner;
        int id;
        Parsed parsed;
    };
    // Editors open on host UI threads, possibly several at once.
    static std::mutex mutex;
    static std::vector<Entry> loaded;
    const CompressedBitmap stored = findCompressedBitmap(resourceId);
    if (!stored.data)
        return {};
    std::lock_guard<std::mutex> lock(mutex);
    for (const Entry& e : loaded)
        if (e.owner == stored.owner && e.id == resourceId)
            return e.parsed;
    std::vector<unsigned char> file;
    if (!inflateGzip(stored.data, stored.size, file, std::size_t(64) << 20))
        return {};
    Parsed parsed = parse(file.data(), file.size(), true);
    if (!parsed.pixels)
        return {};
    try {
        loaded.push_back({stored.owner, resourceId, parsed});
    } catch (const std::bad_alloc&) {
        // Still drawn; only not shared.
    }
    return parsed;
}

CBitmap::~CBitmap() {
    --alive;
}

// Uncompressed 24- or 32-bit Windows bitmaps with a header of at least the
// 40 bytes of BITMAPINFOHEADER, bottom-up or top-down. Anything else, or any
// size that does not add up, leaves the bitmap unloaded.
CBitmap::Parsed CBitmap::parse(const unsigned char* data, std::size_t size, bool hasFileHeader) {
    std::size_t info = 0;
    std::size_t pixelStart = 0;
    if (hasFileHeader) {
        if (size < kFileHeaderSize + kInfoHeaderSize || data[0] != 'B' || data[1] != 'M')
            return {};
        info = kFileHeaderSize;
        pixelStart = readU32(data + 10);
    }
    if (size < info + kInfoHeaderSize)
        return {};
    const std::uint32_t headerSize = readU32(data + info);
    const std::int64_t w = readS32(data + info + 4);
    const std::int64_t h = readS32(data + info + 8);
    const std::uint16_t planes = readU16(data + info + 12);
    const std::uint16_t bits = readU16(data + info + 14);
    const std::uint32_t compression = readU32(data + info + 16);
    const std::uint32_t colorsUsed = readU32(data + info + 32);
    if (headerSize < kInfoHeaderSize || headerSize > size - info)
        return {};
    if (w <= 0 || h == 0 || w > kMaxSide || h > kMaxSide || h < -kMaxSide)
        return {};
    if (planes != 1 || (bits != 24 && bits != 32) || compression != 0)
        return {};
    if (!hasFileHeader) {
        // A bare DIB: pixels follow the header and any colour table.
        if (colorsUsed > 256)
            return {};
        pixelStart = info + headerSize + std::size_t(colorsUsed) * 4;
    }
    const bool topDown = h < 0;
    const std::int64_t rows = topDown ? -h : h;
    const std::int64_t rowBytes = (w * bits + 31) / 32 * 4;
    if (pixelStart > size || std::int64_t(size - pixelStart) < rowBytes * rows)
        return {};

    std::shared_ptr<std::vector<std::uint32_t>> out;
    try {
        out = std::make_shared<std::vector<std::uint32_t>>(std::size_t(w * rows), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const int step = bits / 8;
    for (std::int64_t y = 0; y < rows; ++y) {
        const unsigned char* src = data + pixelStart + (topDown ? y : rows - 1 - y) * rowBytes;
        std::uint32_t* dst = out->data() + y * w;
        for (std::int64_t x = 0; x < w; ++x, src += step)
            dst[x] = (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
    }
    return {int(w), int(rows), std::move(out)};
}

std::uint32_t CBitmap::getPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return (*pixels)[std::size_t(y) * std::size_t(width) + std::size_t(x)];
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    if (context && isLoaded())
        context->copyPixels(pixels->data(), width, height, width, rect, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    if (!context || !isLoaded())
        return;
    const std::uint32_t key = toPixel(transparentColor);
    context->copyPixels(pixels->data(), width, height, width, rect, offset, &key);
}

} // namespace gui
