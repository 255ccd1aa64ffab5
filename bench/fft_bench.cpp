// RealFFT against FFTW (the yardstick, never linked into the plug-in), and the
// per-hop cost of one voice in its most expensive configuration. After the
// table it prints RealFFT's time as a multiple of FFTW's r2c + c2r for each
// length measured in the same run (medians when repeated:
// --benchmark_repetitions=9, and --benchmark_enable_random_interleaving=true
// on a busy machine).
#include "dsp/Random.h"
#include "engine/RealFFT.h"
#include "engine/SpectralVoice.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using tesvaro::RealFFT;

void fillRandom(float* data, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        data[i] = dist(gen);
}

void realFftForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RealFFT fft(n);
    std::vector<float> frame(static_cast<std::size_t>(n));
    std::vector<float> spectrum(frame.size());
    std::vector<float> out(frame.size());
    fillRandom(frame.data(), n, 1u);
    for (auto _ : state) {
        fft.forward(spectrum.data(), frame.data());
        fft.inverse(spectrum.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
constexpr const char* kOwnName = "RealFFT/fwd+inv";
constexpr const char* kYardstickName = "FFTW_r2c_c2r/fwd+inv";

BENCHMARK(realFftForwardInverse)->Name(kOwnName)->Arg(1024)->Arg(2048);

// FFTW's halfcomplex r2r pair, the closest match to the packed layout.
void fftwR2rForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)));
    auto* mid = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)));
    auto* out = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)));
    fftwf_plan fwd = fftwf_plan_r2r_1d(n, in, mid, FFTW_R2HC, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_r2r_1d(n, mid, out, FFTW_HC2R, FFTW_MEASURE);
    fillRandom(in, n, 1u); // planning with FFTW_MEASURE scribbles on the arrays
    for (auto _ : state) {
        fftwf_execute(fwd);
        fftwf_execute(inv);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(in);
    fftwf_free(mid);
    fftwf_free(out);
}
BENCHMARK(fftwR2rForwardInverse)->Name("FFTW_r2r/fwd+inv")->Arg(1024)->Arg(2048);

void fftwR2cForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)));
    auto* mid = static_cast<fftwf_complex*>(
        fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(n / 2 + 1)));
    auto* out = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)));
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, in, mid, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, mid, out, FFTW_MEASURE);
    fillRandom(in, n, 1u);
    for (auto _ : state) {
        fftwf_execute(fwd);
        fftwf_execute(inv);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(in);
    fftwf_free(mid);
    fftwf_free(out);
}
BENCHMARK(fftwR2cForwardInverse)->Name(kYardstickName)->Arg(1024)->Arg(2048);

// Frozen with randomize 0.5 (phase step and jitter both run) and the analog
// filter with resonance: the most work a voice does in one hop.
void voiceFrozenHop(benchmark::State& state) {
    constexpr int kSize = 2048;
    tesvaro::SpectralVoice voice;
    voice.configure(kSize, 44100.0f, kSize / 2);
    voice.setAmpAttack(0.0f);
    voice.setAmpSustainTime(1.0e6f); // keeps the voice sounding for the whole run
    voice.setRandomize(0.5f);
    voice.setAnalog(true);
    voice.setResonance(0.7f);
    voice.setFilterFreq(5000.0f);
    tesvaro::Random random(42u);
    std::vector<float> spectrum(kSize);
    std::vector<float> out(kSize, 0.0f);
    voice.trigger();
    for (unsigned hop = 0; hop < 4; ++hop) {
        fillRandom(spectrum.data(), kSize, 10u + hop);
        voice.advance(spectrum.data(), random);
    }
    for (auto _ : state) {
        voice.advance(spectrum.data(), random);
        voice.render(out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (voice.getState() != static_cast<std::int32_t>(tesvaro::VoiceState::Frozen))
        state.SkipWithError("voice left the frozen state during the run");
}
BENCHMARK(voiceFrozenHop)->Name("SpectralVoice/frozen_hop_2048");

// The console table as usual, plus the CPU time of every run kept by name
// and length for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const Key key{run.run_name.function_name, run.run_name.args};
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    medians[key] = run.GetAdjustedCPUTime();
            } else {
                single[key].push_back(run.GetAdjustedCPUTime());
            }
        }
    }

    void printRatios() {
        std::printf("\nRealFFT forward + inverse as a multiple of FFTW r2c + c2r (CPU time%s):\n",
                    medians.empty() ? "" : ", medians");
        const std::map<int, double> yardstick = timesOf(kYardstickName);
        for (const auto& [length, ownTime] : timesOf(kOwnName)) {
            const auto match = yardstick.find(length);
            if (match != yardstick.end())
                std::printf("  N = %-5d %8.0f ns / %8.0f ns = %.2fx\n", length, ownTime,
                            match->second, ownTime / match->second);
        }
    }

  private:
    using Key = std::pair<std::string, std::string>; // name, arguments

    // Times by length; a median aggregate wins over the single runs.
    std::map<int, double> timesOf(const std::string& name) {
        std::map<int, double> times;
        for (const auto& [key, value] : medians)
            if (key.first == name)
                times[std::stoi(key.second)] = value;
        for (auto& [key, values] : single) {
            const int length = std::stoi(key.second);
            if (key.first != name || times.count(length) != 0)
                continue;
            std::sort(values.begin(), values.end());
            const std::size_t mid = values.size() / 2;
            times[length] = values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
        }
        return times;
    }

    std::map<Key, double> medians;
    std::map<Key, std::vector<double>> single;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
