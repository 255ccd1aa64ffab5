// A fixed workload for instruction counts, which a loaded machine does not
// disturb: run it under callgrind with
//   --toggle-collect='tesvaro::PluginCore::process*'
// and the count covers the timed passes only. Scenes: "worst" (Deep space 9,
// Randomize 0.5, host blocks of 512), "busy" (the default program on the
// drum loop, blocks of 64) and "idle" (the same after 60 s of silence, then
// 4 s more of it); "programs" renders every program at two rates and
// Randomize settings, with a long silence between two passes of the drums,
// for the checksum only. The path follows
// TESVARO_FORCE_SSE2. Every scene prints a checksum of the bits it rendered,
// so a change made for speed shows whether it kept them.
#include "bench/DrumLoop.h"
#include "plugin/Parameters.h"
#include "plugin/PluginCore.h"
#include "plugin/Programs.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kProgramDeepSpace9 = 9;

// FNV-1a over the output bits, outside the counted process calls.
std::uint64_t checksum = 0xcbf29ce484222325ULL;

void hash(const float* samples, int n) {
    for (int i = 0; i < n; ++i) {
        checksum ^= std::bit_cast<std::uint32_t>(samples[i]);
        checksum *= 0x100000001b3ULL;
    }
}

void run(tesvaro::PluginCore& plugin, const std::vector<float>& input, int block) {
    std::vector<float> outL(static_cast<std::size_t>(block));
    std::vector<float> outR(outL.size());
    const int frames = static_cast<int>(input.size());
    for (int at = 0; at < frames; at += block) {
        const float* in[2] = {input.data() + at, input.data() + at};
        float* out[2] = {outL.data(), outR.data()};
        const int n = std::min(block, frames - at);
        plugin.process(in, out, n);
        hash(outL.data(), n);
        hash(outR.data(), n);
    }
}

void runPrograms() {
    for (int rate : {44100, 96000}) {
        const std::vector<float> drums = drumLoop(2 * rate, rate);
        const std::vector<float> silence(drums.size(), 0.0f);
        for (int program = 0; program < tesvaro::kNumPrograms; ++program) {
            for (float randomize : {-1.0f, 0.0f, 0.5f, 1.0f}) {
                tesvaro::PluginCore plugin;
                plugin.setSampleRate(rate);
                plugin.setProgram(program);
                if (randomize >= 0.0f)
                    plugin.setParameter(tesvaro::kRandomize, randomize);
                plugin.resume();
                // Sound, a silence long enough for short tails to end, sound again.
                run(plugin, drums, 160);
                for (int s = 0; s < 10; ++s)
                    run(plugin, silence, 160);
                run(plugin, drums, 160);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* scene = argc > 1 ? argv[1] : "worst";
    const bool worst = std::strcmp(scene, "worst") == 0;
    const bool idle = std::strcmp(scene, "idle") == 0;
    if (std::strcmp(scene, "programs") == 0) {
        runPrograms();
        std::printf("checksum %016llx\n", static_cast<unsigned long long>(checksum));
        return 0;
    }
    if (!worst && !idle && std::strcmp(scene, "busy") != 0) {
        std::fprintf(stderr, "usage: %s worst|busy|idle|programs\n", argv[0]);
        return 2;
    }
    tesvaro::PluginCore plugin;
    plugin.setSampleRate(kRate);
    if (worst) {
        plugin.setProgram(kProgramDeepSpace9);
        plugin.setParameter(tesvaro::kRandomize, 0.5f);
    }
    plugin.resume();
    const int block = worst ? 512 : 64;
    const std::vector<float> drums = drumLoop(4 * kRate, kRate);
    const std::vector<float> silence(drums.size(), 0.0f);
    run(plugin, drums, block); // every voice sounding before the count
    if (idle)
        for (int s = 0; s < 60; s += 4)
            run(plugin, silence, block);
    run(plugin, idle ? silence : drums, block);
    std::printf("checksum %016llx\n", static_cast<unsigned long long>(checksum));
    return 0;
}
