// Counts heap allocations made on the calling thread while armed, so tests
// can prove that audio processing never allocates; or refuses them, so tests
// can walk through every allocation that can fail.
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

// Lets the next n allocations on the calling thread succeed and refuses every
// later one (bad_alloc, or null from the nothrow forms) while it lives. Only
// in executables that link tesvaro_alloc_limit, whose operator new is its own
// under the sanitizers too.
class AllocationLimit {
  public:
    explicit AllocationLimit(long n);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

    // True once an allocation was refused.
    bool reached() const;
};

} // namespace tesvaro::test
