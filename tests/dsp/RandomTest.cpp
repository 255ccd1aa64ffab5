#include "dsp/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tesvaro {
namespace {

TEST(RandomTest, MatchesReferencePcg32Stream) {
    // Published output of the reference pcg32 for seed 42, stream 54.
    constexpr std::array<std::uint32_t, 6> kExpected = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u,
                                                        0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
    Random random;
    random.seed(42u, 54u);
    for (std::uint32_t expected : kExpected)
        EXPECT_EQ(random.next(), expected);
}

TEST(RandomTest, SeedSelectsAReproducibleStream) {
    Random a(1234u);
    Random b;
    b.seed(1234u);
    Random other(1235u);
    int differences = 0;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t x = a.next();
        EXPECT_EQ(x, b.next());
        differences += x != other.next() ? 1 : 0;
    }
    EXPECT_GT(differences, 95);

    // Reseeding restarts the stream from the beginning.
    Random first(99u);
    const std::uint32_t head = first.next();
    first.next();
    first.seed(99u);
    EXPECT_EQ(first.next(), head);
}

TEST(RandomTest, EveryBitAndTheLowByteAreUniform) {
    constexpr int kDraws = 256 * 512;
    std::array<int, 32> ones{};
    std::array<int, 256> lowByte{};
    Random random;
    for (int i = 0; i < kDraws; ++i) {
        const std::uint32_t r = random.next();
        for (unsigned bit = 0; bit < 32; ++bit)
            ones[bit] += static_cast<int>((r >> bit) & 1u);
        ++lowByte[r & 255u];
    }
    // Binomial sigma is sqrt(n) / 2 = 181; allow six sigma.
    for (unsigned bit = 0; bit < 32; ++bit)
        EXPECT_NEAR(ones[bit], kDraws / 2, 1086) << "bit " << bit;

    // Chi-square with 255 degrees of freedom: mean 255, sigma 22.6.
    const double expected = kDraws / 256.0;
    double chiSquare = 0.0;
    for (int count : lowByte)
        chiSquare += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chiSquare, 400.0);
    EXPECT_GT(chiSquare, 150.0);
}

} // namespace
} // namespace tesvaro

namespace tesvaro {
namespace {

// The batch call (four or eight states side by side, AVX2 where the CPU has
// it) gives exactly the values next() gives, in order, for any batch length.
TEST(RandomBatch, GenerateMatchesNextForAnyLength) {
    for (const int n : {0, 1, 3, 4, 7, 8, 15, 16, 17, 64, 1000}) {
        Random batch{777u};
        Random single{777u};
        std::vector<std::uint32_t> out(static_cast<std::size_t>(n) + 1, 0xdeadbeefu);
        for (int round = 0; round < 3; ++round) {
            batch.generate(out.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(i)], single.next()) << n << " " << i;
            ASSERT_EQ(out[static_cast<std::size_t>(n)], 0xdeadbeefu); // nothing past the end
        }
        EXPECT_EQ(batch.next(), single.next()) << n;
    }
}

} // namespace
} // namespace tesvaro
