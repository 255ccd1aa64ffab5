/*
 * Checks a circular delay line by writing known signals and comparing what comes back, first
 * sample by sample and then in blocks. The line cycles over length + 1 slots, so reading after the
 * write gives a delay of the length and reading before it gives one sample more; the expectations
 * below depend on that order. The length may shrink while the position lies beyond the new end,
 * and several tests cover the frames that follow. The block tests run pairs of lines on the same
 * input, one through block calls and one through single calls, and demand identical bits.
 */
#include "dsp/DelayLine.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace tesvaro {
namespace {

struct ConventionCase {
    int length;
    int capacity;
    float gain;
};

class DelayConventionTest : public ::testing::TestWithParam<ConventionCase> {};

// Impulse response of both orderings: the delay must follow the length, not
// the capacity, and every read carries the gain.
TEST_P(DelayConventionTest, ReadAfterWriteDelaysByLengthAndBeforeByOneMore) {
    const ConventionCase c = GetParam();
    DelayLine after;
    DelayLine before;
    after.init(c.length, c.capacity, c.gain);
    before.init(c.length, c.capacity, c.gain);
    // Runs for three laps of length + 1 slots and two frames more, so an impulse that was not
    // overwritten in time would show up as a second echo.
    for (int t = 0; t < 3 * (c.length + 1) + 2; ++t) {
        const float x = t == 0 ? 1.0f : 0.0f;
        // The two lines differ only in the order of read and write. With length 2 the first
        // answers at t = 2 and the second at t = 3; with length 0 the first answers in the same
        // frame.
        after.write(x);
        const float delayedByL = after.read();
        const float delayedByL1 = before.read();
        before.write(x);
        EXPECT_EQ(delayedByL, t == c.length ? c.gain : 0.0f) << "t " << t;
        EXPECT_EQ(delayedByL1, t == c.length + 1 ? c.gain : 0.0f) << "t " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, DelayConventionTest,
                         ::testing::Values(ConventionCase{0, 4, 1.0f}, ConventionCase{1, 1, 1.0f},
                                           ConventionCase{2, 9, 0.5f}, ConventionCase{5, 12, 1.0f},
                                           ConventionCase{64, 64, -2.0f},
                                           ConventionCase{573, 2496, 1.0f}));

// A line holding the ramp 1, 2, 3, ... so that the value read names its age.
class RampLine : public ::testing::Test {
  protected:
    static constexpr int kLength = 8;
    static constexpr float kGain = 0.5f;

    // The capacity is larger than the length, so a line that wrapped at the end of its store
    // instead of its length would give wrong ages.
    void SetUp() override { line.init(kLength, kLength + 4, kGain); }

    // Writes up to `count` and returns the value of the oldest slot after it.
    float writeRampUpTo(int count) {
        // Continues from where the last call stopped, so counts must not go down from call to
        // call.
        for (; written < count; ++written)
            line.write(static_cast<float>(written + 1));
        // Nine slots hold the last nine values: after 20 writes these are 12 to 20, and the oldest
        // is 20 - 8 = 12.
        return static_cast<float>(count - kLength);
    }

    DelayLine line;
    int written = 0;
};

TEST_F(RampLine, TapsCountFromTheOldestAndClampToTheLength) {
    struct Row {
        int k;
        int clamped;
    };
    // Taps stop at length - 1, so the value just written is out of their reach: at count 20 tap 8
    // gives 12 + 7 = 19 and not 20. The INT_MAX and INT_MIN rows need the clamp to come before k
    // is added to a position, or the sum could overflow.
    const Row rows[] = {{-5, 0},
                        {-1, 0},
                        {0, 0},
                        {1, 1},
                        {6, 6},
                        {kLength - 1, kLength - 1},
                        {kLength, kLength - 1},
                        {kLength + 1, kLength - 1},
                        {INT_MAX, kLength - 1},
                        {INT_MIN, 0}};
    // Several write counts, so the taps wrap around the store at every position.
    for (int count = 20; count < 20 + kLength + 1; ++count) {
        const float oldest = writeRampUpTo(count);
        EXPECT_EQ(line.read(), oldest * kGain);
        for (const Row& row : rows)
            EXPECT_EQ(line.readTap(row.k), (oldest + static_cast<float>(row.clamped)) * kGain)
                << "k " << row.k << " position " << line.getPosition();
    }
}

TEST_F(RampLine, InterpolatedReadsHitSamplesExactlyAndBlendBetweenThem) {
    struct Row {
        float x;
        float clamped;
    };
    // Blending along a ramp is linear, so the expected value is the oldest plus the offset: at
    // count 20, offset 2.25 gives (12 + 2.25) * 0.5 = 7.125. Offsets above 7 stop at 7 even when
    // fractional, and NAN has to end up at 0 because it fails ordinary comparisons.
    const Row rows[] = {{0.0f, 0.0f},  {3.0f, 3.0f},  {7.0f, 7.0f},     {2.25f, 2.25f},
                        {6.5f, 6.5f},  {7.5f, 7.0f},  {8.0f, 7.0f},     {1e9f, 7.0f},
                        {-0.5f, 0.0f}, {-1e9f, 0.0f}, {INFINITY, 7.0f}, {NAN, 0.0f}};
    for (int count = 20; count < 20 + kLength + 1; ++count) {
        const float oldest = writeRampUpTo(count);
        for (const Row& row : rows)
            EXPECT_FLOAT_EQ(line.readInterpolated(row.x), (oldest + row.clamped) * kGain)
                << "x " << row.x << " position " << line.getPosition();
        // An integer offset is the tap itself, bit for bit.
        for (int k = 0; k < kLength; ++k)
            EXPECT_EQ(line.readInterpolated(static_cast<float>(k)), line.readTap(k));
    }
}

TEST_F(RampLine, InterpolatedReadBeforeTheWriteDelaysByLengthPlusOneMinusOffset) {
    writeRampUpTo(30);
    // The next input is 31: an offset x reads the input of L + 1 - x samples ago.
    const float next = 31.0f;
    // Here 9 - 2.5 = 6.5 samples before 31 is 24.5, halfway between the stored 24 and 25, and the
    // gain makes it 12.25.
    EXPECT_FLOAT_EQ(line.readInterpolated(2.5f), (next - (kLength + 1 - 2.5f)) * kGain);
}

TEST(DelayLineTest, SetLengthKeepsContentsAndWrapsAtTheNextAdvance) {
    DelayLine line;
    line.init(8, 8, 1.0f);
    for (int i = 1; i <= 6; ++i)
        line.write(static_cast<float>(i));
    std::vector<float> before;
    for (int i = 0; i <= 8; ++i)
        before.push_back(line.getSlot(i));

    // Setting the current length again comes first, to show that it changes nothing before the
    // real shrink.
    line.setLength(8);
    line.setLength(4);
    EXPECT_EQ(line.getLength(), 4);
    EXPECT_EQ(line.getPosition(), 6);
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(line.getSlot(i), before[static_cast<unsigned>(i)]) << "slot " << i;

    // Beyond the new length the position still reads and writes inside the
    // store, then returns to 0 and cycles over slots 0..4.
    EXPECT_EQ(line.read(), 0.0f);
    // Position 6 lies past the new end at 4, yet this write still lands in slot 6. Only the
    // advance after it notices the end and goes back to 0.
    line.write(100.0f);
    EXPECT_EQ(line.getSlot(6), 100.0f);
    const int expectedPositions[] = {0, 1, 2, 3, 4, 0, 1};
    for (int expected : expectedPositions) {
        EXPECT_EQ(line.getPosition(), expected);
        line.write(0.0f);
    }
}

TEST(DelayLineTest, LengthsAreClampedToZeroAndTheCapacity) {
    struct Row {
        int requested;
        int expected;
    };
    const Row rows[] = {{-1, 0}, {INT_MIN, 0}, {0, 0}, {5, 5}, {16, 16}, {17, 16}, {INT_MAX, 16}};
    for (const Row& row : rows) {
        DelayLine viaSet;
        viaSet.init(3, 16, 1.0f);
        viaSet.setLength(row.requested);
        EXPECT_EQ(viaSet.getLength(), row.expected) << "setLength " << row.requested;
        DelayLine viaInit;
        viaInit.init(row.requested, 16, 1.0f);
        EXPECT_EQ(viaInit.getLength(), row.expected) << "init " << row.requested;
        EXPECT_EQ(viaInit.getCapacity(), 16);
    }
}

// After shrinking below the position, every read must still land inside the
// store and return a value that was written there.
TEST(DelayLineTest, ReadsAfterAShrinkStayInsideTheStore) {
    for (int newLength : {0, 1, 3, 9}) {
        DelayLine line;
        line.init(16, 16, 1.0f);
        for (int i = 1; i <= 15; ++i)
            line.write(static_cast<float>(i));
        line.setLength(newLength);
        ASSERT_EQ(line.getPosition(), 15);
        for (int k = -2; k < 20; ++k) {
            // Slots 15 and 16 have not been written and hold 0, so the lower bound of 1 also
            // catches a tap that lands on one of them.
            const float v = line.readTap(k);
            EXPECT_TRUE(v >= 1.0f && v <= 15.0f && v == std::floor(v)) << "tap " << k;
        }
        for (float x = -1.0f; x < 20.0f; x += 0.25f) {
            // A blend may take in an unwritten slot and need not be whole, so only the range from
            // 0 to 15 is checked here.
            const float v = line.readInterpolated(x);
            EXPECT_TRUE(v >= 0.0f && v <= 15.0f) << "x " << x << " length " << newLength;
        }
    }
}

TEST(DelayLineTest, ClearEmptiesTheStoreButKeepsGainAndDamping) {
    DelayLine line;
    line.init(4, 6, 0.25f);
    line.setDamping(1000.0f, 44100);
    const float k = line.getDamping();
    for (int i = 0; i < 3; ++i)
        line.writeDamped(1.0f);
    ASSERT_EQ(line.getPosition(), 3);
    // The damping filter's memory is kept apart from the slots. It outlives clear, so the next
    // damped write continues from this value and not from zero.
    const float state = line.getDampingState();
    line.clear();
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(line.getSlot(i), 0.0f);
    EXPECT_EQ(line.getPosition(), 0);
    EXPECT_EQ(line.getGain(), 0.25f);
    EXPECT_EQ(line.getDamping(), k);
    EXPECT_EQ(line.getDampingState(), state);
}

TEST(DelayLineTest, WriteDampedWithoutDampingStoresTheInputUnchanged) {
    DelayLine line;
    line.init(3, 3, 1.0f);
    ASSERT_EQ(line.getDamping(), 0.0f);
    for (float x : {1.5f, -2.25f, 1e-30f, 3.4e38f, 0.0f, -7.0f}) {
        // The slot has to be noted before the write, since writing moves the position on.
        const int slot = line.getPosition();
        line.writeDamped(x);
        EXPECT_EQ(line.getSlot(slot), x);
    }
}

// A zero-length line (also one that was never given a store) reads the value
// just written through every kind of read, without leaving its one slot.
TEST(DelayLineTest, ZeroLengthLineReadsItsSingleSlot) {
    DelayLine withoutStore;
    DelayLine withStore;
    withStore.init(0, 0, 1.0f);
    // With length 0 the usual upper limit of length - 1 would be -1, below the lower limit of 0.
    // Offsets still have to come out as 0, and a blend has to use the one slot for both of its
    // ends.
    for (DelayLine* line : {&withoutStore, &withStore}) {
        EXPECT_EQ(line->getCapacity(), 0);
        for (float x : {2.0f, -3.0f}) {
            line->write(x);
            EXPECT_EQ(line->getPosition(), 0);
            EXPECT_EQ(line->read(), x);
            EXPECT_EQ(line->readTap(5), x);
            EXPECT_EQ(line->readTap(-5), x);
            EXPECT_EQ(line->readInterpolated(0.0f), x);
            EXPECT_EQ(line->readInterpolated(3.5f), x);
        }
    }
}

TEST(DelayLineTest, AudioOperationsDoNotAllocate) {
    DelayLine line;
    line.init(100, 2496, 1.0f);
    float sink = 0.0f;
    test::AllocationCounter counter;
    for (int i = 0; i < 5000; ++i) {
        line.write(static_cast<float>(i));
        line.writeDamped(0.5f);
        // Taps and offsets run past the current length on purpose, so the clamped paths are
        // measured too.
        sink += line.read() + line.readTap(i % 120) + line.readInterpolated(0.37f * i);
        if (i % 1000 == 0) {
            line.setLength(i % 2 == 0 ? 573 : 90);
            line.setGain(0.9f);
            line.setDamping(3000.0f, 48000);
            line.clear();
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace tesvaro

namespace tesvaro {
namespace {

// Every block form against the per-sample calls it replaces, bit for bit,
// for lengths from 0 up, taps at both ends, damping on and off, and a
// shortened length that leaves the position beyond the end.
struct BlockCase {
    int length;
    // A negative value means the length stays as it is; otherwise the line is shortened once half
    // of the signal has passed.
    int shortenedTo;
    int tap;
    float damping; // coefficient; 0 is the widening delay's
    std::vector<int> blocks;
};

class DelayLineBlockTest : public ::testing::TestWithParam<BlockCase> {};

float signal(int i) {
    return std::sin(0.37f * static_cast<float>(i)) + 0.001f * static_cast<float>(i % 17);
}

TEST_P(DelayLineBlockTest, BlockFormsMatchThePerSampleCalls) {
    const BlockCase c = GetParam();
    const int capacity = std::max(c.length, 1) + 5;
    // Each index is one way of using the line: 0 plain write and read, 1 damped write and read, 2
    // interpolated read followed by write with tap and oldest read, 3 damped write alone. The
    // lines in frames take single calls and those in blocks take block calls.
    DelayLine frames[4];
    DelayLine blocks[4];
    for (int k = 0; k < 4; ++k) {
        frames[k].init(c.length, capacity, 0.8f);
        blocks[k].init(c.length, capacity, 0.8f);
    }
    // Damping comes from a cutoff; pick the rate that gives the wanted
    // coefficient roughly, or none.
    for (DelayLine* line : {&frames[1], &blocks[1], &frames[3], &blocks[3]})
        if (c.damping > 0.0f)
            line->setDamping(1000.0f, static_cast<int>(6283.0f / -std::log(c.damping)));

    const int total = 3 * capacity + 200;
    std::vector<float> in(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        in[static_cast<std::size_t>(i)] = signal(i);
    std::vector<float> plainOut(in.size()), out(in.size()), tap(in.size()), oldest(in.size()),
        interp(in.size());
    std::vector<float> offsets(in.size());
    // The offsets swing slowly between 0 and 0.6 times the original length, even after the line
    // has been shortened, so large ones then get clamped.
    for (int i = 0; i < total; ++i)
        offsets[static_cast<std::size_t>(i)] =
            0.3f * static_cast<float>(c.length) * (1.0f + std::sin(0.01f * static_cast<float>(i)));
    int at = 0;
    for (std::size_t b = 0; at < total; ++b) {
        // Runs before each block in the second half. The first call shrinks the line, and the
        // later ones repeat the same length and must leave it alone.
        if (at >= total / 2 && c.shortenedTo >= 0)
            for (int k = 0; k < 4; ++k) {
                frames[k].setLength(c.shortenedTo);
                blocks[k].setLength(c.shortenedTo);
            }
        const int n = std::min(c.blocks[b % c.blocks.size()], total - at);
        const auto s = static_cast<std::size_t>(at);
        blocks[0].writeReadBlock(in.data() + s, plainOut.data() + s, n);
        blocks[1].writeDampedReadBlock(in.data() + s, oldest.data() + s, n);
        // Interpolated reads run ahead of the writes only as far as the
        // nearest tap lags, as the reverb uses them.
        const int l = blocks[2].getLength();
        const float maxOffset = 0.6f * static_cast<float>(c.length);
        // A blend at offset x also uses the value written l - floor(x) frames earlier, so a batch
        // of reads may be no longer than that, or it would need input not yet written. Length 2048
        // gives 2048 - 1228 = 820 frames. After 37 shrinks to 11 the offset is limited to 10 and
        // the lag is 1.
        const int lag = std::max(
            1, l - static_cast<int>(std::min(maxOffset, static_cast<float>(std::max(l - 1, 0)))));
        for (int done = 0; done < n;) {
            const int m = std::min(lag, n - done);
            const auto u = s + static_cast<std::size_t>(done);
            blocks[2].readInterpolatedBlock(offsets.data() + u, interp.data() + u, m);
            blocks[2].writeTapReadBlock(in.data() + u, c.tap, tap.data() + u, out.data() + u, m);
            done += m;
        }
        blocks[3].writeDampedBlock(in.data() + s, n);
        for (int i = at; i < at + n; ++i) {
            const auto u = static_cast<std::size_t>(i);
            frames[0].write(in[u]);
            ASSERT_EQ(plainOut[u], frames[0].read()) << "plain, frame " << i;
            frames[1].writeDamped(in[u]);
            ASSERT_EQ(oldest[u], frames[1].read()) << "damped, frame " << i;
            ASSERT_EQ(interp[u], frames[2].readInterpolated(offsets[u])) << "interpolated " << i;
            frames[2].write(in[u]);
            ASSERT_EQ(tap[u], frames[2].readTap(c.tap)) << "tap, frame " << i;
            ASSERT_EQ(out[u], frames[2].read()) << "oldest, frame " << i;
            frames[3].writeDamped(in[u]);
        }
        at += n;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(blocks[k].getPosition(), frames[k].getPosition()) << k;
        // Compares the whole store and not just the current cycle, so a stray write past a
        // shortened end is found.
        for (int i = 0; i <= capacity; ++i)
            ASSERT_EQ(blocks[k].getSlot(i), frames[k].getSlot(i)) << k << " slot " << i;
    }
}

// The blocks of 2049 and 65 are one full lap for lengths 2048 and 64. Taps 2047 and 36 are the
// highest that those lengths allow, and after the shrink to 11 tap 36 is limited to 10.
INSTANTIATE_TEST_SUITE_P(Lines, DelayLineBlockTest,
                         ::testing::Values(BlockCase{2048, -1, 2047, 0.0f, {512}},
                                           BlockCase{2048, -1, 1024, 0.0f, {1, 300, 2049}},
                                           BlockCase{0, -1, 0, 0.5f, {3, 1}},
                                           BlockCase{1, -1, 0, 0.9f, {7}},
                                           BlockCase{37, 11, 36, 0.3f, {5, 64, 1}},
                                           BlockCase{200, 3, 150, 0.0f, {128}},
                                           BlockCase{64, 63, 0, 0.7f, {4, 65}}));

} // namespace
} // namespace tesvaro
