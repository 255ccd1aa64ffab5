// A Windows host for Tesvaro.clap's editor (run under Wine with a display):
// the gui extension's win32 API embedded in a window of ours, driven only
// by the host's message loop. Bad calls refused, real mouse input (SendInput)
// reaching the host as gesture begin, value and end in order, the window's
// picture against the offscreen rendering of the plug-in's values, destroy
// with the editor open, and fifty create, parent and destroy cycles without
// windows, GDI objects or heap left behind.
// Usage: tesvaro-win-clap-gui-host (Tesvaro.clap beside it)
#include "ClapEditorHost.h"

#include "tests/vst3-editor/RecordingController.h"
#include "tests/windows/GdiCount.h"
#include "tests/windows/HostWindow.h"
#include "tests/windows/ProcessHeap.h"
#include "tests/windows/WindowCapture.h"

#include <windows.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace clap = tesvaro::clap;
using namespace tesvaro::test;
using tesvaro::kAnalog;
using tesvaro::kDryWet;
using tesvaro::kNumParams;
using tesvaro::kOutputTrim;

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    (ok ? passed : failed)++;
}

clap::Window parentOf(HWND window) {
    clap::Window parent{};
    parent.api = clap::kWindowApiWin32;
    parent.win32 = window;
    return parent;
}

bool open(ClapEditorHost& host, HWND window) {
    const clap::Window parent = parentOf(window);
    return host.gui()->create(host.plugin(), clap::kWindowApiWin32, false) &&
           host.gui()->setParent(host.plugin(), &parent);
}

bool gestureOf(const std::vector<ClapEdit>& e, clap::Id id) {
    if (e.size() < 3 || e.front().type != clap::kParamGestureBegin ||
        e.back().type != clap::kParamGestureEnd)
        return false;
    for (std::size_t i = 0; i < e.size(); ++i)
        if (e[i].id != id || (i > 0 && i + 1 < e.size() && e[i].type != clap::kParamValue))
            return false;
    return true;
}

void answersAndRefuses(HWND window) {
    ClapEditorHost host;
    const clap::Plugin* p = host.plugin();
    const clap::PluginGui* gui = host.gui();
    check(host.valid(), "Tesvaro.clap loads with its gui extension");
    if (!host.valid())
        return;
    check(gui->isApiSupported(p, clap::kWindowApiWin32, false) &&
              !gui->isApiSupported(p, clap::kWindowApiX11, false) &&
              !gui->isApiSupported(p, clap::kWindowApiWin32, true),
          "win32 embedded only");
    check(!gui->create(p, clap::kWindowApiX11, false), "x11 is refused on Windows");
    check(gui->create(p, clap::kWindowApiWin32, false), "created");
    check(!gui->create(p, clap::kWindowApiWin32, false), "created twice is refused");
    std::uint32_t width = 0, height = 0;
    check(gui->getSize(p, &width, &height) && width == kWidth && height == kHeight, "600 x 400");
    const clap::Window none = parentOf(nullptr);
    check(!gui->setParent(p, nullptr) && !gui->setParent(p, &none), "a null parent is refused");
    check(countChildren(window) == 0, "no window is left by the refusals");
    const clap::Window parent = parentOf(window);
    check(gui->setParent(p, &parent) && countChildren(window) == 1, "parented: one child window");
    check(!gui->setParent(p, &parent) && countChildren(window) == 1,
          "parented twice: the first stays");
    host.run(100);
    gui->destroy(p);
    check(countChildren(window) == 0, "destroyed: the window goes");
    check(host.violations().empty(), "every host call on its thread");
}

void playsThePanel(HWND window) {
    ClapEditorHost host;
    host.set(kOutputTrim, 0.75);
    if (!host.valid() || !open(host, window)) {
        check(false, "the editor opens for playing");
        return;
    }
    host.run(500); // new meters fall from full scale by a tenth per redraw
    HWND child = GetWindow(window, GW_CHILD);
    host.set(kAnalog, 1.0);
    host.run(100);
    const double knob = host.values()[kDryWet];
    const int asked = host.flushRequests();
    mouseTo(child, 117, 150);
    button(true);
    host.run(150);
    mouseTo(child, 117, 110);
    host.run(150);
    button(false);
    host.run(150);
    check(host.flushRequests() > asked, "an inactive plug-in asks for a flush");
    std::vector<ClapEdit> e = host.takeEdits();
    check(gestureOf(e, kDryWet) &&
              std::fabs(e[e.size() - 2].value - std::fmin(1.0, knob + 0.2)) < 1e-5,
          "a knob drag: begin, values, end: " + describe(e));

    mouseTo(child, 339, 78);
    button(true);
    button(false);
    host.run(150);
    e = host.takeEdits();
    check(gestureOf(e, kAnalog) && e.size() == 3 && e[1].value == 0.0,
          "a click turns off the switch the host turned on: " + describe(e));

    // The pointer off the controls, so the readout shows the program name.
    mouseTo(child, 450, 380);
    host.run(300);
    std::array<float, kNumParams> values{};
    const std::vector<float> now = host.values();
    for (int i = 0; i < kNumParams && i < int(now.size()); ++i)
        values[i] = now[i];
    const auto rendering = offscreenRendering(values, 1, host.programName(0));
    const auto shown = captureWindow(child, kWidth, kHeight);
    int differing = rendering.size() == shown.size() ? 0 : -1;
    for (std::size_t i = 0; differing >= 0 && i < shown.size(); ++i)
        differing += shown[i] != rendering[i];
    check(!rendering.empty() && differing == 0, "the window shows the offscreen rendering (" +
                                                    std::to_string(differing) + " pixels differ)");

    host.destroyPlugin();
    check(countChildren(window) == 0,
          "the plug-in destroyed with its editor open: the window goes");
    host.run(100); // no timer of the editor may fire now
}

void fiftyCycles(HWND window) {
    ClapEditorHost host;
    GdiCounter countGdi = findGdiCounter();
    long gdiAfterWarmUp = 0;
    long heapAfterWarmUp = 0;
    bool each = host.valid();
    for (int i = 0; i < 50 && each; ++i) {
        each = open(host, window) && countChildren(window) == 1;
        host.run(70);
        host.gui()->destroy(host.plugin());
        each = each && countChildren(window) == 0;
        if (i == 4) {
            gdiAfterWarmUp = countGdi ? countGdi() : 0;
            heapAfterWarmUp = processHeapInUse();
        }
    }
    check(each, "fifty editors created, parented and destroyed, one window each time");
    // An open takes about 2 MB of bitmaps and frame buffer: a leak shows.
    const long grown = processHeapInUse() - heapAfterWarmUp;
    check(heapAfterWarmUp > 0 && grown < 16 * 1024,
          "the process heaps grew by " + std::to_string(grown) + " bytes only");
    if (countGdi) {
        const long gdi = countGdi();
        check(gdi == gdiAfterWarmUp, "no GDI object left (" + std::to_string(gdiAfterWarmUp) +
                                         " after five cycles, " + std::to_string(gdi) +
                                         " after fifty)");
    } else {
        std::printf("  (no way to count GDI objects here)\n");
    }
}

} // namespace

int main() {
    HWND window = createHostWindow(L"TesvaroClapHost", kWidth, kHeight);
    answersAndRefuses(window);
    playsThePanel(window);
    fiftyCycles(window);
    DestroyWindow(window);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
