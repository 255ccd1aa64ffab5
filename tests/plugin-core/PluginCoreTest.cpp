// The plug-in core without a host: its state blob, the changed-by-host
// slots, the program counter and the block path.
#include "plugin/PluginCore.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tesvaro::test {
namespace {

using Blob = std::vector<std::uint8_t>;

Blob stateOf(const PluginCore& core) {
    Blob blob(core.getStateSize());
    EXPECT_EQ(core.getState(blob.data(), blob.size()), blob.size());
    return blob;
}

std::string programName(const PluginCore& core, int index) {
    char text[kProgramNameSize];
    core.getProgramName(index, text, sizeof text);
    return text;
}

// A core moved away from its defaults in every part the state holds.
void moveAway(PluginCore& core) {
    core.setProgram(5);
    for (int i = 0; i < kNumParams; ++i)
        core.setParameter(i, 0.01f * float(i + 3));
    core.setProgramName(5, "Renamed five");
    core.setProgramName(20, "Last one");
}

// Renders a click train through the core; both channels, interleaved.
std::vector<float> render(PluginCore& core, int blocks) {
    constexpr int kBlock = 300;
    std::vector<float> out;
    std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            const int n = b * kBlock + i;
            l[std::size_t(i)] = (n % 5000) < 40 ? 0.8f : 0.01f * std::sin(0.01f * float(n));
            r[std::size_t(i)] = -l[std::size_t(i)];
        }
        const float* in[2] = {l.data(), r.data()};
        float* o[2] = {ol.data(), orr.data()};
        core.process(in, o, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            out.push_back(ol[std::size_t(i)]);
            out.push_back(orr[std::size_t(i)]);
        }
    }
    return out;
}

TEST(PluginCoreState, RoundTripRestoresValuesProgramNamesAndTheSound) {
    PluginCore source;
    moveAway(source);
    const Blob blob = stateOf(source);
    EXPECT_EQ(std::memcmp(blob.data(), "TSVS", 4), 0);

    PluginCore restored;
    ASSERT_TRUE(restored.setState(blob.data(), blob.size()));
    EXPECT_EQ(restored.getProgram(), 5);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(restored.getParameter(i), source.getParameter(i)) << "parameter " << i;
    for (int p = 0; p < kNumPrograms; ++p)
        EXPECT_EQ(programName(restored, p), programName(source, p)) << "program " << p;
    EXPECT_EQ(stateOf(restored), blob);
    // The engine took the restored values: both render alike.
    source.suspend();
    source.resume();
    restored.resume();
    EXPECT_EQ(render(restored, 40), render(source, 40));
}

// Damaged and old states: StateTest.cpp.

TEST(PluginCoreState, TooSmallABufferGetsNothing) {
    PluginCore core;
    Blob blob(core.getStateSize() - 1, 0xab);
    EXPECT_EQ(core.getState(blob.data(), blob.size()), 0u);
    EXPECT_EQ(blob, Blob(core.getStateSize() - 1, 0xab));
    EXPECT_EQ(core.getState(nullptr, 4096), 0u);
}

// Drains every marked slot into (index, value) pairs, in the order given.
std::vector<std::pair<int, float>> drain(PluginCore& core) {
    std::vector<std::pair<int, float>> changes;
    int index;
    float value;
    while (core.takeHostChange(index, value))
        changes.emplace_back(index, value);
    return changes;
}

TEST(PluginCoreHostChanges, HostEditsAreReportedOnceEditorEditsNever) {
    PluginCore core;
    drain(core);
    core.setParameter(kReverb, 0.0f);
    core.setParameter(kDryWet, 0.2f);
    core.setParameter(kDryWet, 0.4f); // the latest value counts
    core.setParameterFromEditor(kThreshold, 0.9f);
    core.setParameter(-1, 0.5f);
    core.setParameter(kNumParams, 0.5f);
    core.setParameter(kMono, std::nanf(""));
    const std::vector<std::pair<int, float>> expected{{kDryWet, 0.4f}, {kReverb, 0.0f}};
    EXPECT_EQ(drain(core), expected);
    EXPECT_TRUE(drain(core).empty());
    EXPECT_FLOAT_EQ(core.getParameter(kThreshold), 0.9f); // stored, not echoed
    EXPECT_FLOAT_EQ(core.getParameter(kMono), factoryProgramValues(0)[kMono]);
}

TEST(PluginCoreHostChanges, AProgramChangeMovesEveryParameter) {
    PluginCore core;
    drain(core);
    core.setProgram(9);
    const auto changes = drain(core);
    ASSERT_EQ(changes.size(), std::size_t(kNumParams));
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(changes[std::size_t(i)].first, i);
        EXPECT_EQ(changes[std::size_t(i)].second, factoryProgramValues(9)[i]) << "parameter " << i;
    }
}

TEST(PluginCorePrograms, EachProgramKeepsItsOwnEditsAndTheGenerationMoves) {
    PluginCore core;
    std::uint32_t generation = core.getProgramGeneration();
    auto moved = [&] {
        const std::uint32_t now = core.getProgramGeneration();
        const bool changed = now != generation;
        generation = now;
        return changed;
    };
    core.setParameter(kDryWet, 0.125f);
    EXPECT_FALSE(moved());
    core.setProgram(2);
    EXPECT_TRUE(moved());
    EXPECT_EQ(core.getParameter(kDryWet), factoryProgramValues(2)[kDryWet]);
    core.setProgram(0);
    EXPECT_EQ(core.getParameter(kDryWet), 0.125f);
    core.setProgramName(4, "A name longer than twenty-three characters");
    EXPECT_TRUE(moved());
    EXPECT_EQ(programName(core, 4), "A name longer than twen");
    EXPECT_EQ(programName(core, 0), "Default                ");
    core.setProgram(kNumPrograms);
    core.setProgram(-1);
    EXPECT_FALSE(moved());
    EXPECT_EQ(core.getProgram(), 0);
}

TEST(PluginCoreProcess, NoAllocationInAnyProcessCall) {
    PluginCore core;
    core.setSampleRate(48000.0);
    core.resume();
    constexpr int kBlock = 1000; // longer than the engine's segment
    std::vector<float> f(kBlock, 0.25f), fo(kBlock), g(kBlock, -0.25f), go(kBlock);
    std::vector<double> d(kBlock, 0.25), dout(kBlock), e(kBlock, -0.25), eout(kBlock);
    const float* fin[2] = {f.data(), g.data()};
    float* fout[2] = {fo.data(), go.data()};
    const double* din[2] = {d.data(), e.data()};
    double* dout2[2] = {dout.data(), eout.data()};
    core.process(fin, fout, kBlock); // first block outside the count
    AllocationCounter counter;
    for (int i = 0; i < 20; ++i) {
        core.process(fin, fout, kBlock);
        core.process(din, dout2, kBlock);
        core.processAccumulate(fin, fout, kBlock);
        core.process(fin, fout, 0);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// Inputs are rounded to single precision and outputs widened back, in
// place or not; the accumulating call adds the same output.
TEST(PluginCoreProcess, EveryPathRendersTheSameSamples) {
    constexpr int kBlock = 700;
    auto input = [](int ch, int i) {
        return (ch ? -0.5 : 0.5) * std::sin(0.003 * i) + ((i % 400) < 3 ? 0.7 : 0.0);
    };
    PluginCore a, b, c, d;
    for (PluginCore* core : {&a, &b, &c, &d}) {
        core->setProgram(8);
        core->resume();
    }
    for (int block = 0; block < 30; ++block) {
        std::vector<float> fl(kBlock), fr(kBlock), ol(kBlock), orr(kBlock);
        std::vector<double> dl(kBlock), dr(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            const int n = block * kBlock + i;
            dl[std::size_t(i)] = input(0, n);
            dr[std::size_t(i)] = input(1, n);
            fl[std::size_t(i)] = float(dl[std::size_t(i)]);
            fr[std::size_t(i)] = float(dr[std::size_t(i)]);
        }
        const float* fin[2] = {fl.data(), fr.data()};
        float* fout[2] = {ol.data(), orr.data()};
        a.process(fin, fout, kBlock);

        std::vector<float> il = fl, ir = fr; // in place
        float* io[2] = {il.data(), ir.data()};
        b.process(io, io, kBlock);

        double* dio[2] = {dl.data(), dr.data()};
        c.process(dio, dio, kBlock);

        std::vector<float> al(kBlock, 1.0f), ar(kBlock, 1.0f);
        float* acc[2] = {al.data(), ar.data()};
        d.processAccumulate(fin, acc, kBlock);

        for (int i = 0; i < kBlock; ++i) {
            const std::size_t k = std::size_t(i);
            ASSERT_EQ(il[k], ol[k]) << "block " << block << " sample " << i;
            ASSERT_EQ(ir[k], orr[k]);
            ASSERT_EQ(dl[k], double(ol[k]));
            ASSERT_EQ(dr[k], double(orr[k]));
            ASSERT_EQ(al[k], 1.0f + ol[k]);
            ASSERT_EQ(ar[k], 1.0f + orr[k]);
        }
    }
}

} // namespace
} // namespace tesvaro::test
