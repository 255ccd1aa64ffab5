#include "gui/Font.h"

#include "gui/CDrawContext.h"

#include "gui/FontData.h"

namespace gui::font {

const int kAscent = data::kAscent;
const int kDescent = data::kDescent;

namespace {

const data::Glyph& glyphOf(char c) {
    using namespace data;
    int code = static_cast<unsigned char>(c);
    if (code < kFirstChar || code > kLastChar)
        code = '?';
    return kGlyphs[code - kFirstChar];
}

std::uint32_t blend(std::uint32_t under, std::uint32_t over, unsigned a) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned u = (under >> shift) & 0xff;
        const unsigned o = (over >> shift) & 0xff;
        out |= ((u * (255 - a) + o * a + 127) / 255) << shift;
    }
    return out;
}

} // namespace

int textWidth(const char* text) {
    int w = 0;
    for (const char* p = text; p && *p; ++p)
        w += glyphOf(*p).advance;
    return w;
}

void drawText(CDrawContext& context, int x, int baseline, const char* text, const CColor& color) {
    const CRect& clip = context.getClipRect();
    const std::uint32_t ink = toPixel(color);
    std::uint32_t* pixels = context.getPixels();
    const int stride = context.getStride();
    for (const char* p = text; p && *p; ++p) {
        const auto& g = glyphOf(*p);
        const unsigned char* cover = data::kCoverage + g.offset;
        for (int row = 0; row < g.height; ++row) {
            const int y = baseline - g.top + row;
            if (y < clip.top || y >= clip.bottom)
                continue;
            for (int col = 0; col < g.width; ++col) {
                const int px = x + g.left + col;
                const unsigned a = cover[row * g.width + col];
                if (a == 0 || px < clip.left || px >= clip.right)
                    continue;
                std::uint32_t& dst = pixels[std::size_t(y) * std::size_t(stride) + std::size_t(px)];
                dst = blend(dst, ink, a);
            }
        }
        x += g.advance;
    }
}

} // namespace gui::font
