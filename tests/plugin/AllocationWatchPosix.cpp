// The plug-in links its C++ runtime statically, so its operator new is out
// of reach: count at malloc instead, which the library still takes from the
// process. The executable exports these definitions so that the library's
// calls bind to them.
#include "AllocationWatch.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESVARO_SANITIZED 1
// The sanitizer runtime owns malloc; the counter uses its allocation hooks.
#include "AllocationCounter.h"

#include <optional>
#endif

namespace tesvaro::test {

std::string watchAllocations(PluginModule&) {
    return ""; // every malloc of the process already passes the counter
}

} // namespace tesvaro::test

#ifdef TESVARO_SANITIZED
namespace {
std::optional<tesvaro::test::AllocationCounter> active;
} // namespace

namespace tesvaro::test {
AllocationWatch::AllocationWatch() {
    active.emplace();
}
AllocationWatch::~AllocationWatch() {
    active.reset();
}
std::size_t AllocationWatch::count() const {
    return active->count();
}
} // namespace tesvaro::test
#else
namespace {
thread_local bool mallocArmed = false;
thread_local std::size_t mallocCalls = 0;

inline void noteAllocation() {
    if (mallocArmed)
        ++mallocCalls;
}
} // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(p, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace tesvaro::test {
AllocationWatch::AllocationWatch() {
    mallocCalls = 0;
    mallocArmed = true;
}
AllocationWatch::~AllocationWatch() {
    mallocArmed = false;
}
std::size_t AllocationWatch::count() const {
    return mallocCalls;
}
} // namespace tesvaro::test
#endif
