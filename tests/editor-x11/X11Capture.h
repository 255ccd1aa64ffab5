// Reading an X11 window's pixels back as 0x00RRGGBB, like the editor's own
// buffer, for the window tests.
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
