// What the factory tells hosts about Tesvaro's one class. The build writes
// the bundle's moduleinfo.json from these lines (cmake/GenerateModuleInfo.cmake
// reads them), so each value stays a literal on a line of its own.
#pragma once

#include <cstdint>

namespace tesvaro::vst3class {

inline constexpr std::uint32_t kClassIdWords[4] = {0x611D07D5, 0xF4EE4171, 0x9E1B8269, 0x56001A91};
inline constexpr const char* kVendor = "Ondria";
inline constexpr const char* kUrl = "";
inline constexpr const char* kEmail = "";
inline constexpr const char* kName = "Tesvaro";
inline constexpr const char* kSubCategories = "Fx";
inline constexpr const char* kSdkVersion = "VST 3.7.0";

} // namespace tesvaro::vst3class
