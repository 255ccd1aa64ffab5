// The circular store under DelayLine and AllpassDelay: capacity + 1 floats
// allocated once, a length L (at most the capacity) and a position that
// cycles over slots 0..L, so the store holds the last L + 1 values written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace tesvaro {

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
    }

    void clear() {
        std::fill(slots, slots + capacity + 1, 0.0f);
        position = 0;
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

  private:
    std::unique_ptr<float[]> owned;
    float fallbackSlot = 0.0f;
};

} // namespace tesvaro
