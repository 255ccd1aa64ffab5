// The LV2 UI in a real X11 window (run under Xvfb), hosted as suil-based
// hosts do: the UI binary loaded with dlopen, a parent window of ours, the
// idle interface called about 30 times a second. Real pointer input from
// xdotool must reach the host as touch, write and touch in order; port
// events must move the controls and feed the meters, the readout and the
// lamp; the window must show what tesvaro-snapshot draws offscreen for the
// same parameter values.
#include "lv2/Ports.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"

// GoogleTest before Xlib: Xlib's macros (Bool, None, Status) break its headers.
#include <gtest/gtest.h>

#include "tests/editor-x11/SnapshotRendering.h"
#include "tests/editor-x11/X11Capture.h"
#include "tests/editor-x11/Xdotool.h"
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tesvaro;

constexpr int kWidth = 600;
constexpr int kHeight = 400;
// The port numbering itself is pinned by the host test.
using lv2::kLevelLeftPort;
using lv2::kOnsetPort;
using lv2::kPeakLeftPort;
using lv2::kPeakResetPort;
using lv2::parameterPort;
constexpr std::uint32_t kPeakReset = kPeakResetPort;
constexpr std::uint32_t kLevelL = kLevelLeftPort;
constexpr std::uint32_t kPeakL = kPeakLeftPort;
constexpr std::uint32_t kOnset = kOnsetPort;

// What the host saw, in order.
struct HostEvent {
    enum Kind { TouchOn, Write, TouchOff } kind;
    std::uint32_t port;
    float value;
};

std::string describe(const std::vector<HostEvent>& events) {
    std::string text;
    for (const HostEvent& e : events) {
        text += e.kind == HostEvent::TouchOn    ? "touch("
                : e.kind == HostEvent::TouchOff ? "release("
                                                : "write(";
        text += std::to_string(e.port);
        if (e.kind == HostEvent::Write)
            text += ", " + std::to_string(e.value);
        text += ") ";
    }
    return text;
}

int differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                int left = 0, int top = 0, int right = kWidth, int bottom = kHeight) {
    if (a.size() != b.size() || a.size() != std::size_t(kWidth) * kHeight)
        return -1;
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += a[y * kWidth + x] != b[y * kWidth + x];
    return count;
}

// What tesvaro-snapshot draws of the full panel for these normalised values.
// The panel of `program` with the given values; the readout names the program.
std::vector<std::uint32_t> offscreenRendering(const float (&values)[kNumParams], int program = 0) {
    return snapshotRendering(TESVARO_SNAPSHOT_PATH,
                             " --panel full --program " + std::to_string(program) +
                                 normalizedSettings(values, kNumParams),
                             "/tmp/tesvaro-lv2-ui-XXXXXX.png", kWidth, kHeight);
}

struct FeatureSet {
    bool parent = true;
    bool idle = true;
    bool touch = true;
    bool resize = true;
    // ui:scaleFactor among the host's options (with a URID map); 0: none.
    double scaleFactor = 0.0;
    bool scaleAsDouble = false;
};

class Lv2UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library = dlopen(TESVARO_LV2_BUNDLE "/tesvaro_ui.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_STREQ(descriptor->URI, "urn:ondria:tesvaro#ui");
        EXPECT_EQ(entry(1), nullptr);

        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server (run under tests/support/with-xvfb.sh)";
        parent = mapParentWindow(display, kWidth, kHeight);
    }

    void TearDown() override {
        if (handle)
            descriptor->cleanup(handle);
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        if (library)
            dlclose(library);
    }

    LV2UI_Handle instantiate(const FeatureSet& set) {
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        idleFeature = {LV2_UI__idleInterface, nullptr};
        touch = {this, &Lv2UiTest::onTouch};
        touchFeature = {LV2_UI__touch, &touch};
        resize = {this, &Lv2UiTest::onResize};
        resizeFeature = {LV2_UI__resize, &resize};
        std::vector<const LV2_Feature*> list;
        if (set.parent)
            list.push_back(&parentFeature);
        if (set.idle)
            list.push_back(&idleFeature);
        if (set.touch)
            list.push_back(&touchFeature);
        if (set.resize)
            list.push_back(&resizeFeature);
        scaleFloat = static_cast<float>(set.scaleFactor);
        scaleDouble = set.scaleFactor;
        uridMap = {this, &Lv2UiTest::onMap};
        mapFeature = {LV2_URID__map, &uridMap};
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      onMap(this, LV2_UI__scaleFactor),
                      std::uint32_t(set.scaleAsDouble ? sizeof scaleDouble : sizeof scaleFloat),
                      onMap(this, set.scaleAsDouble ? LV2_ATOM__Double : LV2_ATOM__Float),
                      set.scaleAsDouble ? static_cast<const void*>(&scaleDouble) : &scaleFloat};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        optionsFeature = {LV2_OPTIONS__options, options};
        if (set.scaleFactor > 0.0) {
            list.push_back(&mapFeature);
            list.push_back(&optionsFeature);
        }
        list.push_back(nullptr);
        widget = nullptr;
        handle = descriptor->instantiate(descriptor, "urn:ondria:tesvaro", TESVARO_LV2_BUNDLE "/",
                                         &Lv2UiTest::onWrite, this, &widget, list.data());
        if (handle) {
            idleInterface = static_cast<const LV2UI_Idle_Interface*>(
                descriptor->extension_data(LV2_UI__idleInterface));
        }
        return handle;
    }

    // The host's idle timer.
    void idle(int times = 4) {
        for (int i = 0; i < times; ++i) {
            EXPECT_EQ(idleInterface->idle(handle), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    }

    void portEvent(std::uint32_t port, float value) {
        descriptor->port_event(handle, port, sizeof value, 0, &value);
    }

    Window window() const { return Window(reinterpret_cast<std::uintptr_t>(widget)); }

    int childCount() {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) && children)
            XFree(children);
        return int(count);
    }

    std::vector<std::uint32_t> screenshot() {
        return captureWindow(display, window(), kWidth, kHeight);
    }

    static void onWrite(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                        std::uint32_t protocol, const void* buffer) {
        auto& self = *static_cast<Lv2UiTest*>(const_cast<void*>(controller));
        EXPECT_EQ(size, sizeof(float));
        EXPECT_EQ(protocol, 0u);
        float value = 0.0f;
        std::memcpy(&value, buffer, sizeof value);
        self.events.push_back({HostEvent::Write, port, value});
    }

    static void onTouch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
        auto& self = *static_cast<Lv2UiTest*>(handle);
        self.events.push_back({grabbed ? HostEvent::TouchOn : HostEvent::TouchOff, port, 0.0f});
    }

    static LV2_URID onMap(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<Lv2UiTest*>(handle)->uris;
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return LV2_URID(i + 1);
        uris.push_back(uri);
        return LV2_URID(uris.size());
    }

    static int onResize(LV2UI_Feature_Handle handle, int width, int height) {
        auto& self = *static_cast<Lv2UiTest*>(handle);
        self.resized.push_back({width, height});
        return 0;
    }

    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    Display* display = nullptr;
    Window parent = 0;
    LV2_Feature parentFeature{}, idleFeature{}, touchFeature{}, resizeFeature{};
    LV2UI_Touch touch{};
    LV2UI_Resize resize{};
    LV2_URID_Map uridMap{};
    LV2_Feature mapFeature{}, optionsFeature{};
    LV2_Options_Option options[2]{};
    float scaleFloat = 0.0f;
    double scaleDouble = 0.0;
    std::vector<std::string> uris;
    std::vector<HostEvent> events;
    std::vector<std::pair<int, int>> resized;
};

// A host that cannot give the panel a window or idle calls gets no UI, and
// nothing is left behind.
TEST_F(Lv2UiTest, RefusesCleanlyWithoutParentWindowOrIdleInterface) {
    const FeatureSet refused[] = {
        {false, true, true, true}, {true, false, true, true}, {false, false, false, false}};
    for (const FeatureSet& set : refused) {
        SCOPED_TRACE(std::string("parent ") + (set.parent ? "yes" : "no") + ", idle " +
                     (set.idle ? "yes" : "no"));
        EXPECT_EQ(instantiate(set), nullptr);
        XSync(display, False);
        EXPECT_EQ(childCount(), 0);
        EXPECT_TRUE(events.empty() && resized.empty());
    }
}

TEST_F(Lv2UiTest, EmbedsInTheParentAndReportsItsSize) {
    ASSERT_NE(instantiate({}), nullptr);
    ASSERT_NE(idleInterface, nullptr);
    XSync(display, False);
    ASSERT_EQ(childCount(), 1);
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, parent, &root, &up, &children, &count));
    EXPECT_EQ(children[0], window()) << "the widget is the window in the parent";
    XFree(children);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window(), &attributes));
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0], std::make_pair(kWidth, kHeight));

    descriptor->cleanup(handle);
    handle = nullptr;
    XSync(display, False);
    EXPECT_EQ(childCount(), 0);
}

// A knob drag, a switch click and a click on the peak readout, with and
// without the host's touch feature.
class Lv2UiGestureTest : public Lv2UiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Lv2UiGestureTest, DragsWritePortsInsideTouchAndTheReadoutAsksForAPeakReset) {
    const bool withTouch = GetParam();
    FeatureSet set;
    set.touch = withTouch;
    ASSERT_NE(instantiate(set), nullptr);
    idle(15);
    const std::string w = " --window " + std::to_string(window()) + " ";
    auto gesture = [&](std::uint32_t port, std::size_t writes) {
        std::vector<HostEvent::Kind> kinds;
        if (withTouch)
            kinds.push_back(HostEvent::TouchOn);
        kinds.insert(kinds.end(), writes, HostEvent::Write);
        if (withTouch)
            kinds.push_back(HostEvent::TouchOff);
        ASSERT_EQ(events.size(), kinds.size()) << describe(events);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            EXPECT_EQ(events[i].kind, kinds[i]) << describe(events);
            EXPECT_EQ(events[i].port, port) << describe(events);
        }
    };
    auto written = [&](std::size_t i) { return events[withTouch ? i + 1 : i].value; };

    // Dry/wet at its default: up 40 pixels and down past the press point
    // by 20 (a full turn is 200 pixels). Ports carry per cent.
    const float knob = factoryProgramValues(0)[kDryWet];
    events.clear();
    xdotool("mousemove" + w + "117 150 mousedown 1");
    idle();
    xdotool("mousemove" + w + "117 110");
    idle();
    xdotool("mousemove" + w + "117 170");
    idle();
    xdotool("mouseup 1");
    idle();
    gesture(parameterPort(kDryWet), 2);
    if (HasFatalFailure() || events.size() < 2)
        return;
    EXPECT_NEAR(written(0), 100.0f * (knob + 40.0f / 200.0f), 1e-3f);
    EXPECT_NEAR(written(1), 100.0f * (knob - 20.0f / 200.0f), 1e-3f);
    // The port value maps back to the normalised value the panel shows.
    EXPECT_EQ(fromDisplayValue(kDryWet, written(1)), knob - 20.0f / 200.0f);

    // Analog is on in the default program: a click turns it off.
    events.clear();
    xdotool("mousemove" + w + "339 78 click 1");
    idle();
    gesture(parameterPort(kAnalog), 1);
    if (!HasFatalFailure() && !events.empty()) {
        EXPECT_EQ(written(0), 0.0f);
    }

    // FREEZE held down and let go: on, then off, in one gesture.
    events.clear();
    xdotool("mousemove" + w + "383 364 mousedown 1");
    idle();
    xdotool("mouseup 1");
    idle();
    gesture(parameterPort(kFreeze), 2);
    if (!HasFatalFailure() && events.size() >= 2) {
        EXPECT_EQ(written(0), 1.0f);
        EXPECT_EQ(written(1), 0.0f);
    }

    // TRIGGER pressed on Input and dragged down to MIDI; the port carries
    // the step.
    events.clear();
    xdotool("mousemove" + w + "243 62 mousedown 1");
    idle();
    xdotool("mousemove" + w + "243 94");
    idle();
    xdotool("mouseup 1");
    idle();
    gesture(parameterPort(kTrigger), 2);
    if (!HasFatalFailure() && events.size() >= 2) {
        EXPECT_EQ(written(0), 0.0f);
        EXPECT_EQ(written(1), 2.0f);
    }

    // The readout: a changed reset value, no gesture.
    events.clear();
    portEvent(kPeakReset, 41.0f);
    xdotool("mousemove" + w + "497 351 click 1");
    idle();
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].kind, HostEvent::Write);
    EXPECT_EQ(events[0].port, kPeakReset);
    EXPECT_EQ(events[0].value, 42.0f);
}

INSTANTIATE_TEST_SUITE_P(Host, Lv2UiGestureTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "WithTouch" : "WithoutTouch");
                         });

TEST_F(Lv2UiTest, PortEventsMoveTheControlsAndTheWindowShowsTheOffscreenRendering) {
    ASSERT_NE(instantiate({}), nullptr);
    idle(15); // new meters fall from full scale by a tenth per redraw
    float shown[kNumParams];
    for (int p = 0; p < kNumParams; ++p)
        shown[p] = factoryProgramValues(0)[p];
    const auto atDefault = offscreenRendering(shown);
    ASSERT_FALSE(atDefault.empty()) << "tesvaro-snapshot failed";
    EXPECT_EQ(differences(screenshot(), atDefault), 0) << "a fresh UI shows program 0";

    // The host loads "Deep space 9": every port moves, in display units.
    const int program = 9;
    for (int p = 0; p < kNumParams; ++p) {
        const float value = float(toDisplayValue(p, factoryProgramValues(program)[p]));
        portEvent(parameterPort(p), value);
        shown[p] = fromDisplayValue(p, value);
    }
    idle();
    // The readout names the preset the controls now hold.
    const auto moved = offscreenRendering(shown, program);
    ASSERT_FALSE(moved.empty()) << "tesvaro-snapshot failed";
    EXPECT_GT(differences(moved, atDefault), 1000) << "the program looks different";
    EXPECT_EQ(differences(screenshot(), moved), 0);
    EXPECT_TRUE(events.empty()) << "a host's change is not sent back: " << describe(events);
}

// LV2 has no program for a UI to select: a preset chosen in the browser is
// every parameter port written with its values, in display units, and the
// readout names it. The next arrow, then the list's row of "Deep space 9".
TEST_F(Lv2UiTest, AProgramChosenInTheBrowserWritesItsValuesToThePorts) {
    ASSERT_NE(instantiate({}), nullptr);
    idle(15);
    const std::string w = " --window " + std::to_string(window()) + " ";
    struct Step {
        std::vector<std::string> clicks; // in the window, at 1x
        int program;
    };
    const Step steps[] = {{{"462 17"}, 1}, {{"382 17", "382 145"}, 9}};
    for (const auto& [clicks, program] : steps) {
        events.clear();
        for (const std::string& at : clicks) {
            xdotool("mousemove" + w + at + " click 1");
            idle();
        }
        ASSERT_EQ(events.size(), std::size_t(kNumParams)) << describe(events);
        float shown[kNumParams];
        for (int p = 0; p < kNumParams; ++p) {
            const HostEvent& e = events[std::size_t(p)];
            EXPECT_EQ(e.kind, HostEvent::Write) << describe(events);
            EXPECT_EQ(e.port, parameterPort(p));
            EXPECT_EQ(e.value, float(toDisplayValue(p, factoryProgramValues(program)[p])))
                << program << " " << p;
            shown[p] = factoryProgramValues(program)[p];
        }
        xdotool("mousemove" + w + "450 380");
        idle();
        EXPECT_EQ(differences(screenshot(), offscreenRendering(shown, program)), 0)
            << "the panel shows program " << program << " and no list";
    }
}

// Meter ports: a level lights the meter, a held peak its mark and the
// readout, an onset count that moves lights the lamp for one redraw.
struct MeterRow {
    const char* name;
    std::uint32_t port;
    float value;
    int left, top, right, bottom; // where the panel shows it
    int idles;
};

class Lv2UiMeterTest : public Lv2UiTest, public ::testing::WithParamInterface<MeterRow> {};

TEST_P(Lv2UiMeterTest, PortEventsFeedTheMetersReadoutAndLamp) {
    const MeterRow& row = GetParam();
    ASSERT_NE(instantiate({}), nullptr);
    idle(15);
    float values[kNumParams];
    for (int p = 0; p < kNumParams; ++p)
        values[p] = factoryProgramValues(0)[p];
    const auto rendering = offscreenRendering(values);
    ASSERT_FALSE(rendering.empty()) << "tesvaro-snapshot failed";
    ASSERT_EQ(differences(screenshot(), rendering), 0);

    const float floor = 1e-8f;
    const float before = row.port == kOnset ? 0.0f : floor;
    portEvent(row.port, row.value);
    idle(2); // read at one idle, drawn at the next
    const auto lit = screenshot();
    EXPECT_GT(differences(lit, rendering, row.left, row.top, row.right, row.bottom), 0);
    EXPECT_EQ(differences(lit, rendering, 0, 0, kWidth, row.top), 0) << "only there";
    EXPECT_EQ(differences(lit, rendering, 0, row.bottom, kWidth, kHeight), 0) << "only there";

    // Back down (the count left as it is); meters fall over a few redraws.
    if (row.port != kOnset)
        portEvent(row.port, before);
    idle(row.idles);
    EXPECT_EQ(differences(screenshot(), rendering), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ports, Lv2UiMeterTest, ::testing::Values(
    MeterRow{"LevelLeft",  kLevelL,     0.5f, 476,  71, 496, 324, 15},
    MeterRow{"LevelRight", kLevelL + 1, 0.5f, 507,  71, 527, 324, 15},
    MeterRow{"PeakLeft",   kPeakL,      0.5f, 465,  71, 529, 356, 2},
    MeterRow{"PeakRight",  kPeakL + 1,  0.3f, 465,  71, 529, 356, 2},
    MeterRow{"Onset",      kOnset,      1.0f, 421, 146, 445, 170, 2}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The scale in the order every format follows: TESVARO_UI_SCALE, then the
// host's ui:scaleFactor, then the system's (GDK_SCALE here). At 2x the
// window is 1200 x 800 and the host is asked for that size.
struct ScaleRow {
    const char* name;
    const char* uiScale;  // TESVARO_UI_SCALE, null: unset
    const char* gdkScale; // GDK_SCALE, null: unset
    double hostFactor;    // 0: no ui:scaleFactor option
    bool asDouble;
    int expected;
};

class Lv2UiScaleTest : public Lv2UiTest, public ::testing::WithParamInterface<ScaleRow> {
  protected:
    void TearDown() override {
        Lv2UiTest::TearDown();
        unsetenv("TESVARO_UI_SCALE");
        unsetenv("GDK_SCALE");
    }
};

TEST_P(Lv2UiScaleTest, TheVariableThenTheHostsFactorThenTheSystems) {
    const ScaleRow& row = GetParam();
    for (auto [name, value] :
         {std::pair{"TESVARO_UI_SCALE", row.uiScale}, std::pair{"GDK_SCALE", row.gdkScale}}) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    FeatureSet set;
    set.scaleFactor = row.hostFactor;
    set.scaleAsDouble = row.asDouble;
    ASSERT_NE(instantiate(set), nullptr);
    XSync(display, False);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window(), &attributes));
    EXPECT_EQ(attributes.width, kWidth * row.expected);
    EXPECT_EQ(attributes.height, kHeight * row.expected);
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0], std::make_pair(kWidth * row.expected, kHeight * row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Order, Lv2UiScaleTest,
    ::testing::Values(ScaleRow{"HostFactorTwo", nullptr, nullptr, 2.0, false, 2},
                      ScaleRow{"HostFactorAsDouble", nullptr, nullptr, 2.0, true, 2},
                      ScaleRow{"VariableWithoutHost", "2", nullptr, 0.0, false, 2},
                      ScaleRow{"VariableOverHost", "1", nullptr, 2.0, false, 1},
                      ScaleRow{"HostOverSystem", nullptr, "2", 1.0, false, 1},
                      ScaleRow{"SystemWhenNeitherSays", nullptr, "2", 0.0, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
