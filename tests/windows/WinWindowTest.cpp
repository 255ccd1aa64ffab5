// The Win32 editor window on its own, as a host's window sees it (run under
// Wine with a display): what it shows after present and after WM_PAINT, the
// mouse and key input the listener gets, capture during drags, the keyboard
// held only while wanted, refused parents, and fifty opens and closes
// without leaking windows or GDI objects. Prints one line per check and a
// closing "N passed, M failed" line.
#include "gui/BitmapResources.h"
#include "gui/PlatformWindow.h"
#include "tests/windows/GdiCount.h"
#include "tests/windows/WindowCapture.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    (ok ? passed : failed)++;
}

constexpr int kWidth = 600;
constexpr int kHeight = 400;

class RecordingListener : public gui::PlatformWindowListener {
  public:
    void platformMouse(const gui::PlatformMouse& event) override { mice.push_back(event); }
    void platformExpose(const gui::PlatformRect& area) override { exposes.push_back(area); }
    void platformKey(const gui::PlatformKey& event) override { keys.push_back(event.code); }
    std::vector<gui::PlatformMouse> mice;
    std::vector<gui::PlatformKey::Code> keys;
    std::vector<gui::PlatformRect> exposes;
};

void dispatchMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

HWND createHostWindow() {
    static ATOM atom = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TesvaroTestHost";
        return RegisterClassW(&windowClass);
    }();
    (void)atom;
    RECT frame{0, 0, kWidth, kHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowExW(0, L"TesvaroTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                20, 20, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    dispatchMessages();
    return hwnd;
}

HWND onlyChild(HWND parent) {
    HWND child = GetWindow(parent, GW_CHILD);
    return child && !GetWindow(child, GW_HWNDNEXT) ? child : nullptr;
}

int countChildren(HWND parent) {
    int count = 0;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        ++count;
    return count;
}

std::vector<std::uint32_t> pattern(std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[y * kWidth + x] = ((x * 7 + seed) & 0xff) << 16 |
                                     ((y * 3 + seed * 5) & 0xff) << 8 | (((x ^ y) + seed) & 0xff);
    return pixels;
}

std::vector<std::uint32_t> capture(HWND hwnd) {
    return captureWindow(hwnd, kWidth, kHeight);
}

int countDifferences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        count += a[i] != b[i];
    return count;
}

LPARAM point(int x, int y) {
    return MAKELPARAM(x, y);
}

void refusesBadParents() {
    RecordingListener listener;
    HWND destroyed = createHostWindow();
    DestroyWindow(destroyed);
    struct Case {
        HWND parent;
        int width;
        const char* what;
    };
    HWND host = createHostWindow();
    const Case cases[] = {
        {nullptr, kWidth, "a null parent is refused"},
        {destroyed, kWidth, "a destroyed parent is refused"},
        {reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7ff0)), kWidth,
         "a handle no window has is refused"},
        {host, 0, "an empty size is refused"},
    };
    for (const Case& c : cases)
        check(gui::createPlatformWindow(c.parent, c.width, kHeight, listener) == nullptr, c.what);
    check(countChildren(host) == 0, "refused windows leave no child behind");
    DestroyWindow(host);
}

void showsWhatIsPresented() {
    HWND host = createHostWindow();
    RecordingListener listener;
    auto window = gui::createPlatformWindow(host, kWidth, kHeight, listener);
    check(window != nullptr, "the window opens in a top-level host window");
    if (!window) {
        DestroyWindow(host);
        return;
    }
    HWND child = onlyChild(host);
    RECT rect{};
    GetWindowRect(child, &rect);
    POINT origin{0, 0};
    ClientToScreen(host, &origin);
    check(child && (GetWindowLongW(child, GWL_STYLE) & WS_CHILD) &&
              rect.right - rect.left == kWidth && rect.bottom - rect.top == kHeight &&
              rect.left == origin.x && rect.top == origin.y,
          "one 600 x 400 WS_CHILD window at the host's client origin");

    dispatchMessages();
    window->pumpEvents();
    check(!listener.exposes.empty() && listener.exposes.front().left == 0 &&
              listener.exposes.front().right == kWidth &&
              listener.exposes.front().bottom == kHeight,
          "the first idle asks for the whole window");

    // A stride wider than the window, as a frame may use.
    constexpr int kStride = kWidth + 8;
    auto padded = [&](const std::vector<std::uint32_t>& pixels) {
        std::vector<std::uint32_t> buffer(kStride * kHeight, 0xff00ff);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                buffer[y * kStride + x] = pixels[y * kWidth + x];
        return buffer;
    };
    const auto first = pattern(1);
    const auto second = pattern(77);
    const auto firstBuffer = padded(first);
    auto secondBuffer = padded(second);
    const gui::PlatformRect whole{0, 0, kWidth, kHeight};
    window->present(firstBuffer.data(), kStride, &whole, 1);
    check(countDifferences(capture(child), first) == 0, "present shows the buffer pixel for pixel");

    const gui::PlatformRect areas[] = {{10, 20, 60, 45}, {590, 390, 700, 500}, {-5, 300, 3, 302}};
    window->present(secondBuffer.data(), kStride, areas, 3);
    auto expected = first;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (const auto& a : areas)
                if (x >= a.left && x < a.right && y >= a.top && y < a.bottom)
                    expected[y * kWidth + x] = second[y * kWidth + x];
    check(countDifferences(capture(child), expected) == 0, "present changes only the given areas");

    // The host is slow to call idle: WM_PAINT repaints from the buffer.
    HDC dc = GetDC(child);
    RECT wipe{0, 0, kWidth, kHeight};
    FillRect(dc, &wipe, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(child, dc);
    std::fill(secondBuffer.begin(), secondBuffer.end(), 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            secondBuffer[y * kStride + x] = expected[y * kWidth + x];
    InvalidateRect(child, nullptr, FALSE);
    UpdateWindow(child);
    check(countDifferences(capture(child), expected) == 0,
          "WM_PAINT repaints the last presented buffer without an idle call");

    // PrintWindow asks the window to paint into another device context.
    std::vector<std::uint32_t> printed;
    {
        HDC screen = GetDC(child);
        HDC memoryDc = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memoryDc, bitmap);
        if (bits && PrintWindow(child, memoryDc, PW_CLIENTONLY)) {
            GdiFlush();
            const auto* p = static_cast<const std::uint32_t*>(bits);
            printed.assign(p, p + kWidth * kHeight);
            for (auto& pixel : printed)
                pixel &= 0xffffff;
        }
        SelectObject(memoryDc, old);
        DeleteObject(bitmap);
        DeleteDC(memoryDc);
        ReleaseDC(child, screen);
    }
    check(countDifferences(printed, expected) == 0, "PrintWindow gets the presented buffer");

    window.reset();
    check(countChildren(host) == 0, "closing destroys the child window");
    DestroyWindow(host);
}

void mouseReachesTheListener() {
    HWND host = createHostWindow();
    RecordingListener listener;
    auto window = gui::createPlatformWindow(host, kWidth, kHeight, listener);
    HWND child = window ? onlyChild(host) : nullptr;
    check(child != nullptr, "window for the mouse checks");
    if (!child) {
        DestroyWindow(host);
        return;
    }
    dispatchMessages();
    window->pumpEvents();
    listener.mice.clear();

    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, point(100, 200));
    bool capturedWhileDown = GetCapture() == child;
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, point(101, 150));
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, point(102, 120));
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, point(103, 110));
    // Moves while captured may lie outside the window.
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, point(-20, -30));
    SendMessageW(child, WM_LBUTTONUP, 0, point(-20, -30));
    bool releasedAfterUp = GetCapture() == nullptr;
    SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, point(5, 6));
    SendMessageW(child, WM_RBUTTONUP, MK_CONTROL, point(5, 6));
    POINT screen{300, 250};
    ClientToScreen(child, &screen);
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, WHEEL_DELTA),
                 MAKELPARAM(screen.x, screen.y));
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)),
                 MAKELPARAM(screen.x, screen.y));
    check(capturedWhileDown && releasedAfterUp, "the mouse is captured from press to release");
    check(listener.mice.empty(), "input waits for the host's idle");
    window->pumpEvents();

    using Kind = gui::PlatformMouse::Kind;
    struct Expected {
        Kind kind;
        int x, y, buttons;
        bool shift, control;
        float wheel;
    };
    const Expected expected[] = {
        {Kind::Down, 100, 200, 1, true, false, 0},
        {Kind::Move, -20, -30, 1, false, false, 0}, // four moves merged into the newest
        {Kind::Up, -20, -30, 0, false, false, 0},
        {Kind::Down, 5, 6, 2, false, true, 0},
        {Kind::Up, 5, 6, 0, false, true, 0},
        {Kind::Wheel, 300, 250, 0, true, false, 1},
        {Kind::Wheel, 300, 250, 0, false, false, -2},
    };
    bool same = listener.mice.size() == std::size(expected);
    for (std::size_t i = 0; same && i < std::size(expected); ++i) {
        const auto& got = listener.mice[i];
        const auto& want = expected[i];
        same = got.kind == want.kind && got.x == want.x && got.y == want.y &&
               got.buttons == want.buttons && got.shift == want.shift &&
               got.control == want.control && got.wheel == want.wheel;
        if (!same)
            std::printf("  event %u: kind %d at %d,%d buttons %d shift %d control %d wheel %g\n",
                        unsigned(i), int(got.kind), got.x, got.y, got.buttons, got.shift,
                        got.control, got.wheel);
    }
    check(same, "press, drag, release, right click and wheel reach the listener in order");

    // Capture taken away mid-drag ends the drag.
    listener.mice.clear();
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, point(40, 50));
    SetCapture(host);
    window->pumpEvents();
    check(listener.mice.size() == 2 && listener.mice[1].kind == Kind::Up &&
              listener.mice[1].buttons == 0,
          "losing the capture mid-drag reports the release");
    ReleaseCapture();

    window.reset();
    DestroyWindow(host);
}

// Keys reach the listener only while the window holds the keyboard, which
// it takes from the host's window and gives back to it.
void keysReachTheListenerOnlyWhileWanted() {
    HWND host = createHostWindow();
    RecordingListener listener;
    auto window = gui::createPlatformWindow(host, kWidth, kHeight, listener);
    HWND child = window ? onlyChild(host) : nullptr;
    SetFocus(host);
    check(child != nullptr && GetFocus() == host, "window and host focus for the key checks");
    if (!child || GetFocus() != host) {
        window.reset();
        DestroyWindow(host);
        return;
    }
    auto type = [&](std::initializer_list<WPARAM> keys) {
        for (WPARAM key : keys)
            SendMessageW(child, WM_KEYDOWN, key, 1);
        window->pumpEvents();
    };
    type({VK_ESCAPE, VK_RETURN});
    check(listener.keys.empty(), "no keys before they are wanted");
    check(SendMessageW(child, WM_GETDLGCODE, 0, 0) != DLGC_WANTALLKEYS,
          "a host's dialog keeps Escape and Return");

    window->setKeyFocus(true);
    check(GetFocus() == child, "wanting keys takes the keyboard");
    check(SendMessageW(child, WM_GETDLGCODE, 0, 0) == DLGC_WANTALLKEYS,
          "while wanted, Escape and Return are the window's");
    type({VK_ESCAPE, VK_UP, 'A', VK_DOWN, VK_RETURN});
    using Code = gui::PlatformKey::Code;
    const std::vector<Code> expected{Code::Escape, Code::Up, Code::Down, Code::Return};
    check(listener.keys == expected, "Escape, the arrows and Return reach the listener in order");

    window->setKeyFocus(false);
    check(GetFocus() == host, "the keyboard goes back to the host's window");
    listener.keys.clear();
    type({VK_ESCAPE});
    check(listener.keys.empty(), "no keys once they are given back");

    window->setKeyFocus(true);
    window.reset();
    check(GetFocus() == host, "closing while holding the keyboard gives it back");
    DestroyWindow(host);
}

void survivesTheHostGoingFirst() {
    HWND host = createHostWindow();
    RecordingListener listener;
    auto window = gui::createPlatformWindow(host, kWidth, kHeight, listener);
    HWND child = window ? onlyChild(host) : nullptr;
    DestroyWindow(host);
    check(child && !IsWindow(child), "the host's window takes the child with it");
    // Nothing of the gone window may be touched now.
    const auto pixels = pattern(3);
    const gui::PlatformRect whole{0, 0, kWidth, kHeight};
    if (window) {
        window->pumpEvents();
        window->present(pixels.data(), kWidth, &whole, 1);
        window.reset();
    }
}

void opensAndClosesWithoutLeaks() {
    HWND host = createHostWindow();
    tesvaro::test::GdiCounter countGdi = tesvaro::test::findGdiCounter();
    const auto pixels = pattern(5);
    const gui::PlatformRect whole{0, 0, kWidth, kHeight};
    long gdiBefore = 0;
    bool childrenGone = true;
    for (int i = 0; i < 50; ++i) {
        RecordingListener listener;
        auto window = gui::createPlatformWindow(host, kWidth, kHeight, listener);
        if (!window) {
            childrenGone = false;
            break;
        }
        dispatchMessages();
        window->pumpEvents();
        window->present(pixels.data(), kWidth, &whole, 1);
        InvalidateRect(onlyChild(host), nullptr, FALSE);
        dispatchMessages();
        window.reset();
        dispatchMessages();
        childrenGone = childrenGone && countChildren(host) == 0;
        if (i == 0 && countGdi)
            gdiBefore = countGdi();
    }
    check(childrenGone, "fifty opens and closes leave no window behind");

    // Objects of a window may go with it; an open window must not pile
    // them up either.
    long gdiOpen = 0;
    long gdiLater = 0;
    {
        RecordingListener listener;
        auto window = gui::createPlatformWindow(host, kWidth, kHeight, listener);
        HWND child = window ? onlyChild(host) : nullptr;
        for (int i = 0; child && i < 100; ++i) {
            window->present(pixels.data(), kWidth, &whole, 1);
            InvalidateRect(child, nullptr, FALSE);
            dispatchMessages();
            window->pumpEvents();
            if (i == 0 && countGdi)
                gdiOpen = countGdi();
        }
        if (countGdi)
            gdiLater = countGdi();
    }
    if (countGdi) {
        long gdiAfter = countGdi();
        std::printf("  GDI objects after the first cycle %ld, after fifty %ld\n", gdiBefore,
                    gdiAfter);
        check(gdiAfter == gdiBefore, "fifty opens and closes leak no GDI object");
        check(gdiLater == gdiOpen, "a hundred presents and repaints leak no GDI object");
    } else {
        std::printf("skipped: no way to count GDI objects here\n");
    }
    DestroyWindow(host);
}

// The DLL's BITMAP resources, found the way the editor finds them, are the
// committed .bmp files without their 14-byte file header.
void resourcesAreTheBitmapFiles(const char* dll, const char* folder) {
    char fullPath[MAX_PATH];
    GetFullPathNameA(dll, MAX_PATH, fullPath, nullptr);
    HMODULE module = LoadLibraryA(fullPath);
    check(module != nullptr, "the DLL loads from its full path");
    if (!module)
        return;
    gui::setResourceModule(module);
    int files = 0;
    int same = 0;
    WIN32_FIND_DATAA found;
    std::string pattern = std::string(folder) + "\\*.bmp";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found)) {
        ++files;
        std::ifstream in(std::string(folder) + "\\" + found.cFileName, std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
        // Stored compressed; what the editor reads is the file itself.
        std::vector<unsigned char> resource;
        bool match = gui::loadBitmapFile(std::atoi(found.cFileName), resource) &&
                     resource.size() == file.size() &&
                     std::memcmp(resource.data(), file.data(), file.size()) == 0;
        if (!match)
            std::printf("  %s differs from its resource\n", found.cFileName);
        same += match;
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    std::printf("  %d bitmap files, %d resources equal to them\n", files, same);
    // Each bitmap at 1x and at 2x; none found would prove nothing.
    check(files > 0 && files % 2 == 0 && same == files,
          "every bitmap is a resource of the DLL under its id");
    std::vector<unsigned char> none;
    check(!gui::loadBitmapFile(1029, none), "an id without a bitmap finds nothing");
    gui::setResourceModule(nullptr);
    FreeLibrary(module);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("-- Win32 editor window, %d-bit\n", int(sizeof(void*) * 8));
    refusesBadParents();
    showsWhatIsPresented();
    mouseReachesTheListener();
    keysReachTheListenerOnlyWhileWanted();
    survivesTheHostGoingFirst();
    opensAndClosesWithoutLeaks();
    if (argc == 3)
        resourcesAreTheBitmapFiles(argv[1], argv[2]);
    else
        check(false, "usage: tesvaro-win-window-test Tesvaro.dll resource-folder");
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
