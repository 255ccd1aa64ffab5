// Coverage-guided fuzzing of the VST3 module: each input is read as a
// sequence of calls in the VST3 leg's call language.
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
    // Hosts open the editor only with a display; here there is none.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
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
    tesvaro::fuzz::Options options;
    // Instrumented code is slow: timing is the campaign's, and short blocks
    // leave more time for new paths.
    options.checkTime = false;
    options.maxFrames = 1024;
    tesvaro::fuzz::Vst3Session session(modulePath(), options);
    tesvaro::fuzz::ByteSource source(data, size);
    if (!session.run(source, 1000000)) {
        std::fprintf(stderr,
                     "FAILED at %s\nreplay without clang: fuzz_campaign --vst3 --input <this "
                     "input> --max-frames %d --no-time-check\ncalls:\n",
                     session.failure().c_str(), options.maxFrames);
        for (const std::string& call : session.log())
            std::fprintf(stderr, "  %s\n", call.c_str());
        std::abort();
    }
    return 0;
}
