#include "Onsets.h"

#include "plugin/PluginCore.h"

#include <cmath>
#include <cstdint>

namespace tesvaro::test {

std::vector<float> drumHits(int frames) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    std::uint32_t h = 4242;
    const int gaps[] = {13000, 11500, 17800, 9900};
    int next = 2000;
    int last = -1;
    for (int i = 0, g = 0; i < frames; ++i) {
        if (i == next) {
            last = next;
            next += gaps[g++ % 4];
        }
        h = h * 1664525u + 1013904223u;
        const float white = static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
        const float hit = last >= 0 ? 0.7f * white * std::exp(-float(i - last) / 1500.0f) : 0.0f;
        x[static_cast<std::size_t>(i)] = hit + 0.04f * std::sin(0.03f * float(i));
    }
    return x;
}

namespace {

void prepare(PluginCore& core) {
    core.setSampleRate(44100.0);
    core.resume();
}

} // namespace

std::vector<int> detectedOnsets(const std::vector<float>& mono) {
    PluginCore core;
    prepare(core);
    const SpectralEngine& e = core.engine();
    const int n = e.getFftSize();
    const int hop = e.getHopSize();
    // The ring holds the input this many samples late: watch a click arrive.
    int delay = -1;
    {
        PluginCore probe;
        prepare(probe);
        for (int i = 0; i < 4096 && delay < 0; ++i) {
            float x = i == 0 ? 0.5f : 0.0f, y = 0.0f, z = 0.0f;
            const float* ins[2] = {&x, &x};
            float* outs[2] = {&y, &z};
            probe.process(ins, outs, 1);
            const SpectralEngine& pe = probe.engine();
            if (pe.getInputRing()[(pe.getRingPos() - 1) & (pe.getFftSize() - 1)] > 0.5f)
                delay = i;
        }
    }
    if (delay < 0)
        return {};
    std::vector<int> onsets;
    for (int i = 0; i < static_cast<int>(mono.size()); ++i) {
        float y = 0.0f, z = 0.0f;
        const float* ins[2] = {&mono[static_cast<std::size_t>(i)],
                               &mono[static_cast<std::size_t>(i)]};
        float* outs[2] = {&y, &z};
        core.process(ins, outs, 1);
        // Two right after the hop that started a voice.
        if (e.getTriggerCount() == 2 && (i + 1) % hop == 0)
            onsets.push_back(i + 1 - hop + (e.getLastOnset() - (n - hop)) - delay);
    }
    return onsets;
}

} // namespace tesvaro::test
