/*
 * Draws rectangles, text and pixel blocks into a 32-bit buffer, with everything cut to a clip
 * rectangle that itself stays inside the buffer. attach() sets the buffer, its size and the full
 * clip, and the drawing calls rely on that clip instead of checking single pixels. The offscreen
 * variant allocates its own buffer and attaches it to the same machinery.
 */
#include "gui/CDrawContext.h"

#include "gui/Font.h"

namespace gui {

CDrawContext::CDrawContext(std::uint32_t* buffer, int w, int h, int rowStride) {
    attach(buffer, w, h, rowStride);
}

void CDrawContext::attach(std::uint32_t* buffer, int w, int h, int rowStride) {
    pixels = buffer;
    // Without a buffer the size is zero, so the clip is empty and fillRect() returns before using
    // the null pointer. The stride counts pixels, not bytes, and must be at least the width.
    width = buffer ? std::max(w, 0) : 0;
    height = buffer ? std::max(h, 0) : 0;
    stride = rowStride;
    resetClipRect();
}

std::uint32_t CDrawContext::getPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
}

void CDrawContext::setClipRect(const CRect& r) {
    clip = r.intersection(CRect(0, 0, width, height));
}

void CDrawContext::resetClipRect() {
    clip = CRect(0, 0, width, height);
}

void CDrawContext::fillRect(const CRect& rect) {
    const CRect r = rect.intersection(clip);
    if (r.isEmpty())
        return;
    const std::uint32_t p = toPixel(fillColor);
    for (int y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = pixels + std::size_t(y) * std::size_t(stride);
        std::fill(row + r.left, row + r.right, p);
    }
}

void CDrawContext::drawRect(const CRect& rect) {
    if (rect.isEmpty())
        return;
    // fillRect() paints in the fill colour, so the frame colour takes its place for the four edges
    // and the caller's colour is put back after. A rect from (10, 10) to (20, 15) gets rows 10 and
    // 14 and columns 10 and 19.
    const CColor keep = fillColor;
    fillColor = frameColor;
    fillRect({rect.left, rect.top, rect.right, rect.top + 1});
    fillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom});
    fillRect({rect.left, rect.top, rect.left + 1, rect.bottom});
    fillRect({rect.right - 1, rect.top, rect.right, rect.bottom});
    fillColor = keep;
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque,
                              CHoriTxtAlign align) {
    // Filling comes before the text check, so an opaque call with null or empty text still clears
    // the rect.
    if (opaque)
        fillRect(rect);
    if (!text || !*text)
        return;
    const CRect keep = clip;
    // Intersecting with the current clip keeps text inside the caller's clip as well as inside
    // rect.
    setClipRect(rect.intersection(keep));
    const int w = font::textWidth(text, fontScale);
    int x = rect.left;
    if (align == kCenterText)
        x = rect.left + (rect.width() - w) / 2;
    else if (align == kRightText)
        x = rect.right - w;
    // The line box (ascent + descent) centred in rect, rounding up.
    const int ascent = font::ascent(fontScale);
    // With height 21, ascent 11 and descent 3, (21 - 14 + 1) / 2 = 4 rows stay above the line box
    // and the baseline is at top + 15.
    const int baseline =
        rect.top + (rect.height() - ascent - font::descent(fontScale) + 1) / 2 + ascent;
    font::drawText(*this, x, baseline, text, fontColor, fontScale);
    clip = keep;
}

void CDrawContext::copyPixels(const std::uint32_t* src, int srcWidth, int srcHeight, int srcStride,
                              const CRect& dest, const CPoint& srcOffset,
                              const std::uint32_t* key) {
    if (!src || !pixels)
        return;
    // Destination pixels whose source lies inside the source.
    CRect r = dest.intersection(clip);
    // With dest.left 100, an offset of 10 and a source 50 wide, this spans columns 90 to 140, so
    // drawing stops at 140 even if dest goes on. Column 100 then reads source column 10 and column
    // 139 reads 49, which keeps the indices below from going negative.
    r = r.intersection(CRect(dest.left - srcOffset.x, dest.top - srcOffset.y,
                             dest.left - srcOffset.x + srcWidth,
                             dest.top - srcOffset.y + srcHeight));
    if (r.isEmpty())
        return;
    const int dx = srcOffset.x - dest.left;
    const int dy = srcOffset.y - dest.top;
    for (int y = r.top; y < r.bottom; ++y) {
        const std::uint32_t* from =
            src + std::size_t(y + dy) * std::size_t(srcStride) + std::size_t(r.left + dx);
        std::uint32_t* to = pixels + std::size_t(y) * std::size_t(stride) + std::size_t(r.left);
        const int n = r.width();
        if (key) {
            const std::uint32_t k = *key;
            for (int i = 0; i < n; ++i)
                if (from[i] != k)
                    to[i] = from[i];
        } else {
            std::copy(from, from + n, to);
        }
    }
}

COffscreenContext::COffscreenContext(int w, int h, const CColor& background)
    : buffer(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)), toPixel(background)) {
    // The base class is built before buffer exists, so the pointer can only be attached here. The
    // vector must not be resized later, or the context would keep a stale pointer.
    attach(buffer.data(), w, h, w);
}

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect,
                                 const CPoint& srcOffset) const {
    if (dest)
        dest->copyPixels(getPixels(), getWidth(), getHeight(), getStride(), destRect, srcOffset);
}

} // namespace gui
