// Silence into a store that holds only silence is skipped by the block calls
// of the widening stage. Whatever they skip, they must leave every output,
// slot, position and state exactly as the per-sample calls do, through
// bursts, long silences, a negative zero, length changes and clears.
#include "dsp/AllpassDelay.h"
#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace tesvaro {
namespace {

std::uint32_t bits(float x) {
    return std::bit_cast<std::uint32_t>(x);
}

// One step of the scenario: feed samples, or change the stage.
struct Step {
    enum Kind { Burst, Silence, NegativeZero, Length, Clear } kind;
    int value; // samples fed, or the new length
};

struct SilenceRow {
    const char* name;
    int length;
    int capacity;
    float shape; // damping of the line, coefficient of the allpass
    int block;
};

std::ostream& operator<<(std::ostream& os, const SilenceRow& row) {
    return os << row.name;
}

std::vector<Step> scenario(const SilenceRow& row) {
    const int l = row.length;
    return {{Step::Burst, 5},        {Step::Silence, 3 * l + 11},
            {Step::NegativeZero, 1}, {Step::Silence, 2 * l + 5},
            {Step::Burst, 2},        {Step::Silence, l + 1},
            {Step::Length, l / 2},   {Step::Silence, 2 * l + 3},
            {Step::Length, l},       {Step::Silence, l + 2},
            {Step::Clear, 0},        {Step::Silence, 2 * l},
            {Step::Burst, 3 * l},    {Step::Silence, 4 * l + 7}};
}

// The samples of the scenario and where its changes fall.
struct Script {
    std::vector<float> input;
    std::vector<std::pair<std::size_t, Step>> changes;
};

Script script(const SilenceRow& row) {
    Script s;
    std::uint32_t h = 3;
    for (const Step& step : scenario(row)) {
        if (step.kind == Step::Length || step.kind == Step::Clear) {
            s.changes.push_back({s.input.size(), step});
            continue;
        }
        for (int i = 0; i < step.value; ++i) {
            h = h * 1664525u + 1013904223u;
            const float noise = static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
            s.input.push_back(step.kind == Step::Burst          ? noise
                              : step.kind == Step::NegativeZero ? -0.0f
                                                                : 0.0f);
        }
    }
    return s;
}

// Drives a block stage and its per-sample reference through the script in
// blocks that never cross a change.
template <class Stage>
void drive(const SilenceRow& row, Stage& blocks, Stage& samples,
           const std::function<void(Stage&, float*, int)>& block,
           const std::function<float(Stage&, float)>& sample,
           const std::function<void(Stage&, const Step&)>& change,
           const std::function<void(const Stage&, const Stage&)>& sameState) {
    const Script s = script(row);
    std::size_t next = 0;
    for (std::size_t at = 0; at < s.input.size();) {
        while (next < s.changes.size() && s.changes[next].first == at) {
            change(blocks, s.changes[next].second);
            change(samples, s.changes[next].second);
            ++next;
        }
        std::size_t end = std::min(s.input.size(), at + static_cast<std::size_t>(row.block));
        if (next < s.changes.size())
            end = std::min(end, s.changes[next].first);
        std::vector<float> x(s.input.begin() + static_cast<long>(at),
                             s.input.begin() + static_cast<long>(end));
        block(blocks, x.data(), static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(bits(x[i]), bits(sample(samples, s.input[at + i])))
                << row.name << ": sample " << at + i;
        sameState(blocks, samples);
        if (::testing::Test::HasFatalFailure())
            return;
        at = end;
    }
}

class SilentStretch : public ::testing::TestWithParam<SilenceRow> {};

TEST_P(SilentStretch, DampedLineMatchesTheSampleCalls) {
    const SilenceRow row = GetParam();
    DelayLine blocks;
    DelayLine samples;
    for (DelayLine* line : {&blocks, &samples}) {
        line->init(row.length, row.capacity, 1.0f);
        if (row.shape > 0.0f)
            line->setDamping(row.shape * 10000.0f, 44100);
    }
    drive<DelayLine>(
        row, blocks, samples,
        [](DelayLine& d, float* x, int n) {
            std::vector<float> out(static_cast<std::size_t>(n));
            d.writeDampedReadBlock(x, out.data(), n);
            std::copy(out.begin(), out.end(), x);
        },
        [&](DelayLine& d, float x) {
            // With no damping the block call stores the input itself.
            if (row.shape > 0.0f)
                d.writeDamped(x);
            else
                d.write(x);
            return d.read();
        },
        [](DelayLine& d, const Step& step) {
            if (step.kind == Step::Length)
                d.setLength(step.value);
            else
                d.clearAll();
        },
        [&](const DelayLine& a, const DelayLine& b) {
            ASSERT_EQ(a.getPosition(), b.getPosition());
            if (row.shape > 0.0f) {
                ASSERT_EQ(bits(a.getDampingState()), bits(b.getDampingState()));
            }
            for (int i = 0; i <= a.getCapacity(); ++i)
                ASSERT_EQ(bits(a.getSlot(i)), bits(b.getSlot(i))) << "slot " << i;
        });
}

TEST_P(SilentStretch, AllpassMatchesTheSampleCalls) {
    const SilenceRow row = GetParam();
    AllpassDelay blocks;
    AllpassDelay samples;
    for (AllpassDelay* allpass : {&blocks, &samples})
        allpass->init(row.length, row.capacity, row.shape > 0.0f ? row.shape : 1.0f);
    drive<AllpassDelay>(
        row, blocks, samples,
        [](AllpassDelay& a, float* x, int n) { a.processBlockSkippingSilence(x, n); },
        [](AllpassDelay& a, float x) {
            a.process(x);
            return a.output();
        },
        [](AllpassDelay& a, const Step& step) {
            if (step.kind == Step::Length)
                a.setLength(step.value);
            else
                a.clearAll();
        },
        [](const AllpassDelay& a, const AllpassDelay& b) {
            ASSERT_EQ(a.getPosition(), b.getPosition());
            ASSERT_EQ(bits(a.output()), bits(b.output()));
            for (int i = 0; i <= a.getCapacity(); ++i)
                ASSERT_EQ(bits(a.getSlot(i)), bits(b.getSlot(i))) << "slot " << i;
        });
}

// The widening stage's own shape (no damping, a negating allpass) and damped
// or fractional ones; blocks shorter and longer than the store.
INSTANTIATE_TEST_SUITE_P(Stages, SilentStretch,
                         ::testing::Values(SilenceRow{"WideningShortBlocks", 40, 60, 0.0f, 7},
                                           SilenceRow{"WideningLongBlocks", 40, 40, 0.0f, 256},
                                           SilenceRow{"ShapedOneSample", 13, 20, 0.4f, 1},
                                           SilenceRow{"ShapedMidBlocks", 31, 31, 0.7f, 29},
                                           SilenceRow{"TinyStore", 1, 4, 0.5f, 3}),
                         [](const ::testing::TestParamInfo<SilenceRow>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace tesvaro
