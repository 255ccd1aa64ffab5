/*
 * Drives an allpass delay one sample at a time, calling process and then output, and holds the
 * results against values worked out by hand. The recurrence behind them is y = w - g * x, with x +
 * g * y stored back, where w is the value stored length + 1 samples earlier. The later tests look
 * into the store through getSlot and getPosition, to pin down what a new length or coefficient
 * leaves behind.
 */
#include "dsp/AllpassDelay.h"
#include "dsp/Random.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tesvaro {
namespace {

struct ImpulseCase {
    int length;
    int capacity;
    float g;
};

class AllpassImpulseTest : public ::testing::TestWithParam<ImpulseCase> {};

TEST_P(AllpassImpulseTest, ImpulseGivesMinusGThenOneMinusGSquaredAfterLPlusOne) {
    const ImpulseCase c = GetParam();
    AllpassDelay allpass;
    allpass.init(c.length, c.capacity, c.g);
    // The store cycles over length + 1 slots, so a value returns one sample later than the length
    // says: length 4 answers at t = 5 and again at t = 10.
    const int period = c.length + 1;
    const double g = c.g;
    std::vector<float> y;
    double energy = 0.0;
    for (int t = 0; t < 4000; ++t) {
        allpass.process(t == 0 ? 1.0f : 0.0f);
        y.push_back(allpass.output());
        energy += static_cast<double>(y.back()) * y.back();
    }
    // The store is still empty at t = 0, so the output is exactly -g * 1 and needs no tolerance.
    EXPECT_EQ(y[0], -c.g);
    EXPECT_FLOAT_EQ(y[static_cast<unsigned>(period)], static_cast<float>(1.0 - g * g));
    EXPECT_FLOAT_EQ(y[static_cast<unsigned>(2 * period)], static_cast<float>(g * (1.0 - g * g)));
    for (int t = 1; t < 2 * period; ++t) {
        if (t != period) {
            EXPECT_EQ(y[static_cast<unsigned>(t)], 0.0f) << "t " << t;
        }
    }
    // Allpass: the impulse response carries exactly the input's energy.
    EXPECT_NEAR(energy, 1.0, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(LengthsAndCoefficients, AllpassImpulseTest,
                         ::testing::Values(ImpulseCase{0, 0, 0.5f}, ImpulseCase{1, 8, 0.5f},
                                           ImpulseCase{4, 4, 0.63f}, ImpulseCase{10, 20, -0.4f},
                                           ImpulseCase{440, 1920, 0.4f}));

TEST(AllpassDelayTest, CoefficientOneNegatesExactlyAndLeavesTheStoreEmpty) {
    for (int length : {0, 3, 396, 1727}) {
        AllpassDelay allpass;
        allpass.init(length, 1727, 1.0f);
        ASSERT_EQ(allpass.getCoefficient(), 1.0f);
        Random random(static_cast<std::uint64_t>(length) + 7u);
        for (int t = 0; t < 5000; ++t) {
            // The top 24 bits fit a float exactly. Dividing by 2^24 gives 0 up to just under 1, so
            // x runs from -2 to just under 2.
            const float x = (static_cast<float>(random.next() >> 8) / 16777216.0f - 0.5f) * 4.0f;
            allpass.process(x);
            // With g = 1 the value stored back is x + y = x - x = 0, so later reads add nothing
            // and the output stays -x however long the run.
            ASSERT_EQ(allpass.output(), -x) << "length " << length << " t " << t;
        }
        for (int i = 0; i <= allpass.getCapacity(); ++i)
            ASSERT_EQ(allpass.getSlot(i), 0.0f) << "length " << length << " slot " << i;
    }
}

TEST(AllpassDelayTest, SetCoefficientClampsToPlusMinusPoint9999) {
    struct Row {
        float requested;
        float expected;
    };
    // init takes 1.0 as it is, which the test above relies on, while setCoefficient limits the
    // same request to 0.9999.
    const Row rows[] = {{1.5f, 0.9999f},   {1.0f, 0.9999f},   {0.9999f, 0.9999f},
                        {0.63f, 0.63f},    {0.0f, 0.0f},      {-0.4f, -0.4f},
                        {-2.0f, -0.9999f}, {-1.0f, -0.9999f}, {INFINITY, 0.9999f}};
    for (const Row& row : rows) {
        AllpassDelay allpass;
        allpass.init(4, 4, 0.0f);
        allpass.setCoefficient(row.requested);
        EXPECT_EQ(allpass.getCoefficient(), row.expected) << "requested " << row.requested;
    }
}

class FilledAllpass : public ::testing::Test {
  protected:
    void SetUp() override { fill(); }

    void fill() {
        allpass.init(10, 12, 0.5f);
        // Seven writes into a cycle of 11 slots leave the position at 7 with nothing fed back yet,
        // so the last output is -0.5 * 7 = -3.5.
        for (int t = 0; t < 7; ++t)
            allpass.process(static_cast<float>(t + 1));
        lastOutput = allpass.output();
        before.clear();
        for (int i = 0; i <= 12; ++i)
            before.push_back(allpass.getSlot(i));
    }

    double storeMagnitude() const {
        double sum = 0.0;
        for (int i = 0; i <= allpass.getCapacity(); ++i)
            sum += std::fabs(allpass.getSlot(i));
        return sum;
    }

    AllpassDelay allpass;
    float lastOutput = 0.0f;
    std::vector<float> before;
};

TEST_F(FilledAllpass, SameLengthKeepsTheStore) {
    allpass.setLength(10);
    EXPECT_EQ(allpass.getPosition(), 7);
    for (int i = 0; i <= 12; ++i)
        EXPECT_EQ(allpass.getSlot(i), before[static_cast<unsigned>(i)]);
}

TEST_F(FilledAllpass, NewLengthEmptiesTheStoreAndKeepsTheLastOutput) {
    struct Row {
        int requested;
        int expected;
    };
    for (const Row row : {Row{9, 9}, Row{12, 12}, Row{40, 12}, Row{0, 0}}) {
        // The row before has emptied the store. Without a refill the zero check below would pass
        // even if setLength did nothing.
        fill();
        ASSERT_GT(storeMagnitude(), 0.0);
        allpass.setLength(row.requested);
        EXPECT_EQ(allpass.getLength(), row.expected);
        EXPECT_EQ(allpass.getPosition(), 0);
        EXPECT_EQ(storeMagnitude(), 0.0) << "length " << row.requested;
        EXPECT_EQ(allpass.output(), lastOutput);
        EXPECT_EQ(allpass.getCoefficient(), 0.5f);
    }
}

TEST(AllpassDelayTest, ProcessDoesNotAllocate) {
    AllpassDelay allpass;
    allpass.init(396, 1727, 0.63f);
    float sink = 0.0f;
    test::AllocationCounter counter;
    for (int t = 0; t < 5000; ++t) {
        allpass.process(t % 13 == 0 ? 1.0f : -0.25f);
        sink += allpass.output();
        if (t % 1000 == 0) {
            // Starts with 431 and then alternates, so each of these calls is a real change from
            // the current length.
            allpass.setLength(t % 2000 == 0 ? 431 : 396);
            allpass.setCoefficient(0.4f);
            allpass.clear();
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace tesvaro
