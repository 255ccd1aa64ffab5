/*
 * Copies a caller's pixel buffer into a PNG file one row at a time, through a three-byte-per-pixel
 * scratch row handed to libpng. Failures after the file is open all lead to one cleanup path,
 * which frees the libpng structs, closes the file and deletes what was written.
 */
#include "PngWriter.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace tesvaro {

bool writePng(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int stride, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(std::size_t(width) * 3);
    bool ok = png && info;
    // libpng reports failures by longjmp; nothing with a destructor is
    // created between here and the writes.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            // stride counts pixels, not bytes, because it offsets a uint32 pointer; it may exceed
            // width.
            const std::uint32_t* src = pixels + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < width; ++x) {
                // The cast keeps the low eight bits, so 0x00336699 is stored as 0x33, 0x66, 0x99.
                row[std::size_t(x) * 3 + 0] = png_byte(src[x] >> 16);
                row[std::size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
                row[std::size_t(x) * 3 + 2] = png_byte(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing flushes buffered data, so a full disk may only show up here.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok) {
        error = "cannot write " + path;
        std::remove(path.c_str());
    }
    return ok;
}

} // namespace tesvaro
