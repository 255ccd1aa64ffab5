// The AVX2 copies of the hot loops must give exactly the bits of the SSE2
// ones, or a render would depend on the CPU it ran on.
#include "dsp/AllpassDelay.h"
#include "dsp/CpuDispatch.h"
#include "dsp/Random.h"
#include "dsp/ScopedFlushDenormals.h"
#include "engine/SpectralEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace tesvaro {
namespace {

// Puts the path back whatever the test does.
class PathGuard {
  public:
    PathGuard() : saved(activeSimdPath()) {}
    ~PathGuard() { forceSimdPath(saved); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

  private:
    SimdPath saved;
};

void requireAvx2() {
    if (!cpuHasAvx2())
        GTEST_SKIP() << "this CPU has no AVX2: only one path to run";
}

// Index of the first sample whose bits differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return static_cast<long>(i);
    return -1;
}

struct EngineRow {
    const char* name;
    float sampleRate;
    float randomize; // below 0.01 the phase step alone, 0.99 and up the jitter alone
    bool analog;
    float resonance;
    int hostBlock;
};

std::ostream& operator<<(std::ostream& os, const EngineRow& row) {
    return os << row.name;
}

struct Render {
    std::vector<float> left;
    std::vector<float> right;
    int frozenVoices = 0;
};

// Hits every 0.2 s of decaying noise, so the voices freeze, jitter, render
// through the filter and release, and the reverb and the widening run.
Render render(const EngineRow& row, SimdPath path) {
    EXPECT_EQ(forceSimdPath(path), path);
    auto engine = std::make_unique<SpectralEngine>();
    engine->setSampleRate(row.sampleRate);
    engine->setRandomize(row.randomize);
    engine->setAnalog(row.analog);
    engine->setResonance(row.resonance);
    engine->setAmpSustainTime(0.3f);
    engine->setAmpRelease(0.2f);
    const int frames = static_cast<int>(row.sampleRate * 1.5f);
    std::vector<float> in(static_cast<std::size_t>(frames));
    std::uint32_t h = 99;
    const int period = static_cast<int>(row.sampleRate * 0.2f);
    for (int i = 0; i < frames; ++i) {
        h = h * 1664525u + 1013904223u;
        const float white = static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
        in[static_cast<std::size_t>(i)] = white * std::exp(-static_cast<float>(i % period) * 0.01f);
    }
    Render out;
    out.left.resize(in.size());
    out.right.resize(in.size());
    ScopedFlushDenormals ftz;
    for (int at = 0; at < frames; at += row.hostBlock) {
        const int n = std::min(row.hostBlock, frames - at);
        engine->processBlock(in.data() + at, in.data() + at, out.left.data() + at,
                             out.right.data() + at, n);
        for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
            out.frozenVoices +=
                engine->getVoice(v).getState() == static_cast<std::int32_t>(VoiceState::Frozen);
    }
    return out;
}

class EnginePaths : public ::testing::TestWithParam<EngineRow> {};

TEST_P(EnginePaths, RenderTheSameBitsOnBothPaths) {
    requireAvx2();
    PathGuard guard;
    const Render wide = render(GetParam(), SimdPath::Avx2);
    const Render base = render(GetParam(), SimdPath::Sse2);
    ASSERT_GT(base.frozenVoices, 0) << "no voice froze: the voice loops did not run";
    EXPECT_EQ(firstDifference(wide.left, base.left), -1);
    EXPECT_EQ(firstDifference(wide.right, base.right), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EnginePaths,
    ::testing::Values(EngineRow{"PhaseStepOnly", 44100.0f, 0.0f, true, 0.3f, 512},
                      EngineRow{"StepAndJitter", 44100.0f, 0.5f, true, 0.8f, 333},
                      EngineRow{"JitterOnlyDigital", 44100.0f, 1.0f, false, 0.4f, 64},
                      EngineRow{"SmallFrame", 22050.0f, 0.25f, true, 0.5f, 100},
                      EngineRow{"HighRateDigital", 96000.0f, 0.7f, false, 0.0f, 4096}),
    [](const ::testing::TestParamInfo<EngineRow>& info) { return info.param.name; });

// Batch lengths around the widths of both paths (4, 8, 16 states at a time).
TEST(RandomPaths, GiveTheSameStreamForAnyBatchLength) {
    requireAvx2();
    PathGuard guard;
    for (int n = 0; n <= 70; ++n) {
        std::vector<std::uint32_t> drawn[2];
        int k = 0;
        for (SimdPath path : {SimdPath::Avx2, SimdPath::Sse2}) {
            forceSimdPath(path);
            Random random{4242u};
            for (int round = 0; round < 3; ++round) {
                std::vector<std::uint32_t> out(static_cast<std::size_t>(n));
                random.generate(out.data(), n);
                drawn[k].insert(drawn[k].end(), out.begin(), out.end());
            }
            drawn[k].push_back(random.next()); // the state left behind
            ++k;
        }
        ASSERT_EQ(drawn[0], drawn[1]) << "batch length " << n;
    }
}

// Runs that start anywhere in the store and end anywhere.
TEST(AllpassPaths, GiveTheSameBitsForAnyRun) {
    requireAvx2();
    PathGuard guard;
    std::vector<float> out[2];
    int k = 0;
    for (SimdPath path : {SimdPath::Avx2, SimdPath::Sse2}) {
        forceSimdPath(path);
        AllpassDelay allpass;
        allpass.init(37, 64, 0.0f);
        allpass.setCoefficient(0.61f);
        std::uint32_t h = 7;
        for (int n = 1; n <= 90; n += 7) {
            std::vector<float> x(static_cast<std::size_t>(n));
            for (float& v : x) {
                h = h * 1664525u + 1013904223u;
                v = static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
            }
            allpass.processBlock(x.data(), n);
            out[k].insert(out[k].end(), x.begin(), x.end());
        }
        ++k;
    }
    EXPECT_EQ(firstDifference(out[0], out[1]), -1);
}

TEST(SimdPath, ForcingAvx2WithoutItKeepsSse2) {
    PathGuard guard;
    EXPECT_EQ(forceSimdPath(SimdPath::Sse2), SimdPath::Sse2);
    EXPECT_EQ(forceSimdPath(SimdPath::Avx2), cpuHasAvx2() ? SimdPath::Avx2 : SimdPath::Sse2);
}

} // namespace
} // namespace tesvaro
