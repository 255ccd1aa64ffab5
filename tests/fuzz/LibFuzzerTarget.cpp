// Coverage-guided fuzzing of the plug-in binary: each input is read as a
// sequence of host calls in the campaign's call language.
#include "FuzzHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string pluginPath() {
    const char* fromEnvironment = std::getenv("TESVARO_PLUGIN");
    return fromEnvironment ? fromEnvironment : TESVARO_PLUGIN_PATH;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Hosts open the editor only with a display; here there is none.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Loaded before fuzzing starts, so that its coverage counters count.
    std::string error;
    if (tesvaro::fuzz::loadEntry(pluginPath(), error) == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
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
    tesvaro::fuzz::Session session(pluginPath(), options);
    tesvaro::fuzz::ByteSource source(data, size);
    if (!session.run(source, 1000000)) {
        std::fprintf(stderr,
                     "FAILED at %s\nreplay without clang: fuzz_campaign --input <this input> "
                     "--max-frames %d --no-time-check\ncalls:\n",
                     session.failure().c_str(), options.maxFrames);
        for (const std::string& call : session.log())
            std::fprintf(stderr, "  %s\n", call.c_str());
        std::abort();
    }
    return 0;
}
