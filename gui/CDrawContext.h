// Software drawing into a 32-bit pixel buffer (0x00RRGGBB, rows top-down).
// A context draws into memory it does not own (the frame's buffer); an
// offscreen context owns its own buffer and can be copied onto another.
#pragma once

#include "gui/GuiTypes.h"

#include <cstdint>
#include <vector>

namespace gui {

// Font ids as the controls name them; every id draws the embedded sans face.
enum CFont { kSystemFont = 0, kNormalFontVerySmall = 6 };
enum CTxtFace { kNormalFace = 0 };
enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

class CDrawContext {
  public:
    CDrawContext(std::uint32_t* pixels, int width, int height, int stride);
    virtual ~CDrawContext() = default;
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getStride() const { return stride; }
    std::uint32_t* getPixels() { return pixels; }
    const std::uint32_t* getPixels() const { return pixels; }
    std::uint32_t getPixel(int x, int y) const;

    // Drawing never leaves the clip rectangle, which never leaves the buffer.
    void setClipRect(const CRect& clip);
    const CRect& getClipRect() const { return clip; }
    void resetClipRect();

    void setFillColor(const CColor& color) { fillColor = color; }
    void setFrameColor(const CColor& color) { frameColor = color; }
    void setFontColor(const CColor& color) { fontColor = color; }
    void setFont(CFont id, int face = kNormalFace) {
        font = id;
        fontFace = face;
    }
    // 2: text at twice the size, for a window drawn at 2x.
    void setFontScale(int scale) { fontScale = scale; }

    void fillRect(const CRect& rect);
    // A one-pixel outline inside rect in the frame colour.
    void drawRect(const CRect& rect);
    // Text in the font colour, vertically centred in rect and aligned as
    // asked; `opaque` fills rect with the fill colour first. Clipped to rect.
    void drawString(const char* text, const CRect& rect, bool opaque = false,
                    CHoriTxtAlign align = kCenterText);

    // Copies source pixels into dest, source pixel (srcOffset.x, srcOffset.y)
    // landing on dest's top left. Source pixels outside the source are not
    // drawn; with a key, pixels equal to *key are not drawn either.
    void copyPixels(const std::uint32_t* src, int srcWidth, int srcHeight, int srcStride,
                    const CRect& dest, const CPoint& srcOffset, const std::uint32_t* key = nullptr);

  protected:
    CDrawContext() = default;
    void attach(std::uint32_t* buffer, int w, int h, int rowStride);

  private:
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    CRect clip;
    CColor fillColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kBlackCColor;
    CFont font = kSystemFont;
    int fontFace = kNormalFace;
    int fontScale = 1;
};

class COffscreenContext : public CDrawContext {
  public:
    // Throws std::bad_alloc when the buffer cannot be had.
    COffscreenContext(int width, int height, const CColor& background = kBlackCColor);

    // Copies the area of this buffer starting at srcOffset onto dest at destRect.
    void copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset = {}) const;

  private:
    std::vector<std::uint32_t> buffer;
};

} // namespace gui
