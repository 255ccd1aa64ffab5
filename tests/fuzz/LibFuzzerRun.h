// What both libFuzzer targets do with an input: a session of the given host
// (the VST2 one or the VST3 leg) reads it as calls, and the first failed
// check aborts with the failure, the replay command and the calls made.
#pragma once

#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tesvaro::fuzz {

// Hosts open the editor only with a display; here there is none.
inline void forgetDisplay() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// `replay` is the campaign's command line up to the input, e.g.
// "fuzz_campaign --input".
template <class SessionType>
int runFuzzInput(const std::string& path, const char* replay, const std::uint8_t* data,
                 std::size_t size) {
    Options options;
    // Instrumented code is slow: timing is the campaign's, and short blocks
    // leave more time for new paths.
    options.checkTime = false;
    options.maxFrames = 1024;
    SessionType session(path, options);
    ByteSource source(data, size);
    if (!session.run(source, 1000000)) {
        std::fprintf(stderr,
                     "FAILED at %s\nreplay without clang: %s <this input> --max-frames %d "
                     "--no-time-check\ncalls:\n",
                     session.failure().c_str(), replay, options.maxFrames);
        for (const std::string& call : session.log())
            std::fprintf(stderr, "  %s\n", call.c_str());
        std::abort();
    }
    return 0;
}

} // namespace tesvaro::fuzz
