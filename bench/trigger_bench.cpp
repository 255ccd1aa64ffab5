// What the sidechain detector adds to one instance: the default program on
// a drum loop through the core in host blocks of 512, with the detector on
// the main input, on a sidechain carrying the same loop, and off. The
// ratios against the main-input run are printed after, from the same run.
#include "bench/DrumLoop.h"
#include "plugin/Parameters.h"
#include "plugin/PluginCore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using tesvaro::PluginCore;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kFrames = 4 * kRate;

// Trigger's normalised value per mode.
constexpr float kInput = 0.0f;
constexpr float kSidechain = 0.5f;
constexpr float kMidi = 1.0f;

void BM_TriggerMode(benchmark::State& state, float trigger) {
    PluginCore plugin;
    plugin.setSampleRate(kRate);
    plugin.setParameter(tesvaro::kTrigger, trigger);
    plugin.resume();
    const std::vector<float> drums = drumLoop(kFrames, kRate);
    std::vector<float> outL(static_cast<std::size_t>(kBlock));
    std::vector<float> outR(outL.size());
    auto pass = [&] {
        for (int at = 0; at < kFrames; at += kBlock) {
            const float* in[2] = {drums.data() + at, drums.data() + at};
            float* out[2] = {outL.data(), outR.data()};
            plugin.process(in, out, std::min(kBlock, kFrames - at), in, 2);
        }
        benchmark::DoNotOptimize(outL.data());
    };
    pass(); // voices sounding before the clock starts
    for (auto _ : state)
        pass();
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["triggers"] = plugin.engine().getLastOnset() >= 0 ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_TriggerMode, Input, kInput)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TriggerMode, Sidechain, kSidechain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TriggerMode, Midi, kMidi)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred)
                cpuTime[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        const auto input = cpuTime.find("BM_TriggerMode/Input/min_time:1.000");
        if (input == cpuTime.end())
            return;
        for (const auto& [name, t] : cpuTime) {
            const double perSampleNs = (t - input->second) * 1e6 / kFrames;
            std::printf("%-40s %.4f x Input  (%+.2f ns per sample)\n", name.c_str(),
                        t / input->second, perSampleNs);
        }
    }

  private:
    std::map<std::string, double> cpuTime; // milliseconds
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
