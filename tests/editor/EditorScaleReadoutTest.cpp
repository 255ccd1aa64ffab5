// The editor at both scales: the header readout (the control in use, else the
// program), the double click that brings a control home, the 2x art, and the
// size a VST2 host is given before it opens the window.
#include "EditorHarness.h"

#include "gui/Font.h"
#include "plugin/Parameters.h"
#include "vst/AEffect.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace tesvaro::test {
namespace {

class ScaledEditorTest : public EditorTest, public ::testing::WithParamInterface<int> {
  protected:
    void openAtScale() {
        s = GetParam();
        editor->setScale(s);
        open();
        editor->idle();
    }
    // The centre of a parameter's control.
    gui::CPoint centreOf(int index) {
        const gui::CRect r = editor->getParamControl(index)->getViewSize();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void hover(int x, int y) { mouse(gui::PlatformMouse::Kind::Move, x, y, 0); }
    std::string readout() { return editor->getValueReadout()->getText(); }
    // Pixels of the readout's rectangle that differ from the panel.
    int inkInReadout() {
        const gui::CRect r = editor->getValueReadout()->getViewSize();
        int ink = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ink += pixel(x, y) != editor->getBackground()->getPixel(x, y);
        return ink;
    }
    int s = 1;
};

// Reference texts: caption as the panel prints it, then the host's display
// and unit for program 0's REV TIME (0.3 of 0.1..5 s) and after moves.
TEST_P(ScaledEditorTest, ReadoutFollowsHoverDragHostAndProgram) {
    openAtScale();
    EXPECT_EQ(readout(), "Default");
    const int programInk = inkInReadout();
    EXPECT_GT(programInk, 10 * s * s) << "the program name is drawn";

    const gui::CPoint knob = centreOf(kReverbTime);
    hover(knob.x, knob.y);
    editor->idle();
    EXPECT_EQ(readout(), "REV TIME 1.570 s");
    editor->idle(); // draws what the last idle set
    EXPECT_NE(inkInReadout(), programInk);

    // The drag keeps the readout on the knob even off it, and the value follows;
    // 40 pixels of 1x (80 at 2x) are a fifth of the travel.
    press(knob.x, knob.y);
    moveTo(knob.x + 300 * s, knob.y - 40 * s);
    editor->idle();
    EXPECT_EQ(readout(), "REV TIME 2.550 s");
    release(knob.x + 300 * s, knob.y - 40 * s);
    editor->idle();
    EXPECT_NE(readout(), "REV TIME 2.550 s") << "released off the knob";

    // Over the knob again, the host's move shows at the next idle.
    hover(knob.x, knob.y);
    plugin->setParameter(kReverbTime, 1.0f);
    editor->idle();
    EXPECT_EQ(readout(), "REV TIME 5.000 s");

    // A switch shows its caption too; leaving the window brings the program back.
    const gui::CPoint mono = centreOf(kMono);
    hover(mono.x, mono.y);
    editor->idle();
    EXPECT_EQ(readout().rfind("MONO ", 0), 0u) << readout();
    mouse(gui::PlatformMouse::Kind::Leave, 0, 0, 0);
    editor->idle();
    EXPECT_EQ(readout(), "Default");

    // Program change and rename reach it without any pointer.
    plugin->setProgram(8);
    editor->idle();
    EXPECT_EQ(readout(), "Drumloop mangler");
    plugin->setProgramName("A name of 23 characters");
    editor->idle();
    EXPECT_EQ(readout(), "A name of 23 characters");
}

// Knobs (straight and curved) and the trim slider go home in one gesture;
// a switch toggles twice, as two clicks always did.
TEST_P(ScaledEditorTest, DoubleClickResetsToTheDefaultInOneGesture) {
    openAtScale();
    for (const int index : {kReverbTime, kEnvAttack, kOutputTrim}) {
        plugin->setParameter(index, 0.9f);
        plugin->setParameter(kOutputTrim == index ? index : kOutputTrim, 0.5f);
        editor->idle();
        gui::CPoint at = centreOf(index);
        if (index == kOutputTrim) {
            auto* slider = dynamic_cast<gui::CVerticalSlider*>(editor->getParamControl(index));
            ASSERT_NE(slider, nullptr);
            const gui::CRect handle = slider->handleRect();
            at = {(handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2};
        }
        messages.clear();
        doubleClick(at.x, at.y);
        const float home = kParameters[index].defaultValue;
        // The first press is a drag that never moved: begin and end only.
        const std::vector<HostMessage> expected = {
            {vst::audioMasterBeginEdit, index, 0.0f}, {vst::audioMasterEndEdit, index, 0.0f},
            {vst::audioMasterBeginEdit, index, 0.0f}, {vst::audioMasterAutomate, index, home},
            {vst::audioMasterEndEdit, index, 0.0f},
        };
        EXPECT_EQ(messages, expected) << "parameter " << index << ": " << describe(messages);
        EXPECT_EQ(plugin->getParameter(index), home);
        EXPECT_EQ(editor->getParamControl(index)->getValue(), home);
    }
    const float mono = plugin->getParameter(kMono);
    const gui::CPoint button = centreOf(kMono);
    messages.clear();
    doubleClick(button.x, button.y);
    EXPECT_EQ(messages.size(), 6u) << describe(messages);
    EXPECT_EQ(plugin->getParameter(kMono), mono);
}

// Every control sits at its 1x place times the scale, and a knob shows the
// strip image its value selects, drawn over the panel of the same scale.
TEST_P(ScaledEditorTest, KnobShowsTheImageItsValueSelectsAtItsScaledPlace) {
    openAtScale();
    EXPECT_EQ(editor->getWidth(), 600 * s);
    EXPECT_EQ(editor->getHeight(), 400 * s);
    EXPECT_EQ(frame().getViewSize().width(), 600 * s);
    const gui::CRect r = editor->getParamControl(kDryWet)->getViewSize();
    EXPECT_EQ(r, gui::CRect::fromSize(92 * s, 125 * s, 50 * s, 50 * s));
    plugin->setParameter(kDryWet, 0.25f);
    editor->idle();
    const std::uint32_t key = gui::toPixel(kKnobKeyColor);
    const int strip = s == 2 ? 2037 : 1037;
    EXPECT_EQ(mismatches(r, strip, 16, &key), 0);
    EXPECT_GT(mismatches(r, strip, 17, &key), 0);
}

// The widest peak text leaves a free column at both ends of its box.
TEST_P(ScaledEditorTest, WidestPeakTextLeavesBothEndsOfItsBoxFree) {
    openAtScale();
    editor->idle();
    ASSERT_STREQ(editor->getPeakLabel()->getText(), "-154.0 dB -154.0");
    const gui::CRect r = editor->getPeakLabel()->getViewSize();
    const std::uint32_t back = gui::toPixel(kLabelBackColor);
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        EXPECT_EQ(pixel(r.left, y), back) << "row " << y;
        EXPECT_EQ(pixel(r.right - 1, y), back) << "row " << y;
        for (int x = r.left; x < r.right; ++x)
            ink += pixel(x, y) != back;
    }
    EXPECT_GT(ink, 40 * s * s);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledEditorTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 2 ? "x2" : "x1"; });

// A name longer than the readout ends in dots and never draws outside it.
TEST(ValueReadout, CutsLongTextWithAnEllipsisInsideItsRectangle) {
    std::vector<std::uint32_t> buffer(100 * 20, 0);
    gui::CDrawContext dc(buffer.data(), 100, 20, 100);
    const gui::CRect box(20, 4, 60, 16);
    ValueReadout readout(box, gui::CColor{255, 255, 255, 0}, 1);
    readout.setText("A program name far too long");
    readout.draw(&dc);
    int ink = 0, inkAtEnd = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = box.pointInside(gui::CPoint(x, y));
            if (!inside) {
                EXPECT_EQ(dc.getPixel(x, y), 0u) << x << "," << y;
                continue;
            }
            ink += dc.getPixel(x, y) != 0;
            inkAtEnd += x >= box.right - 6 && dc.getPixel(x, y) != 0;
        }
    EXPECT_GT(ink, 30);
    EXPECT_GT(inkAtEnd, 0) << "the dots reach the end";
    EXPECT_STREQ(readout.getText(), "A program name far too long") << "cut only when drawn";
}

// The host is told the size before it opens; the window opened next has that
// size even if the scale the system asks for changed in between.
TEST_F(EditorTest, GetRectChoosesTheScaleTheNextOpenUses) {
    vst::AEffect* effect = plugin->getAeffect();
    auto rectAfter = [&](const char* scale) {
        setenv("TESVARO_UI_SCALE", scale, 1);
        vst::ERect* rect = nullptr;
        effect->dispatcher(effect, vst::effEditGetRect, 0, 0, &rect, 0.0f);
        return rect ? std::to_string(rect->right - rect->left) + "x" +
                          std::to_string(rect->bottom - rect->top)
                    : std::string("none");
    };
    EXPECT_EQ(rectAfter("2"), "1200x800");
    EXPECT_EQ(rectAfter("1.25"), "600x400"); // rounds to the nearer of 1 and 2
    EXPECT_EQ(rectAfter("3"), "1200x800");
    setenv("TESVARO_UI_SCALE", "1", 1);
    ASSERT_NE(effect->dispatcher(effect, vst::effEditOpen, 0, 0, gui::offscreenParent(), 0.0f), 0);
    EXPECT_EQ(frame().getViewSize().width(), 1200);
    EXPECT_EQ(rectAfter("1"), "1200x800") << "an open window keeps its size";
    effect->dispatcher(effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(rectAfter("1"), "600x400");
    unsetenv("TESVARO_UI_SCALE");
}

} // namespace
} // namespace tesvaro::test
