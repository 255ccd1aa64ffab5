// The full panel's program browser in a real X11 window (run under Xvfb),
// played with xdotool: a click on the name opens the list and gives the
// editor the keyboard, Escape closes it with nothing changed and gives the
// keyboard back, and the arrow keys with Return choose a program.
#include "editor/SpectralEditor.h"
#include "format/FormatAdapter.h"
#include "gui/CFrame.h"
#include "gui/CPopupList.h"
#include "vst/TesvaroEffect.h"

// GoogleTest before Xlib: Xlib's macros (Bool, None, Status) break its headers.
#include <gtest/gtest.h>

#include "tests/editor-x11/Xdotool.h"
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class BrowserWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server (run under tests/support/with-xvfb.sh)";
        // At the root's origin, so window and screen coordinates agree.
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 600, 400, 0, 0, 0);
        XSelectInput(display, parent, StructureNotifyMask);
        XMapWindow(display, parent);
        XEvent event;
        do
            XNextEvent(display, &event);
        while (event.type != MapNotify);
        plugin = std::make_unique<tesvaro::TesvaroEffect>(host);
        editor = std::make_unique<tesvaro::SpectralEditor>(plugin->editorController(),
                                                           tesvaro::kFullEditor);
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(parent)));
    }
    void TearDown() override {
        editor.reset();
        plugin.reset();
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    template <class Done> bool idleUntil(Done done) {
        for (int i = 0; i < 300; ++i) {
            editor->idle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    Window focus() {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        return window;
    }

    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<tesvaro::TesvaroEffect> plugin;
    std::unique_ptr<tesvaro::SpectralEditor> editor;
};

TEST_F(BrowserWindowTest, EscapeClosesTheListAndReturnChooses) {
    plugin->setProgram(4);
    gui::CPopupList& list = *editor->getProgramList();
    auto isOpen = [&] { return list.isOpen(); };
    auto isClosed = [&] { return !list.isOpen(); };
    // The first idles draw the panel and map the window.
    for (int i = 0; i < 15; ++i)
        editor->idle();
    XSync(display, False);
    const Window before = focus();
    const gui::CRect name = editor->getProgramNameArea()->getViewSize();
    xdotool("mousemove " + std::to_string((name.left + name.right) / 2) + " " +
            std::to_string((name.top + name.bottom) / 2) + " click 1");
    ASSERT_TRUE(idleUntil(isOpen));
    EXPECT_NE(focus(), before) << "the open list holds the keyboard";

    xdotool("key Escape");
    ASSERT_TRUE(idleUntil(isClosed));
    EXPECT_EQ(plugin->getProgram(), 4);
    EXPECT_EQ(focus(), before) << "the keyboard goes back";

    xdotool("click 1");
    ASSERT_TRUE(idleUntil(isOpen));
    xdotool("key Down Up Down Down Return");
    ASSERT_TRUE(idleUntil(isClosed));
    EXPECT_EQ(plugin->getProgram(), 6);
    EXPECT_EQ(focus(), before);
}

} // namespace
