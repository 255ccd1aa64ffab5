// Counts heap allocations made on the calling thread while armed, so tests
// can prove that audio processing never allocates.
#pragma once

#include <cstddef>

namespace tesvaro::test {

class AllocationCounter {
  public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
};

} // namespace tesvaro::test
