#include "dsp/DelayLine.h"

#include "dsp/StableMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tesvaro {

namespace {
constexpr float kTwoPi = 6.2831855f;
}

DelayLine::~DelayLine() {
    ring.release();
    gain = 1.0f;
    damping = 0.0f;
    dampingState = 0.0f;
}

void DelayLine::init(int newLength, int newCapacity, float newGain) {
    ring.allocate(newCapacity);
    ring.length = std::clamp(newLength, 0, ring.capacity);
    gain = newGain;
}

void DelayLine::clear() {
    ring.clear();
}

void DelayLine::clearAll() {
    ring.clear();
    dampingState = 0.0f;
}

void DelayLine::setLength(int n) {
    if (n == ring.length)
        return;
    ring.length = n < 0 ? 0 : std::min(n, ring.capacity);
}

void DelayLine::setDamping(float frequencyHz, int sampleRate) {
    damping = stableExp(-kTwoPi * frequencyHz / static_cast<float>(sampleRate));
}

float DelayLine::readTap(int k) const {
    const int l = ring.length;
    if (k > l - 1)
        k = l - 1;
    if (k < 0)
        k = 0;
    int i = ring.position + k;
    if (i > l)
        i -= l + 1;
    return ring.slots[i] * gain;
}

} // namespace tesvaro
