// The toolkit's own pieces: bitmap files, drawing, counted references and
// text, without the editor.
#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/DisplayScale.h"
#include "gui/Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using gui::CBitmap;

// Stores the value low byte first, as BMP fields are, whatever the byte order of the machine. The
// caller makes sure that four bytes exist at the offset.
void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// A w x h bitmap whose pixel (x, y), counted from the top, is colourAt(x, y).
std::uint32_t colourAt(int x, int y) {
    // Red depends on x alone and green on y alone, so a shifted, flipped or channel-swapped read
    // gives a different colour. Pixel (1, 2) is 43, 107, 30, or 0x2B6B1E. The channels stay within
    // a byte only for x up to 6 and y up to 4, so test bitmaps must stay that small.
    return std::uint32_t((x * 40 + 3) << 16 | (y * 50 + 7) << 8 | (x * 7 + y * 11 + 1));
}

// Builds a BMP in memory: an optional 14-byte file header, a 40-byte info header, then the rows.
// Without the file header it is a bare DIB, and the info fields start at offset 0 instead of 14.
std::vector<unsigned char> makeBmp(int w, int h, int bits, bool topDown, bool fileHeader) {
    // Rows are padded to a multiple of four bytes. Three pixels of 24 bits are 72 bits, which (72
    // + 31) / 32 * 4 rounds up to 12 bytes: 9 of pixels and 3 of padding.
    const std::size_t rowBytes = std::size_t((w * bits + 31) / 32 * 4);
    const std::size_t head = (fileHeader ? 14 : 0) + 40;
    // The filler stays in the padding, so a reader that takes padding for pixels gets wrong
    // colours rather than harmless zeros.
    std::vector<unsigned char> b(head + rowBytes * std::size_t(h), 0xEE);
    std::size_t info = 0;
    if (fileHeader) {
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 2, std::uint32_t(b.size()));
        put32(b, 6, 0);
        put32(b, 10, std::uint32_t(head));
        info = 14;
    }
    put32(b, info, 40);
    put32(b, info + 4, std::uint32_t(w));
    // A negative height is how the format marks rows stored from the top down.
    put32(b, info + 8, std::uint32_t(topDown ? -h : h));
    put16(b, info + 12, 1);
    put16(b, info + 14, std::uint16_t(bits));
    put32(b, info + 16, 0);
    put32(b, info + 20, std::uint32_t(rowBytes * std::size_t(h)));
    for (int i = 24; i < 40; i += 4)
        put32(b, info + std::size_t(i), 0);
    for (int y = 0; y < h; ++y) {
        // In a bottom-up file the top row comes last: with h = 4, y = 0 lands in file row 3.
        const int fileRow = topDown ? y : h - 1 - y;
        unsigned char* row = b.data() + head + rowBytes * std::size_t(fileRow);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colourAt(x, y);
            unsigned char* p = row + x * (bits / 8);
            // Pixels are stored blue, green, red; a fourth byte, where there is one, must not show
            // up in the colour read back.
            p[0] = static_cast<unsigned char>(c);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c >> 16);
            if (bits == 32)
                p[3] = 255;
        }
    }
    return b;
}

// Owns the one reference a new bitmap starts with and gives it up at the end of the scope, also
// when a failed ASSERT leaves the test early.
struct Holder {
    explicit Holder(const std::vector<unsigned char>& data, bool fileHeader)
        : bitmap(new CBitmap(data.data(), data.size(), fileHeader)) {}
    ~Holder() { bitmap->forget(); }
    CBitmap* bitmap;
};

TEST(Bitmap, ReadsEveryLayoutToTheSamePixels) {
    struct Row {
        int w, h, bits;
        bool topDown, fileHeader;
    };
    // Widths 3 and 5 make 24-bit rows need padding.
    for (const Row& r :
         {Row{3, 4, 24, false, true}, Row{5, 2, 24, true, true}, Row{3, 4, 32, false, true},
          Row{4, 3, 32, true, true}, Row{5, 3, 24, false, false}, Row{3, 2, 32, true, false}}) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h << " " << r.bits << " bits"
                                          << (r.topDown ? " top-down" : " bottom-up")
                                          << (r.fileHeader ? " file" : " DIB"));
        // The data is a temporary that is gone after this statement, so the pixel reads below work
        // only if the bitmap keeps its own copy.
        Holder h(makeBmp(r.w, r.h, r.bits, r.topDown, r.fileHeader), r.fileHeader);
        ASSERT_TRUE(h.bitmap->isLoaded());
        EXPECT_EQ(h.bitmap->getWidth(), r.w);
        EXPECT_EQ(h.bitmap->getHeight(), r.h);
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                EXPECT_EQ(h.bitmap->getPixel(x, y), colourAt(x, y)) << x << "," << y;
    }
}

TEST(Bitmap, RefusesWhatItCannotReadWithoutReadingPastTheData) {
    const auto good = makeBmp(4, 4, 24, false, true);
    // One damaged field: `width` bytes of `value`, low byte first, overwrite the good file at
    // offset `at`. For "not BM" the bytes become 'B', 'A', so only the second letter is wrong. For
    // "pixels past the end" the 48 bytes of pixels would start at 60 and end at 108, in a file of
    // 102 bytes.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"not BM", 0, 0x4142, 2},
        {"8 bits", 28, 8, 2},
        {"RLE compressed", 30, 1, 4},
        {"zero width", 18, 0, 4},
        {"negative width", 18, 0xFFFFFFF0u, 4},
        {"zero height", 22, 0, 4},
        {"huge height", 22, 0x7FFFFFFF, 4},
        {"pixels past the end", 10, 60, 4},
        {"header size too small", 14, 12, 4},
        {"two planes", 26, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bad = good;
        for (int i = 0; i < c.width; ++i)
            bad[c.at + std::size_t(i)] = static_cast<unsigned char>(c.value >> (8 * i));
        Holder h(bad, true);
        EXPECT_FALSE(h.bitmap->isLoaded()) << c.what;
    }
    // The cuts leave nothing, part of the file header, one byte less than the 54 bytes of headers,
    // and a last row that lacks its final byte. The copy is exactly as long as the cut, so a
    // memory checker can catch a read beyond it.
    for (std::size_t cut : {std::size_t(0), std::size_t(10), std::size_t(53), good.size() - 1}) {
        std::vector<unsigned char> shortData(good.begin(), good.begin() + std::ptrdiff_t(cut));
        Holder h(shortData, true);
        EXPECT_FALSE(h.bitmap->isLoaded()) << "cut at " << cut;
    }
    // A bitmap that failed to load is still a counted object and has to be forgotten like any
    // other.
    CBitmap* missing = new CBitmap(999);
    EXPECT_FALSE(missing->isLoaded());
    missing->forget();
}

TEST(Bitmap, LastForgetDeletes) {
    // Other bitmaps may be alive already, so the test compares against this count and not against
    // zero.
    const int before = CBitmap::liveCount();
    CBitmap* b = new CBitmap(1044);
    EXPECT_TRUE(b->isLoaded());
    b->remember();
    b->remember();
    EXPECT_EQ(b->getNbReference(), 3);
    b->forget();
    b->forget();
    EXPECT_EQ(CBitmap::liveCount(), before + 1);
    b->forget();
    EXPECT_EQ(CBitmap::liveCount(), before);
}

TEST(DrawContext, BlitsClipToTheClipRectTheSourceAndTheKey) {
    std::vector<std::uint32_t> buffer(20 * 10, 0x111111);
    gui::CDrawContext dc(buffer.data(), 20, 10, 20);
    Holder h(makeBmp(4, 4, 24, false, true), true);
    CBitmap* b = h.bitmap;
    // From source offset (1, 2) into (5, 5)-(10, 10): only 3 x 2 source
    // pixels exist there.
    b->draw(&dc, gui::CRect(5, 5, 10, 10), gui::CPoint(1, 2));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // Source (1, 2) lands on (5, 5), so destination (x, y) shows source (x - 4, y - 3).
            // Source columns 1 to 3 and rows 2 to 3 fill x 5 to 7 and y 5 to 6, and the rest of
            // the rectangle keeps the background.
            const bool inside = x >= 5 && x < 8 && y >= 5 && y < 7;
            EXPECT_EQ(dc.getPixel(x, y), inside ? colourAt(x - 4, y - 3) : 0x111111u)
                << x << "," << y;
        }
    // Transparent drawing leaves the key colour out; the clip cuts.
    std::fill(buffer.begin(), buffer.end(), 0x222222);
    // No other pixel of this bitmap has the colour of (1, 1), so exactly one pixel drops out.
    b->setTransparentColor(gui::fromPixel(colourAt(1, 1)));
    dc.setClipRect(gui::CRect(0, 0, 3, 20)); // clipped to the buffer's 10 rows
    EXPECT_EQ(dc.getClipRect(), gui::CRect(0, 0, 3, 10));
    b->drawTransparent(&dc, gui::CRect(-1, -1, 10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint32_t expected = 0x222222;
            // Drawing at (-1, -1) puts source (x + 1, y + 1) at (x, y). The clip keeps x below 3
            // and the source ends at row 3, which leaves a 3 x 3 area, less the key pixel at its
            // corner.
            if (x < 3 && x + 1 < 4 && y + 1 < 4 && colourAt(x + 1, y + 1) != colourAt(1, 1))
                expected = colourAt(x + 1, y + 1);
            EXPECT_EQ(dc.getPixel(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(dc.getPixel(0, 0), 0x222222u); // the key pixel at source (1, 1)
}

TEST(DrawContext, OffscreenCopiesOntoAnotherContext) {
    gui::COffscreenContext off(4, 3, gui::CColor{1, 2, 3, 0});
    off.setFillColor(gui::CColor{200, 100, 50, 0});
    // Right and bottom edges are exclusive: this fills just (1, 1) and (2, 1), which the copy to
    // (2, 2) moves to (3, 3) and (4, 3).
    off.fillRect(gui::CRect(1, 1, 3, 2));
    std::vector<std::uint32_t> buffer(8 * 8, 0);
    gui::CDrawContext dc(buffer.data(), 8, 8, 8);
    off.copyFrom(&dc, gui::CRect(2, 2, 6, 5));
    EXPECT_EQ(dc.getPixel(2, 2), 0x010203u);
    EXPECT_EQ(dc.getPixel(3, 3), 0xC86432u);
    EXPECT_EQ(dc.getPixel(4, 3), 0xC86432u);
    EXPECT_EQ(dc.getPixel(5, 3), 0x010203u);
    // The copy covers x 2 to 5 and y 2 to 4, so these two pixels lie just past its right and
    // bottom edges.
    EXPECT_EQ(dc.getPixel(6, 3), 0u);
    EXPECT_EQ(dc.getPixel(3, 5), 0u);
}

// Text is anti-aliased ink of the font colour inside its rectangle only.
TEST(DrawContext, TextStaysInsideItsRectangleAndBlendsTheInk) {
    std::vector<std::uint32_t> buffer(80 * 20, 0x000000);
    gui::CDrawContext dc(buffer.data(), 80, 20, 80);
    dc.setFontColor(gui::CColor{255, 255, 255, 0});
    const gui::CRect box(10, 5, 40, 15);
    // The text is about 60 pixels wide and the box only 30, so it would run out on the right if
    // the drawing did not clip.
    dc.drawString("-154.0 dB -154.0", box);
    int ink = 0, partial = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t p = dc.getPixel(x, y);
            if (!box.pointInside(gui::CPoint(x, y))) {
                EXPECT_EQ(p, 0u) << x << "," << y;
                continue;
            }
            const unsigned r = p >> 16, g = (p >> 8) & 0xff, b = p & 0xff;
            EXPECT_TRUE(r == g && g == b) << x << "," << y; // grey ink on black
            ink += r > 0;
            // Values strictly between black and white are the blended edges of the glyphs; without
            // anti-aliasing there would be none.
            partial += r > 0 && r < 255;
        }
    EXPECT_GT(ink, 20);
    EXPECT_GT(partial, 5);
    EXPECT_EQ(gui::font::textWidth("-154.0 dB -154.0"), 60); // 59.5 px of advances
    // The width at scale 2 is not twice the width at scale 1, so it has to be measured at its own
    // scale, never doubled.
    EXPECT_EQ(gui::font::textWidth("-154.0 dB -154.0", 2), 122);
    EXPECT_EQ(gui::font::textWidth(""), 0);
    // A character without a glyph of its own measures as a question mark.
    EXPECT_EQ(gui::font::textWidth("\x01"), gui::font::textWidth("?"));
}

} // namespace

namespace {

struct ScaleCase {
    const char* what;
    double factor;
    int scale;
};

// Reported factors round to the art that exists; anything unusable is 1x.
TEST(DisplayScale, ReportedFactorsRoundToTheNearerOfOneAndTwo) {
    // The tie at 1.5 goes up, and 3 stops at 2, the largest art. NaN fails every ordered
    // comparison, so the choice must be written so that a failed comparison ends at 1.
    const ScaleCase cases[] = {
        {"1", 1.0, 1}, {"1.25", 1.25, 1}, {"1.49", 1.49, 1}, {"1.5", 1.5, 2}, {"2", 2.0, 2},
        {"3", 3.0, 2}, {"0", 0.0, 1},     {"-2", -2.0, 1},   {"nan", NAN, 1},
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(gui::nearestArtScale(c.factor), c.scale) << c.what;
}

TEST(DisplayScale, ReadsFactorsFromTextAndTheXResourceDatabase) {
    // Zero is the answer for no usable factor, and nearestArtScale turns it into 1x. The whole
    // text has to be a number: "2x" gives 0, not 2.
    EXPECT_EQ(gui::parseScaleFactor("2"), 2.0);
    EXPECT_EQ(gui::parseScaleFactor("1.25"), 1.25);
    EXPECT_EQ(gui::parseScaleFactor("2x"), 0.0);
    EXPECT_EQ(gui::parseScaleFactor(""), 0.0);
    EXPECT_EQ(gui::parseScaleFactor(nullptr), 0.0);
    // The factor is the dpi over 96, so 192 gives 2 and 144 gives 1.5. The entry may stand between
    // others or end without a line break.
    EXPECT_EQ(gui::xftScaleFactor("Xft.dpi:\t192\n"), 2.0);
    EXPECT_EQ(gui::xftScaleFactor("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), 1.5);
    EXPECT_EQ(gui::xftScaleFactor("Xft.dpi:\t96"), 1.0);
    EXPECT_EQ(gui::xftScaleFactor("Xft.dpi:\tlarge\n"), 0.0);
    EXPECT_EQ(gui::xftScaleFactor("Xcursor.size:\t48\n"), 0.0);
    EXPECT_EQ(gui::xftScaleFactor(nullptr), 0.0);
}

} // namespace
