// Whole-engine throughput, reported as a real-time factor at 44.1 kHz:
// audio seconds processed per CPU second.
#include "dsp/ScopedFlushDenormals.h"
#include "engine/SpectralEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

long long heapBytesLive(); // HeapCounter.cpp

namespace {

using tesvaro::SpectralEngine;

constexpr int kRate = 44100;

std::vector<float> drumLoop(int frames) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    std::uint32_t h = 12345;
    for (int i = 0; i < frames; ++i) {
        h = h * 1664525u + 1013904223u;
        const float white = static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
        x[static_cast<std::size_t>(i)] = 0.7f * white * std::exp(-float(i % 5512) / 700.0f);
    }
    return x;
}

void reportRealTime(benchmark::State& state, int framesPerIteration) {
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
    state.counters["realtime_x"] = benchmark::Counter(
        double(framesPerIteration) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Default-program-like settings on a drum loop, reverb on.
void BM_EngineDrumLoop(benchmark::State& state) {
    SpectralEngine engine;
    engine.setRandomize(0.5f);
    engine.setResonance(0.3f);
    const std::vector<float> input = drumLoop(kRate);
    tesvaro::ScopedFlushDenormals ftz;
    for (auto _ : state) {
        for (float x : input) {
            engine.processSample(x, x);
            benchmark::DoNotOptimize(engine.getOutputL());
        }
    }
    reportRealTime(state, kRate);
}
BENCHMARK(BM_EngineDrumLoop)->Unit(benchmark::kMillisecond);

// The worst case: all twelve voices frozen at once, jitter and phase step
// both running, analog filter with resonance, reverb on.
void BM_EngineWorstCase(benchmark::State& state) {
    SpectralEngine engine;
    engine.setRandomize(0.5f);
    engine.setAnalog(true);
    engine.setResonance(0.7f);
    engine.setAmpSustainLevelDb(-1.0f);
    engine.setAmpSustainTime(1000.0f);
    engine.setAmpRelease(2.0f);
    engine.setThreshold(1.1f);
    engine.setReverbOn(true);
    tesvaro::ScopedFlushDenormals ftz;
    // Twelve onsets, five hops apart, then a steady input that never retriggers.
    const int hop = engine.getHopSize();
    for (int i = 0; i < 12 * 5 * hop; ++i) {
        const float x = (i % (5 * hop)) < hop ? ((i * 7919) % 200 - 100) * 0.005f : 0.0f;
        engine.processSample(x, x);
    }
    int frozen = 0;
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
        frozen +=
            engine.getVoice(v).getState() == static_cast<std::int32_t>(tesvaro::VoiceState::Frozen);
    if (frozen != SpectralEngine::kNumVoices) {
        state.SkipWithError("not every voice is frozen");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kRate; ++i) {
            engine.processSample(0.0f, 0.0f);
            benchmark::DoNotOptimize(engine.getOutputL());
        }
    }
    state.counters["voices_frozen"] = frozen;
    reportRealTime(state, kRate);
}
BENCHMARK(BM_EngineWorstCase)->Unit(benchmark::kMillisecond);

// Heap held by one engine at 44.1 kHz (the 2048-point frame).
void BM_EngineHeapFootprint(benchmark::State& state) {
    long long bytes = 0;
    for (auto _ : state) {
        const long long before = heapBytesLive();
        auto engine = std::make_unique<SpectralEngine>();
        bytes = heapBytesLive() - before;
        benchmark::DoNotOptimize(engine.get());
    }
    state.counters["heap_KiB"] = double(bytes) / 1024.0; // the object itself included
    state.counters["object_KiB"] = double(sizeof(SpectralEngine)) / 1024.0;
}
BENCHMARK(BM_EngineHeapFootprint)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
