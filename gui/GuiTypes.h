// Points, rectangles and colours of the toolkit. Rectangles include left and
// top and exclude right and bottom.
#pragma once

#include <algorithm>
#include <cstdint>

namespace gui {

struct CPoint {
    int x = 0;
    int y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int px, int py) : x(px), y(py) {}
    bool operator==(const CPoint&) const = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    static constexpr CRect fromSize(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr bool intersects(const CRect& r) const { return !intersection(r).isEmpty(); }
    constexpr CRect intersection(const CRect& r) const {
        return {std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                std::min(bottom, r.bottom)};
    }
    constexpr CRect united(const CRect& r) const {
        if (isEmpty())
            return r;
        if (r.isEmpty())
            return *this;
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }
    constexpr CRect offsetBy(int dx, int dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    bool operator==(const CRect&) const = default;
};

// Red, green, blue and a fourth byte that drawing ignores: every colour
// draws opaque.
struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    bool operator==(const CColor&) const = default;
};

// The pixel format of every buffer: 0x00RRGGBB.
constexpr std::uint32_t toPixel(const CColor& c) {
    return (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue;
}
constexpr CColor fromPixel(std::uint32_t p) {
    return {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 0};
}

constexpr CColor kBlackCColor{0, 0, 0, 0};
constexpr CColor kWhiteCColor{255, 255, 255, 0};
// Default transparent colour of a bitmap until the owner sets its own.
constexpr CColor kTransparentCColor{255, 0, 255, 0};

// Mouse buttons and modifiers handed to views.
enum : long {
    kLButton = 1,
    kMButton = 2,
    kRButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
    kDoubleClick = 64, // the press is the second of a double click
};

// The keys handed to views, as they go down.
enum class Key { Escape, Return, Up, Down };

} // namespace gui
