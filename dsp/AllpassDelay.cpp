#include "dsp/AllpassDelay.h"

#include "dsp/WideLoops.h"

#include <algorithm>
#include <cstddef>

namespace tesvaro {

namespace {
// Single-precision 0.9999 (0.99989998...).
constexpr float kMaxCoefficient = 0.9999f;

// One contiguous run: the store is longer than the run, so the frames do not
// depend on each other.
TESVARO_WIDE_LOOP void allpassRun(float* __restrict s, float* __restrict v, float g, int run) {
    for (int k = 0; k < run; ++k) {
        const float in = v[k];
        const float out = s[k] - g * in;
        s[k] = in + g * out;
        v[k] = out;
    }
}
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

void AllpassDelay::processBlock(float* __restrict x, int n) {
    float* __restrict slots = ring.slots;
    const int l = ring.length;
    const float g = coefficient;
    float y = last;
    int p = ring.position;
    int i = 0;
    if (p > l && n > 0) {
        // Left beyond a shortened length: this one slot, then from 0.
        const float in = x[0];
        y = slots[p] - g * in;
        slots[p] = in + g * y;
        x[0] = y;
        p = 0;
        i = 1;
    }
    while (i < n) {
        // A contiguous run up to the end of the store.
        const int run = std::min(n - i, l + 1 - p);
        allpassRun(slots + p, x + i, g, run);
        y = x[i + run - 1];
        i += run;
        p += run;
        if (p > l)
            p = 0;
    }
    last = y;
    ring.position = p;
}

void AllpassDelay::setCoefficient(float g) {
    coefficient = std::clamp(g, -kMaxCoefficient, kMaxCoefficient);
}

} // namespace tesvaro
