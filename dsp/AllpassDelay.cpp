#include "dsp/AllpassDelay.h"

#include <algorithm>
#include <cstddef>

namespace tesvaro {

namespace {
// Single-precision 0.9999 (0.99989998...).
constexpr float kMaxCoefficient = 0.9999f;
} // namespace

AllpassDelay::~AllpassDelay() {
    ring.release();
    coefficient = 0.0f;
    last = 0.0f;
}

void AllpassDelay::init(int newLength, int newCapacity, float newCoefficient) {
    ring.allocate(newCapacity);
    ring.length = std::min(newLength, ring.capacity);
    coefficient = newCoefficient;
}

void AllpassDelay::clear() {
    ring.clear();
}

void AllpassDelay::clearAll() {
    ring.clear();
    last = 0.0f;
}

void AllpassDelay::setLength(int n) {
    if (n == ring.length)
        return;
    ring.length = std::min(n, ring.capacity);
    ring.clear();
}

void AllpassDelay::setCoefficient(float g) {
    coefficient = std::clamp(g, -kMaxCoefficient, kMaxCoefficient);
}

} // namespace tesvaro
