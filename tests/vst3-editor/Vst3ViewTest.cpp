// The editor's VST3 plug view in a real X11 window (run under Xvfb), linked
// in directly with a recording controller. The test plays a Linux host: a
// parent window of its own, a plug frame with a run loop that polls the
// view's descriptor and fires its timer (TestPlugFrame.h). Real pointer
// input comes from xdotool.
#include "vst3/Vst3View.h"
#include "tests/vst3-editor/TestPlugFrame.h"
#include "tests/vst3-editor/ViewTestSupport.h"

#include <cmath>

namespace {

using namespace tesvaro;
using namespace tesvaro::test;

class Vst3ViewTest : public HostWindowTest {
  protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        view = tesvaro::createTesvaroView(controller, nullptr);
        ASSERT_NE(view, nullptr);
    }

    void TearDown() override {
        if (view) {
            EXPECT_EQ(view->release(), 0u);
        }
        view = nullptr;
        EXPECT_EQ(frame.refs, 0) << "the view gave back every reference it took on the frame";
        EXPECT_TRUE(frame.handlers.empty());
        EXPECT_TRUE(frame.timers.empty());
        HostWindowTest::TearDown();
    }

    vst3::TResult attach() {
        view->setFrame(&frame);
        return view->attached(parentHandle(), vst3::kPlatformTypeX11EmbedWindowId);
    }

    RecordingController controller;
    TestPlugFrame frame;
    vst3::IPlugView* view = nullptr;
};

TEST_F(Vst3ViewTest, AnswersSizeTypesAndInterfacesWithBalancedReferences) {
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.right, kWidth);
    EXPECT_EQ(size.bottom, kHeight);
    EXPECT_EQ(view->getSize(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(view->canResize(), vst3::kResultFalse);
    vst3::ViewRect wanted{10, 20, 900, 50};
    EXPECT_EQ(view->checkSizeConstraint(&wanted), vst3::kResultOk);
    EXPECT_EQ(wanted.right - wanted.left, kWidth);
    EXPECT_EQ(wanted.bottom - wanted.top, kHeight);
    vst3::ViewRect same{5, 5, 5 + kWidth, 5 + kHeight};
    EXPECT_EQ(view->onSize(&same), vst3::kResultOk);
    vst3::ViewRect smaller{0, 0, 300, 200};
    EXPECT_EQ(view->onSize(&smaller), vst3::kResultFalse);

    struct TypeRow {
        const char* type;
        vst3::TResult expected;
    };
    const TypeRow types[] = {{"X11EmbedWindowID", vst3::kResultTrue},
                             {"HWND", vst3::kResultFalse},
                             {"NSView", vst3::kResultFalse},
                             {"x11embedwindowid", vst3::kResultFalse},
                             {nullptr, vst3::kResultFalse}};
    for (const TypeRow& row : types)
        EXPECT_EQ(view->isPlatformTypeSupported(row.type), row.expected)
            << (row.type ? row.type : "null");

    struct InterfaceRow {
        const vst3::Uid& iid;
        bool offered;
    };
    const InterfaceRow interfaces[] = {{vst3::FUnknown::iid, true},
                                       {vst3::IPlugView::iid, true},
                                       {vst3::IPlugViewContentScaleSupport::iid, true},
                                       {vst3::IPlugFrame::iid, false},
                                       {vst3::linux_ui::ITimerHandler::iid, false}};
    for (const InterfaceRow& row : interfaces) {
        void* obj = reinterpret_cast<void*>(1);
        const vst3::TResult result = view->queryInterface(row.iid.bytes, &obj);
        EXPECT_EQ(result, row.offered ? vst3::kResultOk : vst3::kNoInterface);
        if (!row.offered) {
            EXPECT_EQ(obj, nullptr);
            continue;
        }
        ASSERT_NE(obj, nullptr);
        // One reference more for the query; the caller gives it back.
        EXPECT_EQ(view->addRef(), 3u);
        EXPECT_EQ(view->release(), 2u);
        EXPECT_EQ(static_cast<vst3::FUnknown*>(obj)->release(), 1u);
    }
    EXPECT_EQ(view->queryInterface(vst3::IPlugView::iid.bytes, nullptr), vst3::kInvalidArgument);

    void* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &scaling),
              vst3::kResultOk);
    auto* scale = static_cast<vst3::IPlugViewContentScaleSupport*>(scaling);
    // The panel's size at the nearer of its two art scales.
    struct ScaleRow {
        float factor;
        int width;
    };
    const ScaleRow scales[] = {{2.0f, 2 * kWidth},
                               {1.0f, kWidth},
                               {1.5f, 2 * kWidth},
                               {1.25f, kWidth},
                               {3.0f, 2 * kWidth}};
    for (const ScaleRow& row : scales) {
        EXPECT_EQ(scale->setContentScaleFactor(row.factor), vst3::kResultOk) << row.factor;
        EXPECT_EQ(tesvaro::viewContentScale(view), row.factor);
        ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
        EXPECT_EQ(size.right - size.left, row.width) << row.factor;
        EXPECT_EQ((size.bottom - size.top) * kWidth, row.width * kHeight) << row.factor;
    }
    EXPECT_EQ(scale->setContentScaleFactor(0.0f), vst3::kInvalidArgument);
    EXPECT_EQ(scale->setContentScaleFactor(NAN), vst3::kInvalidArgument);
    EXPECT_EQ(tesvaro::viewContentScale(view), 3.0f);
    scale->release();
}

TEST_F(Vst3ViewTest, TheHostRunLoopDrivesTheViewWithATimerAndItsDisplayDescriptor) {
    ASSERT_EQ(attach(), vst3::kResultOk);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u) << "one child window in the host's";
    ASSERT_EQ(frame.timers.size(), 1u);
    EXPECT_EQ(frame.timers[0].interval, tesvaro::kViewIdleMilliseconds);
    ASSERT_EQ(frame.handlers.size(), 1u);
    EXPECT_NE(frame.handlers[0].fd, ConnectionNumber(display)) << "its own connection";
    EXPECT_EQ(frame.refs, 1) << "the view holds the run loop while attached";

    // About fifteen in half a second; a loaded machine may run fewer.
    frame.run(500);
    EXPECT_GE(frame.timerCalls, 5);
    EXPECT_LE(frame.timerCalls, 16);

    // An expose arrives on the editor's connection and wakes its descriptor.
    const int before = frame.descriptorCalls;
    XClearArea(display, window, 0, 0, 10, 10, True);
    XFlush(display);
    frame.run(200);
    EXPECT_GT(frame.descriptorCalls, before);

    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_TRUE(children().empty());
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.handlers.empty());
    EXPECT_EQ(frame.refs, 0);
    const int calls = frame.timerCalls + frame.descriptorCalls;
    frame.run(100);
    EXPECT_EQ(frame.timerCalls + frame.descriptorCalls, calls) << "nothing runs once removed";
}

TEST_F(Vst3ViewTest, RealPointerInputBecomesOrderedEditsAndTheWindowShowsTheRendering) {
    ASSERT_EQ(attach(), vst3::kResultOk);
    frame.run(500); // new meters fall from full scale by a tenth per redraw
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    const std::string w = " --window " + std::to_string(window) + " ";
    auto clamp01 = [](float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); };

    // A knob: a full turn takes 200 pixels, up and then down past the press.
    const float knob = controller.values[kDryWet];
    const int descriptorCallsBefore = frame.descriptorCalls;
    dragVertically(frame, w, 117, {150, 110, 170});
    const auto& e = controller.edits;
    ASSERT_EQ(e.size(), 4u) << describe(e);
    EXPECT_EQ(e[0].kind, Edit::Begin);
    EXPECT_EQ(e[1].kind, Edit::Perform);
    EXPECT_EQ(e[2].kind, Edit::Perform);
    EXPECT_EQ(e[3].kind, Edit::End);
    for (const Edit& edit : e)
        EXPECT_EQ(edit.index, kDryWet) << describe(e);
    EXPECT_NEAR(e[1].value, clamp01(knob + 40.0f / 200.0f), 1e-5f);
    EXPECT_NEAR(e[2].value, clamp01(knob - 20.0f / 200.0f), 1e-5f);
    EXPECT_GT(frame.descriptorCalls, descriptorCallsBefore)
        << "the input came through the display descriptor";

    // A switch toggles on the click.
    controller.edits.clear();
    xdotool("mousemove" + w + "339 78 click 1");
    frame.run(150);
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[0].kind, Edit::Begin);
    EXPECT_EQ(e[1].kind, Edit::Perform);
    EXPECT_EQ(e[1].value, 1.0f);
    EXPECT_EQ(e[2].kind, Edit::End);
    for (const Edit& edit : e)
        EXPECT_EQ(edit.index, kAnalog);

    // The trim slider's handle dragged up by 50 pixels.
    controller.edits.clear();
    const float trim = controller.values[kOutputTrim];
    const int handleTop = 55 + int(std::lround((1.0f - trim) * 252.0f));
    dragVertically(frame, w, 554, {handleTop + 17, handleTop + 17 - 50});
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[0].kind, Edit::Begin);
    EXPECT_EQ(e[1].kind, Edit::Perform);
    EXPECT_NEAR(e[1].value, 1.0f - float(handleTop - 50 - 55) / 252.0f, 1e-5f);
    EXPECT_EQ(e[2].kind, Edit::End);

    // The full panel's FREEZE is on while held down, off at the release, in
    // one gesture.
    controller.edits.clear();
    xdotool("mousemove" + w + "383 364 mousedown 1");
    frame.run(150);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].kind, Edit::Begin);
    EXPECT_EQ(e[1].value, 1.0f);
    xdotool("mouseup 1");
    frame.run(150);
    ASSERT_EQ(e.size(), 4u) << describe(e);
    EXPECT_EQ(e[2].kind, Edit::Perform);
    EXPECT_EQ(e[2].value, 0.0f);
    EXPECT_EQ(e[3].kind, Edit::End);
    for (const Edit& edit : e)
        EXPECT_EQ(edit.index, kFreeze);

    // TRIGGER pressed on Input and dragged down to MIDI: one gesture.
    controller.edits.clear();
    dragVertically(frame, w, 243, {62, 94});
    ASSERT_EQ(e.size(), 4u) << describe(e);
    EXPECT_EQ(e[0].kind, Edit::Begin);
    EXPECT_EQ(e[1].value, 0.0f);
    EXPECT_EQ(e[2].value, 1.0f);
    EXPECT_EQ(e[3].kind, Edit::End);
    for (const Edit& edit : e)
        EXPECT_EQ(edit.index, kTrigger);

    // The pointer off the controls, so the readout shows the program name.
    xdotool("mousemove" + w + "450 380");
    frame.run(300);
    const auto rendering = offscreenRendering(controller.values);
    ASSERT_EQ(rendering.size(), std::size_t(kWidth) * kHeight) << "offscreen editor";
    const auto shown = captureWindow(display, window, kWidth, kHeight);
    EXPECT_EQ(differences(shown, rendering), 0)
        << "the window shows the offscreen rendering of the same values";
    EXPECT_EQ(frame.resizeRequests, 0) << "a fixed-size view never asks to be resized";
}

// A host's factor of 2 gives the 2x panel at the next attach; an open
// window keeps its size until it is removed.
TEST_F(Vst3ViewTest, TheHostsContentScaleSizesTheNextWindow) {
    void* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &scaling),
              vst3::kResultOk);
    auto* scale = static_cast<vst3::IPlugViewContentScaleSupport*>(scaling);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), vst3::kResultOk);
    ASSERT_EQ(attach(), vst3::kResultOk);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 2 * kWidth);
    EXPECT_EQ(attributes.height, 2 * kHeight);
    frame.run(500);
    const auto rendering = offscreenRendering(controller.values, 2);
    EXPECT_EQ(differences(captureWindow(display, window, 2 * kWidth, 2 * kHeight), rendering), 0)
        << "the window shows the 2x offscreen rendering";

    EXPECT_EQ(scale->setContentScaleFactor(1.0f), vst3::kResultOk);
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, 2 * kWidth) << "the open window keeps its size";
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, kWidth) << "the next window is drawn at 1x";
    scale->release();
}

// TESVARO_UI_SCALE overrides the host's factor, which overrides the
// system's, as in every format.
TEST_F(Vst3ViewTest, TheVariableOverridesTheHostsFactor) {
    void* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &scaling),
              vst3::kResultOk);
    auto* scale = static_cast<vst3::IPlugViewContentScaleSupport*>(scaling);
    struct Row {
        const char* variable; // null: unset
        float hostFactor;
        int width;
    };
    const Row rows[] = {{"1", 2.0f, kWidth}, {"2", 1.0f, 2 * kWidth}, {nullptr, 2.0f, 2 * kWidth}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.variable ? row.variable : "unset") + " over host " +
                     std::to_string(row.hostFactor));
        if (row.variable)
            setenv("TESVARO_UI_SCALE", row.variable, 1);
        else
            unsetenv("TESVARO_UI_SCALE");
        ASSERT_EQ(scale->setContentScaleFactor(row.hostFactor), vst3::kResultOk);
        vst3::ViewRect size{};
        ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
        EXPECT_EQ(size.right - size.left, row.width);
    }
    unsetenv("TESVARO_UI_SCALE");
    scale->release();
}

TEST_F(Vst3ViewTest, RefusesBadAttachmentsWithoutWindowsOrRegistrations) {
    EXPECT_EQ(view->removed(), vst3::kResultFalse) << "removed without attached";
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(nullptr, vst3::kPlatformTypeX11EmbedWindowId), vst3::kInvalidArgument);
    EXPECT_EQ(view->attached(parentHandle(), vst3::kPlatformTypeHwnd), vst3::kResultFalse);
    EXPECT_EQ(view->attached(parentHandle(), nullptr), vst3::kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(0x7ffffff0)),
                             vst3::kPlatformTypeX11EmbedWindowId),
              vst3::kResultFalse)
        << "a window id the server does not know";
    EXPECT_TRUE(children().empty());
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(frame.refs, 0);

    // Without a frame, or with a frame that has no run loop, nothing could
    // drive the editor: it does not open.
    view->setFrame(nullptr);
    EXPECT_EQ(view->attached(parentHandle(), vst3::kPlatformTypeX11EmbedWindowId),
              vst3::kResultFalse);
    TestPlugFrame bare(false);
    view->setFrame(&bare);
    EXPECT_EQ(view->attached(parentHandle(), vst3::kPlatformTypeX11EmbedWindowId),
              vst3::kResultFalse);
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(bare.refs, 0);

    // Attached twice: the first window keeps the editor.
    ASSERT_EQ(attach(), vst3::kResultOk);
    const Window first = editorWindow();
    EXPECT_EQ(view->attached(parentHandle(), vst3::kPlatformTypeX11EmbedWindowId),
              vst3::kResultFalse);
    EXPECT_EQ(editorWindow(), first);
    EXPECT_EQ(frame.timers.size(), 1u);
    EXPECT_EQ(frame.handlers.size(), 1u);
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(view->removed(), vst3::kResultFalse);
    EXPECT_TRUE(children().empty());
}

TEST_F(Vst3ViewTest, FollowsTheHostToANewFrameWhileAttached) {
    ASSERT_EQ(attach(), vst3::kResultOk);
    TestPlugFrame next;
    view->setFrame(&next);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(frame.refs, 0);
    EXPECT_EQ(next.timers.size(), 1u);
    EXPECT_EQ(next.handlers.size(), 1u);
    next.run(100);
    EXPECT_GT(next.timerCalls, 0);
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    view->setFrame(nullptr);
    EXPECT_EQ(next.refs, 0);
    EXPECT_TRUE(next.timers.empty());
}

// The last reference goes while the view is open, from the test or from
// inside an edit the view is reporting (a host closing its window on it).
TEST_F(Vst3ViewTest, TheLastReleaseWhileOpenClosesEverything) {
    struct Row {
        const char* name;
        bool fromInsideAnEdit;
        bool removedFirst;
    };
    const Row rows[] = {{"released while attached", false, false},
                        {"removed and released inside an edit", true, true},
                        {"released inside an edit", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vst3::IPlugView* open = tesvaro::createTesvaroView(controller, nullptr);
        ASSERT_NE(open, nullptr);
        open->setFrame(&frame);
        ASSERT_EQ(open->attached(parentHandle(), vst3::kPlatformTypeX11EmbedWindowId),
                  vst3::kResultOk);
        const Window window = editorWindow();
        ASSERT_NE(window, 0u);
        frame.run(100);
        if (!row.fromInsideAnEdit) {
            EXPECT_EQ(open->release(), 0u);
        } else {
            bool done = false;
            controller.onPerform = [&] {
                if (done)
                    return;
                done = true;
                if (row.removedFirst) {
                    EXPECT_EQ(open->removed(), vst3::kResultOk);
                }
                // The run loop's call holds the view until it returns.
                EXPECT_EQ(open->release(), 1u);
            };
            xdotool("mousemove --window " + std::to_string(window) + " 339 78 click 1");
            frame.run(300);
            controller.onPerform = nullptr;
            EXPECT_TRUE(done) << "the click reached the editor";
        }
        EXPECT_TRUE(children().empty());
        EXPECT_TRUE(frame.timers.empty());
        EXPECT_TRUE(frame.handlers.empty());
        EXPECT_EQ(frame.refs, 0);
        frame.run(100); // nothing of the view may be called now
        controller.edits.clear();
    }
}

TEST_F(Vst3ViewTest, FiftyAttachAndRemoveCyclesLeaveNothingBehind) {
    const long serverBefore = serverResources().first;
    expectFiftyCyclesLeaveNothing([&](int i) {
        ASSERT_EQ(attach(), vst3::kResultOk) << i;
        ASSERT_NE(editorWindow(), 0u) << i;
        EXPECT_GT(serverResources().first, serverBefore) << "an open view holds resources";
        frame.run(70);
        ASSERT_EQ(view->removed(), vst3::kResultOk) << i;
        view->setFrame(nullptr);
        ASSERT_TRUE(children().empty()) << i;
        ASSERT_EQ(frame.refs, 0) << i;
    });
}

} // namespace
