// Coverage-guided fuzzing of the VST3 module: each input is read as a
// sequence of calls in the VST3 leg's call language.
#include "LibFuzzerRun.h"
#include "Vst3FuzzHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string modulePath() {
    const char* fromEnvironment = std::getenv("TESVARO_VST3");
    return fromEnvironment ? fromEnvironment : TESVARO_VST3_PATH;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tesvaro::fuzz::forgetDisplay();
    // Held open for the whole run: the module stays loaded between inputs,
    // so that its coverage counters count.
    if (dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "%s\n", why ? why : "dlopen failed");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tesvaro::fuzz::runFuzzInput<tesvaro::fuzz::Vst3Session>(
        modulePath(), "fuzz_campaign --vst3 --input", data, size);
}
