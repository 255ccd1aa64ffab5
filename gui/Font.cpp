/*
 * Measures and draws text from two built-in glyph tables, one for scale 1 and one for scale 2 and
 * above. Each call picks a face, looks up one glyph per byte and adds up advances in quarter
 * pixels. Rounding is applied to the running sum, not to each advance, so errors do not pile up
 * along a line. Drawing blends glyph coverage into the context's pixels, within its clip
 * rectangle.
 */
#include "gui/Font.h"

#include "gui/CDrawContext.h"

#include "gui/FontData.h"
#include "gui/FontData2x.h"

namespace gui::font {

namespace {

struct Face {
    const data::Glyph* glyphs;
    const unsigned char* coverage;
    int ascent;
    int descent;
};

constexpr Face kFaces[] = {
    {data::kGlyphs, data::kCoverage, data::kAscent, data::kDescent},
    {data2x::kGlyphs, data2x::kCoverage, data2x::kAscent, data2x::kDescent},
};
// glyphOf checks and indexes either table with the bounds of the first, so both must cover the
// same characters.
static_assert(data::kFirstChar == data2x::kFirstChar && data::kLastChar == data2x::kLastChar);

const Face& faceFor(int scale) {
    return kFaces[scale >= 2 ? 1 : 0];
}

const data::Glyph& glyphOf(const Face& face, char c) {
    using namespace data;
    // Without the cast, bytes above 127 could turn negative where char is signed. Codes outside
    // the table are shown as a question mark.
    int code = static_cast<unsigned char>(c);
    if (code < kFirstChar || code > kLastChar)
        code = '?';
    return face.glyphs[code - kFirstChar];
}

// Quarter pixels to the nearest whole pixel.
int toPixels(int quarters) {
    return (quarters + 2) >> 2;
}

std::uint32_t blend(std::uint32_t under, std::uint32_t over, unsigned a) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned u = (under >> shift) & 0xff;
        const unsigned o = (over >> shift) & 0xff;
        // Adding 127 rounds the division to nearest; a of 0 keeps under and 255 gives over. The
        // top byte of the result is left 0.
        out |= ((u * (255 - a) + o * a + 127) / 255) << shift;
    }
    return out;
}

} // namespace

int ascent(int scale) {
    return faceFor(scale).ascent;
}

int descent(int scale) {
    return faceFor(scale).descent;
}

int textWidth(const char* text, int scale) {
    const Face& face = faceFor(scale);
    int quarters = 0;
    for (const char* p = text; p && *p; ++p)
        quarters += glyphOf(face, *p).advance;
    return toPixels(quarters);
}

int fittingLength(const char* text, int width, int scale) {
    const Face& face = faceFor(scale);
    int quarters = 0;
    int n = 0;
    for (const char* p = text; p && *p; ++p, ++n) {
        quarters += glyphOf(face, *p).advance;
        // Leaves before n is raised, so the character that crosses the width is not counted: three
        // advances of 20 quarters in a width of 12 reach 5, 10 and 15 pixels, giving 2.
        if (toPixels(quarters) > width)
            break;
    }
    return n;
}

void drawText(CDrawContext& context, int x, int baseline, const char* text, const CColor& color,
              int scale) {
    const Face& face = faceFor(scale);
    const CRect& clip = context.getClipRect();
    const std::uint32_t ink = toPixel(color);
    std::uint32_t* pixels = context.getPixels();
    const int stride = context.getStride();
    int pen = 0; // quarter pixels from x
    for (const char* p = text; p && *p; ++p) {
        const auto& g = glyphOf(face, *p);
        const unsigned char* cover = face.coverage + g.offset;
        const int left = x + toPixels(pen) + g.left;
        for (int row = 0; row < g.height; ++row) {
            const int y = baseline - g.top + row;
            if (y < clip.top || y >= clip.bottom)
                continue;
            for (int col = 0; col < g.width; ++col) {
                const int px = left + col;
                const unsigned a = cover[row * g.width + col];
                if (a == 0 || px < clip.left || px >= clip.right)
                    continue;
                // The clip tests above are the only bounds on this index, so the clip rectangle
                // must lie within the pixel buffer.
                std::uint32_t& dst = pixels[std::size_t(y) * std::size_t(stride) + std::size_t(px)];
                dst = blend(dst, ink, a);
            }
        }
        pen += g.advance;
    }
}

} // namespace gui::font
