// The leak checks' heap count: exact bytes asked for, through every member
// of the malloc family, back to where it started when all is freed.
#include "LiveHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using tesvaro::test::liveHeapBytes;

// Called through volatile pointers so that no allocation is optimised away.
void* (*volatile allocate)(std::size_t) = std::malloc;
void* (*volatile allocateZeroed)(std::size_t, std::size_t) = std::calloc;
void* (*volatile resize)(void*, std::size_t) = std::realloc;
void (*volatile release)(void*) = std::free;

// Sizes whose chunks glibc rounds up, or may hand out whole from a larger
// free chunk, and one big enough for its own mapping.
TEST(LiveHeap, CountsTheBytesAskedForWhateverBlockComesBack) {
    for (std::size_t size : {1u, 24u, 25u, 1000u, 1040u, 100000u, 1u << 20}) {
        const long before = liveHeapBytes();
        void* block = allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(liveHeapBytes() - before, long(size)) << "malloc " << size;
        block = resize(block, size + 7);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(liveHeapBytes() - before, long(size + 7)) << "realloc up " << size;
        block = resize(block, size / 2 + 1);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(liveHeapBytes() - before, long(size / 2 + 1)) << "realloc down " << size;
        release(block);
        void* zeroed = allocateZeroed(3, size);
        ASSERT_NE(zeroed, nullptr);
        EXPECT_EQ(liveHeapBytes() - before, long(3 * size)) << "calloc " << size;
        release(zeroed);
        void* aligned = nullptr;
        ASSERT_EQ(posix_memalign(&aligned, 256, size), 0);
        EXPECT_EQ(liveHeapBytes() - before, long(size)) << "posix_memalign " << size;
        release(aligned);
        EXPECT_EQ(liveHeapBytes(), before) << size;
    }
}

// Thousands of blocks freed in a shuffled order: every one is found again
// however their table entries collided.
TEST(LiveHeap, ReturnsToTheStartWhenManyBlocksGoInAnyOrder) {
    std::vector<void*> blocks;
    blocks.reserve(20000);
    std::mt19937 random(7);
    const long before = liveHeapBytes();
    long asked = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::size_t size = 1 + random() % 600;
        blocks.push_back(allocate(size));
        asked += long(size);
    }
    EXPECT_EQ(liveHeapBytes() - before, asked);
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        blocks[i] = resize(blocks[i], 1000);
        ASSERT_NE(blocks[i], nullptr);
    }
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (void* block : blocks)
        release(block);
    EXPECT_EQ(liveHeapBytes(), before);
}

} // namespace
