#include "engine/OnsetDetector.h"

namespace tesvaro {

namespace {
float energy(const RingFrame& f, int from) {
    const int mask = f.size - 1;
    float sum = 0.0f;
    for (int i = 0; i < f.subBlock; ++i) {
        const float x = f.ring[(f.base + from + i) & mask];
        sum += x * x;
    }
    return 1.0f + sum; // floor: quiet material never triggers
}
} // namespace

int OnsetDetector::detect(const RingFrame& f, float ratio) {
    const int n = f.size;
    float prev = energy(f, n - f.hop - f.subBlock);
    int onset = -1;
    for (int h = n - f.hop; h <= n - f.subBlock; h += f.subBlock) {
        const float e = energy(f, h);
        if (e > ratio * prev) {
            onset = h;
            break;
        }
        prev = e;
    }
    prevEnergy = prev;
    return onset;
}

void OnsetDetector::gate(const RingFrame& f, int onset, const float* fadeIn) {
    const int mask = f.size - 1;
    for (int k = 0; k < onset; ++k)
        f.ring[(f.base + k) & mask] = 0.0f;
    for (int j = 0; j < f.subBlock; ++j)
        f.ring[(f.base + onset + j) & mask] *= fadeIn[j];
}

} // namespace tesvaro
