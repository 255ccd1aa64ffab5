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
        // state k steps on is state * jumpMul[k] + jumpAdd[k].
        jumpMul[0] = 1;
        jumpAdd[0] = 0;
        for (int k = 1; k <= kJumps; ++k) {
            jumpMul[k] = jumpMul[k - 1] * kMultiplier;
            jumpAdd[k] = jumpAdd[k - 1] * kMultiplier + increment;
        }
    }

    std::uint32_t next() {
        const std::uint64_t old = state;
        state = old * kMultiplier + increment;
        const auto xorShifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<int>(old >> 59u);
        return std::rotr(xorShifted, rotation);
    }

    // The next n values of next(), in order.
    void generate(std::uint32_t* out, int n);

    // As generate: four states a step apart run side by side, each jumping
    // four steps at a time, so the multiplies do not wait on each other.
    void generateFour(std::uint32_t* out, int n) {
        const std::uint64_t m2 = kMultiplier * kMultiplier;
        const std::uint64_t m4 = m2 * m2;
        const std::uint64_t c4 = increment * (m2 * kMultiplier + m2 + kMultiplier + 1u);
        std::uint64_t s0 = state;
        std::uint64_t s1 = s0 * kMultiplier + increment;
        std::uint64_t s2 = s1 * kMultiplier + increment;
        std::uint64_t s3 = s2 * kMultiplier + increment;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            out[i] = output(s0);
            out[i + 1] = output(s1);
            out[i + 2] = output(s2);
            out[i + 3] = output(s3);
            s0 = s0 * m4 + c4;
            s1 = s1 * m4 + c4;
            s2 = s2 * m4 + c4;
            s3 = s3 * m4 + c4;
        }
        state = s0;
        for (; i < n; ++i)
            out[i] = next();
    }

    static constexpr int kJumps = 16;
    std::uint64_t getState() const { return state; }
    const std::uint64_t* getJumpMultipliers() const { return jumpMul; }
    const std::uint64_t* getJumpIncrements() const { return jumpAdd; }
    std::uint64_t getIncrement() const { return increment; }
    void setState(std::uint64_t s) { state = s; }
    static constexpr std::uint64_t multiplier() { return kMultiplier; }

    static std::uint32_t output(std::uint64_t old) {
        const auto xorShifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<int>(old >> 59u);
        return std::rotr(xorShifted, rotation);
    }

  private:
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;

    std::uint64_t state = 0;
    std::uint64_t increment = 1;
    std::uint64_t jumpMul[kJumps + 1] = {};
    std::uint64_t jumpAdd[kJumps + 1] = {};
};

} // namespace tesvaro
