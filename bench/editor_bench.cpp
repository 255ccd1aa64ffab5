// What one host idle call costs the UI thread with the editor open: the
// steady case (meters and readout redrawn every call), a call after a
// program change (every control moves), and the full redraw of opening;
// then an open and close, and what the first open in a process adds by
// inflating the stored art of one scale.
#include "editor/SpectralEditor.h"
#include "gui/BitmapResources.h"
#include "gui/CFrame.h"
#include "vst/TesvaroEffect.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct OpenEditor {
    OpenEditor() : plugin(std::make_unique<tesvaro::TesvaroEffect>(host)) {
        editor = plugin->getSpectralEditor();
        editor->open(gui::offscreenParent());
        editor->idle();
        editor->idle();
    }
    std::unique_ptr<tesvaro::TesvaroEffect> plugin;
    tesvaro::SpectralEditor* editor = nullptr;
};

void steadyIdle(benchmark::State& state) {
    OpenEditor e;
    for (auto _ : state)
        e.editor->idle();
}
BENCHMARK(steadyIdle);

void idleAfterProgramChange(benchmark::State& state) {
    OpenEditor e;
    int program = 0;
    for (auto _ : state) {
        state.PauseTiming();
        program = (program + 1) % 11; // the named factory programs
        e.plugin->setProgram(program);
        state.ResumeTiming();
        e.editor->idle();
    }
}
BENCHMARK(idleAfterProgramChange);

void fullRedraw(benchmark::State& state) {
    OpenEditor e;
    for (auto _ : state) {
        e.editor->getFrame()->invalidateAll();
        e.editor->idle();
    }
}
BENCHMARK(fullRedraw);

void openAndClose(benchmark::State& state) {
    OpenEditor e;
    e.editor->close();
    for (auto _ : state) {
        e.editor->open(gui::offscreenParent());
        e.editor->idle();
        e.editor->close();
    }
}
BENCHMARK(openAndClose);

// The bitmap ids of one scale: 1x from 1024, 2x from 2024.
void inflateArtOfOneScale(benchmark::State& state) {
    const int base = int(state.range(0)) == 2 ? 2024 : 1024;
    std::vector<unsigned char> out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (int id = base; id < base + 21; ++id) {
            const gui::CompressedBitmap stored = gui::findCompressedBitmap(id);
            if (stored.data &&
                gui::inflateGzip(stored.data, stored.size, out, std::size_t(64) << 20))
                bytes += out.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(inflateArtOfOneScale)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
