#include "engine/OnsetDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tesvaro::test {
namespace {

// A frame of the engine's 2048-point size, written by frame position into a
// ring that starts at any base, so the wrap is exercised too.
struct Frame {
    static constexpr int kSize = 2048;
    static constexpr int kHop = kSize / 2;
    static constexpr int kSub = kSize / 8;
    std::vector<float> ring = std::vector<float>(kSize, 0.0f);
    int base = 0;

    float& at(int k) { return ring[static_cast<std::size_t>((base + k) & (kSize - 1))]; }
    RingFrame view() { return RingFrame{ring.data(), base, kSize, kHop, kSub}; }
};

struct DetectCase {
    const char* what;
    int base;
    float ratio;
    int from;    // first frame position set to the level below
    int samples; // how many
    float level;
    int expected; // onset position, or -1
};

class OnsetDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(OnsetDetection, FindsTheFirstSubBlockThatRisesAboveTheRatio) {
    const DetectCase c = GetParam();
    Frame f;
    f.base = c.base;
    for (int k = c.from; k < c.from + c.samples; ++k)
        f.at(k) = c.level;
    OnsetDetector detector;
    EXPECT_EQ(detector.detect(f.view(), c.ratio), c.expected) << c.what;
}

constexpr int kNewest = Frame::kSize - Frame::kHop;
INSTANTIATE_TEST_SUITE_P(
    Cases, OnsetDetection,
    ::testing::Values(DetectCase{"silence", 0, 1.1f, 0, 0, 0.0f, -1},
                      DetectCase{"burst at the third sub-block", 0, 3.0f, kNewest + 2 * Frame::kSub,
                                 512, 0.5f, kNewest + 2 * Frame::kSub},
                      DetectCase{"same burst, ring wrapped", 1777, 3.0f, kNewest + 2 * Frame::kSub,
                                 512, 0.5f, kNewest + 2 * Frame::kSub},
                      // Energy 1 + 2 is exactly 3 x (1 + 0): the comparison is strict.
                      DetectCase{"equal to the ratio", 5, 3.0f, kNewest + Frame::kSub, 2, 1.0f, -1},
                      DetectCase{"just above the ratio", 5, 3.0f, kNewest + Frame::kSub, 3, 1.0f,
                                 kNewest + Frame::kSub},
                      // Loud before the newest hop and after: no step inside it.
                      DetectCase{"steady loud input", 300, 1.1f, 0, Frame::kSize, 0.5f, -1},
                      DetectCase{"burst in the older half only", 0, 1.1f, 100, 200, 0.9f, -1}));

TEST(OnsetDetector, ASlowRiseWithNoStepAboveTheRatioNeverTriggers) {
    Frame f;
    // Each sub-block of the newest hop twice as loud in energy as the last.
    float energy = 4.0f;
    for (int h = kNewest - Frame::kSub; h < Frame::kSize; h += Frame::kSub) {
        const float level = std::sqrt(energy / Frame::kSub);
        for (int i = 0; i < Frame::kSub; ++i)
            f.at(h + i) = level;
        energy *= 2.0f;
    }
    OnsetDetector detector;
    EXPECT_EQ(detector.detect(f.view(), 2.5f), -1);
    EXPECT_GT(detector.getPrevEnergy(), 60.0f); // compared up to the last sub-block
    EXPECT_EQ(detector.detect(f.view(), 1.5f), kNewest);
}

TEST(OnsetDetector, GateZeroesTheOlderFrameAndFadesTheOnsetIn) {
    Frame f;
    f.base = 1500;
    for (int k = 0; k < Frame::kSize; ++k)
        f.at(k) = 1.0f;
    std::vector<float> fade(Frame::kSub);
    for (int j = 0; j < Frame::kSub; ++j)
        fade[static_cast<std::size_t>(j)] = static_cast<float>(j) / Frame::kSub;
    const int onset = kNewest + Frame::kSub;
    OnsetDetector::gate(f.view(), onset, fade.data());
    for (int k = 0; k < onset; ++k)
        ASSERT_EQ(f.at(k), 0.0f) << k;
    for (int j = 0; j < Frame::kSub; ++j)
        ASSERT_EQ(f.at(onset + j), fade[static_cast<std::size_t>(j)]) << j;
    for (int k = onset + Frame::kSub; k < Frame::kSize; ++k)
        ASSERT_EQ(f.at(k), 1.0f) << k;
}

} // namespace
} // namespace tesvaro::test
