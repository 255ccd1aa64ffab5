// The one seam between the toolkit and a windowing system. A frame renders
// into its own 32-bit pixel buffer (0x00RRGGBB, rows top-down); a platform
// window only shows parts of that buffer and reports mouse input, the keys
// the views use and lost contents back. One implementation per platform:
// gui/platform/X11Window.cpp, gui/platform/Win32Window.cpp; gui/platform/NullWindow.cpp elsewhere.
#pragma once

#include <cstdint>
#include <memory>

namespace gui {

// Window pixels; right and bottom are exclusive.
struct PlatformRect {
    int left, top, right, bottom;
};

struct PlatformMouse {
    // Leave: the pointer left the window (no position).
    enum class Kind { Down, Up, Move, Wheel, Leave } kind;
    int x, y;    // window pixels
    int buttons; // bit 0 left, bit 1 right, bit 2 middle (state at the event)
    bool shift, control, alt;
    float wheel;    // +1 per notch up/away from the user, -1 down
    int clicks = 1; // Down: 2 for the second press of a double click
};

// A key going down; only the keys a view uses are reported (the keypad's
// count as the main ones).
struct PlatformKey {
    enum class Code { Escape, Return, Up, Down } code;
};

constexpr int kPlatformButtonLeft = 1;
constexpr int kPlatformButtonRight = 2;
constexpr int kPlatformButtonMiddle = 4;

// Implemented by the frame. Called only from inside pumpEvents.
class PlatformWindowListener {
  public:
    virtual ~PlatformWindowListener() = default;
    virtual void platformMouse(const PlatformMouse& event) = 0;
    // Only while the window holds the keyboard (PlatformWindow::setKeyFocus).
    virtual void platformKey(const PlatformKey&) {}
    // The window lost its contents there: present this area again.
    virtual void platformExpose(const PlatformRect& area) = 0;
};

class PlatformWindow {
  public:
    virtual ~PlatformWindow() = default; // destroys the native window, frees everything
    // Shows these areas of the frame's pixel buffer in the window. `pixels`
    // covers the whole window, `stride` pixels per row.
    virtual void present(const std::uint32_t* pixels, int stride, const PlatformRect* areas,
                         int count) = 0;
    // Called from the host's idle on the UI thread: handles every pending
    // native event, calling the listener. Never blocks.
    virtual void pumpEvents() = 0;
    // A descriptor that becomes readable when native events arrive, for
    // hosts that run a file-descriptor loop and want pumpEvents called then;
    // -1 where events come some other way. Events Xlib already read stay
    // queued until the next pumpEvents, so hosts still call it on a timer.
    virtual int eventDescriptor() const { return -1; }
    // True: the window takes the keyboard from whichever window has it and
    // reports keys. False: it gives the keyboard back to that window, if it
    // still has it, and reports none. Keys are wanted only while a view needs
    // them (an open list), so a host's shortcuts keep working over the panel
    // the rest of the time; the window never takes the keyboard by itself.
    virtual void setKeyFocus(bool) {}
};

// Creates a width x height child window of `parent` (X11: the Window id cast
// to void*; Win32: the HWND). Returns nullptr on any failure (null or invalid
// parent, no display, allocation failure); never crashes or exits the
// process, leaks nothing.
std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height,
                                                     PlatformWindowListener& listener);

// A parent that no host can pass: a frame opened on it renders only into its
// pixel buffer, without any native window (tests, snapshots).
void* offscreenParent();

} // namespace gui
