// The editor's window on X11: a child of the host's window on a display
// connection of our own, so our requests and events never mix with the
// host's. Events are read during the host's idle calls; there is no thread.
#include "gui/DisplayScale.h"
#include "gui/PlatformWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>

namespace gui {
namespace {

// Xlib reports protocol errors through one process-wide handler, and its
// default handler exits the process. While a trap is armed, errors on our
// connection are recorded instead; errors on other connections still go to
// whatever handler was installed before. Traps nest (a listener may present
// while events are pumped); only the outermost one swaps the handler.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display(display) {
        if (depth++ == 0) {
            trapped = display;
            errorCode = 0;
            previous = XSetErrorHandler(&ErrorTrap::handle);
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    ~ErrorTrap() { finish(); }

    // Waits until the server has answered everything sent so far, then
    // disarms. True when no error came back.
    bool finish() {
        if (display)
            XSync(display, False);
        return disarm();
    }

    // Disarms without talking to the server (after XCloseDisplay).
    bool disarm() {
        if (!armed)
            return errorCode == 0;
        armed = false;
        display = nullptr;
        bool ok = errorCode == 0;
        if (--depth == 0) {
            XSetErrorHandler(previous);
            trapped = nullptr;
            previous = nullptr;
        }
        return ok;
    }

  private:
    static int handle(Display* from, XErrorEvent* error) {
        if (from == trapped) {
            if (errorCode == 0)
                errorCode = error->error_code;
            return 0;
        }
        return previous ? previous(from, error) : 0;
    }

    Display* display;
    bool armed = true;

    static inline int depth = 0;
    static inline Display* trapped = nullptr;
    static inline int errorCode = 0;
    static inline XErrorHandler previous = nullptr;
};

int buttonsFromState(unsigned int state) {
    int buttons = 0;
    if (state & Button1Mask)
        buttons |= 1;
    if (state & Button3Mask)
        buttons |= 2;
    if (state & Button2Mask)
        buttons |= 4;
    return buttons;
}

int buttonBit(unsigned int button) {
    switch (button) {
    case Button1:
        return 1;
    case Button3:
        return 2;
    case Button2:
        return 4;
    default:
        return 0;
    }
}

std::optional<PlatformKey::Code> keyCode(KeySym key) {
    switch (key) {
    case XK_Escape:
        return PlatformKey::Code::Escape;
    case XK_Return:
    case XK_KP_Enter:
        return PlatformKey::Code::Return;
    case XK_Up:
    case XK_KP_Up:
        return PlatformKey::Code::Up;
    case XK_Down:
    case XK_KP_Down:
        return PlatformKey::Code::Down;
    default:
        return std::nullopt;
    }
}

PlatformMouse mouseEvent(PlatformMouse::Kind kind, int x, int y, unsigned int state, int buttons) {
    PlatformMouse event{};
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.buttons = buttons;
    event.shift = (state & ShiftMask) != 0;
    event.control = (state & ControlMask) != 0;
    event.alt = (state & Mod1Mask) != 0;
    event.wheel = 0.0f;
    return event;
}

// A 24-bit TrueColor visual whose pixels are 0x00RRGGBB in 32-bit units, the
// frame buffer's own layout. Other visuals would need a conversion per pixel;
// they are not found on current servers, so the window is not offered there.
Visual* findVisual(Display* display, int screen) {
    int formats = 0;
    XPixmapFormatValues* list = XListPixmapFormats(display, &formats);
    bool packed = false;
    for (int i = 0; i < formats; ++i)
        if (list[i].depth == 24 && list[i].bits_per_pixel == 32)
            packed = true;
    if (list)
        XFree(list);
    if (!packed)
        return nullptr;

    XVisualInfo wanted{};
    wanted.screen = screen;
    wanted.depth = 24;
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* infos = XGetVisualInfo(
        display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count);
    Visual* found = nullptr;
    for (int i = 0; i < count && !found; ++i)
        if (infos[i].red_mask == 0xff0000 && infos[i].green_mask == 0xff00 &&
            infos[i].blue_mask == 0xff)
            found = infos[i].visual;
    if (infos)
        XFree(infos);
    return found;
}

class X11Window final : public PlatformWindow {
  public:
    X11Window(Display* display, PlatformWindowListener& listener, int width, int height)
        : display(display), listener(listener), width(width), height(height) {}

    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    ~X11Window() override { close(); }

    bool create(Window parent) {
        ErrorTrap trap(display);
        XWindowAttributes parentAttributes{};
        if (!XGetWindowAttributes(display, parent, &parentAttributes) || !trap.finish())
            return false;
        int screen = XScreenNumberOfScreen(parentAttributes.screen);
        Visual* visual = findVisual(display, screen);
        if (!visual)
            return false;

        ErrorTrap creating(display);
        colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        attributes.background_pixmap = None; // we paint every exposed pixel ourselves
        attributes.event_mask = kEventMask;
        window =
            XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 24, InputOutput, visual,
                          CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
        // Hosts that embed by XEmbed map the client only when it asks to be.
        Atom embedInfo = XInternAtom(display, "_XEMBED_INFO", False);
        long info[2] = {0, 1}; // protocol version 0, XEMBED_MAPPED
        XChangeProperty(display, window, embedInfo, embedInfo, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        if (!creating.finish())
            return false;

        image = XCreateImage(display, visual, 24, ZPixmap, 0, nullptr, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 32, 0);
        if (!image)
            return false;
        // The frame's pixels are native 32-bit words; Xlib swaps if the
        // server wants the other order.
        image->byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
        alive = true;
        return true;
    }

    void present(const uint32_t* pixels, int stride, const PlatformRect* areas,
                 int count) override {
        if (!alive || !pixels || !areas || stride < width)
            return;
        ErrorTrap trap(display);
        image->data = reinterpret_cast<char*>(const_cast<uint32_t*>(pixels));
        image->bytes_per_line = stride * 4;
        for (int i = 0; i < count; ++i) {
            int left = areas[i].left < 0 ? 0 : areas[i].left;
            int top = areas[i].top < 0 ? 0 : areas[i].top;
            int right = areas[i].right > width ? width : areas[i].right;
            int bottom = areas[i].bottom > height ? height : areas[i].bottom;
            if (left < right && top < bottom)
                XPutImage(display, window, gc, image, left, top, left, top,
                          static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
        }
        image->data = nullptr;
        // The sync both traps errors (the host may have destroyed its window)
        // and puts the pixels on screen before the host's idle returns.
        trap.finish();
    }

    void pumpEvents() override {
        if (!display)
            return;
        ErrorTrap trap(display);
        while (display && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // A drag floods motion events; only the newest position matters.
            if (event.type == MotionNotify) {
                while (XPending(display) > 0) {
                    XEvent next;
                    XPeekEvent(display, &next);
                    if (next.type != MotionNotify || next.xmotion.window != window)
                        break;
                    XNextEvent(display, &event);
                }
            }
            // The host's idle call is no place for an exception to surface.
            try {
                handle(event);
            } catch (...) {
            }
        }
    }

    int eventDescriptor() const override { return display ? ConnectionNumber(display) : -1; }

    // Keys are selected only while wanted: a child that selects them takes
    // every key typed with the pointer over it from the host's window.
    void setKeyFocus(bool wanted) override {
        if (!alive || wanted == keysWanted)
            return;
        keysWanted = wanted;
        ErrorTrap trap(display);
        XSelectInput(display, window, wanted ? kEventMask | KeyPressMask : kEventMask);
        const Time time = lastEventTime ? lastEventTime : CurrentTime;
        if (wanted) {
            XGetInputFocus(display, &previousFocus, &previousRevert);
            XSetInputFocus(display, window, RevertToParent, time);
        } else {
            // Only if it is still ours: the user may have moved on meanwhile.
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            if (focus == window)
                XSetInputFocus(display, previousFocus, previousRevert, time);
            previousFocus = 0;
        }
        // A window that is not viewable cannot take the focus; that is no
        // fault of the host's.
        trap.finish();
    }

  private:
    void handle(const XEvent& event) {
        if (event.xany.window != window)
            return;
        switch (event.type) {
        case Expose: {
            const XExposeEvent& e = event.xexpose;
            if (alive)
                listener.platformExpose({e.x, e.y, e.x + e.width, e.y + e.height});
            break;
        }
        case KeyPress:
            lastEventTime = event.xkey.time;
            if (keysWanted)
                if (auto code = keyCode(XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0)))
                    listener.platformKey({*code});
            break;
        case ButtonPress: {
            const XButtonEvent& e = event.xbutton;
            lastEventTime = e.time;
            if (e.button == Button4 || e.button == Button5) {
                PlatformMouse wheel = mouseEvent(PlatformMouse::Kind::Wheel, e.x, e.y, e.state,
                                                 buttonsFromState(e.state));
                wheel.wheel = e.button == Button4 ? 1.0f : -1.0f;
                listener.platformMouse(wheel);
            } else if (int bit = buttonBit(e.button)) {
                // X reports the state before the event; the listener wants it after.
                PlatformMouse down = mouseEvent(PlatformMouse::Kind::Down, e.x, e.y, e.state,
                                                buttonsFromState(e.state) | bit);
                // X has no double click of its own: the second press of one
                // button soon after the first, near the same place.
                const bool twice = bit == lastPressButton &&
                                   e.time - lastPressTime <= kDoubleClickMs &&
                                   std::abs(e.x - lastPressX) <= kDoubleClickPixels &&
                                   std::abs(e.y - lastPressY) <= kDoubleClickPixels;
                down.clicks = twice ? 2 : 1;
                lastPressButton = twice ? 0 : bit;
                lastPressTime = e.time;
                lastPressX = e.x;
                lastPressY = e.y;
                listener.platformMouse(down);
            }
            break;
        }
        case ButtonRelease: {
            const XButtonEvent& e = event.xbutton;
            lastEventTime = e.time;
            if (int bit = buttonBit(e.button))
                listener.platformMouse(mouseEvent(PlatformMouse::Kind::Up, e.x, e.y, e.state,
                                                  buttonsFromState(e.state) & ~bit));
            break;
        }
        case MotionNotify: {
            const XMotionEvent& e = event.xmotion;
            listener.platformMouse(mouseEvent(PlatformMouse::Kind::Move, e.x, e.y, e.state,
                                              buttonsFromState(e.state)));
            break;
        }
        case LeaveNotify:
            if (event.xcrossing.mode == NotifyNormal)
                listener.platformMouse(
                    mouseEvent(PlatformMouse::Kind::Leave, 0, 0, event.xcrossing.state, 0));
            break;
        case DestroyNotify:
            // The host destroyed its window (and ours with it) before closing
            // the editor: draw nothing more into it.
            if (event.xdestroywindow.window == window)
                alive = false;
            break;
        default:
            break;
        }
    }

    void close() {
        if (!display)
            return;
        setKeyFocus(false);
        ErrorTrap trap(display);
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
        }
        if (gc)
            XFreeGC(display, gc);
        if (window)
            XDestroyWindow(display, window);
        if (colormap)
            XFreeColormap(display, colormap);
        XSync(display, False);
        XCloseDisplay(display);
        display = nullptr;
        trap.disarm();
    }

    Display* display;
    PlatformWindowListener& listener;
    int width;
    int height;
    Window window = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    bool alive = false;
    static constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                       PointerMotionMask | LeaveWindowMask | StructureNotifyMask;
    bool keysWanted = false;
    Window previousFocus = 0; // while keys are wanted: who had the keyboard
    int previousRevert = RevertToParent;
    Time lastEventTime = 0; // X asks focus changes to carry the time of their cause
    static constexpr Time kDoubleClickMs = 400;
    static constexpr int kDoubleClickPixels = 4;
    int lastPressButton = 0;
    Time lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
};

} // namespace

double systemScaleFactor() {
    double factor = 0.0;
    if (Display* display = XOpenDisplay(nullptr)) {
        factor = xftScaleFactor(XResourceManagerString(display));
        XCloseDisplay(display);
    }
    return std::max({factor, parseScaleFactor(std::getenv("GDK_SCALE")), 1.0});
}

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height,
                                                     PlatformWindowListener& listener) {
    auto parentId = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    if (parentId == 0 || width <= 0 || height <= 0)
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    std::unique_ptr<X11Window> window(new (std::nothrow)
                                          X11Window(display, listener, width, height));
    if (!window) {
        XCloseDisplay(display);
        return nullptr;
    }
    if (!window->create(parentId))
        return nullptr; // the destructor closes the connection, which frees the rest
    return window;
}

} // namespace gui
