/*
 * Replaces the global operator new and delete with versions built on malloc and free that can
 * count or refuse allocations. Under the sanitizers, unless TESVARO_REFUSABLE_NEW is defined, it
 * counts through malloc hooks instead and AllocationLimit is not defined. The guard objects only
 * set thread-local variables, which are consulted on each allocation, so a guard acts on the
 * thread that creates it and must be destroyed there. Guards of one kind share that state: when an
 * inner one ends, the outer one stops working too.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// The sanitizer runtimes keep their own operator new unless an allocation
// must be refusable.
#if (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)) &&                             \
    !defined(TESVARO_REFUSABLE_NEW)
#define TESVARO_OWN_NEW 0
#else
#define TESVARO_OWN_NEW 1
#endif

namespace {
// Constant initial values let operator new read these at any time, even during static
// initialisation.
thread_local bool armed = false;
thread_local std::size_t allocations = 0;
thread_local long allowed = -1; // -1: no limit
thread_local bool refused = false;

// Counts and applies the limit; false when the allocation is refused.
[[maybe_unused]] bool admit() {
    // Counting comes before the limit, so refused requests are counted as well.
    if (armed)
        ++allocations;
    // Testing for 0 before the decrement keeps the value from slipping to -1, which would lift the
    // limit. With 2 allowed, it goes 2, 1, 0 and the third request is refused.
    if (allowed == 0) {
        refused = true;
        return false;
    }
    if (allowed > 0)
        --allowed;
    return true;
}

[[maybe_unused]] void* allocate(std::size_t size) {
    if (!admit())
        throw std::bad_alloc();
    // malloc(0) may return null, which would be mistaken for running out of memory.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

[[maybe_unused]] void* allocateAligned(std::size_t size, std::align_val_t align) {
    if (!admit())
        throw std::bad_alloc();
    auto a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 become 128. Size
    // 0 stays 0 and is replaced by one full alignment unit below.
    std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace tesvaro::test {

AllocationCounter::AllocationCounter() {
    allocations = 0;
    armed = true;
}

AllocationCounter::~AllocationCounter() {
    armed = false;
}

std::size_t AllocationCounter::count() const {
    return allocations;
}

#if TESVARO_OWN_NEW
// With n = 0 the very first allocation is refused; a negative n sets no limit.
AllocationLimit::AllocationLimit(long n) {
    allowed = n;
    refused = false;
}

AllocationLimit::~AllocationLimit() {
    allowed = -1;
}

bool AllocationLimit::reached() const {
    return refused;
}
#endif

} // namespace tesvaro::test

#if !TESVARO_OWN_NEW
// The sanitizer runtimes own operator new and malloc; they report every
// allocation through these hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void*));
namespace {
// Sees malloc calls as well as operator new, so this build can count more than the other one.
void onMalloc(const volatile void*, std::size_t) {
    if (armed)
        ++allocations;
}
void onFree(const volatile void*) {}
// Initialising this constant is what installs the hooks; its value is not used.
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace
#else
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The exception has to be turned into null here, since letting it leave a noexcept function would
// end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
// Every form of delete can use free, because it accepts memory from both malloc and aligned_alloc,
// and null.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
#endif
