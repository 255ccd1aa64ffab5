// The full panel, as VST3, the LV2 UI and CLAP create it, over the same
// plug-in core: the TRIGGER strip, the FREEZE button held while pressed and
// the HOLD switch, driven with real pointer gestures at both scales; and the
// VST2 panel, which must show none of them.
#include "EditorHarness.h"

#include "format/FormatAdapter.h"
#include "plugin/Parameters.h"
#include "vst/AEffect.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tesvaro::test {
namespace {

constexpr vst::Int32 kBegin = vst::audioMasterBeginEdit;
constexpr vst::Int32 kPerform = vst::audioMasterAutomate;
constexpr vst::Int32 kEnd = vst::audioMasterEndEdit;

class FullPanelTest : public EditorTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        full = std::make_unique<SpectralEditor>(plugin->editorController(), kFullEditor);
        editor = full.get();
        s = GetParam();
        editor->setScale(s);
        open();
        editor->idle();
        messages.clear();
    }
    gui::CControl& control(int index) {
        gui::CControl* c = editor->getParamControl(index);
        EXPECT_NE(c, nullptr) << "parameter " << index;
        return *c;
    }
    // A window point at 1x offsets from a control's top left, scaled.
    gui::CPoint at(int index, int x1, int y1) {
        const gui::CRect r = control(index).getViewSize();
        return {r.left + x1 * s, r.top + y1 * s};
    }
    // The strip's segment centres, 1x: 16 rows each, 56 wide.
    gui::CPoint segment(int step) { return at(kTrigger, 28, 16 * step + 8); }
    void hostSets(int index, float value) {
        plugin->getCore().setParameter(index, value);
        editor->idle();
    }
    void doubleClick(gui::CPoint p) {
        press(p.x, p.y);
        release(p.x, p.y);
        gui::PlatformMouse second{gui::PlatformMouse::Kind::Down,
                                  p.x,
                                  p.y,
                                  gui::kPlatformButtonLeft,
                                  false,
                                  false,
                                  false,
                                  0.0f};
        second.clicks = 2;
        frame().platformMouse(second);
        release(p.x, p.y);
    }
    // Does the control show image `image` of its strip, drawn opaque?
    bool shows(int index, int bitmap1x, int image) {
        editor->idle();
        return mismatches(control(index).getViewSize(), s == 2 ? bitmap1x + 1000 : bitmap1x, image,
                          nullptr) == 0;
    }
    std::string readout() { return editor->getValueReadout()->getText(); }

    std::unique_ptr<SpectralEditor> full;
    int s = 1;
};

TEST_P(FullPanelTest, ControlsSitAtTheirLayoutPlacesTimesTheScale) {
    EXPECT_EQ(editor->getPanel(), PanelSet::Full);
    struct Place {
        int index, left, top, width, height;
    };
    // Reference places copied from editor/layout.json on purpose.
    for (const Place& p : {Place{kTrigger, 215, 54, 56, 48}, Place{kFreeze, 367, 348, 33, 33},
                           Place{kHold, 411, 348, 33, 33}})
        EXPECT_EQ(control(p.index).getViewSize(),
                  gui::CRect::fromSize(p.left * s, p.top * s, p.width * s, p.height * s))
            << "parameter " << p.index;
    // The panel under them is the full panel's art at this scale.
    EXPECT_EQ(editor->getBackground()->getWidth(), 600 * s);
    BitmapHolder art(s == 2 ? 2045 : 1045);
    const gui::CRect freeze = control(kFreeze).getViewSize();
    int differ = 0;
    for (int y = freeze.top - 12 * s; y < freeze.top; ++y)
        for (int x = freeze.left; x < freeze.right; ++x)
            differ += editor->getBackground()->getPixel(x, y) != art->getPixel(x, y);
    EXPECT_EQ(differ, 0) << "the FREEZE caption comes from the full panel";
}

TEST_P(FullPanelTest, FreezeIsOnWhileHeldInOneGesture) {
    const gui::CPoint p = at(kFreeze, 16, 16);
    EXPECT_TRUE(shows(kFreeze, 1041, 0));
    press(p.x, p.y);
    EXPECT_EQ(plugin->getCore().getParameter(kFreeze), 1.0f);
    EXPECT_TRUE(shows(kFreeze, 1041, 1)) << "lit while held";
    // Dragged off the button, it stays held until the release.
    moveTo(p.x + 100 * s, p.y + 40 * s);
    EXPECT_EQ(plugin->getCore().getParameter(kFreeze), 1.0f);
    release(p.x + 100 * s, p.y + 40 * s);
    EXPECT_EQ(plugin->getCore().getParameter(kFreeze), 0.0f);
    EXPECT_TRUE(shows(kFreeze, 1041, 0));
    const std::vector<HostMessage> once = {{kBegin, kFreeze, 0.0f},
                                           {kPerform, kFreeze, 1.0f},
                                           {kPerform, kFreeze, 0.0f},
                                           {kEnd, kFreeze, 0.0f}};
    EXPECT_EQ(messages, once) << describe(messages);

    // A double click is two presses, two freezes: none is swallowed.
    messages.clear();
    doubleClick(p);
    std::vector<HostMessage> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(messages, twice) << describe(messages);

    // Held while the window closes, it is let go: the gesture ends off.
    messages.clear();
    press(p.x, p.y);
    editor->close();
    EXPECT_EQ(messages, once) << describe(messages);
    EXPECT_EQ(plugin->getCore().getParameter(kFreeze), 0.0f);
    open();

    // Automation lights it as the effect takes it: on above 0.5.
    hostSets(kFreeze, 0.6f);
    EXPECT_TRUE(shows(kFreeze, 1041, 1));
    hostSets(kFreeze, 0.4f);
    EXPECT_TRUE(shows(kFreeze, 1041, 0));
}

TEST_P(FullPanelTest, HoldTogglesLikeTheOtherSwitches) {
    const gui::CPoint p = at(kHold, 16, 16);
    for (const float next : {1.0f, 0.0f}) {
        messages.clear();
        press(p.x, p.y);
        release(p.x, p.y);
        const std::vector<HostMessage> expected = {
            {kBegin, kHold, 0.0f}, {kPerform, kHold, next}, {kEnd, kHold, 0.0f}};
        EXPECT_EQ(messages, expected) << describe(messages);
        EXPECT_EQ(plugin->getCore().getParameter(kHold), next);
        EXPECT_TRUE(shows(kHold, 1041, next > 0.5f ? 1 : 0));
    }
    hostSets(kHold, 0.5f);
    EXPECT_TRUE(shows(kHold, 1041, 0)) << "0.5 is off";
}

// Press on a step, drag along the strip and past both its ends: every step
// passed is reported once, all inside one gesture; the strip shows the
// step the effect takes.
TEST_P(FullPanelTest, TriggerStripFollowsAPressAndDragInOneGesture) {
    EXPECT_TRUE(shows(kTrigger, 1046, 0));
    const gui::CPoint side = segment(1);
    press(side.x, side.y);
    EXPECT_TRUE(shows(kTrigger, 1046, 1));
    const gui::CPoint midi = segment(2);
    moveTo(midi.x, midi.y);
    moveTo(midi.x + 3 * s, midi.y + 1 * s); // within the step: nothing new
    moveTo(midi.x, midi.y + 200 * s);       // below the strip: still the last
    moveTo(midi.x, midi.y - 300 * s);       // above it: the first
    release(midi.x, midi.y - 300 * s);
    const std::vector<HostMessage> expected = {
        {kBegin, kTrigger, 0.0f},   {kPerform, kTrigger, 0.5f}, {kPerform, kTrigger, 1.0f},
        {kPerform, kTrigger, 0.0f}, {kEnd, kTrigger, 0.0f},
    };
    EXPECT_EQ(messages, expected) << describe(messages);
    EXPECT_EQ(plugin->getCore().getParameter(kTrigger), 0.0f);

    // A click on the step already chosen is still a gesture with its value.
    messages.clear();
    press(segment(0).x, segment(0).y);
    release(segment(0).x, segment(0).y);
    const std::vector<HostMessage> same = {
        {kBegin, kTrigger, 0.0f}, {kPerform, kTrigger, 0.0f}, {kEnd, kTrigger, 0.0f}};
    EXPECT_EQ(messages, same) << describe(messages);

    // Host values show the step choiceIndex takes from them.
    struct Shown {
        float value;
        int step;
    };
    for (const Shown& c :
         {Shown{0.3f, 0}, Shown{0.34f, 1}, Shown{0.5f, 1}, Shown{0.67f, 2}, Shown{1.0f, 2}}) {
        hostSets(kTrigger, c.value);
        EXPECT_TRUE(shows(kTrigger, 1046, c.step)) << c.value;
    }
}

TEST_P(FullPanelTest, DoubleClickTakesTheTriggerHomeInOneGesture) {
    hostSets(kTrigger, 1.0f);
    messages.clear();
    doubleClick(segment(2));
    const float home = kParameters[kTrigger].defaultValue;
    // The first press chose the step it was on; the second is the reset.
    const std::vector<HostMessage> expected = {
        {kBegin, kTrigger, 0.0f}, {kPerform, kTrigger, 1.0f}, {kEnd, kTrigger, 0.0f},
        {kBegin, kTrigger, 0.0f}, {kPerform, kTrigger, home}, {kEnd, kTrigger, 0.0f},
    };
    EXPECT_EQ(messages, expected) << describe(messages);
    EXPECT_EQ(plugin->getCore().getParameter(kTrigger), home);
    EXPECT_TRUE(shows(kTrigger, 1046, 0));
}

// Reference texts: the captions as the panel prints them and the choice
// names of the parameter table.
TEST_P(FullPanelTest, ReadoutNamesTheControlAndTheChoice) {
    const gui::CPoint p = segment(0);
    mouse(gui::PlatformMouse::Kind::Move, p.x, p.y, 0);
    editor->idle();
    EXPECT_EQ(readout(), "TRIGGER Input");
    hostSets(kTrigger, 0.5f);
    EXPECT_EQ(readout(), "TRIGGER Sidechain");
    // During a drag the readout follows the step under the pointer.
    press(segment(2).x, segment(2).y);
    editor->idle();
    EXPECT_EQ(readout(), "TRIGGER MIDI");
    release(segment(2).x, segment(2).y);
    for (const auto& [index, caption] :
         {std::pair<int, const char*>{kFreeze, "FREEZE "}, {kHold, "HOLD "}}) {
        const gui::CPoint c = at(index, 16, 16);
        mouse(gui::PlatformMouse::Kind::Move, c.x, c.y, 0);
        editor->idle();
        EXPECT_EQ(readout().rfind(caption, 0), 0u) << readout();
    }
}

INSTANTIATE_TEST_SUITE_P(Scale, FullPanelTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 2 ? "x2" : "x1";
                         });

// Every parameter row the layout shows has a control of its kind: a switch a
// button, a choice a strip with an image per step; the rows after VST2's are
// on the full panel only, and the full panel shows every parameter.
TEST(FullPanelLayout, EachParameterHasAControlOfItsKind) {
    bool shown[kNumParams] = {};
    for (const layout::ControlRow& row : layout::kControls) {
        if (row.parameter < 0)
            continue;
        ASSERT_LT(row.parameter, kNumParams);
        shown[row.parameter] = true;
        const ParameterKind kind = kParameters[row.parameter].kind;
        const bool button =
            row.kind == layout::Kind::Button || row.kind == layout::Kind::KickButton;
        EXPECT_EQ(kind == ParameterKind::Switch, button) << "parameter " << row.parameter;
        EXPECT_EQ(kind == ParameterKind::Choice, row.kind == layout::Kind::ChoiceSwitch)
            << "parameter " << row.parameter;
        if (kind == ParameterKind::Choice) {
            EXPECT_EQ(row.images, stepCount(row.parameter) + 1) << "parameter " << row.parameter;
        }
        EXPECT_EQ(row.fullOnly, row.parameter >= kNumVst2Params) << "parameter " << row.parameter;
    }
    for (int index = 0; index < kNumParams; ++index)
        EXPECT_TRUE(shown[index]) << "parameter " << index;
}

// The VST2 panel: no control for the later rows, nothing reaches the host from
// where the full panel has them, and the panel shows there what its own art
// shows.
TEST_F(EditorTest, Vst2PanelHasNoneOfTheFullPanelsControls) {
    open();
    editor->idle();
    EXPECT_EQ(editor->getPanel(), PanelSet::Vst2);
    for (int index = kNumVst2Params; index < kNumParams; ++index)
        EXPECT_EQ(editor->getParamControl(index), nullptr) << "parameter " << index;
    BitmapHolder vst2(1024);
    for (const layout::ControlRow& row : layout::kControls) {
        if (!row.fullOnly)
            continue;
        const int x = row.left + 8, y = row.top + 8;
        messages.clear();
        press(x, y);
        moveTo(x, y + 16);
        release(x, y + 16);
        EXPECT_TRUE(messages.empty()) << describe(messages);
        editor->idle();
        int differ = 0;
        for (int py = row.top; py < row.top + 30; ++py)
            for (int px = row.left; px < row.left + 30; ++px)
                differ += pixel(px, py) != vst2->getPixel(px, py);
        EXPECT_EQ(differ, 0) << "at " << row.left << "," << row.top;
    }
}

} // namespace
} // namespace tesvaro::test
