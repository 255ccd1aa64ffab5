// Counts heap allocations on the calling thread while armed, including those
// the plug-in makes through its own statically linked C++ runtime.
#pragma once

#include "PluginModule.h"

#include <cstddef>
#include <string>

namespace tesvaro::test {

// Makes the plug-in's allocations visible to the counter. Returns an empty
// text on success, else why the plug-in cannot be watched.
std::string watchAllocations(PluginModule& module);

// Armed from construction to destruction.
class AllocationWatch {
  public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    std::size_t count() const;
};

} // namespace tesvaro::test
