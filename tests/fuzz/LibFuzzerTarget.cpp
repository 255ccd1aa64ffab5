// Coverage-guided fuzzing of the plug-in binary: each input is read as a
// sequence of host calls in the campaign's call language.
#include "FuzzHost.h"
#include "LibFuzzerRun.h"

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
    tesvaro::fuzz::forgetDisplay();
    // Loaded before fuzzing starts, so that its coverage counters count.
    std::string error;
    if (tesvaro::fuzz::loadEntry(pluginPath(), error) == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tesvaro::fuzz::runFuzzInput<tesvaro::fuzz::Session>(pluginPath(),
                                                               "fuzz_campaign --input", data, size);
}
