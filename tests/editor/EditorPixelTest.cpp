// What the panel shows, read from the frame's pixels after idle calls.
#include "EditorHarness.h"

#include "plugin/Parameters.h"

#include <cmath>
#include <cstring>

namespace tesvaro::test {
namespace {

constexpr std::uint32_t kKey = gui::toPixel(kKnobKeyColor);

TEST_F(EditorTest, RectIsThePanelSizeBeforeAndAfterOpen) {
    for (int pass = 0; pass < 2; ++pass) {
        vst::ERect* r = nullptr;
        ASSERT_EQ(plugin->getAeffect()->dispatcher(plugin->getAeffect(), vst::effEditGetRect, 0, 0,
                                                   &r, 0.0f),
                  1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->top, 0);
        EXPECT_EQ(r->left, 0);
        EXPECT_EQ(r->bottom, 400);
        EXPECT_EQ(r->right, 600);
        if (pass == 0)
            open();
    }
}

// Knobs show the image their value selects, curved knobs the square root of
// theirs; key pixels leave the panel showing, all others are drawn.
TEST_F(EditorTest, KnobsShowTheImageTheirValueSelects) {
    struct Row {
        int param;
        float value;
        int image;
        int bitmapId;
    };
    const Row rows[] = {
        {kEnvAttack, 0.25f, 32, 1037},    {kEnvAttack, 0.0f, 0, 1037},
        {kEnvAttack, 1.0f, 64, 1037},     {kDryWet, 0.25f, 16, 1037},
        {kFilterFreq, 0.25f, 32, 1039},   {kThreshold, 0.75f, 48, 1039},
        {kFEnvelope, 0.5f, 32, 1038},     {kStereoWidth, 1.0f, 64, 1037},
        {kFEnvSusLevel, 0.25f, 32, 1037}, {kEnvSusLevel, 0.25f, 16, 1037},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "parameter " << row.param << " at " << row.value);
        plugin->setParameter(row.param, row.value);
        open();
        editor->idle();
        auto* knob = dynamic_cast<gui::CAnimKnob*>(editor->getParamControl(row.param));
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->imageIndex(), row.image);
        EXPECT_EQ(mismatches(knob->getViewSize(), row.bitmapId, row.image, &kKey), 0);
        editor->close();
    }
}

TEST_F(EditorTest, KeyColourIsNeverDrawnAndTheKnobIsOtherwiseOpaque) {
    plugin->setParameter(kDryWet, 0.5f);
    open();
    editor->idle();
    const gui::CRect r = editor->getParamControl(kDryWet)->getViewSize();
    BitmapHolder strip(1037);
    int keyed = 0, drawn = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const std::uint32_t s = strip->getPixel(x - r.left, y - r.top + 32 * 50);
            if (s == kKey) {
                ++keyed;
                EXPECT_EQ(pixel(x, y), editor->getBackground()->getPixel(x, y));
            } else {
                ++drawn;
                EXPECT_EQ(pixel(x, y), s);
            }
        }
    // The strip really has both kinds, or the test would prove nothing.
    EXPECT_GT(keyed, 100);
    EXPECT_GT(drawn, 1000);
}

// A switch is lit exactly when the engine treats it as on: above 0.5.
TEST_F(EditorTest, SwitchesLightExactlyWhenTheEngineTakesThemAsOn) {
    open();
    editor->idle();
    const struct {
        float value;
        bool on;
    } rows[] = {{0.0f, false}, {0.3f, false}, {1.0f, true},
                {0.5f, false}, {0.51f, true}, {0.0f, false}};
    for (const auto& row : rows) {
        plugin->setParameter(kBypass, row.value);
        editor->idle();
        const gui::CRect r = editor->getParamControl(kBypass)->getViewSize();
        EXPECT_EQ(mismatches(r, 1041, row.on ? 1 : 0, nullptr), 0) << "value " << row.value;
        EXPECT_EQ(plugin->getCore().engine().isBypassed(), row.on) << "value " << row.value;
    }
}

TEST_F(EditorTest, TrimSliderHandleStandsAtItsValue) {
    const struct {
        float value;
        int handleTop;
    } rows[] = {{1.0f, 55}, {0.0f, 307}, {0.5f, 181}, {gainToPosition(1.0f), 55}};
    for (const auto& row : rows) {
        plugin->setParameter(kOutputTrim, row.value);
        open();
        editor->idle();
        auto* slider = dynamic_cast<gui::CVerticalSlider*>(editor->getParamControl(kOutputTrim));
        ASSERT_NE(slider, nullptr);
        const gui::CRect h = slider->handleRect();
        EXPECT_EQ(h.top, row.handleTop);
        BitmapHolder handle(1026);
        EXPECT_EQ(pixel(h.left + 7, h.top + 17), handle->getPixel(7, 17));
        EXPECT_EQ(pixel(h.left + 7, h.top + 1), handle->getPixel(7, 1));
        editor->close();
    }
}

TEST_F(EditorTest, ReadoutShowsBothHeldPeaksAtTheFloor) {
    open();
    editor->idle();
    editor->idle();
    EXPECT_STREQ(editor->getPeakLabel()->getText(), "-154.0 dB -154.0");
    // Drawn in the label's colours: the box in its back colour with light
    // text inside, centred, and the whole text inside the box.
    const gui::CRect r = editor->getPeakLabel()->getViewSize();
    const std::uint32_t back = gui::toPixel(kLabelBackColor);
    int ink = 0, leftmost = r.right, rightmost = r.left;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const std::uint32_t p = pixel(x, y);
            if (p == back)
                continue;
            const gui::CColor c = gui::fromPixel(p);
            EXPECT_GT(c.red, kLabelBackColor.red) << x << "," << y;
            EXPECT_LE(c.red, kLabelTextColor.red) << x << "," << y;
            ++ink;
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
        }
    EXPECT_GT(ink, 60);
    EXPECT_EQ(pixel(r.left, r.top), back);
    EXPECT_EQ(pixel(r.right - 1, r.bottom - 1), back);
    EXPECT_LE(std::abs((leftmost - r.left) - (r.right - 1 - rightmost)), 2);
    // Nothing spills out of the box.
    for (int x = r.left - 1; x <= r.right; ++x) {
        EXPECT_EQ(pixel(x, r.top - 1), editor->getBackground()->getPixel(x, r.top - 1));
        EXPECT_EQ(pixel(x, r.bottom), editor->getBackground()->getPixel(x, r.bottom));
    }
}

// The lamp's strip has two images and is declared with three: 0 shows the
// dark one, 0.5 the lit one.
TEST_F(EditorTest, OnsetLampShowsItsImages) {
    open();
    editor->idle();
    gui::CMovieBitmap* lamp = editor->getOnsetLamp();
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(mismatches(lamp->getViewSize(), 1044, 0, nullptr), 0);
    lamp->setValue(0.5f);
    editor->idle();
    EXPECT_EQ(mismatches(lamp->getViewSize(), 1044, 1, nullptr), 0);
    editor->idle(); // no onset: the idle before this one put it out
    EXPECT_EQ(mismatches(lamp->getViewSize(), 1044, 0, nullptr), 0);
}

// An onset in the audio lights the lamp at the next idle calls.
TEST_F(EditorTest, OnsetInTheAudioLightsTheLamp) {
    open();
    editor->idle();
    editor->idle();
    plugin->resume();
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    float* in[2] = {left.data(), right.data()};
    std::vector<float> outL(512), outR(512);
    float* out[2] = {outL.data(), outR.data()};
    for (int block = 0; block < 16; ++block)
        plugin->processReplacing(in, out, 512);
    std::fill(left.begin(), left.end(), 0.5f);
    std::fill(right.begin(), right.end(), 0.5f);
    for (int block = 0; block < 8; ++block)
        plugin->processReplacing(in, out, 512);
    bool lit = false;
    for (int i = 0; i < 3 && !lit; ++i) {
        editor->idle();
        lit = mismatches(editor->getOnsetLamp()->getViewSize(), 1044, 1, nullptr) == 0;
    }
    EXPECT_TRUE(lit);
    // Level and peak reached the meters and the readout.
    EXPECT_GT(editor->getMeter(0)->getPeak(), 0.5f);
    EXPECT_STRNE(editor->getPeakLabel()->getText(), "-154.0 dB -154.0");
}

TEST_F(EditorTest, ReopeningLeavesOnlyThePanelBitmapAliveAndShowsCurrentValues) {
    const int before = gui::CBitmap::liveCount();
    EXPECT_EQ(before, 1); // the panel, loaded with the editor
    for (int round = 0; round < 3; ++round) {
        plugin->setParameter(kDryWet, 0.25f * float(round + 1));
        open();
        EXPECT_EQ(gui::CBitmap::liveCount(), 10);
        editor->idle();
        EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), 0.25f * float(round + 1));
        editor->close();
        EXPECT_EQ(gui::CBitmap::liveCount(), before);
        EXPECT_EQ(editor->getFrame(), nullptr);
        EXPECT_EQ(editor->getParamControl(kDryWet), nullptr);
    }
}

// Host changes reach the controls at the next idle, whatever index and
// state they come with.
TEST_F(EditorTest, HostChangesMoveControlsOnlyWhileOpenAndInRange) {
    plugin->setParameter(kDryWet, 0.1f); // closed: taken from the plug-in at open
    open();
    EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), 0.1f);
    plugin->setParameter(kDryWet, 0.9f);
    EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), 0.1f); // not before idle
    editor->idle();
    EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), 0.9f);
    plugin->setParameter(-1, 0.5f);
    plugin->setParameter(kNumParams, 0.5f);
    plugin->setParameter(1000, 0.5f);
    editor->idle();
    // A program change arrives as a change per parameter and moves everything.
    plugin->setProgram(3);
    editor->idle();
    // The panel carries the first release's rows; later rows have no control yet.
    for (int i = 0; i < kNumVst2Params; ++i) {
        auto* c = editor->getParamControl(i);
        ASSERT_NE(c, nullptr) << "parameter " << i << " has no control";
        EXPECT_NEAR(c->getValue(), plugin->getParameter(i), 1e-6f) << "parameter " << i;
    }
    for (int i = kNumVst2Params; i < kNumParams; ++i)
        EXPECT_EQ(editor->getParamControl(i), nullptr) << "parameter " << i << " has a control";
}

} // namespace
} // namespace tesvaro::test
