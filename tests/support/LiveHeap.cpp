#include "LiveHeap.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
// count the bytes asked for. Not the usable size: glibc hands out a whole
// free chunk when splitting it would leave a scrap, so that size moves by
// 16 bytes with the heap's layout, which timing changes from run to run.
// The size asked for is kept per block in a table beside the heap.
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
// Open addressing with linear probing; erasing shifts the run back, so
// the table never fills with tombstones. Far more slots than a test holds.
constexpr int kSlotBits = 20;
constexpr std::size_t kSlots = std::size_t(1) << kSlotBits;

struct Slot {
    void* block;
    std::size_t size;
};

Slot slots[kSlots];
std::size_t used = 0;
long live = 0;
std::atomic_flag busy = ATOMIC_FLAG_INIT;

// malloc may be called from any thread; these critical sections are short.
struct Lock {
    Lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Lock() { busy.clear(std::memory_order_release); }
};

std::size_t home(const void* block) {
    // The high bits of the product mix every bit of the address.
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(block);
    return std::size_t((key * 0x9e3779b97f4a7c15ull) >> (64 - kSlotBits));
}

void insert(void* block, std::size_t size) {
    if (used >= kSlots / 2)
        std::abort(); // a test holding this many blocks needs a bigger table
    std::size_t i = home(block);
    while (slots[i].block)
        i = (i + 1) & (kSlots - 1);
    slots[i] = {block, size};
    ++used;
    live += long(size);
}

// Blocks that were never counted (none are expected) are ignored.
void erase(void* block) {
    std::size_t i = home(block);
    while (slots[i].block && slots[i].block != block)
        i = (i + 1) & (kSlots - 1);
    if (!slots[i].block)
        return;
    live -= long(slots[i].size);
    --used;
    // Move back every later entry of the run that may no longer be found.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & (kSlots - 1); slots[j].block; j = (j + 1) & (kSlots - 1)) {
        const std::size_t want = home(slots[j].block);
        const bool stays = hole <= j ? (hole < want && want <= j) : (hole < want || want <= j);
        if (!stays) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole] = {nullptr, 0};
}

void* counted(void* block, std::size_t size) {
    if (block) {
        Lock lock;
        insert(block, size);
    }
    return block;
}
} // namespace

long tesvaro::test::liveHeapBytes() {
    Lock lock;
    return live;
}

extern "C" {
void* malloc(std::size_t size) {
    return counted(__libc_malloc(size), size);
}
void* calloc(std::size_t count, std::size_t size) {
    // calloc itself refuses a product that overflows.
    return counted(__libc_calloc(count, size), count * size);
}
void* realloc(void* old, std::size_t size) {
    if (!old)
        return malloc(size);
    Lock lock;
    // Under the lock: once glibc has freed the old block another thread may
    // be handed the same address.
    void* block = __libc_realloc(old, size);
    if (block || size == 0)
        erase(old);
    if (block)
        insert(block, size);
    return block;
}
void free(void* block) {
    if (!block)
        return;
    {
        Lock lock;
        erase(block);
    }
    __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size), size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size), size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = counted(block, size);
    return 0;
}
void* valloc(std::size_t size) {
    return counted(__libc_valloc(size), size);
}
void* pvalloc(std::size_t size) {
    return counted(__libc_pvalloc(size), size);
}
}
#endif
