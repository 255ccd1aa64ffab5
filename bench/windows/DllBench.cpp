// Real-time factor of the worst case through a Windows DLL, as a Windows
// host loads it (run under Wine here): "Deep space 9" with Randomize 0.5 on
// the engine bench's drum loop, host blocks of 512, at 44.1 and 96 kHz.
// Google Benchmark and FFTW are not part of the cross build, so this times
// whole passes with the steady clock and prints the median of five.
#include "bench/DrumLoop.h"
#include "vst/AEffect.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

double worstCase(vst::EntryProc entry, int rate) {
    constexpr int kBlock = 512;
    vst::AEffect* e = entry(host);
    if (!e)
        return 0.0;
    auto dispatch = [&](vst::Int32 op, vst::Int32 index, vst::IntPtr value, float opt) {
        return e->dispatcher(e, op, index, value, nullptr, opt);
    };
    dispatch(vst::effOpen, 0, 0, 0.0f);
    dispatch(vst::effSetSampleRate, 0, 0, static_cast<float>(rate));
    dispatch(vst::effSetBlockSize, 0, kBlock, 0.0f);
    dispatch(vst::effSetProgram, 0, 9, 0.0f);
    e->setParameter(e, 9, 0.5f); // Randomize
    dispatch(vst::effMainsChanged, 0, 1, 0.0f);
    const int frames = 4 * rate;
    std::vector<float> inL = drumLoop(frames, rate);
    std::vector<float> inR = inL;
    std::vector<float> outL(kBlock), outR(kBlock);
    auto pass = [&] {
        for (int at = 0; at < frames; at += kBlock) {
            float* in[2] = {inL.data() + at, inR.data() + at};
            float* out[2] = {outL.data(), outR.data()};
            e->processReplacing(e, in, out, std::min(kBlock, frames - at));
        }
    };
    pass(); // every voice sounding before the clock starts
    std::vector<double> factors;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        pass();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        factors.push_back(2.0 * frames / rate / took.count());
    }
    dispatch(vst::effMainsChanged, 0, 0, 0.0f);
    dispatch(vst::effClose, 0, 0, 0.0f);
    std::sort(factors.begin(), factors.end());
    return factors[2];
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "Tesvaro.dll";
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        std::printf("cannot load %s\n", path);
        return 1;
    }
    auto entry = reinterpret_cast<vst::EntryProc>(
        reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
    if (!entry)
        return 1;
    for (int rate : {44100, 96000})
        std::printf("%d-bit DLL, %d Hz: worst case %.1fx real time\n", int(sizeof(void*) * 8), rate,
                    worstCase(entry, rate));
    FreeLibrary(module);
    return 0;
}
