#include "LiveHeap.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESVARO_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESVARO_SANITIZER_HEAP 1
#endif
#endif

#if defined(TESVARO_SANITIZER_HEAP)
// The sanitizer runtime owns malloc and keeps this count itself.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

long tesvaro::test::liveHeapBytes() {
    return long(__sanitizer_get_current_allocated_bytes());
}
#else
// glibc lets a program replace malloc; these forward to glibc's own and
// count each block by its usable size, which free sees the same.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long> live{0};

void* counted(void* p) {
    if (p)
        live.fetch_add(long(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void uncount(void* p) {
    if (p)
        live.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
}
} // namespace

long tesvaro::test::liveHeapBytes() {
    return live.load(std::memory_order_relaxed);
}

extern "C" {
void* malloc(std::size_t size) {
    return counted(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) {
    return counted(__libc_calloc(count, size));
}
void* realloc(void* old, std::size_t size) {
    // Counted before: glibc may move or free the old block.
    const long before = old ? long(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, size);
    if (p || size == 0)
        live.fetch_sub(before, std::memory_order_relaxed);
    return counted(p);
}
void free(void* p) {
    uncount(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = counted(p);
    return 0;
}
void* valloc(std::size_t size) {
    return counted(__libc_valloc(size));
}
void* pvalloc(std::size_t size) {
    return counted(__libc_pvalloc(size));
}
}
#endif
