// What one host idle call costs the UI thread with the editor open: the
// steady case (meters and readout redrawn every call), a call after a
// program change (every control moves), and the full redraw of opening.
#include "editor/SpectralEditor.h"
#include "gui/CFrame.h"
#include "vst/TesvaroEffect.h"

#include <benchmark/benchmark.h>

#include <memory>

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

} // namespace

BENCHMARK_MAIN();
