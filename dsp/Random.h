// Per-instance PCG32 (XSH-RR) generator. Each owner carries its own state, so
// instances running on different host threads never share a generator.
#pragma once

#include <bit>
#include <cstdint>

namespace tesvaro {

class Random {
  public:
    static constexpr std::uint64_t kDefaultSeed = 0x853c49e6748fea9bULL;
    // Stream selector of the reference PCG32 increment 1442695040888963407.
    static constexpr std::uint64_t kDefaultStream = 0x0a02bdbf7bb3c0a7ULL;

    explicit Random(std::uint64_t seed = kDefaultSeed) { this->seed(seed); }

    void seed(std::uint64_t s) { seed(s, kDefaultStream); }

    // Standard PCG32 seeding: any seed and stream give a full-period sequence.
    void seed(std::uint64_t s, std::uint64_t stream) {
        state = 0;
        increment = (stream << 1u) | 1u;
        next();
        state += s;
        next();
    }

    std::uint32_t next() {
        const std::uint64_t old = state;
        state = old * kMultiplier + increment;
        const auto xorShifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<int>(old >> 59u);
        return std::rotr(xorShifted, rotation);
    }

  private:
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;

    std::uint64_t state = 0;
    std::uint64_t increment = 1;
};

} // namespace tesvaro
