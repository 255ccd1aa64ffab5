// Every user gesture leaves a control through its listener alone: begin,
// the values as they change, then end, for drags, clicks and wheel turns,
// and a gesture cut short by closing still ends.
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/Controls.h"
#include "gui/PlatformWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the callbacks into one string in the order they arrive, each with its control's tag, so a
// test compares the whole sequence at once and a missing, extra or misplaced call shows.
class RecordingListener : public gui::CControlListener {
  public:
    void beginEdit(gui::CControl* c) override {
        log += "begin(" + std::to_string(c->getTag()) + ") ";
    }
    void valueChanged(gui::CDrawContext*, gui::CControl* c) override {
        log += "value(" + std::to_string(c->getTag()) + ") ";
    }
    void endEdit(gui::CControl* c) override { log += "end(" + std::to_string(c->getTag()) + ") "; }
    std::string log;
};

class ControlGesture : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = std::make_unique<gui::CFrame>(gui::CRect(0, 0, 200, 200), gui::offscreenParent());
        ASSERT_TRUE(frame->isValid());
        strip = new gui::CBitmap(1037); // the knob strip, 65 images
        ASSERT_TRUE(strip->isLoaded());
        // The images are stacked vertically, so one image is a 65th of the strip's height.
        imageHeight = strip->getHeight() / 65;
        knob = new gui::CAnimKnob(gui::CRect::fromSize(10, 10, strip->getWidth(), imageHeight),
                                  &listener, 7, 65, imageHeight, strip);
        ASSERT_TRUE(frame->addView(knob));
        button =
            new gui::CMovieButton(gui::CRect::fromSize(100, 10, 20, 20), &listener, 3, 20, strip);
        ASSERT_TRUE(frame->addView(button));
        // Mid-range leaves the knob room to move either way. The tests expect logs that start with
        // the gesture itself, so setting a value from code must not reach the listener.
        knob->setValue(0.5f);
    }
    void TearDown() override {
        // The frame goes first, while the strip its controls were given is still held; the
        // fixture's own reference is given up last.
        frame.reset();
        strip->forget();
    }
    void send(gui::PlatformMouse::Kind kind, int x, int y, float wheel = 0.0f) {
        frame->platformMouse(
            {kind, x, y, kind == gui::PlatformMouse::Kind::Wheel ? 0 : gui::kPlatformButtonLeft,
             false, false, false, wheel});
    }

    // Declared before the frame so that it is destroyed after it: closing the frame can still call
    // the listener.
    RecordingListener listener;
    std::unique_ptr<gui::CFrame> frame;
    gui::CBitmap* strip = nullptr;
    gui::CAnimKnob* knob = nullptr;
    gui::CMovieButton* button = nullptr;
    int imageHeight = 0;
};

TEST_F(ControlGesture, ADragIsOneGestureWithItsValues) {
    using Kind = gui::PlatformMouse::Kind;
    send(Kind::Down, 20, 20);
    send(Kind::Move, 20, 10);
    // y 0 is above the knob's top edge at 10, so the drag has to go on outside the control.
    send(Kind::Move, 20, 0);
    send(Kind::Up, 20, 0);
    EXPECT_EQ(listener.log, "begin(7) value(7) value(7) end(7) ");
}

TEST_F(ControlGesture, AClickAndAWheelTurnAreGesturesOfTheirOwn) {
    using Kind = gui::PlatformMouse::Kind;
    send(Kind::Down, 105, 15);
    send(Kind::Up, 105, 15);
    EXPECT_EQ(listener.log, "begin(3) value(3) end(3) ");
    listener.log.clear();
    send(Kind::Wheel, 20, 20, 1.0f);
    EXPECT_EQ(listener.log, "begin(7) value(7) end(7) ");
    // At the end of the range a turn changes nothing and is no gesture.
    knob->setValue(1.0f);
    listener.log.clear();
    send(Kind::Wheel, 20, 20, 1.0f);
    EXPECT_EQ(listener.log, "");
}

TEST_F(ControlGesture, ClosingDuringADragStillEndsIt) {
    using Kind = gui::PlatformMouse::Kind;
    send(Kind::Down, 20, 20);
    send(Kind::Move, 20, 12);
    // No Up was sent, so the end has to come from the frame's destruction. TearDown then resets an
    // empty pointer.
    frame.reset();
    EXPECT_EQ(listener.log, "begin(7) value(7) end(7) ");
}

} // namespace
