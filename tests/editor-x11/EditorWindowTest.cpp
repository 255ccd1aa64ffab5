// The editor in a real X11 window (run under Xvfb): a small host loads
// Tesvaro.so with dlopen, opens the editor in a top-level window of its own
// through the dispatcher, calls idle about 30 times a second and plays the
// panel with real pointer input from xdotool. The host callback must see
// begin-edit, automation with the expected values and end-edit in order,
// and the window must show exactly what tesvaro-snapshot draws offscreen for
// the same parameter values.
#include "plugin/Parameters.h"
#include "tests/support/EditRecordingHost.h"
#include "tests/support/LiveHeap.h"
#include "vst/AEffect.h"

// GoogleTest before Xlib: Xlib's macros (Bool, None, Status) break its headers.
#include <gtest/gtest.h>

#include "tests/editor-x11/SnapshotRendering.h"
#include "tests/editor-x11/X11Capture.h"
#include "tests/editor-x11/Xdotool.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;

using tesvaro::kAnalog;
using tesvaro::kBypass;
using tesvaro::kDryWet;
using tesvaro::kOutputTrim;
// What a VST2 host sees.
constexpr vst::Int32 kNumParams = tesvaro::kNumVst2Params;

using tesvaro::test::calls;
using tesvaro::test::HostCall;
constexpr vst::HostCallback host = tesvaro::test::editRecordingHost;

std::string describe(const std::vector<HostCall>& list) {
    std::string text;
    for (const HostCall& c : list) {
        const char* name = c.opcode == vst::audioMasterBeginEdit ? "begin"
                           : c.opcode == vst::audioMasterEndEdit ? "end"
                                                                 : "automate";
        text += std::string(name) + "(" + std::to_string(c.index);
        if (c.opcode == vst::audioMasterAutomate)
            text += ", " + std::to_string(c.value);
        text += ") ";
    }
    return text;
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class EditorWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        library = dlopen(TESVARO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<vst::EntryProc>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        effect = entry(host);
        ASSERT_NE(effect, nullptr);
        dispatch(vst::effOpen);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(vst::effSetBlockSize, 0, 512);
        dispatch(vst::effMainsChanged, 0, 1);

        // The scale the editor draws at is this test's choice, not the machine's.
        setenv("TESVARO_UI_SCALE", std::to_string(scale).c_str(), 1);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server (run under tests/support/with-xvfb.sh)";
        // Room for the panel at 2x as well.
        parent = mapParentWindow(display, 2 * kWidth, 2 * kHeight);
    }

    void TearDown() override {
        if (effect) {
            dispatch(vst::effEditClose);
            dispatch(vst::effMainsChanged, 0, 0);
            dispatch(vst::effClose);
        }
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        if (library)
            dlclose(library);
    }

    vst::IntPtr dispatch(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    bool openEditor() {
        return dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)) != 0;
    }

    // The host's idle timer, about 30 calls a second.
    void idle(int times = 4) {
        for (int i = 0; i < times; ++i) {
            dispatch(vst::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    }

    Window editorWindow() {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count)) {
            if (count == 1)
                found = children[0];
            if (children)
                XFree(children);
        }
        return found;
    }

    int childCount() {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) && children)
            XFree(children);
        return int(count);
    }

    std::vector<std::uint32_t> screenshot(Window window) {
        return captureWindow(display, window, width(), height());
    }

    // What tesvaro-snapshot draws for the plug-in's current parameters.
    std::vector<std::uint32_t> offscreenRendering() {
        float values[kNumParams];
        for (int i = 0; i < kNumParams; ++i)
            values[i] = effect->getParameter(effect, i);
        return snapshotRendering(TESVARO_SNAPSHOT_PATH,
                                 normalizedSettings(values, kNumParams) + " --scale " +
                                     std::to_string(scale),
                                 "/tmp/tesvaro-editor-XXXXXX.png", width(), height());
    }

    int width() const { return kWidth * scale; }
    int height() const { return kHeight * scale; }

    // Over the whole window unless a 1x area is given.
    int differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                    int left = 0, int top = 0, int right = kWidth, int bottom = kHeight) const {
        const int w = width();
        if (a.size() != b.size() || a.size() != std::size_t(w) * std::size_t(height()))
            return -1;
        int count = 0;
        for (int y = top * scale; y < bottom * scale; ++y)
            for (int x = left * scale; x < right * scale; ++x)
                count += a[y * w + x] != b[y * w + x];
        return count;
    }

    // Where two pictures differ, for the failure message.
    std::string describeDifferences(const std::vector<std::uint32_t>& a,
                                    const std::vector<std::uint32_t>& b) const {
        const int w = width(), h = height();
        if (a.size() != b.size() || a.size() != std::size_t(w) * std::size_t(h))
            return "sizes";
        int left = w, top = h, right = -1, bottom = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (a[y * w + x] != b[y * w + x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return "x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
               std::to_string(top) + ".." + std::to_string(bottom);
    }

    void process(float amplitude, int frames) {
        std::vector<float> left(512), right(512), outLeft(512), outRight(512);
        float* inputs[] = {left.data(), right.data()};
        float* outputs[] = {outLeft.data(), outRight.data()};
        for (int done = 0; done < frames; done += 512) {
            for (int i = 0; i < 512; ++i)
                left[i] = right[i] = amplitude * std::sin(float(done + i) * 0.05f);
            effect->processReplacing(effect, inputs, outputs, 512);
        }
    }

    int scale = 1;
    void* library = nullptr;
    vst::AEffect* effect = nullptr;
    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(EditorWindowTest, RealPointerInputBecomesAutomationAndTheWindowShowsTheRendering) {
    ASSERT_TRUE(effect->flags & vst::effFlagsHasEditor);
    vst::ERect* rect = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kWidth);
    EXPECT_EQ(rect->bottom - rect->top, kHeight);

    ASSERT_TRUE(openEditor());
    idle(15); // new meters fall from full scale by a tenth per redraw
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    rect = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kWidth);
    EXPECT_EQ(rect->bottom - rect->top, kHeight);
    const std::string w = " --window " + std::to_string(window) + " ";

    // A knob: a full turn takes 200 pixels; the value follows the distance
    // from the press, up and then down past it.
    const float knob = effect->getParameter(effect, kDryWet);
    calls.clear();
    xdotool("mousemove" + w + "117 150 mousedown 1");
    idle();
    xdotool("mousemove" + w + "117 110");
    idle();
    xdotool("mousemove" + w + "117 170");
    idle();
    xdotool("mouseup 1");
    idle();
    auto clamp01 = [](float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); };
    const float up = clamp01(knob + 40.0f / 200.0f);
    const float down = clamp01(knob - 20.0f / 200.0f);
    ASSERT_EQ(calls.size(), 4u) << describe(calls);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(calls[2].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(calls[3].opcode, vst::audioMasterEndEdit);
    for (const HostCall& c : calls)
        EXPECT_EQ(c.index, kDryWet) << describe(calls);
    EXPECT_NEAR(calls[1].value, up, 1e-5f);
    EXPECT_NEAR(calls[2].value, down, 1e-5f);
    EXPECT_NEAR(effect->getParameter(effect, kDryWet), down, 1e-5f);

    // A switch toggles on the click.
    const float analog = effect->getParameter(effect, kAnalog);
    calls.clear();
    xdotool("mousemove" + w + "339 78 click 1");
    idle();
    ASSERT_EQ(calls.size(), 3u) << describe(calls);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(calls[1].value, analog != 0.0f ? 0.0f : 1.0f);
    EXPECT_EQ(calls[2].opcode, vst::audioMasterEndEdit);
    for (const HostCall& c : calls)
        EXPECT_EQ(c.index, kAnalog);

    // The slider: a press on the track away from the handle does nothing;
    // the handle dragged up keeps the grab point under the pointer.
    const float trim = effect->getParameter(effect, kOutputTrim);
    const int handleTop = 55 + int(std::lround((1.0f - trim) * 252.0f));
    const int away = handleTop > 150 ? 60 : 330;
    calls.clear();
    xdotool("mousemove" + w + "554 " + std::to_string(away) + " mousedown 1");
    idle();
    xdotool("mousemove" + w + "554 " + std::to_string(away + 5) + " mouseup 1");
    idle();
    EXPECT_TRUE(calls.empty()) << describe(calls);
    const int rise = handleTop - 55 >= 50 ? 50 : -50;
    xdotool("mousemove" + w + "554 " + std::to_string(handleTop + 17) + " mousedown 1");
    idle();
    xdotool("mousemove" + w + "554 " + std::to_string(handleTop + 17 - rise));
    idle();
    xdotool("mouseup 1");
    idle();
    ASSERT_EQ(calls.size(), 3u) << describe(calls);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(calls[2].opcode, vst::audioMasterEndEdit);
    for (const HostCall& c : calls)
        EXPECT_EQ(c.index, kOutputTrim);
    EXPECT_NEAR(calls[1].value, 1.0f - float(handleTop - rise - 55) / 252.0f, 1e-5f);

    // The wheel turns a knob a twentieth per notch, each notch one gesture.
    const float before = effect->getParameter(effect, kDryWet);
    calls.clear();
    xdotool("mousemove" + w + "117 150 click 5");
    idle();
    ASSERT_EQ(calls.size(), 3u) << describe(calls);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_NEAR(calls[1].value, clamp01(before - 0.05f), 1e-5f);
    EXPECT_EQ(calls[2].opcode, vst::audioMasterEndEdit);

    // Shift held: the same drag moves the knob ten times less.
    const float fine = effect->getParameter(effect, kDryWet);
    calls.clear();
    xdotool("keydown shift mousemove" + w + "117 150 mousedown 1");
    idle();
    xdotool("mousemove" + w + "117 110");
    idle();
    xdotool("mouseup 1 keyup shift");
    idle();
    ASSERT_EQ(calls.size(), 3u) << describe(calls);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_NEAR(calls[1].value, clamp01(fine + 40.0f / 2000.0f), 1e-5f);
    EXPECT_EQ(calls[2].opcode, vst::audioMasterEndEdit);

    // Loud audio, then silence until the meters are down (they fall by 1/e
    // a second) while the peaks are still held (10 s): the readout and the
    // peak marks differ from a fresh panel. Bypassed, so that no frozen
    // sound keeps the meters up; the host's change lights the switch.
    effect->setParameter(effect, kBypass, 1.0f);
    process(0.9f, 8192);
    process(0.0f, 44100 * 9);
    idle(15);
    const auto rendering = offscreenRendering();
    ASSERT_FALSE(rendering.empty()) << "tesvaro-snapshot failed";
    const auto held = screenshot(window);
    EXPECT_GT(differences(held, rendering, 465, 346, 529, 356), 0)
        << "the readout shows the held peaks";
    EXPECT_GT(differences(held, rendering, 476, 71, 516, 324), 0)
        << "the meters mark the held peaks";

    // A click on the readout resets the peaks and sends nothing to the host.
    calls.clear();
    xdotool("mousemove" + w + "497 351 click 1");
    idle();
    process(0.0f, 512);
    idle(4);
    EXPECT_TRUE(calls.empty()) << describe(calls);
    const auto shown = screenshot(window);
    EXPECT_EQ(differences(shown, rendering), 0)
        << "the window shows the offscreen rendering of the same state; differing "
        << describeDifferences(shown, rendering);
}

class EditorWindow2xTest : public EditorWindowTest {
  protected:
    void SetUp() override {
        scale = 2;
        EditorWindowTest::SetUp();
    }
};

// At 2x the host is asked for a 1200 x 800 window, a knob takes twice the
// pixels for the same turn, and the window shows the 2x offscreen rendering.
TEST_F(EditorWindow2xTest, OpensAt1200By800AndDragsAsAt1x) {
    vst::ERect* rect = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 2 * kWidth);
    EXPECT_EQ(rect->bottom - rect->top, 2 * kHeight);
    // The display changing between the two calls does not change the window.
    setenv("TESVARO_UI_SCALE", "1", 1);
    ASSERT_TRUE(openEditor());
    idle(15);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(int(w), 2 * kWidth);
    EXPECT_EQ(int(h), 2 * kHeight);

    const float knob = effect->getParameter(effect, kDryWet);
    calls.clear();
    const std::string at = " --window " + std::to_string(window) + " ";
    xdotool("mousemove" + at + "234 300 mousedown 1");
    idle();
    xdotool("mousemove" + at + "234 220");
    idle();
    xdotool("mouseup 1");
    idle();
    ASSERT_EQ(calls.size(), 3u) << describe(calls);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(calls[2].opcode, vst::audioMasterEndEdit);
    for (const HostCall& c : calls)
        EXPECT_EQ(c.index, kDryWet) << describe(calls);
    // 80 pixels at 2x are the 40 of 1x: a fifth of the travel.
    EXPECT_NEAR(calls[1].value, std::fmin(1.0f, knob + 0.2f), 1e-5f);

    // The pointer off the controls, so the readout shows the program name.
    xdotool("mousemove" + at + "900 760");
    idle(6);
    const auto rendering = offscreenRendering();
    ASSERT_FALSE(rendering.empty()) << "tesvaro-snapshot --scale 2 failed";
    const auto shown = screenshot(window);
    EXPECT_EQ(differences(shown, rendering), 0)
        << "the window shows the 2x offscreen rendering; differing "
        << describeDifferences(shown, rendering);
}

TEST_F(EditorWindowTest, OpeningAndClosingFiftyTimesDoesNotGrowMemory) {
    long heapAfterWarmUp = 0;
    int descriptorsAfterWarmUp = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(openEditor()) << i;
        ASSERT_NE(editorWindow(), 0u) << i;
        idle(2);
        dispatch(vst::effEditClose);
        XSync(display, False);
        ASSERT_EQ(childCount(), 0) << i;
        if (i == 4) {
            heapAfterWarmUp = tesvaro::test::liveHeapBytes();
            descriptorsAfterWarmUp = openDescriptors();
        }
    }
    // Counted exactly: not one byte more after the warm-up, so even a leak
    // of a few bytes an open fails.
    const long grown = tesvaro::test::liveHeapBytes() - heapAfterWarmUp;
    EXPECT_EQ(grown, 0) << "the heap grew by " << grown << " bytes in 45 cycles";
    EXPECT_EQ(openDescriptors(), descriptorsAfterWarmUp) << "display connections stay closed";
}

} // namespace
