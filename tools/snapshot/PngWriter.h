// Writes a 0x00RRGGBB pixel buffer as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <string>

namespace tesvaro {

// False (with a reason in `error`) if the file cannot be written.
bool writePng(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int stride, std::string& error);

} // namespace tesvaro
