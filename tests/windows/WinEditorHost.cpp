// A Windows host for the editor (run under Wine with a display): loads
// Tesvaro.dll with LoadLibrary and, at each scale asked for (set by
// TESVARO_UI_SCALE), opens the editor in a top-level window, checks its size,
// clicks a switch, drags and wheels a knob, double-clicks knobs, the slider
// and a switch, and moves the pointer over a knob and out of the window, all
// with real mouse input (SendInput); it checks begin-edit, automation and
// end-edit, and that the readout goes back to the program name when the
// pointer leaves. It writes what the window showed at each scale (raw RGB)
// and the parameter values for that state, so that the caller can compare
// the picture with tesvaro-snapshot's rendering of the same values. Then it
// opens and closes fifty times without leaking windows or GDI objects and
// unloads the DLL under an open editor.
// Usage: tesvaro-win-editor-host Tesvaro.dll output-prefix scale...
//          writes output-prefix-<scale>x.rgb and output-prefix-<scale>x.txt
//        tesvaro-win-editor-host Tesvaro.dll --expect-scale scale
//          only checks the scale the editor takes from the system (the
//          caller sets the display's DPI and the variable or not)
#include "plugin/Parameters.h"
#include "tests/support/EditRecordingHost.h"
#include "tests/windows/GdiCount.h"
#include "tests/windows/HostWindow.h"
#include "tests/windows/WindowCapture.h"
#include "vst/AEffect.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    (ok ? passed : failed)++;
}

// The panel at 1x; at scale s everything is s times as large.
constexpr int kWidth = 600;
constexpr int kHeight = 400;
// The host's window leaves room beside the editor at 2x, so that the
// pointer can leave the editor's window without leaving the host's.
constexpr int kHostWidth = 2 * kWidth + 100;
constexpr int kHostHeight = 2 * kHeight + 60;
using tesvaro::kAnalog;
using tesvaro::kDryWet;
using tesvaro::kOutputTrim;
// What a VST2 host sees.
constexpr vst::Int32 kNumParams = tesvaro::kNumVst2Params;

using tesvaro::test::button;
using tesvaro::test::calls;
using tesvaro::test::countChildren;
using tesvaro::test::dispatchMessages;
using tesvaro::test::HostCall;
using tesvaro::test::mouseTo;
using tesvaro::test::wheel;
constexpr vst::HostCallback host = tesvaro::test::editRecordingHost;

void printCalls() {
    for (const HostCall& c : calls)
        std::printf("  host call %d (%d, %g)\n", c.opcode, c.index, double(c.value));
}

vst::IntPtr dispatch(vst::AEffect* e, vst::Int32 opcode, vst::Int32 index = 0,
                     vst::IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// The host's idle timer, about 30 calls a second, with its message loop.
void idle(vst::AEffect* e, int times = 4) {
    for (int i = 0; i < times; ++i) {
        dispatchMessages();
        dispatch(e, vst::effEditIdle);
        Sleep(33);
    }
    dispatchMessages();
}

HWND createHostWindow() {
    return tesvaro::test::createHostWindow(L"TesvaroEditorHost", kHostWidth, kHostHeight);
}

void key(WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

bool sameCalls(const std::vector<HostCall>& expected) {
    if (calls.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (calls[i].opcode != expected[i].opcode || calls[i].index != expected[i].index ||
            std::fabs(calls[i].value - expected[i].value) > 1e-5f)
            return false;
    return true;
}

// A press soon after another at the same place would be taken for the second
// half of a double click: gestures that start with a press wait this long.
void waitOutDoubleClick(vst::AEffect* e) {
    const DWORD until = GetTickCount() + GetDoubleClickTime() + 100;
    while (static_cast<LONG>(until - GetTickCount()) > 0)
        idle(e, 1);
}

bool writeCapture(const std::vector<std::uint32_t>& pixels, std::size_t count,
                  const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = pixels.size() == count;
    for (std::size_t i = 0; ok && i < pixels.size(); ++i) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixels[i] >> 16),
                                      static_cast<unsigned char>(pixels[i] >> 8),
                                      static_cast<unsigned char>(pixels[i])};
        ok = std::fwrite(rgb, 1, 3, file) == 3;
    }
    return std::fclose(file) == 0 && ok;
}

bool writeParameters(vst::AEffect* e, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    for (int i = 0; i < kNumParams; ++i)
        std::fprintf(file, "%d=%.9g\n", i, double(e->getParameter(e, i)));
    return std::fclose(file) == 0;
}

vst::AEffect* start(vst::EntryProc entry) {
    vst::AEffect* e = entry(host);
    if (e) {
        dispatch(e, vst::effOpen);
        dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(e, vst::effMainsChanged, 0, 1);
    }
    return e;
}

void stop(vst::AEffect* e) {
    dispatch(e, vst::effMainsChanged, 0, 0);
    dispatch(e, vst::effClose);
}

// The variable is read through the C runtime, which the DLL shares with us.
void setScaleVariable(int scale) {
    static char setting[32];
    std::snprintf(setting, sizeof setting, "TESVARO_UI_SCALE=%d", scale);
    _putenv(setting);
}

bool rectIs(const vst::ERect* rect, int width, int height) {
    return rect && rect->right - rect->left == width && rect->bottom - rect->top == height;
}

bool windowIs(HWND window, int width, int height) {
    RECT r{};
    return window && GetWindowRect(window, &r) && r.right - r.left == width &&
           r.bottom - r.top == height;
}

// Pixels that differ inside a rectangle given at 1x.
int differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int scale,
                int left, int top, int right, int bottom) {
    const int width = kWidth * scale;
    if (a.size() != b.size() || a.size() != std::size_t(width) * kHeight * scale)
        return -1;
    int count = 0;
    for (int y = top * scale; y < bottom * scale; ++y)
        for (int x = left * scale; x < right * scale; ++x)
            count += a[y * width + x] != b[y * width + x];
    return count;
}

// Everything at one scale; every position below is the 1x one times s.
void playsThePanel(vst::EntryProc entry, int s, const std::string& output) {
    std::printf("-- at %dx\n", s);
    std::string what;
    auto checkAt = [&](bool ok, const char* text) {
        what = std::string(text) + " (" + std::to_string(s) + "x)";
        check(ok, what.c_str());
    };
    setScaleVariable(s);
    vst::AEffect* e = start(entry);
    checkAt(e && (e->flags & vst::effFlagsHasEditor), "the record claims an editor");
    if (!e)
        return;
    // A fresh instance holds program 0, whose values are the defaults.
    float defaults[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
        defaults[i] = e->getParameter(e, i);
    const int width = kWidth * s;
    const int height = kHeight * s;
    HWND window = createHostWindow();
    vst::ERect* rect = nullptr;
    dispatch(e, vst::effEditGetRect, 0, 0, &rect);
    checkAt(rectIs(rect, width, height), "getRect answers the panel's size times the scale");
    // The display changing between the two calls does not change the window.
    setScaleVariable(3 - s);
    checkAt(dispatch(e, vst::effEditOpen, 0, 0, window) != 0, "the editor opens in the window");
    setScaleVariable(s);
    idle(e, 15); // new meters fall from full scale by a tenth per redraw
    HWND editor = GetWindow(window, GW_CHILD);
    checkAt(countChildren(window) == 1 && windowIs(editor, width, height),
            "one child window of the size getRect gave");
    rect = nullptr;
    dispatch(e, vst::effEditGetRect, 0, 0, &rect);
    checkAt(rectIs(rect, width, height), "getRect answers the same while open");

    auto at = [&](int x, int y) { mouseTo(window, x * s, y * s); };
    // A switch: one click, one toggle.
    const float analog = e->getParameter(e, kAnalog);
    calls.clear();
    at(339, 78);
    idle(e, 1);
    button(true);
    idle(e, 2);
    button(false);
    idle(e, 2);
    checkAt(sameCalls({{vst::audioMasterBeginEdit, kAnalog, 0},
                       {vst::audioMasterAutomate, kAnalog, analog != 0.0f ? 0.0f : 1.0f},
                       {vst::audioMasterEndEdit, kAnalog, 0}}),
            "a click on a switch: begin-edit, automate to the other state, end-edit");
    printCalls();

    // A knob, dragged 40 pixels of 1x up and on to 20 below the press; a full
    // turn takes 200. The pointer leaves the knob on the way: the drag is
    // the knob's until the release.
    const float knob = e->getParameter(e, kDryWet);
    auto clamp01 = [](float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); };
    waitOutDoubleClick(e);
    calls.clear();
    at(117, 150);
    idle(e, 1);
    button(true);
    idle(e, 2);
    at(117, 110);
    idle(e, 2);
    at(117, 170);
    idle(e, 2);
    button(false);
    idle(e, 2);
    checkAt(sameCalls({{vst::audioMasterBeginEdit, kDryWet, 0},
                       {vst::audioMasterAutomate, kDryWet, clamp01(knob + 0.2f)},
                       {vst::audioMasterAutomate, kDryWet, clamp01(knob - 0.1f)},
                       {vst::audioMasterEndEdit, kDryWet, 0}}),
            "a knob drag: begin-edit, automation following the pointer, end-edit");
    printCalls();

    // A wheel notch down over the knob: a twentieth, one gesture.
    const float wheeled = e->getParameter(e, kDryWet);
    calls.clear();
    at(117, 150);
    idle(e, 1);
    wheel(-WHEEL_DELTA);
    idle(e, 2);
    checkAt(sameCalls({{vst::audioMasterBeginEdit, kDryWet, 0},
                       {vst::audioMasterAutomate, kDryWet, clamp01(wheeled - 0.05f)},
                       {vst::audioMasterEndEdit, kDryWet, 0}}),
            "a wheel notch over a knob: begin-edit, a twentieth down, end-edit");
    printCalls();

    // Shift held: the same drag moves the knob ten times less.
    const float fine = e->getParameter(e, kDryWet);
    waitOutDoubleClick(e);
    calls.clear();
    key(VK_SHIFT, true);
    at(117, 150);
    idle(e, 1);
    button(true);
    idle(e, 2);
    at(117, 110);
    idle(e, 2);
    button(false);
    key(VK_SHIFT, false);
    idle(e, 2);
    checkAt(sameCalls({{vst::audioMasterBeginEdit, kDryWet, 0},
                       {vst::audioMasterAutomate, kDryWet, clamp01(fine + 0.02f)},
                       {vst::audioMasterEndEdit, kDryWet, 0}}),
            "a drag with Shift held moves a tenth as far");
    printCalls();

    // Double clicks: the second press comes as WM_LBUTTONDBLCLK. A knob or
    // the slider goes home in one gesture after the first press's empty
    // drag; a switch toggles twice. The host moves each away from its
    // default first; the slider's handle is then centred at 198 (trim 0.5).
    struct DoubleClick {
        const char* what;
        vst::Int32 index;
        float from;
        int x, y;
        bool toggles;
    };
    const DoubleClick doubleClicks[] = {
        {"a double click on a knob: an empty drag, then begin-edit, automate to the default, "
         "end-edit",
         kDryWet, 0.9f, 117, 150, false},
        {"a double click on the slider's handle brings the trim home the same way", kOutputTrim,
         0.5f, 554, 198, false},
        {"a double click on a switch toggles it twice", kAnalog, 1.0f, 339, 78, true},
    };
    for (const DoubleClick& c : doubleClicks) {
        e->setParameter(e, c.index, c.from);
        idle(e, 2);
        waitOutDoubleClick(e);
        calls.clear();
        at(c.x, c.y);
        idle(e, 1);
        // One idle between the clicks, well inside the double-click time
        // even on a loaded machine.
        for (int click = 0; click < 2; ++click) {
            button(true);
            button(false);
            idle(e, 1);
        }
        idle(e, 2);
        const float home = defaults[c.index];
        const float other = c.from != 0.0f ? 0.0f : 1.0f;
        const std::vector<HostCall> expected =
            c.toggles ? std::vector<HostCall>{{vst::audioMasterBeginEdit, c.index, 0},
                                              {vst::audioMasterAutomate, c.index, other},
                                              {vst::audioMasterEndEdit, c.index, 0},
                                              {vst::audioMasterBeginEdit, c.index, 0},
                                              {vst::audioMasterAutomate, c.index, c.from},
                                              {vst::audioMasterEndEdit, c.index, 0}}
                      : std::vector<HostCall>{{vst::audioMasterBeginEdit, c.index, 0},
                                              {vst::audioMasterEndEdit, c.index, 0},
                                              {vst::audioMasterBeginEdit, c.index, 0},
                                              {vst::audioMasterAutomate, c.index, home},
                                              {vst::audioMasterEndEdit, c.index, 0}};
        checkAt(sameCalls(expected) && e->getParameter(e, c.index) == (c.toggles ? c.from : home) &&
                    (c.toggles || home != c.from),
                c.what);
        printCalls();
    }

    // Over a knob the readout in the header band shows its value; the
    // pointer then jumps out of the editor's window into the host's, so
    // that only WM_MOUSELEAVE can tell the editor, and the readout goes
    // back to the program name (the picture the caller compares).
    at(117, 150);
    idle(e, 4);
    const auto hovered = captureWindow(editor, width, height);
    mouseTo(window, kHostWidth - 50, kHostHeight - 30);
    std::vector<std::uint32_t> left;
    for (int i = 0; i < 60; ++i) {
        idle(e, 1);
        left = captureWindow(editor, width, height);
        if (differences(hovered, left, s, 258, 11, 507, 23) != 0)
            break;
    }
    idle(e, 4);
    left = captureWindow(editor, width, height);
    const int changed = differences(hovered, left, s, 258, 11, 507, 23);
    std::printf("  %d readout pixels change when the pointer leaves\n", changed);
    checkAt(changed > 0 && differences(hovered, left, s, 0, 23, kWidth, kHeight) == 0,
            "leaving the window changes the readout and nothing else");
    checkAt(writeCapture(left, std::size_t(width) * height,
                         output + "-" + std::to_string(s) + "x.rgb") &&
                writeParameters(e, output + "-" + std::to_string(s) + "x.txt"),
            "the window's picture and the parameters are written");

    dispatch(e, vst::effEditClose);
    rect = nullptr;
    dispatch(e, vst::effEditGetRect, 0, 0, &rect);
    checkAt(rectIs(rect, width, height) && countChildren(window) == 0,
            "close removes the window; getRect still answers the same size");
    stop(e);
    DestroyWindow(window);
}

// The scale the editor takes from the system, as the caller set it up:
// the size a host is given and the window it gets.
void takesTheSystemScale(vst::EntryProc entry, int expected) {
    char dpi[32] = "?";
    if (HDC screen = GetDC(nullptr)) {
        std::snprintf(dpi, sizeof dpi, "%d", GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    const char* variable = std::getenv("TESVARO_UI_SCALE");
    std::printf("-- system DPI %s, TESVARO_UI_SCALE %s\n", dpi, variable ? variable : "unset");
    vst::AEffect* e = start(entry);
    if (!e) {
        check(false, "the plug-in starts");
        return;
    }
    // Before this process has a window the system's DPI decides, then the
    // DPI of the window in front, the host's.
    const bool alone = GetForegroundWindow() == nullptr;
    int sizes[2][2] = {};
    HWND window = nullptr;
    for (auto& size : sizes) {
        vst::ERect* rect = nullptr;
        dispatch(e, vst::effEditGetRect, 0, 0, &rect);
        if (rect) {
            size[0] = rect->right - rect->left;
            size[1] = rect->bottom - rect->top;
        }
        if (!window)
            window = createHostWindow();
    }
    std::printf("  getRect %d x %d %s, %d x %d with the host's window in front\n", sizes[0][0],
                sizes[0][1], alone ? "before any window" : "first", sizes[1][0], sizes[1][1]);
    const bool opened = dispatch(e, vst::effEditOpen, 0, 0, window) != 0;
    idle(e, 2);
    const int width = kWidth * expected;
    const int height = kHeight * expected;
    const std::string what =
        "the editor is drawn at " + std::to_string(expected) + "x: getRect and the window agree";
    check(sizes[0][0] == width && sizes[0][1] == height && sizes[1][0] == width &&
              sizes[1][1] == height && opened &&
              windowIs(GetWindow(window, GW_CHILD), width, height),
          what.c_str());
    dispatch(e, vst::effEditClose);
    stop(e);
    DestroyWindow(window);
}

void refusesBadWindows(vst::EntryProc entry) {
    vst::AEffect* e = start(entry);
    if (!e)
        return;
    HWND gone = createHostWindow();
    DestroyWindow(gone);
    check(dispatch(e, vst::effEditOpen, 0, 0, nullptr) == 0, "open with a null window fails");
    check(dispatch(e, vst::effEditOpen, 0, 0, gone) == 0, "open with a destroyed window fails");
    dispatch(e, vst::effEditIdle);
    dispatch(e, vst::effEditClose);
    HWND window = createHostWindow();
    dispatch(e, vst::effEditOpen, 0, 0, window);
    dispatch(e, vst::effEditOpen, 0, 0, window);
    check(countChildren(window) == 1, "open twice keeps one window");
    dispatch(e, vst::effEditClose);
    dispatch(e, vst::effEditClose);
    check(countChildren(window) == 0, "close twice is harmless");
    stop(e);
    DestroyWindow(window);
}

void opensAndClosesWithoutLeaks(vst::EntryProc entry) {
    vst::AEffect* e = start(entry);
    if (!e)
        return;
    HWND window = createHostWindow();
    tesvaro::test::GdiCounter countGdi = tesvaro::test::findGdiCounter();
    long gdiAfterWarmUp = 0;
    bool eachOpened = true;
    for (int i = 0; i < 50; ++i) {
        eachOpened = eachOpened && dispatch(e, vst::effEditOpen, 0, 0, window) != 0 &&
                     countChildren(window) == 1;
        idle(e, 2);
        dispatch(e, vst::effEditClose);
        dispatchMessages();
        eachOpened = eachOpened && countChildren(window) == 0;
        if (i == 4 && countGdi)
            gdiAfterWarmUp = countGdi();
    }
    check(eachOpened, "fifty opens and closes, one window each time, none left");
    if (countGdi) {
        const long gdi = countGdi();
        std::printf("  GDI objects after five cycles %ld, after fifty %ld\n", gdiAfterWarmUp, gdi);
        check(gdi == gdiAfterWarmUp, "fifty opens and closes leak no GDI object");
    } else {
        std::printf("skipped: no way to count GDI objects here\n");
    }
    stop(e);
    DestroyWindow(window);
}

// A host that unloads the DLL under an open editor: the window must not be
// left with a procedure in code that is gone.
void unloadsUnderAnOpenEditor(const char* path) {
    HMODULE module = LoadLibraryA(path);
    auto entry = module ? reinterpret_cast<vst::EntryProc>(
                              reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")))
                        : nullptr;
    vst::AEffect* e = entry ? start(entry) : nullptr;
    if (!e) {
        check(false, "a second load of the DLL");
        return;
    }
    HWND window = createHostWindow();
    dispatch(e, vst::effEditOpen, 0, 0, window);
    idle(e, 2);
    FreeLibrary(module);
    // Messages to the host's window and its children after the unload.
    InvalidateRect(window, nullptr, TRUE);
    SendMessageW(window, WM_SIZE, 0, MAKELPARAM(kWidth, kHeight));
    dispatchMessages();
    check(countChildren(window) == 0, "unloading the DLL takes its window down first");
    DestroyWindow(window);
    dispatchMessages();
}

// Two copies of the DLL from different folders, both editors open at once:
// each registers a window class of its own, and unloading takes it away.
void twoCopiesSideBySide(const char* path) {
    char folder[MAX_PATH];
    char copy[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::snprintf(copy, sizeof copy, "%sTesvaroCopy%lu.dll", folder, GetCurrentProcessId());
    check(CopyFileA(path, copy, FALSE) != 0, "a second copy of the DLL");
    HMODULE modules[2] = {LoadLibraryA(path), LoadLibraryA(copy)};
    HWND windows[2] = {};
    vst::AEffect* effects[2] = {};
    wchar_t classes[2][128] = {};
    for (int i = 0; i < 2; ++i) {
        auto entry = modules[i] ? reinterpret_cast<vst::EntryProc>(reinterpret_cast<void*>(
                                      GetProcAddress(modules[i], "VSTPluginMain")))
                                : nullptr;
        effects[i] = entry ? start(entry) : nullptr;
        windows[i] = createHostWindow();
        if (effects[i])
            dispatch(effects[i], vst::effEditOpen, 0, 0, windows[i]);
        HWND child = GetWindow(windows[i], GW_CHILD);
        if (child)
            GetClassNameW(child, classes[i], 128);
    }
    check(modules[0] && modules[1] && modules[0] != modules[1], "both copies load");
    check(classes[0][0] && classes[1][0] && wcscmp(classes[0], classes[1]) != 0,
          "each copy's editor has a window class of its own");
    for (int i = 0; i < 2; ++i) {
        if (effects[i]) {
            idle(effects[i], 2);
            dispatch(effects[i], vst::effEditClose);
            stop(effects[i]);
        }
        if (modules[i])
            FreeLibrary(modules[i]);
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        check(!classes[i][0] ||
                  !GetClassInfoExW(reinterpret_cast<HINSTANCE>(modules[i]), classes[i], &info),
              "unloading a copy unregisters its window class");
        DestroyWindow(windows[i]);
    }
    DeleteFileA(copy);
}

} // namespace

int main(int argc, char** argv) {
    const bool systemScale = argc == 4 && std::strcmp(argv[2], "--expect-scale") == 0;
    if (argc < 4 || (systemScale && std::atoi(argv[3]) < 1)) {
        std::printf("usage: tesvaro-win-editor-host Tesvaro.dll output-prefix scale...\n"
                    "       tesvaro-win-editor-host Tesvaro.dll --expect-scale scale\n");
        return 2;
    }
    std::printf("-- editor in a Windows host, %d-bit\n", int(sizeof(void*) * 8));
    char path[MAX_PATH];
    GetFullPathNameA(argv[1], MAX_PATH, path, nullptr);
    HMODULE module = LoadLibraryA(path);
    auto entry = module ? reinterpret_cast<vst::EntryProc>(
                              reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")))
                        : nullptr;
    check(entry != nullptr, "the DLL loads and exports VSTPluginMain");
    if (entry && systemScale) {
        takesTheSystemScale(entry, std::atoi(argv[3]));
        FreeLibrary(module);
    } else if (entry) {
        for (int i = 3; i < argc; ++i) {
            const int scale = std::atoi(argv[i]);
            if (scale == 1 || scale == 2)
                playsThePanel(entry, scale, argv[2]);
            else
                check(false, "a scale of 1 or 2 is asked for");
        }
        setScaleVariable(1);
        refusesBadWindows(entry);
        opensAndClosesWithoutLeaks(entry);
        FreeLibrary(module);
        unloadsUnderAnOpenEditor(path);
        twoCopiesSideBySide(path);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
