// Checks the committed editor bitmaps: the header fields the toolkit's parser
// and the Windows resource compiler rely on, the film-strip layouts, and the
// knob strips' key colour, which must cut the same outline out of every image
// so the panel's painted knob never shows through a turned one.
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace layout = tesvaro::layout;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this overload by argument lookup and shows the channels in failure messages
// instead of raw bytes.
void PrintTo(const Rgb& p, std::ostream* os) {
    *os << "(" << p.r << "," << p.g << "," << p.b << ")";
}

// Compared for exact equality, so an edge pixel blended even slightly away from this colour counts
// as part of the knob.
constexpr Rgb kKey{232, 225, 207};

// Assembles a little-endian number: bytes 54, 0, 0, 0 give 54. The top byte is widened to unsigned
// before its shift, because 128 or more shifted by 24 does not fit a signed int. The caller must
// make sure that at + 3 lies inside the data.
std::uint32_t le32(const std::vector<unsigned char>& d, std::size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
           (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<unsigned char>& d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

// A whole bitmap file in memory with its main header fields. The fields stay 0 when the file is
// too short to hold the headers.
struct Bmp {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<unsigned char> file;

    // Rows are padded to a multiple of 4 bytes: 15 pixels at 24 bits take 45 bytes and are stored
    // as 48, while 50 pixels at 32 bits take 200 and need no padding.
    std::size_t rowBytes() const { return (static_cast<std::size_t>(width) * bits / 8 + 3) & ~3u; }
    // Rows are stored bottom-up, so y = height - 1 is the first row after the 54 header bytes and
    // y = 0 is the last in the file. Nothing is checked here; x and y must lie inside the image.
    const unsigned char* pixelBytes(int x, int y) const { // y counted from the top
        return &file[54 + rowBytes() * static_cast<std::size_t>(height - 1 - y) +
                     static_cast<std::size_t>(x) * bits / 8];
    }
    Rgb pixel(int x, int y) const {
        const unsigned char* p = pixelBytes(x, y);
        // The file stores blue, green, red, so the order is reversed here.
        return {p[2], p[1], p[0]};
    }
};

Bmp load(const std::string& name) {
    std::ifstream in(std::string(TESVARO_BITMAP_DIR_PATH) + "/" + name, std::ios::binary);
    Bmp bmp;
    bmp.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A missing file also ends here, as an empty vector with zero sizes, and the size assertions
    // in the tests then report it.
    if (bmp.file.size() < 54)
        return bmp;
    bmp.width = static_cast<int>(le32(bmp.file, 18));
    bmp.height = static_cast<int>(le32(bmp.file, 22));
    bmp.bits = le16(bmp.file, 28);
    return bmp;
}

// The height is that of the whole strip, with its images stacked vertically: 65 knobs of 50 pixels
// make 3250.
struct BitmapCase {
    const char* file;
    int width, height, bits, images;
};

// The 2x art is the same at twice the size, under its own ids; its knob strips
// carry no alpha byte.
const BitmapCase kBitmaps[] = {
    {"1024-background.bmp", 600, 400, 24, 1},
    {"1025-slider-track.bmp", 15, 286, 24, 1},
    {"1026-slider-handle.bmp", 15, 34, 24, 1},
    {"1027-meter-off.bmp", 9, 253, 24, 1},
    {"1028-meter-on.bmp", 9, 253, 24, 1},
    {"1037-knob.bmp", 50, 3250, 32, 65},
    {"1038-bipolar-knob.bmp", 50, 3250, 32, 65},
    {"1039-large-knob.bmp", 70, 4550, 32, 65},
    {"1041-switch.bmp", 33, 66, 24, 2},
    {"1044-led.bmp", 13, 26, 24, 2},
    {"1045-background-full.bmp", 600, 400, 24, 1},
    {"1046-trigger-switch.bmp", 56, 144, 24, 3},
    {"2024-background-2x.bmp", 1200, 800, 24, 1},
    {"2025-slider-track-2x.bmp", 30, 572, 24, 1},
    {"2026-slider-handle-2x.bmp", 30, 68, 24, 1},
    {"2027-meter-off-2x.bmp", 18, 506, 24, 1},
    {"2028-meter-on-2x.bmp", 18, 506, 24, 1},
    {"2037-knob-2x.bmp", 100, 6500, 24, 65},
    {"2038-bipolar-knob-2x.bmp", 100, 6500, 24, 65},
    {"2039-large-knob-2x.bmp", 140, 9100, 24, 65},
    {"2041-switch-2x.bmp", 66, 132, 24, 2},
    {"2044-led-2x.bmp", 26, 52, 24, 2},
    {"2045-background-full-2x.bmp", 1200, 800, 24, 1},
    {"2046-trigger-switch-2x.bmp", 112, 288, 24, 3},
};

void PrintTo(const BitmapCase& c, std::ostream* os) {
    *os << c.file;
}

class BitmapFileTest : public ::testing::TestWithParam<BitmapCase> {};

// Reads the header fields at their fixed byte offsets, so it also covers those that load does not
// keep.
TEST_P(BitmapFileTest, HeaderIsAnUncompressedBottomUpDibOfTheTableSize) {
    const BitmapCase c = GetParam();
    const Bmp bmp = load(c.file);
    // Has to be fatal, since the checks below index straight into the header bytes.
    ASSERT_GE(bmp.file.size(), 54u) << c.file;
    EXPECT_EQ(bmp.file[0], 'B');
    EXPECT_EQ(bmp.file[1], 'M');
    EXPECT_EQ(le32(bmp.file, 2), bmp.file.size());
    EXPECT_EQ(le32(bmp.file, 10), 54u); // pixels right after the headers: no palette
    EXPECT_EQ(le32(bmp.file, 14), 40u); // BITMAPINFOHEADER
    EXPECT_EQ(bmp.width, c.width);
    EXPECT_EQ(bmp.height, c.height);  // positive: bottom-up rows
    EXPECT_EQ(le16(bmp.file, 26), 1); // planes
    EXPECT_EQ(bmp.bits, c.bits);
    EXPECT_EQ(le32(bmp.file, 30), 0u); // BI_RGB
    EXPECT_EQ(le32(bmp.file, 46), 0u); // no colour table
    // Leaves no room for missing or trailing bytes. The 15 by 286 track at 24 bits needs 54 + 48 *
    // 286 = 13782.
    EXPECT_EQ(bmp.file.size(), 54 + bmp.rowBytes() * static_cast<std::size_t>(c.height));
    EXPECT_EQ(c.height % c.images, 0);
    // In the 32-bit strips the fourth byte of every pixel must be 255, fully opaque; their cut-out
    // comes from the key colour, not from alpha.
    if (c.bits == 32) {
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x)
                ASSERT_EQ(bmp.pixelBytes(x, y)[3], 255) << c.file << " at " << x << "," << y;
    }
}

// "1037-knob.bmp" -> "knob", "2037-knob-2x.bmp" -> "knob_2x"
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // GoogleTest accepts only letters, digits and underscores in these names, so other characters
    // become underscores. The file name must contain a dash and, after it, a dot, or the scan has
    // no start or no end.
    std::string name;
    for (const char* p = std::strchr(info.param.file, '-') + 1; *p != '.'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Resources, BitmapFileTest, ::testing::ValuesIn(kBitmaps),
                         caseName<BitmapCase>);

// size is the side of one square image in the strip's own pixels, so the 2x files list doubled
// values.
struct KnobCase {
    const char* file;
    int size;
    bool bipolar;
};

void PrintTo(const KnobCase& c, std::ostream* os) {
    *os << c.file;
}

class KnobStripTest : public ::testing::TestWithParam<KnobCase> {};

// Blue has to be strong in itself and well ahead of red. The key colour passes the first test with
// 207 but fails the second, as its blue is 25 below its red, so background is never counted as
// arc.
bool isArcBlue(Rgb p) {
    return p.b > 200 && p.b - p.r > 70 && p.g > 150;
}

// One pass over all 65 images compares each outline with that of image 0 and counts the blue arc
// pixels per image. The checks after the loop then work from those counts.
TEST_P(KnobStripTest, EveryImageCutsTheSameOutlineAndTheArcFollowsThePointer) {
    const KnobCase c = GetParam();
    const Bmp bmp = load(c.file);
    // Fatal, because the loops below read rows up to size * 65 - 1.
    ASSERT_EQ(bmp.height, c.size * 65) << c.file;
    std::vector<int> arc(65, 0);
    for (int image = 0; image < 65; ++image) {
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                const Rgb p = bmp.pixel(x, image * c.size + y);
                const bool key = p == kKey;
                // The same place in image 0, which serves as the reference for all the others.
                const bool keyInFirst = bmp.pixel(x, y) == kKey;
                ASSERT_EQ(key, keyInFirst)
                    << c.file << " image " << image << " at " << x << "," << y;
                // The outermost ring of every image must be key colour, so no knob touches the
                // edge of its square.
                if (x == 0 || y == 0 || x == c.size - 1 || y == c.size - 1) {
                    ASSERT_TRUE(key) << c.file << " border of image " << image;
                }
                arc[image] += isArcBlue(p) ? 1 : 0;
            }
        }
    }
    // A bipolar knob rests at its centre, image 32, with 32 steps to either side; the others rest
    // at image 0. The arc must vanish completely there.
    const int empty = c.bipolar ? 32 : 0;
    EXPECT_EQ(arc[empty], 0) << c.file;
    // Demands more blue pixels than one side of the image, so a few stray ones do not pass for a
    // full arc.
    EXPECT_GT(arc[64], c.size) << c.file;
    if (c.bipolar) {
        EXPECT_GT(arc[0], c.size);
        // Both ends of a bipolar knob should light about the same area. The tolerance is a tenth
        // in whole numbers: 437 pixels allow a difference of 43.
        EXPECT_NEAR(arc[0], arc[64], arc[64] / 10);
        // Turning from the left end towards the centre may only shrink the arc; equal neighbours
        // are allowed.
        for (int i = 1; i <= 32; ++i)
            EXPECT_LE(arc[i], arc[i - 1]) << "image " << i;
    } else {
        // Here the arc may only grow from image to image; equal neighbours are allowed.
        for (int i = 1; i < 65; ++i)
            EXPECT_GE(arc[i], arc[i - 1]) << "image " << i;
    }
    // Blue in the lower left and lower right thirds: image 0 sits at 7 o'clock, 64 at 5 o'clock,
    // turning clockwise over the top.
    auto lowerArc = [&](int image, bool rightSide) {
        int count = 0;
        // For a 50-pixel knob this covers rows 33 to 49, with columns 0 to 15 on the left or 33 to
        // 49 on the right.
        for (int y = c.size * 2 / 3; y < c.size; ++y)
            for (int x = rightSide ? c.size * 2 / 3 : 0; x < (rightSide ? c.size : c.size / 3); ++x)
                count += isArcBlue(bmp.pixel(x, image * c.size + y)) ? 1 : 0;
        return count;
    };
    // Picks an image whose arc should fill one side only: the middle one for a plain knob, lit
    // from the left up to the top, and the last one for a bipolar knob, lit from the top down to
    // the right. The next two checks swap sides accordingly, one expecting no blue and the other
    // some.
    const int half = c.bipolar ? 64 : 32;
    EXPECT_EQ(lowerArc(half, !c.bipolar), 0) << c.file;
    EXPECT_GT(lowerArc(half, c.bipolar), 0) << c.file;
    EXPECT_GT(lowerArc(64, true), 0) << c.file;
    if (c.bipolar) {
        // The left end of a bipolar knob is the mirror image: blue on the left and none on the
        // right.
        EXPECT_GT(lowerArc(0, false), 0);
        EXPECT_EQ(lowerArc(0, true), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, KnobStripTest,
                         ::testing::Values(KnobCase{"1037-knob.bmp", 50, false},
                                           KnobCase{"1038-bipolar-knob.bmp", 50, true},
                                           KnobCase{"1039-large-knob.bmp", 70, false},
                                           KnobCase{"2037-knob-2x.bmp", 100, false},
                                           KnobCase{"2038-bipolar-knob-2x.bmp", 100, true},
                                           KnobCase{"2039-large-knob-2x.bmp", 140, false}),
                         caseName<KnobCase>);

// One size of the artwork. The tests below keep their coordinates in 1x pixels and multiply by
// scale.
struct ScaleCase {
    int scale;
    const char* suffix; // of the file names at this scale
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.scale << "x";
}

std::string scaleName(const ::testing::TestParamInfo<ScaleCase>& info) {
    return info.param.scale == 1 ? "x1" : "x2";
}

// "knob" at 2x -> "2037-knob-2x.bmp"
std::string fileAt(const ScaleCase& c, int id, const char* name) {
    char file[64];
    // At 1x the id is unchanged and the suffix empty, so 1024 and "background" give
    // 1024-background.bmp.
    std::snprintf(file, sizeof file, "%d-%s%s.bmp", c.scale == 1 ? id : id + 1000, name, c.suffix);
    return file;
}

class ArtAtScaleTest : public ::testing::TestWithParam<ScaleCase> {
  protected:
    void expectKeyUnderKnobs(const ScaleCase& c, const Bmp& panel);
};

// The 1x rectangle of a row, from its bitmap's size.
struct Rect {
    int left, top, right, bottom;
};

Rect rowRect(const layout::ControlRow& row) {
    for (const BitmapCase& b : kBitmaps)
        if (std::atoi(b.file) == row.bitmapId)
            return {row.left, row.top, row.left + b.width, row.top + b.height / row.stripImages};
    return {row.left, row.top, row.left + row.width, row.top + row.height};
}

// Knob edges are blended toward the key colour, so the panel under every knob must be that
// colour wherever the strip leaves the panel showing; anything else would show as a fringe.
TEST_P(ArtAtScaleTest, PanelIsTheKeyColourWhereEveryKnobLetsItShowThrough) {
    const ScaleCase c = GetParam();
    for (const Bmp& panel : {load(fileAt(c, layout::kPanelBitmap, "background")),
                             load(fileAt(c, layout::kFullPanelBitmap, "background-full"))})
        expectKeyUnderKnobs(c, panel);
}

void ArtAtScaleTest::expectKeyUnderKnobs(const ScaleCase& c, const Bmp& panel) {
    ASSERT_EQ(panel.width, layout::kPanelWidth * c.scale);
    ASSERT_EQ(panel.height, layout::kPanelHeight * c.scale);
    int knobs = 0;
    for (const layout::ControlRow& place : layout::kControls) {
        if (place.kind != layout::Kind::Knob && place.kind != layout::Kind::CurvedKnob)
            continue;
        ++knobs;
        const char* name = nullptr;
        for (const layout::BitmapRow& b : layout::kBitmaps)
            if (b.id == place.bitmapId)
                name = b.name;
        ASSERT_NE(name, nullptr) << "bitmap " << place.bitmapId;
        const Bmp strip = load(fileAt(c, place.bitmapId, name));
        // A strip is square frames stacked.
        const int size = strip.width;
        ASSERT_EQ(strip.height, size * place.stripImages) << name;
        int shown = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (!(strip.pixel(x, y) == kKey))
                    continue;
                ++shown;
                ASSERT_EQ(panel.pixel(place.left * c.scale + x, place.top * c.scale + y), kKey)
                    << "knob at " << place.left << "," << place.top << " pixel " << x << "," << y;
            }
        }
        EXPECT_GT(shown, size * 4) << name;
    }
    EXPECT_GT(knobs, 0) << "the layout has knobs";
}

// Weighted brightness from 0 to 255 in whole numbers, as the weights add up to 1000. The key
// colour comes to 225.
int luma(Rgb p) {
    return (299 * p.r + 587 * p.g + 114 * p.b) / 1000;
}

// An unlit lamp must read as off beside a lit one: still amber, but dark. Its
// brightest pixel is compared, since the lens is lighter toward its centre.
TEST_P(ArtAtScaleTest, UnlitLampsAreDarkAmberAndLitOnesBright) {
    const ScaleCase c = GetParam();
    struct Lamp {
        int id;
        const char* name;
        int size;      // of one image at 1x
        double centre; // of the lens, at 1x
        double radius; // of the lens, at 1x
    };
    for (const Lamp& lamp :
         {Lamp{1041, "switch", 33, 16.5, 5.2}, Lamp{1044, "led", 13, 6.5, 4.4}}) {
        const Bmp bmp = load(fileAt(c, lamp.id, lamp.name));
        // Two images are stacked in each file, the unlit one on top and the lit one below.
        ASSERT_EQ(bmp.height, 2 * lamp.size * c.scale) << lamp.name;
        for (int image = 0; image < 2; ++image) {
            Rgb brightest{0, 0, 0};
            for (int y = 0; y < lamp.size * c.scale; ++y)
                for (int x = 0; x < lamp.size * c.scale; ++x) {
                    // Measures from the middle of the pixel and converts back to 1x units, so one
                    // centre and radius serve both scales. At 2x, column 32 lies at 16.25, a
                    // quarter pixel left of the switch's centre.
                    const double dx = (x + 0.5) / c.scale - lamp.centre;
                    const double dy = (y + 0.5) / c.scale - lamp.centre;
                    // Skips everything outside the lens, so a bright surround cannot be taken for
                    // the lamp.
                    if (dx * dx + dy * dy > lamp.radius * lamp.radius)
                        continue;
                    const Rgb p = bmp.pixel(x, image * lamp.size * c.scale + y);
                    if (luma(p) > luma(brightest))
                        brightest = p;
                }
            if (image == 0) {
                // Dark is not enough: red must lead green, green must lead blue, and red must
                // exceed blue by more than 40. A pixel of 90, 50, 20 has a brightness of 58 and
                // passes, while a neutral grey fails.
                EXPECT_LT(luma(brightest), 80) << lamp.name;
                EXPECT_GT(brightest.r, brightest.g) << lamp.name;
                EXPECT_GT(brightest.g, brightest.b) << lamp.name;
                EXPECT_GT(brightest.r - brightest.b, 40) << lamp.name;
            } else {
                EXPECT_GT(luma(brightest), 200) << lamp.name;
            }
        }
    }
}

// The slider's handle travels the whole track, so the dark groove must run
// from the track's first row to its last, not stop short under the handle.
TEST_P(ArtAtScaleTest, SliderGrooveRunsTheHandlesWholeTravel) {
    const ScaleCase c = GetParam();
    const Bmp track = load(fileAt(c, 1025, "slider-track"));
    ASSERT_EQ(track.height, 286 * c.scale);
    // Follows a single column down the centre: column 7 of 15 at 1x, column 15 of 30 at 2x.
    const int middle = track.width / 2;
    // Leaves out one 1x row at either end, so it covers rows 1 to 284 at 1x and 2 to 569 at 2x.
    for (int y = c.scale; y < track.height - c.scale; ++y) {
        const Rgb p = track.pixel(middle, y);
        // Limits the strongest channel rather than the brightness, since a saturated blue of 0, 0,
        // 200 has a luma of only 22 and would pass as dark.
        ASSERT_LT(std::max({p.r, p.g, p.b}), 35) << "row " << y;
    }
}

// The full panel is the VST2 one with the full panel's controls and their
// captions painted in: nothing else on it may move or change.
TEST_P(ArtAtScaleTest, FullPanelDiffersFromTheVst2PanelOnlyAtItsOwnControls) {
    const ScaleCase c = GetParam();
    const Bmp vst2 = load(fileAt(c, layout::kPanelBitmap, "background"));
    const Bmp full = load(fileAt(c, layout::kFullPanelBitmap, "background-full"));
    ASSERT_EQ(full.width, vst2.width);
    ASSERT_EQ(full.height, vst2.height);
    // A caption above its control, as wide as it may run past it, and the
    // control's shadow below.
    constexpr int kCaptionRows = 14, kCaptionOverhang = 8, kShadowRows = 3;
    std::vector<Rect> own;
    for (const layout::ControlRow& row : layout::kControls)
        if (row.fullOnly)
            own.push_back(rowRect(row));
    ASSERT_FALSE(own.empty());
    std::vector<int> changed(own.size(), 0);
    for (int y = 0; y < full.height; ++y)
        for (int x = 0; x < full.width; ++x) {
            if (full.pixel(x, y) == vst2.pixel(x, y))
                continue;
            const int x1 = x / c.scale, y1 = y / c.scale;
            bool inside = false;
            for (std::size_t i = 0; i < own.size(); ++i) {
                const Rect& r = own[i];
                if (x1 >= r.left - kCaptionOverhang && x1 < r.right + kCaptionOverhang &&
                    y1 >= r.top - kCaptionRows && y1 < r.bottom + kShadowRows) {
                    inside = true;
                    ++changed[i];
                }
            }
            ASSERT_TRUE(inside) << "the full panel differs at " << x << "," << y;
        }
    for (std::size_t i = 0; i < own.size(); ++i)
        EXPECT_GT(changed[i], 100 * c.scale * c.scale)
            << "control at " << own[i].left << "," << own[i].top << " is painted";
}

// Image i of the choice strip lights segment i (from the top), so the step the
// control reports is the step it shows: the lit segment's blue glow
// outweighs every other segment's several times over.
TEST_P(ArtAtScaleTest, ChoiceStripLightsTheSegmentOfEachImage) {
    const ScaleCase c = GetParam();
    const Bmp strip = load(fileAt(c, 1046, "trigger-switch"));
    constexpr int kSteps = 3;
    const int imageHeight = strip.height / kSteps, segment = imageHeight / kSteps;
    for (int image = 0; image < kSteps; ++image) {
        long blue[kSteps] = {};
        for (int s = 0; s < kSteps; ++s)
            for (int y = s * segment; y < (s + 1) * segment; ++y)
                for (int x = 0; x < strip.width; ++x) {
                    const Rgb p = strip.pixel(x, image * imageHeight + y);
                    blue[s] += std::max(0, p.b - p.r);
                }
        for (int s = 0; s < kSteps; ++s) {
            if (s != image) {
                EXPECT_GT(blue[image], 3 * blue[s]) << "image " << image << " segment " << s;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, ArtAtScaleTest,
                         ::testing::Values(ScaleCase{1, ""}, ScaleCase{2, "-2x"}), scaleName);

} // namespace

namespace {

// The 2x art of the full panel's own bitmaps is drawn anew, not enlarged: its
// 2x2 blocks vary within (an enlarged 1x would make each one flat), and
// averaged back down they give the 1x art.
struct SharpCase {
    const char* file1x;
    const char* file2x;
    int left, top, right, bottom; // the 1x area compared
};

void PrintTo(const SharpCase& c, std::ostream* os) {
    *os << c.file2x;
}

class SharpArtTest : public ::testing::TestWithParam<SharpCase> {};

TEST_P(SharpArtTest, TwoXIsDrawnAtItsSizeAndAveragesToOneX) {
    const SharpCase c = GetParam();
    const Bmp a = load(c.file1x);
    const Bmp b = load(c.file2x);
    ASSERT_EQ(b.width, 2 * a.width);
    ASSERT_EQ(b.height, 2 * a.height);
    const int right = c.right ? c.right : a.width, bottom = c.bottom ? c.bottom : a.height;
    double error = 0.0;
    int varied = 0, pixels = 0;
    for (int y = c.top; y < bottom; ++y)
        for (int x = c.left; x < right; ++x) {
            const Rgb q[4] = {b.pixel(2 * x, 2 * y), b.pixel(2 * x + 1, 2 * y),
                              b.pixel(2 * x, 2 * y + 1), b.pixel(2 * x + 1, 2 * y + 1)};
            varied += !(q[0] == q[1] && q[0] == q[2] && q[0] == q[3]);
            const Rgb p = a.pixel(x, y);
            error += (std::abs(p.r - (q[0].r + q[1].r + q[2].r + q[3].r) / 4.0) +
                      std::abs(p.g - (q[0].g + q[1].g + q[2].g + q[3].g) / 4.0) +
                      std::abs(p.b - (q[0].b + q[1].b + q[2].b + q[3].b) / 4.0)) /
                     3.0;
            ++pixels;
        }
    ASSERT_GT(pixels, 0);
    EXPECT_GT(double(varied) / pixels, 0.2) << "2x looks enlarged from 1x";
    EXPECT_LT(error / pixels, 8.0) << "2x does not show what 1x shows";
}

// The full panel's areas: the choice strip with its caption, and FREEZE and
// HOLD with theirs.
INSTANTIATE_TEST_SUITE_P(
    Resources, SharpArtTest,
    ::testing::Values(
        SharpCase{"1046-trigger-switch.bmp", "2046-trigger-switch-2x.bmp", 0, 0, 0, 0},
        SharpCase{"1045-background-full.bmp", "2045-background-full-2x.bmp", 210, 40, 275, 105},
        SharpCase{"1045-background-full.bmp", "2045-background-full-2x.bmp", 360, 330, 450, 385}),
    [](const ::testing::TestParamInfo<SharpCase>& info) {
        return "area" + std::to_string(info.index);
    });

} // namespace
