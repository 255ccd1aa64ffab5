// Tesvaro.clap's editor as a CLAP host shows it: the gui extension embedded
// in a parent window of the host's, driven only by the host's timers and
// descriptors (ClapTestHost::run), under Xvfb with real pointer input from
// xdotool. The picture is held against the editor's offscreen rendering.
// Ours before Xlib's macros.
#include "ClapEditorHost.h"

#include "format/ValueConversions.h"
#include "plugin/Programs.h"
#include "tests/vst3-editor/ViewTestSupport.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace tesvaro::test {
namespace {

class ClapGuiTest : public HostWindowTest {
  protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        ASSERT_TRUE(host.valid());
    }

    void TearDown() override {
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
        HostWindowTest::TearDown();
    }

    const clap::PluginGui* gui() const { return host.gui(); }
    const clap::Plugin* plugin() const { return host.plugin(); }

    bool open() {
        if (!gui()->create(plugin(), clap::kWindowApiX11, false))
            return false;
        clap::Window window{};
        window.api = clap::kWindowApiX11;
        window.x11 = parent;
        return gui()->setParent(plugin(), &window);
    }

    // As the host's UI loop for the drag helpers.
    struct Loop {
        ClapEditorHost& host;
        void run(int milliseconds) { host.run(milliseconds); }
    };

    ClapEditorHost host;
};

TEST_F(ClapGuiTest, TheX11ApiEmbeddedOnlyAndOneEditorAtATime) {
    EXPECT_TRUE(gui()->isApiSupported(plugin(), clap::kWindowApiX11, false));
    EXPECT_FALSE(gui()->isApiSupported(plugin(), clap::kWindowApiX11, true)) << "not floating";
    EXPECT_FALSE(gui()->isApiSupported(plugin(), clap::kWindowApiWin32, false));
    EXPECT_FALSE(gui()->isApiSupported(plugin(), nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui()->getPreferredApi(plugin(), &api, &floating));
    EXPECT_STREQ(api, clap::kWindowApiX11);
    EXPECT_FALSE(floating);

    std::uint32_t width = 0, height = 0;
    EXPECT_FALSE(gui()->getSize(plugin(), &width, &height)) << "no size before create";
    clap::Window none{};
    none.api = clap::kWindowApiX11;
    EXPECT_FALSE(gui()->setParent(plugin(), &none)) << "no parent before create";

    ASSERT_TRUE(gui()->create(plugin(), clap::kWindowApiX11, false));
    EXPECT_FALSE(gui()->create(plugin(), clap::kWindowApiX11, false)) << "created twice";
    ASSERT_TRUE(gui()->getSize(plugin(), &width, &height));
    EXPECT_EQ(width, std::uint32_t(kWidth));
    EXPECT_EQ(height, std::uint32_t(kHeight));
    EXPECT_FALSE(gui()->canResize(plugin()));
    EXPECT_FALSE(gui()->setSize(plugin(), width + 1, height));
    EXPECT_TRUE(gui()->setSize(plugin(), width, height));

    // Parents the editor cannot take, before one it can.
    EXPECT_FALSE(gui()->setParent(plugin(), nullptr));
    EXPECT_FALSE(gui()->setParent(plugin(), &none)) << "window 0";
    clap::Window win32{};
    win32.api = clap::kWindowApiWin32;
    win32.x11 = parent;
    EXPECT_FALSE(gui()->setParent(plugin(), &win32));
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(host.timersHeld(), 0u);

    clap::Window window{};
    window.api = clap::kWindowApiX11;
    window.x11 = parent;
    ASSERT_TRUE(gui()->setParent(plugin(), &window));
    EXPECT_FALSE(gui()->setParent(plugin(), &window)) << "parented twice";
    EXPECT_EQ(host.timersHeld(), 1u);
    EXPECT_EQ(host.fdsHeld(), 1u) << "the display connection's descriptor";
    host.run(100);
    EXPECT_NE(editorWindow(), 0u);
    gui()->destroy(plugin());
    gui()->destroy(plugin()); // twice: nothing more to do
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(host.timersHeld(), 0u);
    EXPECT_EQ(host.fdsHeld(), 0u);
}

// The editor refuses a host that would leave it without an idle, and takes
// the timer alone when there are no descriptors to watch.
TEST(ClapGuiHostTest, OpensOnlyWithTheHostsTimers) {
    struct Case {
        ClapEditorHost::Offer offer;
        bool opens;
        std::size_t fds;
    };
    const Case cases[] = {
        {{true, true}, true, 1}, {{true, false}, true, 0}, {{false, true}, false, 0}};
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = mapParentWindow(display, kWidth, kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timers " << c.offer.timers << ", fds " << c.offer.fds);
        ClapEditorHost host(c.offer);
        ASSERT_TRUE(host.valid());
        ASSERT_TRUE(host.gui()->create(host.plugin(), clap::kWindowApiX11, false));
        clap::Window window{};
        window.api = clap::kWindowApiX11;
        window.x11 = parent;
        EXPECT_EQ(host.gui()->setParent(host.plugin(), &window), c.opens);
        EXPECT_EQ(host.fdsHeld(), c.fds);
        host.run(100);
        host.gui()->destroy(host.plugin());
        EXPECT_EQ(host.timersHeld(), 0u);
        EXPECT_EQ(host.fdsHeld(), 0u);
        EXPECT_TRUE(host.violations().empty());
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

TEST_F(ClapGuiTest, OffTheMainThreadNothingIsCreated) {
    bool created = true;
    std::thread other([&] { created = gui()->create(plugin(), clap::kWindowApiX11, false); });
    other.join();
    EXPECT_FALSE(created);
    std::uint32_t width = 0, height = 0;
    EXPECT_FALSE(gui()->getSize(plugin(), &width, &height));
}

TEST_F(ClapGuiTest, PointerInputReachesTheHostAsGesturesInOrderAndTheWindowShowsTheState) {
    host.set(kOutputTrim, 0.75); // before the editor opens
    ASSERT_TRUE(open());
    host.run(500);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    host.set(kAnalog, 1.0); // while it is open
    host.run(100);
    const std::string w = " --window " + std::to_string(window) + " ";
    Loop loop{host};

    const double knob = host.values()[kDryWet];
    const int asked = host.flushRequests();
    dragVertically(loop, w, 117, {150, 110});
    EXPECT_GT(host.flushRequests(), asked) << "an inactive plug-in asks for a flush";
    std::vector<ClapEdit> e = host.takeEdits();
    ASSERT_GE(e.size(), 3u) << describe(e);
    EXPECT_EQ(e.front().type, clap::kParamGestureBegin) << describe(e);
    EXPECT_EQ(e.back().type, clap::kParamGestureEnd) << describe(e);
    for (std::size_t i = 1; i + 1 < e.size(); ++i)
        EXPECT_EQ(e[i].type, clap::kParamValue) << describe(e);
    for (const ClapEdit& edit : e)
        EXPECT_EQ(edit.id, clap::Id(kDryWet)) << describe(e);
    EXPECT_NEAR(e[e.size() - 2].value, std::fmin(1.0, knob + 40.0 / 200.0), 1e-5);
    EXPECT_NEAR(host.values()[kDryWet], e[e.size() - 2].value, 1e-6) << "the plug-in took it";

    // The switch the host turned on goes off with a click.
    xdotool("mousemove" + w + "339 78 click 1");
    host.run(150);
    e = host.takeEdits();
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[0].type, clap::kParamGestureBegin);
    EXPECT_EQ(e[1].id, clap::Id(kAnalog));
    EXPECT_EQ(e[1].value, 0.0) << "the editor showed the host's move";
    EXPECT_EQ(e[2].type, clap::kParamGestureEnd);

    // FREEZE held down and let go: on, then off, in one gesture.
    xdotool("mousemove" + w + "383 364 mousedown 1");
    host.run(150);
    xdotool("mouseup 1");
    host.run(150);
    e = host.takeEdits();
    ASSERT_EQ(e.size(), 4u) << describe(e);
    EXPECT_EQ(e[0].type, clap::kParamGestureBegin);
    EXPECT_EQ(e[1].value, 1.0);
    EXPECT_EQ(e[2].value, 0.0);
    EXPECT_EQ(e[3].type, clap::kParamGestureEnd);
    for (const ClapEdit& edit : e)
        EXPECT_EQ(edit.id, clap::Id(kFreeze)) << describe(e);

    // A click on TRIGGER's Sidechain: the value CLAP carries is the step.
    xdotool("mousemove" + w + "243 78 click 1");
    host.run(150);
    e = host.takeEdits();
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[1].id, clap::Id(kTrigger));
    EXPECT_EQ(e[1].value, 1.0);

    // The pointer off the controls, so the readout shows the program name.
    xdotool("mousemove" + w + "450 380");
    host.run(300);
    const std::vector<float> values = host.values();
    std::array<float, kNumParams> shownValues{};
    ASSERT_EQ(values.size(), shownValues.size());
    // CLAP carries a choice as its step; the editor takes it normalised.
    for (int i = 0; i < kNumParams; ++i)
        shownValues[std::size_t(i)] = float(normalisedOfStepValue(i, values[std::size_t(i)]));
    EXPECT_EQ(shownValues[kOutputTrim], 0.75f);
    const auto rendering = offscreenRendering(shownValues, 1, host.programName(0));
    ASSERT_EQ(rendering.size(), std::size_t(kWidth) * kHeight);
    const auto shown = captureWindow(display, window, kWidth, kHeight);
    EXPECT_EQ(differences(shown, rendering), 0)
        << "the window shows the offscreen rendering of the plug-in's values";
    gui()->destroy(plugin());
    EXPECT_TRUE(children().empty());
}

// A program chosen in the browser reaches the host as a preset it loaded:
// the values to re-read, the session changed and the preset's key, with no
// parameter gesture. Clicks on the name, the list's third row, then the
// previous arrow.
TEST_F(ClapGuiTest, AProgramChosenInTheBrowserReachesTheHostAsALoadedPreset) {
    ASSERT_TRUE(open());
    host.run(500);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u);
    const std::string w = " --window " + std::to_string(window) + " ";
    struct Step {
        const char* click; // in the window, at 1x
        int program;       // -1: the list opens, nothing changes
    };
    const Step steps[] = {{"382 17", -1}, {"382 61", 2}, {"302 17", 1}};
    std::vector<std::string> keys;
    for (const Step& step : steps) {
        const int rescans = host.rescans(), dirty = host.dirtyMarks();
        xdotool("mousemove" + w + step.click + " click 1");
        host.run(300);
        EXPECT_TRUE(host.takeEdits().empty()) << step.click;
        if (step.program < 0) {
            EXPECT_EQ(host.rescans(), rescans);
            continue;
        }
        keys.push_back(std::to_string(step.program));
        EXPECT_EQ(host.presetsLoaded(), keys);
        EXPECT_EQ(host.rescans(), rescans + 1);
        EXPECT_EQ(host.dirtyMarks(), dirty + 1);
        const std::vector<float> values = host.values();
        ASSERT_EQ(values.size(), std::size_t(kNumParams));
        for (int p = 0; p < kNumParams; ++p)
            EXPECT_EQ(values[p], factoryProgramValues(step.program)[p]) << step.program << " " << p;
    }
    xdotool("mousemove" + w + "450 380");
    host.run(300);
    const std::vector<float> values = host.values();
    std::array<float, kNumParams> shownValues{};
    std::copy(values.begin(), values.end(), shownValues.begin());
    EXPECT_EQ(differences(captureWindow(display, window, kWidth, kHeight),
                          offscreenRendering(shownValues, 1, host.programName(1))),
              0)
        << "the window shows program 1 and no list";
    gui()->destroy(plugin());
}

// A host that destroys the plug-in with its editor open gets its timer and
// descriptor back and keeps no window.
TEST_F(ClapGuiTest, DestroyedWithTheEditorOpen) {
    ASSERT_TRUE(open());
    host.run(100);
    ASSERT_NE(editorWindow(), 0u);
    host.destroyPlugin();
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(host.timersHeld(), 0u);
    EXPECT_EQ(host.fdsHeld(), 0u);
}

TEST_F(ClapGuiTest, FiftyEditorsOpenedAndDestroyedLeaveNothingBehind) {
    expectFiftyCyclesLeaveNothing([&](int i) {
        ASSERT_TRUE(open()) << i;
        ASSERT_NE(editorWindow(), 0u) << i;
        host.run(70);
        gui()->destroy(plugin());
        ASSERT_TRUE(children().empty()) << i;
        ASSERT_EQ(host.timersHeld(), 0u) << i;
        ASSERT_EQ(host.fdsHeld(), 0u) << i;
    });
}

} // namespace
} // namespace tesvaro::test
