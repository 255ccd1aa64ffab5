#include "dsp/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace tesvaro {

namespace {
constexpr float kTwoPi = 6.2831855f;
}

DelayLine::~DelayLine() {
    store = &fallbackSlot;
    owned.reset();
    length = 0;
    capacity = 0;
    position = 0;
    gain = 1.0f;
    damping = 0.0f;
    dampingState = 0.0f;
}

void DelayLine::init(int newLength, int newCapacity, float newGain) {
    store = &fallbackSlot;
    owned.reset();
    capacity = std::max(newCapacity, 0);
    owned.reset(new (std::nothrow) float[static_cast<std::size_t>(capacity) + 1]);
    if (owned) {
        store = owned.get();
    } else {
        // Out of memory: degrade to a zero-length line on the inline slot.
        capacity = 0;
    }
    length = std::clamp(newLength, 0, capacity);
    clear();
    gain = newGain;
}

void DelayLine::clear() {
    std::fill(store, store + capacity + 1, 0.0f);
    position = 0;
}

void DelayLine::setLength(int n) {
    if (n == length)
        return;
    length = n < 0 ? 0 : std::min(n, capacity);
}

void DelayLine::setDamping(float frequencyHz, int sampleRate) {
    damping = std::exp(-kTwoPi * frequencyHz / static_cast<float>(sampleRate));
}

float DelayLine::readTap(int k) const {
    const int l = length;
    if (k > l - 1)
        k = l - 1;
    if (k < 0)
        k = 0;
    int i = position + k;
    if (i > l)
        i -= l + 1;
    return store[i] * gain;
}

float DelayLine::getSlot(int i) const {
    return store[std::clamp(i, 0, capacity)];
}

} // namespace tesvaro
