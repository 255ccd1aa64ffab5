// Mouse input through the frame as a window delivers it, and what the host
// hears: begin-edit, automation with the new values, end-edit, in order.
#include "EditorHarness.h"

namespace tesvaro::test {
namespace {

using Kind = gui::PlatformMouse::Kind;

HostMessage begin(int index) {
    return {vst::audioMasterBeginEdit, index, 0.0f};
}
HostMessage end(int index) {
    return {vst::audioMasterEndEdit, index, 0.0f};
}

// Every automation value in order, checking the gesture frames them.
std::vector<float> automatesBetweenBeginAndEnd(const std::vector<HostMessage>& messages,
                                               int index) {
    std::vector<float> values;
    EXPECT_GE(messages.size(), 2u) << describe(messages);
    if (messages.size() < 2)
        return values;
    EXPECT_EQ(messages.front(), begin(index)) << describe(messages);
    EXPECT_EQ(messages.back(), end(index)) << describe(messages);
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].opcode, vst::audioMasterAutomate) << describe(messages);
        EXPECT_EQ(messages[i].index, index) << describe(messages);
        values.push_back(messages[i].value);
    }
    return values;
}

class EditorMouseTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        plugin->setParameter(kDryWet, 0.5f);
        plugin->setParameter(kEnvAttack, 0.25f);
        plugin->setParameter(kOutputTrim, 0.5f);
        plugin->setParameter(kReverb, 0.0f);
        open();
        editor->idle();
        messages.clear();
    }
    gui::CPoint centre(int param) {
        const gui::CRect r = editor->getParamControl(param)->getViewSize();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

// A full turn takes 200 pixels of straight vertical travel, 2000 with shift.
TEST_F(EditorMouseTest, KnobFollowsVerticalDragsShiftIsFine) {
    const struct {
        int param;
        int dy; // pointer travel, up is negative
        bool shift;
        float position; // knob position after the drag
    } rows[] = {
        {kDryWet, -50, false, 0.75f}, {kDryWet, 40, false, 0.3f},   {kDryWet, -400, false, 1.0f},
        {kDryWet, 300, false, 0.0f},  {kDryWet, -50, true, 0.525f}, {kEnvAttack, -50, false, 0.75f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "param " << row.param << " dy " << row.dy << (row.shift ? " shift" : ""));
        plugin->setParameter(row.param, row.param == kEnvAttack ? 0.25f : 0.5f);
        editor->idle();
        messages.clear();
        const gui::CPoint c = centre(row.param);
        press(c.x, c.y, row.shift);
        for (int step = 1; step <= 10; ++step)
            moveTo(c.x + step, c.y + row.dy * step / 10, row.shift);
        release(c.x, c.y + row.dy);
        const auto values = automatesBetweenBeginAndEnd(messages, row.param);
        ASSERT_FALSE(values.empty());
        // Curved knobs report the square of the position.
        const float expected = row.param == kEnvAttack ? row.position * row.position : row.position;
        EXPECT_NEAR(values.back(), expected, 1e-4f);
        EXPECT_NEAR(plugin->getParameter(row.param), expected, 1e-4f);
        editor->idle();
        EXPECT_NEAR(editor->getParamControl(row.param)->getValue(), expected, 1e-4f);
    }
}

// Shift pressed in the middle of a drag continues from where the knob is.
TEST_F(EditorMouseTest, ShiftDuringADragDoesNotJump) {
    const gui::CPoint c = centre(kDryWet);
    press(c.x, c.y);
    moveTo(c.x, c.y - 20); // +0.1
    moveTo(c.x, c.y - 20, true);
    moveTo(c.x, c.y - 120, true); // +0.05
    moveTo(c.x, c.y - 120);
    moveTo(c.x, c.y - 140); // +0.1
    release(c.x, c.y - 140);
    const auto values = automatesBetweenBeginAndEnd(messages, kDryWet);
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.back(), 0.75f, 1e-4f);
}

TEST_F(EditorMouseTest, WheelMovesKnobsAndTheSliderInOneGestureEach) {
    const struct {
        int param;
        float notches;
        bool shift;
        float start;
        float expected;
    } rows[] = {
        {kDryWet, 1.0f, false, 0.5f, 0.55f},      {kDryWet, -2.0f, false, 0.5f, 0.4f},
        {kDryWet, 1.0f, true, 0.5f, 0.505f},      {kOutputTrim, 1.0f, false, 0.5f, 0.55f},
        {kOutputTrim, -1.0f, true, 0.5f, 0.495f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "param " << row.param << " notches " << row.notches);
        plugin->setParameter(row.param, row.start);
        editor->idle();
        messages.clear();
        const gui::CPoint c = centre(row.param);
        const int y = row.param == kOutputTrim ? c.y + 100 : c.y; // anywhere on the slider
        wheel(c.x, y, row.notches, row.shift);
        const auto values = automatesBetweenBeginAndEnd(messages, row.param);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_NEAR(values[0], row.expected, 1e-5f);
    }
    // At the end of the travel a turn further changes nothing and says nothing.
    plugin->setParameter(kDryWet, 1.0f);
    editor->idle();
    messages.clear();
    wheel(centre(kDryWet).x, centre(kDryWet).y, 1.0f);
    EXPECT_TRUE(messages.empty()) << describe(messages);
}

TEST_F(EditorMouseTest, SliderMovesOnlyByItsHandleWhichStaysUnderThePointer) {
    auto* slider = dynamic_cast<gui::CVerticalSlider*>(editor->getParamControl(kOutputTrim));
    ASSERT_NE(slider, nullptr);
    const gui::CRect h = slider->handleRect();
    ASSERT_EQ(h.top, 181);
    // Presses on the track above and below the handle, dragged or not.
    for (int y : {h.top - 30, h.bottom + 30, 56, 339}) {
        press(h.left + 7, y);
        moveTo(h.left + 7, y - 40);
        release(h.left + 7, y - 40);
        EXPECT_TRUE(messages.empty()) << "press at " << y << ": " << describe(messages);
    }
    EXPECT_FLOAT_EQ(plugin->getParameter(kOutputTrim), 0.5f);
    // Grabbed 5 pixels below its top, dragged up by 63 pixels.
    const int grabY = h.top + 5;
    press(h.left + 3, grabY);
    for (int step = 1; step <= 7; ++step)
        moveTo(h.left + 3, grabY - 9 * step);
    release(h.left + 3, grabY - 63);
    const auto values = automatesBetweenBeginAndEnd(messages, kOutputTrim);
    ASSERT_EQ(values.size(), 7u);
    EXPECT_NEAR(values.back(), 0.5f + 63.0f / 252.0f, 1e-5f);
    EXPECT_EQ(slider->handleRect().top, grabY - 63 - 5);
    // Past the end the handle stops at the top, value 1.
    messages.clear();
    const int top = slider->handleRect().top;
    press(h.left + 3, top + 2);
    moveTo(h.left + 3, 0);
    release(h.left + 3, 0);
    const auto end = automatesBetweenBeginAndEnd(messages, kOutputTrim);
    ASSERT_FALSE(end.empty());
    EXPECT_FLOAT_EQ(end.back(), 1.0f);
    EXPECT_EQ(slider->handleRect().top, 55);
}

// The editor's own edits reach the host and the plug-in but never come back
// to the control as host changes: a curved knob would otherwise be moved by
// its own value's round trip through the curve.
TEST_F(EditorMouseTest, OwnEditsDoNotEchoBackIntoTheControl) {
    gui::CControl* knob = editor->getParamControl(kEnvAttack);
    const gui::CPoint c = centre(kEnvAttack);
    press(c.x, c.y);
    moveTo(c.x, c.y - 37);
    release(c.x, c.y - 37);
    const float shown = knob->getValue();
    EXPECT_EQ(plugin->getParameter(kEnvAttack), shown);
    int index;
    float value;
    EXPECT_FALSE(plugin->getCore().takeHostChange(index, value)) << "parameter " << index;
    editor->idle();
    EXPECT_EQ(knob->getValue(), shown);
    // A host change of the same parameter still arrives.
    plugin->setParameter(kEnvAttack, 0.75f);
    editor->idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.75f);
}

TEST_F(EditorMouseTest, ButtonTogglesOnClick) {
    for (float expected : {1.0f, 0.0f, 1.0f}) {
        messages.clear();
        const gui::CPoint c = centre(kReverb);
        press(c.x, c.y);
        release(c.x, c.y);
        EXPECT_EQ(automatesBetweenBeginAndEnd(messages, kReverb), std::vector<float>{expected});
        EXPECT_EQ(plugin->getParameter(kReverb), expected);
    }
    // A click turns a switch the other way from how the engine takes it:
    // 0.3 is off, so on; 0.7 is on, so off.
    for (const auto& [start, expected] : {std::pair{0.3f, 1.0f}, std::pair{0.7f, 0.0f}}) {
        plugin->setParameter(kMono, start);
        editor->idle();
        messages.clear();
        press(centre(kMono).x, centre(kMono).y);
        release(centre(kMono).x, centre(kMono).y);
        EXPECT_EQ(automatesBetweenBeginAndEnd(messages, kMono), std::vector<float>{expected})
            << "from " << start;
    }
}

TEST_F(EditorMouseTest, ReadoutClickResetsPeaksWithoutAutomation) {
    // Dry signal only: a loud hit, then a quiet tone, both through the
    // latency line and out before the click.
    plugin->setParameter(kDryWet, 0.0f);
    plugin->setParameter(kReverb, 0.0f);
    plugin->setParameter(kOutputTrim, 1.0f);
    plugin->resume();
    std::vector<float> left(512, 0.05f), right(512, 0.05f), outL(512), outR(512);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    left[0] = right[0] = 0.9f;
    plugin->processReplacing(in, out, 512);
    left[0] = right[0] = 0.05f;
    for (int block = 0; block < 12; ++block)
        plugin->processReplacing(in, out, 512);
    ASSERT_GT(plugin->editorController().getPeak(0), 0.5f);
    ASSERT_GT(plugin->editorController().getPeak(1), 0.5f);
    messages.clear();
    const gui::CRect r = editor->getPeakLabel()->getViewSize();
    // Right button and modifiers count too.
    mouse(Kind::Down, r.left + 3, r.top + 3, gui::kPlatformButtonRight, true);
    mouse(Kind::Up, r.left + 3, r.top + 3, 0);
    EXPECT_TRUE(messages.empty()) << describe(messages);
    EXPECT_STREQ(editor->getPeakLabel()->getText(), "");
    // The peaks drop at the audio thread's next sample to what plays now.
    plugin->processReplacing(in, out, 1);
    EXPECT_LT(plugin->editorController().getPeak(0), 0.2f);
    EXPECT_LT(plugin->editorController().getPeak(1), 0.2f);
}

// Presses elsewhere and other buttons change nothing: the lamp and meters
// ignore the mouse, knobs and the slider take only the left button.
TEST_F(EditorMouseTest, OtherPressesSayNothing) {
    const gui::CRect lamp = editor->getOnsetLamp()->getViewSize();
    const gui::CRect meter = editor->getMeter(0)->getViewSize();
    const gui::CPoint knob = centre(kDryWet);
    const struct {
        int x, y, buttons;
    } rows[] = {
        {lamp.left + 5, lamp.top + 5, gui::kPlatformButtonLeft},
        {meter.left + 4, meter.top + 100, gui::kPlatformButtonLeft},
        {5, 5, gui::kPlatformButtonLeft},
        {knob.x, knob.y, gui::kPlatformButtonRight},
        {knob.x, knob.y, gui::kPlatformButtonMiddle},
    };
    for (const auto& row : rows) {
        mouse(Kind::Down, row.x, row.y, row.buttons);
        mouse(Kind::Move, row.x, row.y - 50, row.buttons);
        mouse(Kind::Up, row.x, row.y - 50, 0);
    }
    EXPECT_TRUE(messages.empty()) << describe(messages);
}

// Closing in the middle of a drag still ends the gesture for the host.
TEST_F(EditorMouseTest, ClosingDuringADragEndsTheGesture) {
    press(centre(kDryWet).x, centre(kDryWet).y);
    moveTo(centre(kDryWet).x, centre(kDryWet).y - 10);
    editor->close();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), begin(kDryWet));
    EXPECT_EQ(messages.back(), end(kDryWet));
}

} // namespace
} // namespace tesvaro::test
