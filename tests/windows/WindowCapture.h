// Reading a window's pixels back, for the Windows window and editor tests.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// What a window shows, read back from its device context into a top-down
// 32-bit DIB section, as 0x00RRGGBB like the editor's own buffer.
inline std::vector<std::uint32_t> captureWindow(HWND hwnd, int width, int height) {
    std::vector<std::uint32_t> pixels;
    HDC windowDc = GetDC(hwnd);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memoryDc, bitmap);
        BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        pixels.assign(p, p + std::size_t(width) * height);
        for (auto& pixel : pixels)
            pixel &= 0xffffff;
        SelectObject(memoryDc, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(hwnd, windowDc);
    return pixels;
}
