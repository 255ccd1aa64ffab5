#include "dsp/AllpassDelay.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace tesvaro {

namespace {
// Single-precision 0.9999 (0.99989998...).
constexpr float kMaxCoefficient = 0.9999f;
} // namespace

AllpassDelay::~AllpassDelay() {
    store = &fallbackSlot;
    owned.reset();
    length = 0;
    capacity = 0;
    position = 0;
    coefficient = 0.0f;
    last = 0.0f;
}

void AllpassDelay::init(int newLength, int newCapacity, float newCoefficient) {
    store = &fallbackSlot;
    owned.reset();
    capacity = std::max(newCapacity, 0);
    owned.reset(new (std::nothrow) float[static_cast<std::size_t>(capacity) + 1]);
    if (owned) {
        store = owned.get();
    } else {
        // Out of memory: degrade to a one-sample section on the inline slot.
        capacity = 0;
    }
    length = std::min(newLength, capacity);
    coefficient = newCoefficient;
    clear();
}

void AllpassDelay::clear() {
    std::fill(store, store + capacity + 1, 0.0f);
    position = 0;
}

void AllpassDelay::setLength(int n) {
    if (n == length)
        return;
    length = std::min(n, capacity);
    clear();
}

void AllpassDelay::setCoefficient(float g) {
    coefficient = std::clamp(g, -kMaxCoefficient, kMaxCoefficient);
}

float AllpassDelay::getSlot(int i) const {
    return store[std::clamp(i, 0, capacity)];
}

} // namespace tesvaro
