// Very low-level uniform noise (anti-denormal floor), level set in decibels.
#pragma once

#include "dsp/Random.h"

#include <cstdint>

namespace tesvaro {

class NoiseSource {
  public:
    NoiseSource();
    virtual ~NoiseSource();

    // scale = 10^(level / 20) / 128, so the peak magnitude is 10^(level / 20).
    void setLevel(float levelDb);
    // (r AND 255) - 128 times the scale: -128..127 steps, uniform.
    float next() {
        const auto n = static_cast<int>(random.next() & 255u) - 128;
        return static_cast<float>(n) * scale;
    }
    // The next n values of next(), in order.
    void fill(float* out, int n) {
        constexpr int kChunk = 256;
        std::uint32_t bits[kChunk];
        for (int at = 0; at < n; at += kChunk) {
            const int count = n - at < kChunk ? n - at : kChunk;
            random.generate(bits, count);
            for (int i = 0; i < count; ++i)
                out[at + i] = static_cast<float>(static_cast<int>(bits[i] & 255u) - 128) * scale;
        }
    }
    // Gives this instance its own stream.
    void seed(std::uint64_t s) { random.seed(s); }

    float getScale() const { return scale; }

  private:
    float scale = 0.0f;
    Random random;
};

} // namespace tesvaro
