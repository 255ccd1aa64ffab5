// The X11 side of the editor window tests: a host's parent window, and its
// pixels read back as 0x00RRGGBB, like the editor's own buffer.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

inline std::vector<std::uint32_t> captureWindow(Display* display, Window window, int width,
                                                int height) {
    XSync(display, False);
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.resize(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = XGetPixel(image, x, y) & 0xffffff;
    XDestroyImage(image);
    return pixels;
}

// A top-level window as a host's parent, returned once the server has
// mapped it.
inline Window mapParentWindow(Display* display, int width, int height) {
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XSelectInput(display, parent, StructureNotifyMask);
    XMapWindow(display, parent);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    return parent;
}
