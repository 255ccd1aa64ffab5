// The output meter's ballistics and held-peak marker, drawn into an
// offscreen frame with the editor's meter strips.
#include "editor/CustomControls.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"

#include <gtest/gtest.h>

#include <memory>

namespace tesvaro::test {
namespace {

constexpr int kLeft = 476;
constexpr int kTop = 71;
constexpr int kRows = 253;

class MeterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        on = new gui::CBitmap(1028);
        off = new gui::CBitmap(1027);
        ASSERT_TRUE(on->isLoaded());
        ASSERT_TRUE(off->isLoaded());
        ASSERT_EQ(on->getHeight(), kRows);
        // The strips must differ on every row, or rows could not be told apart.
        for (int y = 0; y < kRows; ++y)
            ASSERT_NE(on->getPixel(4, y), off->getPixel(4, y)) << "row " << y;
        frame = std::make_unique<gui::CFrame>(gui::CRect(0, 0, 600, 400), gui::offscreenParent());
        ASSERT_TRUE(frame->isValid());
        meter = new PeakVuMeter(gui::CRect::fromSize(kLeft, kTop, 9, kRows), on, off, kRows,
                                gui::kVertical);
        meter->setValue(0.0f);
        meter->setDecreaseStepValue(0.1f);
        ASSERT_TRUE(frame->addView(meter));
    }
    void TearDown() override {
        frame.reset();
        on->forget();
        off->forget();
    }

    std::uint32_t pixel(int x, int y) { return frame->getDrawContext().getPixel(x, y); }
    bool lit(int row) { return pixel(kLeft + 4, kTop + row) == on->getPixel(4, row); }
    bool unlit(int row) { return pixel(kLeft + 4, kTop + row) == off->getPixel(4, row); }
    // The first lit row from the top, checking that the column is unlit
    // above it and lit below; kRows when nothing is lit.
    int firstLitRow() {
        int first = kRows;
        for (int row = 0; row < kRows; ++row)
            if (lit(row)) {
                first = row;
                break;
            }
        for (int row = 0; row < kRows; ++row)
            EXPECT_TRUE(row < first ? unlit(row) : lit(row)) << "row " << row;
        return first;
    }

    gui::CBitmap* on = nullptr;
    gui::CBitmap* off = nullptr;
    std::unique_ptr<gui::CFrame> frame;
    PeakVuMeter* meter = nullptr;
};

// A new meter shows full scale once and falls by a tenth per redraw.
TEST_F(MeterTest, FallsATenthPerRedrawFromFullScale) {
    for (int redraw = 1; redraw <= 12; ++redraw) {
        meter->setValue(0.0f);
        frame->idle();
        const float shown = std::max(0.0f, 1.0f - 0.1f * float(redraw));
        EXPECT_NEAR(meter->getShownValue(), shown, 1e-5f) << "redraw " << redraw;
        EXPECT_NEAR(firstLitRow(), kRows * (1.0f - shown), 1.0f) << "redraw " << redraw;
    }
    EXPECT_EQ(firstLitRow(), kRows);
}

TEST_F(MeterTest, RisesAtOnceAndClampsAboveFullScale) {
    for (int i = 0; i < 12; ++i) {
        meter->setValue(0.0f);
        frame->idle();
    }
    meter->setValue(0.8f);
    frame->idle();
    EXPECT_EQ(firstLitRow(), 51); // 253 x 0.2, rounded
    meter->setValue(1.7f);
    frame->idle();
    EXPECT_EQ(firstLitRow(), 0);
    meter->setValue(0.75f);
    frame->idle();
    EXPECT_NEAR(meter->getShownValue(), 0.9f, 1e-5f); // one step down, not to 0.75
}

TEST_F(MeterTest, ZeroStepHoldsTheHighestPosition) {
    meter->setDecreaseStepValue(0.0f);
    meter->setValue(0.0f);
    frame->idle(); // still the new meter's full scale
    EXPECT_EQ(firstLitRow(), 0);
    meter->setValue(0.2f);
    frame->idle();
    EXPECT_EQ(firstLitRow(), 0);
}

TEST_F(MeterTest, PeakMarkerIsOneRowOfTheLitStripInsideTheMeter) {
    for (int i = 0; i < 12; ++i) {
        meter->setValue(0.0f);
        frame->idle();
    }
    const struct {
        float peak;
        int row; // -1: no marker
    } rows[] = {
        {0.5f, 127},               // whole part of 0.5 x 253 + 0.5
        {1.0f, 0},    {3.0f, 0},   // stored as 1
        {0.25f, 190},              // whole part of 0.75 x 253 + 0.5
        {1e-4f, 252},              // would be row 253, below the meter: kept on the last row
        {0.0f, -1},   {-0.5f, -1}, // stored as 0: no marker
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "peak " << r.peak);
        meter->setValue(0.0f);
        meter->setPeak(r.peak);
        frame->idle();
        for (int row = 0; row < kRows; ++row)
            EXPECT_TRUE(row == r.row ? lit(row) : unlit(row)) << "row " << row;
        // Nothing below the meter: the frame's black background.
        EXPECT_EQ(pixel(kLeft + 4, kTop + kRows), 0u);
    }
}

TEST_F(MeterTest, MapFunctionAppliesToValueAndPeak) {
    meter->setMapFunction([](float v) { return v * 0.5f; });
    meter->setMapFunction(nullptr); // ignored
    meter->setPeak(1.0f);
    EXPECT_FLOAT_EQ(meter->getPeak(), 0.5f);
    meter->setValue(2.0f);
    frame->idle();
    EXPECT_EQ(firstLitRow(), 0);
}

} // namespace
} // namespace tesvaro::test
