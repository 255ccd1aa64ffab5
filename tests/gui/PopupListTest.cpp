// The popup list over a frame of other views: a press and release on a row
// chooses it and closes the list, a press outside closes it and reaches
// nothing under it, and while closed it is neither drawn nor hit. The arrow
// button reports a click only when the release is over it.
#include "gui/CFrame.h"
#include "gui/CPopupList.h"
#include "gui/PlatformWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Kind = gui::PlatformMouse::Kind;

class Listener : public gui::CControlListener {
  public:
    void valueChanged(gui::CDrawContext*, gui::CControl* c) override {
        char text[32];
        if (auto* list = dynamic_cast<gui::CPopupList*>(c))
            std::snprintf(text, sizeof text, "value(%ld,%d) ", c->getTag(), list->getChoice());
        else
            std::snprintf(text, sizeof text, "value(%ld) ", c->getTag());
        log += text;
    }
    std::string log;
};

// Fills its rectangle and records presses, to show what lies under the list.
class Patch : public gui::CView {
  public:
    Patch(const gui::CRect& r, gui::CColor c) : gui::CView(r), colour(c) {}
    void draw(gui::CDrawContext* context) override {
        context->setFillColor(colour);
        context->fillRect(size);
    }
    void mouse(gui::CDrawContext*, gui::CPoint&, long) override { ++presses; }
    gui::CColor colour;
    int presses = 0;
};

constexpr gui::CPopupList::Style kStyle{{10, 10, 10, 0},
                                        {90, 90, 90, 0},
                                        {200, 200, 200, 0},
                                        {40, 80, 160, 0},
                                        {255, 255, 255, 0},
                                        {0, 200, 0, 0},
                                        12,
                                        3,
                                        14};

class PopupListTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        scale = GetParam();
        frame = std::make_unique<gui::CFrame>(gui::CRect(0, 0, 200 * scale, 200 * scale),
                                              gui::offscreenParent());
        ASSERT_TRUE(frame->isValid());
        under = new Patch({0, 0, 200 * scale, 200 * scale}, {120, 60, 30, 0});
        ASSERT_TRUE(frame->addView(under));
        list = new gui::CPopupList(gui::CPopupList::sizeFor(20, 20, 100, 5, kStyle, scale),
                                   &listener, 9, kStyle, scale);
        ASSERT_TRUE(frame->addView(list));
        list->setItemCount(5);
        for (int i = 0; i < 5; ++i)
            list->setItem(i, ("Item " + std::to_string(i)).c_str());
        frame->idle();
        closed = pixels();
    }

    std::vector<std::uint32_t> pixels() const {
        const int n = 200 * scale * 200 * scale;
        return {frame->getPixels(), frame->getPixels() + n};
    }
    gui::CPoint centreOf(int row) const {
        const gui::CRect r = list->rowRect(row);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void send(Kind kind, gui::CPoint at, int buttons = gui::kPlatformButtonLeft,
              float wheel = 0.0f) {
        frame->platformMouse({kind, at.x, at.y, buttons, false, false, false, wheel});
    }
    void click(gui::CPoint at) {
        send(Kind::Down, at);
        send(Kind::Up, at);
    }

    int scale = 1;
    Listener listener;
    std::unique_ptr<gui::CFrame> frame;
    Patch* under = nullptr;
    gui::CPopupList* list = nullptr;
    std::vector<std::uint32_t> closed;
};

TEST_P(PopupListTest, ClosedItIsNeitherDrawnNorHit) {
    EXPECT_FALSE(list->isOpen());
    for (std::uint32_t p : closed)
        ASSERT_EQ(p, gui::toPixel(under->colour)) << "nothing of the list shows";
    click(centreOf(2));
    EXPECT_EQ(under->presses, 1) << "the press goes to the view under it";
    EXPECT_EQ(listener.log, "");
}

TEST_P(PopupListTest, AClickOnARowChoosesItAndCloses) {
    list->open(1);
    frame->idle();
    EXPECT_EQ(list->getMarked(), 1);
    EXPECT_EQ(list->getHighlighted(), 1) << "the marked row is lit first";
    EXPECT_NE(pixels(), closed);
    // Moving over a row lights it without a press.
    send(Kind::Move, centreOf(3), 0);
    EXPECT_EQ(list->getHighlighted(), 3);
    const gui::CRect lit = list->rowRect(3);
    frame->idle();
    EXPECT_EQ(frame->getDrawContext().getPixel(lit.right - 2, lit.top + 1),
              gui::toPixel(kStyle.highlight));
    click(centreOf(3));
    EXPECT_EQ(listener.log, "value(9,3) ");
    EXPECT_FALSE(list->isOpen());
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(under->presses, 0);
    frame->idle();
    EXPECT_EQ(pixels(), closed) << "what lay under the list shows again";
}

TEST_P(PopupListTest, APressOutsideClosesItAndReachesNothingUnderIt) {
    list->open(0);
    frame->idle();
    click({180 * scale, 180 * scale});
    EXPECT_FALSE(list->isOpen());
    EXPECT_EQ(under->presses, 0) << "the closing press is the list's";
    EXPECT_EQ(listener.log, "");
    frame->idle();
    EXPECT_EQ(pixels(), closed);
    click({180 * scale, 180 * scale});
    EXPECT_EQ(under->presses, 1) << "the pointer is back with the views";
}

TEST_P(PopupListTest, NoChoiceWithoutAPressAndReleaseOnTheSameRow) {
    list->open(0);
    send(Kind::Down, centreOf(1));
    send(Kind::Move, centreOf(4));
    send(Kind::Up, centreOf(4));
    // The border and padding are inside the list but on no row.
    const gui::CRect box = list->getViewSize();
    click({box.left + 1, box.top + 1});
    send(Kind::Down, centreOf(2), gui::kPlatformButtonRight);
    send(Kind::Up, centreOf(2), gui::kPlatformButtonRight);
    EXPECT_TRUE(list->isOpen());
    EXPECT_EQ(listener.log, "");
    click(centreOf(2));
    EXPECT_EQ(listener.log, "value(9,2) ");
}

TEST_P(PopupListTest, TheWheelMovesTheHighlightWithinTheRows) {
    list->open(1);
    send(Kind::Wheel, centreOf(0), 0, -1.0f);
    EXPECT_EQ(list->getHighlighted(), 2);
    for (int i = 0; i < 6; ++i)
        send(Kind::Wheel, {0, 0}, 0, 1.0f);
    EXPECT_EQ(list->getHighlighted(), 0) << "stops at the first row";
    EXPECT_TRUE(list->isOpen());
    EXPECT_EQ(listener.log, "");
}

// Records when the frame asks its window for the keyboard and gives it back.
class KeyFocusWindow : public gui::PlatformWindow {
  public:
    explicit KeyFocusWindow(std::string& log) : log(log) {}
    void present(const std::uint32_t*, int, const gui::PlatformRect*, int) override {}
    void pumpEvents() override {}
    void setKeyFocus(bool wanted) override { log += wanted ? "take " : "give "; }
    std::string& log;
};

// Keys reach the open list only; the window holds the keyboard exactly
// while it is open, and a frame closed under an open list gives it back.
TEST_P(PopupListTest, KeysMoveChooseOrCloseWhileItIsOpen) {
    using K = gui::PlatformKey::Code;
    std::string focus;
    frame->attachWindow(std::make_unique<KeyFocusWindow>(focus));
    struct Row {
        int marked;
        std::vector<K> keys;
        std::string chosen;
        bool open;       // at the end
        int highlighted; // while still open
    };
    const Row rows[] = {
        {1, {K::Down, K::Down, K::Up, K::Return}, "value(9,2) ", false, -1},
        {0, {K::Up, K::Escape}, "", false, -1},
        {3, {K::Down, K::Down, K::Down, K::Return}, "value(9,4) ", false, -1},
        // Nothing lit, nothing to choose.
        {-1, {K::Return}, "", true, -1},
        {2, {K::Up, K::Up, K::Up}, "", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.marked);
        listener.log.clear();
        focus.clear();
        list->open(row.marked);
        for (K key : row.keys)
            frame->platformKey({key});
        EXPECT_EQ(listener.log, row.chosen);
        const bool open = row.open;
        EXPECT_EQ(list->isOpen(), open);
        if (open) {
            EXPECT_EQ(list->getHighlighted(), row.highlighted);
        }
        EXPECT_EQ(focus, open ? "take " : "take give ");
        list->close();
        frame->idle();
        EXPECT_EQ(pixels(), closed);
    }
    listener.log.clear();
    for (K key : {K::Escape, K::Down, K::Return})
        frame->platformKey({key});
    EXPECT_EQ(listener.log, "") << "closed, it hears no keys";
    EXPECT_EQ(under->presses, 0);
    focus.clear();
    list->open(0);
    list = nullptr;
    frame.reset();
    EXPECT_EQ(focus, "take give ");
}

INSTANTIATE_TEST_SUITE_P(Scale, PopupListTest, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "x"; });

TEST(ArrowButtonTest, AClickIsAReleaseOverTheButtonAndItDrawsSharp) {
    gui::CFrame frame(gui::CRect(0, 0, 40, 40), gui::offscreenParent());
    ASSERT_TRUE(frame.isValid());
    Listener listener;
    const gui::CColor colour{200, 0, 0, 0}, pressed{0, 0, 200, 0};
    auto* arrow = new gui::CArrowButton(gui::CRect::fromSize(10, 10, 9, 11), &listener, 4,
                                        gui::CArrowButton::Direction::Right, colour, pressed);
    ASSERT_TRUE(frame.addView(arrow));
    frame.idle();
    auto send = [&](Kind kind, int x, int y) {
        frame.platformMouse({kind, x, y, gui::kPlatformButtonLeft, false, false, false, 0.0f});
    };
    // Only the two colours: full columns of the triangle narrowing to the right.
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::uint32_t p = frame.getDrawContext().getPixel(x, y);
            ASSERT_TRUE(p == 0 || p == gui::toPixel(colour)) << x << "," << y;
            lit += p != 0;
        }
    EXPECT_EQ(lit, 11 + 9 + 7 + 5 + 3 + 1);
    EXPECT_EQ(frame.getDrawContext().getPixel(11, 10), gui::toPixel(colour)) << "the base";
    EXPECT_EQ(frame.getDrawContext().getPixel(16, 15), gui::toPixel(colour)) << "the point";
    EXPECT_EQ(frame.getDrawContext().getPixel(16, 14), 0u);

    send(Kind::Down, 14, 15);
    frame.idle();
    EXPECT_EQ(frame.getDrawContext().getPixel(11, 15), gui::toPixel(pressed));
    send(Kind::Move, 30, 30);
    send(Kind::Up, 30, 30);
    EXPECT_EQ(listener.log, "") << "released away from it";
    send(Kind::Down, 14, 15);
    send(Kind::Up, 14, 15);
    EXPECT_EQ(listener.log, "value(4) ");
    frame.idle();
    EXPECT_EQ(frame.getDrawContext().getPixel(11, 15), gui::toPixel(colour));
}

} // namespace
