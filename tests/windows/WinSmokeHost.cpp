// Loads Tesvaro.dll with LoadLibrary, as a Windows host does, and checks the
// record, a few queries and the latency of real audio through both entry
// points. Prints one line per check and a closing "N passed, M failed" line.
#include "tests/golden/GoldenData.h"
#include "vst/AEffect.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// check() adds one to exactly one of these counters. main() prints both at the end and returns 0
// only if failed is still 0, so a single failed check fails the whole run.
int passed = 0;
int failed = 0;

// Both branches of the conditional are int variables, so it yields the chosen counter itself and
// ++ changes that one. A failed check doesn't stop anything; callers that can't go on must test
// the value themselves and return.
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    (ok ? passed : failed)++;
}

// The callback handed to every entry call. It answers the version query and returns 0 for the
// other opcodes.
vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

vst::IntPtr dispatch(vst::AEffect* e, vst::Int32 opcode, vst::Int32 index = 0,
                     vst::IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// Takes one instance through open, setup, queries, audio and close, in that order. Only a null
// record ends it early, since everything after that reads through e, and e isn't used once
// effClose has been sent.
void exercise(vst::EntryProc entry, const char* name) {
    std::printf("-- entry point %s, %d-bit\n", name, int(sizeof(void*) * 8));
    vst::AEffect* e = entry(host);
    check(e != nullptr, "the entry point returns a record");
    if (!e)
        return;
    check(e->magic == vst::kEffectMagic, "magic");
    check(e->uniqueID == vst::fourCharCode('T', 'S', 'V', 'R'), "unique id");
    check(e->numParams == 25 && e->numPrograms == 21, "25 parameters, 21 programs");
    check(e->numInputs == 2 && e->numOutputs == 2, "two inputs, two outputs");
    check((e->flags & vst::effFlagsCanReplacing) && (e->flags & vst::effFlagsCanDoubleReplacing),
          "replacing in single and double precision");

    dispatch(e, vst::effOpen);
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, vst::effSetBlockSize, 0, 256);
    // One buffer serves all the string queries, so each answer has to be compared before the next
    // query overwrites it.
    char text[256] = {};
    dispatch(e, vst::effGetEffectName, 0, 0, text);
    check(std::strcmp(text, "Tesvaro") == 0, "effect name");
    dispatch(e, vst::effGetVendorString, 0, 0, text);
    check(std::strcmp(text, "Ondria") == 0, "vendor");
    check(dispatch(e, vst::effCanDo, 0, 0, const_cast<char*>("bypass")) == 1, "canDo bypass");
    dispatch(e, vst::effGetParamDisplay, 3, 0, text);
    check(std::strcmp(text, "3.770") == 0, "threshold display of the default program");
    check(e->initialDelay == 2048, "reported latency 2048");

    // With bypass on, the impulse should come out unchanged apart from the delay, so it can be
    // found by its value of 1.0.
    dispatch(e, vst::effSetBypass, 0, 1);
    dispatch(e, vst::effMainsChanged, 0, 1);
    const int frames = 256;
    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    // These arrays point into the vectors' storage, so the vectors mustn't be resized while they
    // are in use.
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Stays -1 if the impulse never shows up. The 16 blocks cover 4096 frames, enough for frame 5
    // + 2048 = 2053, which is found in block 8 at i = 5. A later match would overwrite it and fail
    // the check.
    int arrival = -1;
    for (int block = 0; block < 16; ++block) {
        for (int i = 0; i < frames; ++i) {
            inL[i] = block == 0 && i == 5 ? 1.0f : 0.0f;
            inR[i] = 0.0f;
        }
        e->processReplacing(e, in, out, frames);
        for (int i = 0; i < frames; ++i)
            if (std::fabs(outL[i] - 1.0f) < 1e-6f)
                arrival = block * frames + i;
    }
    check(arrival == 5 + 2048, "a bypassed impulse arrives 2048 frames later");

    // Bypass goes off again so that the real processing runs. The 64 blocks make 16384 frames,
    // eight times the latency, so processed audio has time to reach the outputs.
    dispatch(e, vst::effSetBypass, 0, 0);
    std::vector<double> dL(frames, 0.25), dR(frames, -0.25), oL(frames), oR(frames);
    double* din[2] = {dL.data(), dR.data()};
    double* dout[2] = {oL.data(), oR.data()};
    bool finite = true;
    for (int block = 0; block < 64; ++block) {
        e->processDoubleReplacing(e, din, dout, frames);
        for (int i = 0; i < frames; ++i)
            finite = finite && std::isfinite(oL[i]) && std::isfinite(oR[i]);
    }
    check(finite, "double-precision processing stays finite");

    dispatch(e, vst::effMainsChanged, 0, 0);
    dispatch(e, vst::effClose);
}

// The reference renders recorded on Linux, through this DLL.
void goldenRenders(vst::EntryProc entry) {
    const auto cases = tesvaro::golden::cases();
    const auto patterns = tesvaro::golden::patterns();
    // The index is needed because kStored runs parallel to cases. Each pattern of a case is
    // compared with the same stored entry.
    for (std::size_t c = 0; c < cases.size(); ++c)
        for (const auto& p : patterns) {
            // Each case and pattern gets a fresh instance, so no state carries over from one
            // render to the next.
            vst::AEffect* e = entry(host);
            if (!e) {
                check(false, "the entry point returns a record");
                return;
            }
            const auto actual = tesvaro::golden::summarise(tesvaro::golden::render(e, cases[c], p));
            dispatch(e, vst::effClose);
            const auto cmp = tesvaro::golden::compare(
                tesvaro::golden::unpack(tesvaro::golden::kStored[c]), actual);
            char what[200];
            std::snprintf(what, sizeof what, "golden %s, %s (difference %g, tolerance %g)",
                          cases[c].name, p.name, double(cmp.worst), double(cmp.tolerance));
            check(cmp.ok(), what);
        }
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "Tesvaro.dll";
    HMODULE module = LoadLibraryA(path);
    check(module != nullptr, "LoadLibrary");
    if (!module) {
        // The check just above has counted this one failure, so the totals are fixed here.
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    for (const char* name : {"VSTPluginMain", "main"}) {
        // The cast goes through void* because GCC can warn about a direct cast between unrelated
        // function pointer types.
        auto entry =
            reinterpret_cast<vst::EntryProc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        check(entry != nullptr, name);
        if (entry)
            exercise(entry, name);
        // The golden renders run through one entry point only. strcmp compares the text, as name
        // is just a pointer.
        if (entry && std::strcmp(name, "main") == 0)
            goldenRenders(entry);
    }
    FreeLibrary(module);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
