// The circular store under DelayLine and AllpassDelay: capacity + 1 floats
// allocated once, a length L (at most the capacity) and a position that
// cycles over slots 0..L, so the store holds the last L + 1 values written.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tesvaro {

namespace detail {
// True when every value is +0; checked on every block of a stage that may
// skip, so four lanes at a time.
inline bool onlyPositiveZeros(const float* x, int n) {
    int i = 0;
    std::uint32_t bits = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4)
        any = _mm_or_si128(any, _mm_castps_si128(_mm_loadu_ps(x + i)));
    bits = _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF ? 0u : 1u;
#endif
    for (; i < n; ++i)
        bits |= std::bit_cast<std::uint32_t>(x[i]);
    return bits == 0u;
}
} // namespace detail

struct CircularStore {
    CircularStore() = default;
    CircularStore(const CircularStore&) = delete;
    CircularStore& operator=(const CircularStore&) = delete;

    // Allocates once and clears. Out of memory, the store degrades to a
    // zero-capacity one on the inline slot rather than a null dereference.
    void allocate(int newCapacity) {
        release();
        capacity = std::max(newCapacity, 0);
        owned.reset(new (std::nothrow) float[static_cast<std::size_t>(capacity) + 1]);
        if (owned)
            slots = owned.get();
        else
            capacity = 0;
        clear();
    }

    // Back to the constructed state, store freed.
    void release() {
        slots = &fallbackSlot;
        owned.reset();
        fallbackSlot = 0.0f;
        length = 0;
        capacity = 0;
        position = 0;
        silentWrites = 0;
    }

    void clear() {
        std::fill(slots, slots + capacity + 1, 0.0f);
        position = 0;
        silentWrites = 0;
    }

    // A stage fed only +0 whose every slot holds +0 may skip its work: the
    // arithmetic would write +0 again. silentWrites counts the +0 writes in a
    // row (allSilent() after a clear); one write more than the slots cycled
    // covers a start beyond a shortened length. Writers that do not keep
    // the count set it to 0.
    int allSilent() const { return capacity + 2; }
    bool holdsOnlyPositiveZeros() const { return silentWrites > length + 1 && position <= length; }
    // After n writes that ended just before the position, all within 0..L.
    void countSilentWrites(int n) {
        const int span = std::min(n, length + 1);
        int p = position;
        int count = 0;
        while (count < span) {
            p = p == 0 ? length : p - 1;
            if (std::bit_cast<std::uint32_t>(slots[p]) != 0u)
                break;
            ++count;
        }
        if (count == length + 1)
            silentWrites = allSilent(); // every slot in use was just seen to hold +0
        else
            silentWrites = count == n ? std::min(silentWrites + n, allSilent()) : count;
    }
    // The position after n advances, as if n silent values were written.
    void skipSilentWrites(int n) {
        position = static_cast<int>((static_cast<long long>(position) + n) % (length + 1));
        silentWrites = std::min(silentWrites + n, allSilent());
    }

    void advance() {
        if (++position > length)
            position = 0;
    }

    float slot(int i) const { return slots[std::clamp(i, 0, capacity)]; }

    float* slots = &fallbackSlot;
    int length = 0;
    int capacity = 0;
    int position = 0;
    int silentWrites = 0;

  private:
    std::unique_ptr<float[]> owned;
    float fallbackSlot = 0.0f;
};

} // namespace tesvaro
