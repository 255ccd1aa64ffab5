// Bitmaps with counted references. A bitmap starts with one reference;
// forget() drops one and deletes the bitmap with the last. Pixels are kept
// as 0x00RRGGBB rows top-down, whatever the file's row order and depth, and
// never change: bitmaps of the same resource share them.
#pragma once

#include "gui/GuiTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gui {

class CDrawContext;

class CReferenceCounter {
  public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++references; }
    // Deletes the object with the last reference.
    void forget();
    int getNbReference() const { return references; }

  protected:
    virtual ~CReferenceCounter() = default;

  private:
    int references = 1;
};

class CBitmap : public CReferenceCounter {
  public:
    // Loads a bitmap resource (see BitmapResources.h); isLoaded() tells
    // whether it was found, understood and its pixels could be allocated.
    // The first load of an id in the process inflates and parses it; the
    // pixels stay for the life of the process and later loads share them.
    explicit CBitmap(int resourceId);
    // Parses a .bmp file (hasFileHeader) or a bare DIB held in memory.
    CBitmap(const unsigned char* data, std::size_t size, bool hasFileHeader);

    bool isLoaded() const { return width > 0; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const std::uint32_t* getPixels() const { return pixels ? pixels->data() : nullptr; }
    std::uint32_t getPixel(int x, int y) const;

    void setTransparentColor(const CColor& color) { transparentColor = color; }

    // Draws the part of the bitmap starting at offset into rect.
    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = {});
    // The same, leaving out pixels of the transparent colour.
    void drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset = {});

    // Bitmaps alive in the process, to show that nothing is leaked.
    static int liveCount() { return alive.load(); }

  protected:
    ~CBitmap() override;

  private:
    using Pixels = std::shared_ptr<const std::vector<std::uint32_t>>;
    struct Parsed {
        int width = 0;
        int height = 0;
        Pixels pixels;
    };
    static Parsed parse(const unsigned char* data, std::size_t size, bool hasFileHeader);
    static Parsed loadShared(int resourceId);

    int width = 0;
    int height = 0;
    Pixels pixels;
    CColor transparentColor = kTransparentCColor;
    static std::atomic<int> alive;
};

} // namespace gui
