// Whole-effect throughput as real-time factors (audio seconds per CPU
// second), and the worst case against a bare FFTW STFT pass of the same frame
// size, measured side by side in one run; the ratio is printed at the end.
#include "bench/DrumLoop.h"
#include "dsp/CpuDispatch.h"
#include "dsp/ScopedFlushDenormals.h"
#include "engine/SpectralEngine.h"
#include "plugin/Parameters.h"
#include "plugin/PluginCore.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

long long heapBytesLive(); // HeapCounter.cpp

namespace {

using tesvaro::PluginCore;
using tesvaro::SpectralEngine;

constexpr int kBlock = 512;
constexpr int kProgramDeepSpace9 = 9;
constexpr int kFrameSize = 2048;

void reportRealTime(benchmark::State& state, int frames, int rate) {
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["realtime_x"] =
        benchmark::Counter(double(frames) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

int busyVoices(const SpectralEngine& engine) {
    int busy = 0;
    for (int v = 0; v < SpectralEngine::kNumVoices; ++v)
        busy +=
            engine.getVoice(v).getState() != static_cast<std::int32_t>(tesvaro::VoiceState::Idle);
    return busy;
}

const char* pathName(tesvaro::SimdPath path) {
    return path == tesvaro::SimdPath::Avx2 ? "avx2" : "sse2";
}

// Runs the benchmark on the path asked for and gives the chosen one back.
class ForcedPath {
  public:
    explicit ForcedPath(tesvaro::SimdPath path)
        : saved(tesvaro::activeSimdPath()), active(tesvaro::forceSimdPath(path)) {}
    ~ForcedPath() { tesvaro::forceSimdPath(saved); }
    ForcedPath(const ForcedPath&) = delete;
    ForcedPath& operator=(const ForcedPath&) = delete;
    bool is(tesvaro::SimdPath path) const { return active == path; }

  private:
    tesvaro::SimdPath saved;
    tesvaro::SimdPath active;
};

// The worst case through the plug-in core's process call in host blocks of
// 512: "Deep space 9" (analog filter with resonance, long envelopes, reverb)
// with Randomize at 0.5, so both the measured phase motion and the jitter run.
void BM_WorstCase(benchmark::State& state, int rate, tesvaro::SimdPath path) {
    const ForcedPath forced(path);
    if (!forced.is(path)) {
        state.SkipWithError("this CPU lacks the path");
        return;
    }
    PluginCore plugin;
    plugin.setSampleRate(rate);
    plugin.setProgram(kProgramDeepSpace9);
    plugin.setParameter(tesvaro::kRandomize, 0.5f);
    plugin.resume();
    const int frames = 4 * rate;
    const std::vector<float> input = drumLoop(frames, rate);
    std::vector<float> inR = input;
    std::vector<float> outL(static_cast<std::size_t>(kBlock));
    std::vector<float> outR(outL.size());
    auto pass = [&] {
        for (int at = 0; at < frames; at += kBlock) {
            const float* in[2] = {input.data() + at, inR.data() + at};
            float* out[2] = {outL.data(), outR.data()};
            plugin.process(in, out, std::min(kBlock, frames - at));
        }
    };
    pass(); // every voice sounding before the clock starts
    int leastBusy = SpectralEngine::kNumVoices;
    for (auto _ : state) {
        pass();
        benchmark::DoNotOptimize(outL.data());
        leastBusy = std::min(leastBusy, busyVoices(plugin.engine()));
    }
    state.counters["voices_busy"] = leastBusy;
    reportRealTime(state, frames, rate);
}

// What one instance costs per 64-frame host block, timed block by block:
// the mean, the 99th percentile and the worst block. "Busy" is the default
// program on the drum loop; "Idle" the same instance after 60 s of silence
// that followed it, every voice released and the tail gone; "WorstCase" the
// worst case above.
enum class Scene { WorstCase, Busy, Idle };

void BM_BlockTimes(benchmark::State& state, Scene scene, tesvaro::SimdPath path) {
    constexpr int kRate = 44100;
    constexpr int kHostBlock = 64;
    const ForcedPath forced(path);
    if (!forced.is(path)) {
        state.SkipWithError("this CPU lacks the path");
        return;
    }
    PluginCore plugin;
    plugin.setSampleRate(kRate);
    if (scene == Scene::WorstCase) {
        plugin.setProgram(kProgramDeepSpace9);
        plugin.setParameter(tesvaro::kRandomize, 0.5f);
    }
    plugin.resume();
    const int frames = 4 * kRate;
    const std::vector<float> drums = drumLoop(frames, kRate);
    const std::vector<float> silence(drums.size(), 0.0f);
    std::vector<float> outL(static_cast<std::size_t>(kHostBlock));
    std::vector<float> outR(outL.size());
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(frames / kHostBlock + 1));
    auto pass = [&](const std::vector<float>& input, bool timed) {
        for (int at = 0; at < frames; at += kHostBlock) {
            const float* in[2] = {input.data() + at, input.data() + at};
            float* out[2] = {outL.data(), outR.data()};
            const auto start = std::chrono::steady_clock::now();
            plugin.process(in, out, std::min(kHostBlock, frames - at));
            const auto end = std::chrono::steady_clock::now();
            if (timed)
                micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        benchmark::DoNotOptimize(outL.data());
    };
    pass(drums, false);
    const std::vector<float>& timedInput = scene == Scene::Idle ? silence : drums;
    if (scene == Scene::Idle)
        for (int s = 0; s < 60; s += 4)
            pass(silence, false);
    for (auto _ : state)
        pass(timedInput, true);
    std::sort(micros.begin(), micros.end());
    double sum = 0.0;
    for (double m : micros)
        sum += m;
    state.counters["mean_us"] = sum / double(micros.size());
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["worst_us"] = micros.back();
    state.counters["voices_busy"] = busyVoices(plugin.engine());
}

// A bare STFT pass: per hop one FFTW r2c and one c2r of N = 2048, analysis
// and synthesis windows and overlap-add, fed sample by sample from a ring.
void BM_BareStft(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int n = kFrameSize;
    const int hop = n / 2;
    auto* frame = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
    auto* bins = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, frame, bins, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, bins, frame, FFTW_MEASURE);
    std::vector<float> window(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        window[static_cast<std::size_t>(i)] =
            static_cast<float>(std::sin(3.14159265358979 * i / n) / std::sqrt(double(n)));
    std::vector<float> inRing(window.size()), outRing(window.size());
    const int frames = 4 * rate;
    const std::vector<float> input = drumLoop(frames, rate);
    std::vector<float> outL(static_cast<std::size_t>(kBlock)), outR(outL.size());
    int pos = 0;
    for (auto _ : state) {
        for (int at = 0; at < frames; at += kBlock) {
            const int count = std::min(kBlock, frames - at);
            for (int i = 0; i < count; ++i) {
                const float x = input[static_cast<std::size_t>(at + i)];
                inRing[static_cast<std::size_t>(pos)] = x + x;
                outL[static_cast<std::size_t>(i)] = outR[static_cast<std::size_t>(i)] =
                    outRing[static_cast<std::size_t>(pos)];
                pos = (pos + 1) & (n - 1);
                if ((pos & (hop - 1)) != 0)
                    continue;
                for (int k = 0; k < n; ++k)
                    frame[k] = inRing[static_cast<std::size_t>((pos + k) & (n - 1))] *
                               window[static_cast<std::size_t>(k)];
                fftwf_execute(fwd);
                fftwf_execute(inv);
                for (int k = 0; k < hop; ++k)
                    outRing[static_cast<std::size_t>((pos + k) & (n - 1))] +=
                        frame[k] * window[static_cast<std::size_t>(k)];
                for (int k = hop; k < n; ++k)
                    outRing[static_cast<std::size_t>((pos + k) & (n - 1))] =
                        frame[k] * window[static_cast<std::size_t>(k)];
            }
            benchmark::DoNotOptimize(outL.data());
            benchmark::DoNotOptimize(outR.data());
        }
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(frame);
    fftwf_free(bins);
    reportRealTime(state, frames, rate);
}
BENCHMARK(BM_BareStft)
    ->Name("BareStft/FFTW")
    ->Arg(44100)
    ->Arg(96000)
    ->Unit(benchmark::kMillisecond);

// Default-program-like settings on a drum loop, reverb on, straight into the
// engine in blocks of 512.
void BM_EngineDrumLoop(benchmark::State& state) {
    constexpr int kRate = 44100;
    SpectralEngine engine;
    engine.setRandomize(0.5f);
    engine.setResonance(0.3f);
    const std::vector<float> input = drumLoop(kRate, kRate);
    std::vector<float> outL(static_cast<std::size_t>(kBlock)), outR(outL.size());
    tesvaro::ScopedFlushDenormals ftz;
    for (auto _ : state) {
        for (int at = 0; at < kRate; at += kBlock) {
            const int n = std::min(kBlock, kRate - at);
            engine.processBlock(input.data() + at, input.data() + at, outL.data(), outR.data(), n);
            benchmark::DoNotOptimize(outL.data());
        }
    }
    reportRealTime(state, kRate, kRate);
}
BENCHMARK(BM_EngineDrumLoop)->Unit(benchmark::kMillisecond);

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

// Keeps every run's real-time factor and mean block time so the ratios can
// be printed after.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            for (const char* counter : {"realtime_x", "mean_us"})
                keep(run, counter);
        ConsoleReporter::ReportRuns(runs);
    }
    // The median stands for a run with repetitions.
    void keep(const Run& run, const std::string& counter) {
        const auto it = run.counters.find(counter);
        if (it == run.counters.end())
            return;
        std::map<std::string, double>& values = figures[counter];
        const std::string name = run.run_name.str();
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median")
                values[name] = it->second.value;
        } else if (values.find(name) == values.end() || run.repetitions <= 1) {
            values[name] = it->second.value;
        }
    }
    const double* find(const std::string& counter, const std::string& name) const {
        const auto values = figures.find(counter);
        if (values == figures.end())
            return nullptr;
        const auto it = values->second.find(name);
        return it == values->second.end() ? nullptr : &it->second;
    }
    std::map<std::string, std::map<std::string, double>> figures;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    using tesvaro::SimdPath;
    const SimdPath paths[] = {SimdPath::Avx2, SimdPath::Sse2};
    for (SimdPath path : paths) {
        for (int rate : {44100, 96000}) {
            const std::string name =
                std::string("WorstCase/DeepSpace9/") + std::to_string(rate) + "/" + pathName(path);
            benchmark::RegisterBenchmark(name.c_str(), BM_WorstCase, rate, path)
                ->Unit(benchmark::kMillisecond);
        }
    }
    const std::pair<Scene, const char*> scenes[] = {
        {Scene::WorstCase, "WorstCase"}, {Scene::Busy, "Busy"}, {Scene::Idle, "Idle"}};
    for (SimdPath path : paths)
        for (const auto& [scene, sceneName] : scenes)
            benchmark::RegisterBenchmark(
                (std::string("BlockTimes/") + sceneName + "/" + pathName(path)).c_str(),
                BM_BlockTimes, scene, path)
                ->Unit(benchmark::kMillisecond);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (SimdPath path : paths) {
        for (const char* rate : {"44100", "96000"}) {
            const double* worst = reporter.find("realtime_x", std::string("WorstCase/DeepSpace9/") +
                                                                  rate + "/" + pathName(path));
            const double* stft = reporter.find("realtime_x", std::string("BareStft/FFTW/") + rate);
            if (!worst || !stft)
                continue;
            std::printf("%s Hz, %s: worst case %.1fx real time, bare STFT %.1fx; worst case "
                        "costs %.2fx the bare STFT pass\n",
                        rate, pathName(path), *worst, *stft, *stft / *worst);
        }
        const std::string suffix = std::string("/") + pathName(path);
        const double* idle = reporter.find("mean_us", "BlockTimes/Idle" + suffix);
        const double* busy = reporter.find("mean_us", "BlockTimes/Busy" + suffix);
        if (idle && busy)
            std::printf("%s: an idle 64-frame block costs %.3f us, a busy one %.3f us: %.0f %% of "
                        "the busy cost\n",
                        pathName(path), *idle, *busy, 100.0 * *idle / *busy);
    }
    benchmark::Shutdown();
    return 0;
}
