// What tesvaro-snapshot draws offscreen, read back for the window tests to
// compare with what a real window shows.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// 0x00RRGGBB pixels of a PNG, or nothing.
inline std::vector<std::uint32_t> readPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint32_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return pixels;
    }
    width = int(image.width);
    height = int(image.height);
    pixels.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return pixels;
}

// The snapshot tool's arguments that set these normalised values.
inline std::string normalizedSettings(const float* values, int count) {
    std::string arguments;
    for (int i = 0; i < count; ++i) {
        char setting[64];
        std::snprintf(setting, sizeof setting, " --set-normalized %d=%.9g", i, double(values[i]));
        arguments += setting;
    }
    return arguments;
}

// The snapshot tool's picture for these arguments, or nothing when it fails
// or draws another size than width x height. `pattern` names the temporary
// PNG and ends in XXXXXX.png.
inline std::vector<std::uint32_t> snapshotRendering(const std::string& tool,
                                                    const std::string& arguments,
                                                    std::string pattern, int width, int height) {
    int fd = mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    close(fd);
    const std::string command = tool + arguments + " -o " + pattern;
    std::vector<std::uint32_t> pixels;
    int shownWidth = 0, shownHeight = 0;
    if (std::system(command.c_str()) == 0)
        pixels = readPng(pattern, shownWidth, shownHeight);
    std::remove(pattern.c_str());
    if (shownWidth != width || shownHeight != height)
        pixels.clear();
    return pixels;
}
