// The frame with a window that records what it is asked to show: only the
// rectangles of views that changed are redrawn and presented, events are
// handled once per idle, and a host may close the editor from inside an
// event's callback.
#include "EditorHarness.h"

#include <functional>

namespace tesvaro::test {
namespace {

struct Presented {
    std::vector<std::vector<gui::CRect>> calls;
    int pumps = 0;
};

class RecordingWindow : public gui::PlatformWindow {
  public:
    RecordingWindow(Presented& log, std::function<void()> onPump)
        : record(log), pump(std::move(onPump)) {}
    void present(const std::uint32_t* pixels, int stride, const gui::PlatformRect* areas,
                 int count) override {
        EXPECT_NE(pixels, nullptr);
        EXPECT_EQ(stride, 600);
        std::vector<gui::CRect> call;
        for (int i = 0; i < count; ++i)
            call.emplace_back(areas[i].left, areas[i].top, areas[i].right, areas[i].bottom);
        record.calls.push_back(call);
    }
    void pumpEvents() override {
        ++record.pumps;
        if (pump)
            pump();
    }

  private:
    Presented& record;
    std::function<void()> pump;
};

class FrameWindowTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        open();
        frame().attachWindow(std::make_unique<RecordingWindow>(log, [this] {
            if (onPump)
                onPump();
        }));
    }
    // The rectangles presented since the last call.
    std::vector<gui::CRect> presented() {
        std::vector<gui::CRect> all;
        for (const auto& call : log.calls)
            all.insert(all.end(), call.begin(), call.end());
        log.calls.clear();
        return all;
    }
    Presented log;
    std::function<void()> onPump;
};

TEST_F(FrameWindowTest, OnlyChangedViewsAreRedrawnAndPresented) {
    editor->idle();
    EXPECT_EQ(presented(), std::vector<gui::CRect>{gui::CRect(0, 0, 600, 400)});
    EXPECT_EQ(log.pumps, 1);
    // From now on the meters, the readout (and the lamp) are dirty every
    // idle: the idle before set their values.
    const gui::CRect meterL = editor->getMeter(0)->getViewSize();
    const gui::CRect meterR = editor->getMeter(1)->getViewSize();
    const gui::CRect label = editor->getPeakLabel()->getViewSize();
    const auto steady = std::vector<gui::CRect>{meterL, meterR, label};
    editor->idle();
    EXPECT_EQ(presented(), steady);
    // A host change adds exactly that control's rectangle; the panel
    // around it keeps its pixels.
    const gui::CRect knob = editor->getParamControl(kDryWet)->getViewSize();
    const std::uint32_t outside = pixel(knob.left - 1, knob.top - 1);
    plugin->setParameter(kDryWet, 0.9f);
    editor->idle();
    std::vector<gui::CRect> expected = steady;
    expected.push_back(knob); // in creation order: the knob comes after the readout
    EXPECT_EQ(presented(), expected);
    EXPECT_EQ(pixel(knob.left - 1, knob.top - 1), outside);
    // The same value again changes nothing.
    plugin->setParameter(kDryWet, 0.9f);
    editor->idle();
    EXPECT_EQ(presented(), steady);
    EXPECT_EQ(log.pumps, 4);
}

TEST_F(FrameWindowTest, ExposePresentsTheLostAreaFromTheBuffer) {
    editor->idle();
    presented();
    frame().platformExpose({10, 20, 30, 40});
    frame().platformExpose({590, 390, 700, 500}); // clipped to the window
    frame().platformExpose({700, 0, 800, 10});    // outside: nothing
    EXPECT_EQ(presented(), (std::vector<gui::CRect>{gui::CRect(10, 20, 30, 40),
                                                    gui::CRect(590, 390, 600, 400)}));
}

// The host answers an automation message by closing the editor: the frame
// that is handling the event goes only once its idle returns.
TEST_F(FrameWindowTest, HostClosingTheEditorFromAnEventCallback) {
    editor->idle();
    const gui::CRect knob = editor->getParamControl(kDryWet)->getViewSize();
    const int x = knob.left + 25, y = knob.top + 25;
    gui::CFrame* handling = editor->getFrame();
    onPump = [&] {
        using Kind = gui::PlatformMouse::Kind;
        const int left = gui::kPlatformButtonLeft;
        handling->platformMouse({Kind::Down, x, y, left, false, false, false, 0.0f});
        handling->platformMouse({Kind::Move, x, y - 20, left, false, false, false, 0.0f});
        // The host closes on the automation message; the rest of the event
        // queue still arrives.
        plugin->getAeffect()->dispatcher(plugin->getAeffect(), vst::effEditClose, 0, 0, nullptr,
                                         0.0f);
        handling->platformMouse({Kind::Up, x, y - 20, 0, false, false, false, 0.0f});
    };
    editor->idle();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(gui::CBitmap::liveCount(), 1);
    ASSERT_GE(messages.size(), 3u) << describe(messages);
    EXPECT_EQ(messages.front().opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(messages.back().opcode, vst::audioMasterEndEdit);
    // And the editor opens again normally.
    onPump = nullptr;
    open();
    editor->idle();
}

} // namespace
} // namespace tesvaro::test
