// The editor's window on Windows: a WS_CHILD window in the host's window.
// Messages arrive through the host's own message loop. Mouse and key input
// is queued there and handed to the listener in pumpEvents (the host's
// idle), as on X11; WM_PAINT repaints at once from the last presented frame buffer, so
// the window stays whole when the host is slow to call idle.
#include "gui/DisplayScale.h"
#include "gui/PlatformWindow.h"
#include "gui/platform/Win32Platform.h"

#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <new>
#include <optional>
#include <vector>

namespace gui {
namespace {

class Win32Window;

// Every window of ours that still exists, so that a DLL unloaded under an
// open editor can take them down first. Used on the UI thread only.
std::vector<HWND> liveWindows;

wchar_t className[64];
ATOM classAtom = 0;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool registerClass() {
    if (classAtom)
        return true;
    // Unique per loaded copy of the DLL: two copies from different folders
    // get different module handles. The counter keeps a class that a
    // previous load of the DLL at the same address left behind from being
    // taken for ours.
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::swprintf(className, sizeof className / sizeof className[0], L"TesvaroEditor%p-%llx",
                  platformModule(), static_cast<unsigned long long>(counter.QuadPart));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS; // the second press of a double click comes as WM_LBUTTONDBLCLK
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = static_cast<HINSTANCE>(platformModule());
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = className;
    classAtom = RegisterClassExW(&windowClass);
    return classAtom != 0;
}

std::optional<PlatformKey::Code> keyCode(WPARAM key) {
    switch (key) {
    case VK_ESCAPE:
        return PlatformKey::Code::Escape;
    case VK_RETURN:
        return PlatformKey::Code::Return;
    case VK_UP:
        return PlatformKey::Code::Up;
    case VK_DOWN:
        return PlatformKey::Code::Down;
    default:
        return std::nullopt;
    }
}

int buttonsFromKeys(WPARAM keys) {
    int buttons = 0;
    if (keys & MK_LBUTTON)
        buttons |= kPlatformButtonLeft;
    if (keys & MK_RBUTTON)
        buttons |= kPlatformButtonRight;
    if (keys & MK_MBUTTON)
        buttons |= kPlatformButtonMiddle;
    return buttons;
}

class Win32Window final : public PlatformWindow {
  public:
    Win32Window(PlatformWindowListener& listener, int width, int height)
        : listener(listener), width(width), height(height) {}

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    ~Win32Window() override {
        setKeyFocus(false);
        if (hwnd)
            DestroyWindow(hwnd); // WM_NCDESTROY clears hwnd
    }

    // The keyboard is taken only while wanted, so the host keeps its
    // shortcuts after a click on the panel.
    void setKeyFocus(bool wanted) override {
        if (!hwnd || wanted == keysWanted)
            return;
        keysWanted = wanted;
        if (wanted) {
            previousFocus = SetFocus(hwnd);
        } else {
            // Only if it is still ours: the user may have moved on meanwhile.
            if (GetFocus() == hwnd && previousFocus && IsWindow(previousFocus))
                SetFocus(previousFocus);
            previousFocus = nullptr;
        }
    }

    bool create(HWND parent) {
        try {
            liveWindows.reserve(liveWindows.size() + 1);
            queue.reserve(64);
        } catch (...) {
            return false;
        }
        HWND created = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                       0, 0, width, height, parent, nullptr,
                                       static_cast<HINSTANCE>(platformModule()), this);
        if (!created)
            return false;
        // The frame presents everything once it is asked to.
        push({PlatformMouse{}, {0, 0, width, height}, true});
        return true;
    }

    void present(const std::uint32_t* pixels, int stride, const PlatformRect* areas,
                 int count) override {
        if (!pixels || !areas || stride < width)
            return;
        shown = pixels;
        shownStride = stride;
        if (!hwnd)
            return;
        HDC dc = GetDC(hwnd);
        if (!dc)
            return;
        for (int i = 0; i < count; ++i)
            blit(dc, areas[i]);
        ReleaseDC(hwnd, dc);
    }

    void pumpEvents() override {
        // The listener may present or change things; it works on a copy.
        if (queue.empty())
            return;
        std::vector<Event> pending;
        pending.swap(queue);
        for (const Event& event : pending) {
            // No exception may cross into the host's idle call.
            try {
                if (event.expose)
                    listener.platformExpose(event.area);
                else if (event.key)
                    listener.platformKey({event.keyCode});
                else
                    listener.platformMouse(event.mouse);
            } catch (...) {
            }
        }
        pending.clear();
        if (queue.empty())
            queue.swap(pending); // keep the reserved storage
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            if (dc) {
                PlatformRect area{paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right,
                                  paint.rcPaint.bottom};
                if (shown)
                    blit(dc, area);
                else
                    push({PlatformMouse{}, area, true});
                EndPaint(hwnd, &paint);
            }
            return 0;
        }
        case WM_PRINTCLIENT: {
            // PrintWindow and hosts' thumbnails: the whole window from the buffer.
            auto dc = reinterpret_cast<HDC>(wParam);
            if (dc && shown)
                blit(dc, {0, 0, width, height});
            return 0;
        }
        case WM_ERASEBKGND:
            return 1; // every pixel is painted from the frame
        case WM_GETDLGCODE:
            // In a host's dialog, Escape and Return would close the dialog.
            return keysWanted ? DLGC_WANTALLKEYS : DefWindowProcW(hwnd, message, wParam, lParam);
        case WM_KEYDOWN:
            if (keysWanted) {
                if (auto code = keyCode(wParam)) {
                    Event event{PlatformMouse{}, {}, false};
                    event.key = true;
                    event.keyCode = *code;
                    push(event);
                    return 0;
                }
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            // Drags keep reporting to us when the pointer leaves the window.
            if (!captured) {
                SetCapture(hwnd);
                captured = true;
            }
            pushMouse(PlatformMouse::Kind::Down, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam),
                      message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK ||
                              message == WM_MBUTTONDBLCLK
                          ? 2
                          : 1);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            pushMouse(PlatformMouse::Kind::Up, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            if (captured && buttonsFromKeys(wParam) == 0) {
                captured = false;
                ReleaseCapture();
            }
            return 0;
        case WM_MOUSEMOVE:
            if (!trackingLeave) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                trackingLeave = TrackMouseEvent(&track) != 0;
            }
            pushMouse(PlatformMouse::Kind::Move, wParam, GET_X_LPARAM(lParam),
                      GET_Y_LPARAM(lParam));
            return 0;
        case WM_MOUSELEAVE:
            trackingLeave = false;
            pushMouse(PlatformMouse::Kind::Leave, 0, lastX, lastY);
            return 0;
        case WM_MOUSEWHEEL: {
            // Wheel messages carry screen coordinates.
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd, &point);
            Event event{
                mouse(PlatformMouse::Kind::Wheel, GET_KEYSTATE_WPARAM(wParam), point.x, point.y),
                {},
                false};
            event.mouse.wheel = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
            push(event);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Capture taken away mid-drag (another window, a dialog): the
            // drag ends where the pointer was last seen.
            if (captured) {
                captured = false;
                pushMouse(PlatformMouse::Kind::Up, 0, lastX, lastY);
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    void attach(HWND window) {
        hwnd = window;
        liveWindows.push_back(window); // reserved in create
    }

    void detach() {
        for (auto it = liveWindows.begin(); it != liveWindows.end(); ++it)
            if (*it == hwnd) {
                liveWindows.erase(it);
                break;
            }
        hwnd = nullptr;
        captured = false;
        keysWanted = false;
        previousFocus = nullptr;
    }

  private:
    struct Event {
        PlatformMouse mouse;
        PlatformRect area;
        bool expose;
        bool key = false;
        PlatformKey::Code keyCode = PlatformKey::Code::Escape;
    };

    PlatformMouse mouse(PlatformMouse::Kind kind, WPARAM keys, int x, int y) {
        PlatformMouse event{};
        event.kind = kind;
        event.x = x;
        event.y = y;
        event.buttons = buttonsFromKeys(keys);
        event.shift = (keys & MK_SHIFT) != 0;
        event.control = (keys & MK_CONTROL) != 0;
        event.alt = GetKeyState(VK_MENU) < 0;
        event.wheel = 0.0f;
        return event;
    }

    void pushMouse(PlatformMouse::Kind kind, WPARAM keys, int x, int y, int clicks = 1) {
        lastX = x;
        lastY = y;
        Event event{mouse(kind, keys, x, y), {}, false};
        event.mouse.clicks = clicks;
        // A drag floods moves; only the newest position matters.
        if (kind == PlatformMouse::Kind::Move && !queue.empty() && !queue.back().expose &&
            !queue.back().key && queue.back().mouse.kind == PlatformMouse::Kind::Move) {
            queue.back() = event;
            return;
        }
        push(event);
    }

    void push(const Event& event) {
        try {
            queue.push_back(event);
        } catch (...) {
            // Out of memory: the event is lost, the host is not.
        }
    }

    // Copies one area of the frame buffer to the window. The DIB starts at
    // the area's first row and is exactly as tall as the area, so the source
    // origin means the same for top-down bitmaps on every GDI.
    void blit(HDC dc, const PlatformRect& area) {
        int left = area.left < 0 ? 0 : area.left;
        int top = area.top < 0 ? 0 : area.top;
        int right = area.right > width ? width : area.right;
        int bottom = area.bottom > height ? height : area.bottom;
        if (left >= right || top >= bottom)
            return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = shownStride;
        info.bmiHeader.biHeight = -(bottom - top); // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        StretchDIBits(dc, left, top, right - left, bottom - top, left, 0, right - left,
                      bottom - top, shown + static_cast<std::size_t>(top) * shownStride, &info,
                      DIB_RGB_COLORS, SRCCOPY);
    }

    PlatformWindowListener& listener;
    int width;
    int height;
    HWND hwnd = nullptr;
    const std::uint32_t* shown = nullptr;
    int shownStride = 0;
    bool captured = false;
    bool trackingLeave = false;
    bool keysWanted = false;
    HWND previousFocus = nullptr; // while keys are wanted: who had the keyboard
    int lastX = 0;
    int lastY = 0;
    std::vector<Event> queue;
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* window = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        if (window)
            window->attach(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (window)
            window->detach();
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!window)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return window->handle(message, wParam, lParam);
}

} // namespace

double systemScaleFactor() {
    // Before the editor's window exists: the DPI of the window the user works
    // in (the host's), where the system can tell per window, else the system's.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (FARPROC proc = GetProcAddress(user32, "GetDpiForWindow")) {
            auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(proc));
            if (HWND foreground = GetForegroundWindow())
                if (const UINT dpi = dpiForWindow(foreground))
                    return dpi / 96.0;
        }
    }
    int dpi = 0;
    if (HDC screen = GetDC(nullptr)) {
        dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height,
                                                     PlatformWindowListener& listener) {
    auto parentWindow = static_cast<HWND>(parent);
    if (!parentWindow || !IsWindow(parentWindow) || width <= 0 || height <= 0)
        return nullptr;
    if (!registerClass())
        return nullptr;
    std::unique_ptr<Win32Window> window(new (std::nothrow) Win32Window(listener, width, height));
    if (!window || !window->create(parentWindow))
        return nullptr;
    return window;
}

void releasePlatformModule() {
    // Windows of this thread can go the ordinary way. Those of another
    // thread cannot be destroyed from here; they fall back to the default
    // procedure, which holds no pointer into this module.
    std::vector<HWND> windows;
    windows.swap(liveWindows);
    for (HWND hwnd : windows) {
        if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId() && DestroyWindow(hwnd))
            continue;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    }
    if (classAtom && UnregisterClassW(className, static_cast<HINSTANCE>(platformModule())))
        classAtom = 0;
}

} // namespace gui
