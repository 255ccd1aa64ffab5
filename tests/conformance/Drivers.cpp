#include "Driver.h"

#include <algorithm>

namespace tesvaro::conformance {
namespace {

std::vector<DriverEntry>& registry() {
    static std::vector<DriverEntry> entries;
    return entries;
}

} // namespace

bool registerDriver(const char* name, DriverFactory make) {
    auto& entries = registry();
    entries.push_back({name, make});
    std::sort(entries.begin(), entries.end(),
              [](const DriverEntry& a, const DriverEntry& b) { return a.name < b.name; });
    return true;
}

const std::vector<DriverEntry>& drivers() {
    return registry();
}

std::unique_ptr<Driver> makeDriver(const std::string& name) {
    for (const DriverEntry& entry : registry())
        if (entry.name == name)
            return entry.make();
    return nullptr;
}

} // namespace tesvaro::conformance
