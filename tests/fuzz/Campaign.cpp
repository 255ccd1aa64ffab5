// A bounded fuzzing campaign: a fixed range of seeds, each a random sequence
// of host calls against the built plug-in. A failing seed prints its call
// sequence and the command that replays it.
//
//   fuzz_campaign [--vst3 | --clap] [--plugin PATH] [--seeds FIRST-LAST | --seed N]
//                 [--calls N] [--max-call-ms MS] [--no-time-check]
//                 [--max-frames N] [--audio-thread] [--write-corpus DIR]
//                 [--input FILE]
//
// --vst3 drives the VST3 module, --clap Tesvaro.clap, instead of the VST2
// library. --input runs
// the bytes of a file (a libFuzzer input, say) instead of seeds.
#include "ClapFuzzHost.h"
#include "FuzzHost.h"
#include "Vst3FuzzHost.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESVARO_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESVARO_FUZZ_ASAN 1
#endif
#ifdef TESVARO_FUZZ_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// What a crash handler prints: the running seed and its calls so far.
const std::vector<std::string>* runningLog = nullptr;
unsigned long long runningSeed = 0;
const char* programName = "fuzz_campaign";

void writeText(const char* text) {
    const std::size_t n = std::strlen(text);
    if (write(STDERR_FILENO, text, n) < 0)
        return;
}

void printCrash() {
    if (runningLog == nullptr)
        return;
    char line[160];
    std::snprintf(line, sizeof line, "\nseed %llu crashed; replay: %s --seed %llu\ncalls:\n",
                  runningSeed, programName, runningSeed);
    writeText(line);
    for (const std::string& call : *runningLog) {
        writeText("  ");
        writeText(call.c_str());
        writeText("\n");
    }
}

#ifndef TESVARO_FUZZ_ASAN
void onSignal(int signal) {
    printCrash();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

bool parseRange(const char* text, unsigned long long& first, unsigned long long& last) {
    char* end = nullptr;
    first = std::strtoull(text, &end, 10);
    if (end == text)
        return false;
    if (*end == '\0') {
        last = first;
        return true;
    }
    if (*end != '-')
        return false;
    const char* second = end + 1;
    last = std::strtoull(second, &end, 10);
    return end != second && *end == '\0' && last >= first;
}

template <typename Session> void printCalls(const Session& session) {
    std::fprintf(stderr, "calls:\n");
    for (const std::string& call : session.log())
        std::fprintf(stderr, "  %s\n", call.c_str());
}

template <typename Session>
int runInput(const std::string& plugin, const std::string& file,
             const tesvaro::fuzz::Options& options) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 2;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    Session session(plugin, options);
    tesvaro::fuzz::ByteSource source(bytes.data(), bytes.size());
    runningLog = &session.log();
    const bool ok = session.run(source, 1000000);
    runningLog = nullptr;
    if (!ok) {
        std::fprintf(stderr, "%s FAILED at %s\n", file.c_str(), session.failure().c_str());
        printCalls(session);
        return 1;
    }
    std::printf("%s: %ld calls, passed\n", file.c_str(), session.stats().calls);
    return 0;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: %s [--vst3 | --clap] [--plugin PATH] [--seeds FIRST-LAST | --seed N] [--calls N] "
        "[--max-call-ms MS] [--no-time-check] [--max-frames N] [--audio-thread] "
        "[--write-corpus DIR] [--input FILE]\n",
        programName);
    return 2;
}

template <typename Session>
int runSeeds(const std::string& plugin, unsigned long long first, unsigned long long last,
             long calls, const std::string& corpusDir, const tesvaro::fuzz::Options& options) {
    const auto start = std::chrono::steady_clock::now();
    tesvaro::fuzz::Stats total;
    int failures = 0;
    for (unsigned long long seed = first; seed <= last; ++seed) {
        std::vector<std::uint8_t> bytes;
        Session session(plugin, options);
        if (!session.loaded()) {
            std::fprintf(stderr, "%s\n", session.failure().c_str());
            return 1;
        }
        tesvaro::fuzz::SeededSource source(seed, corpusDir.empty() ? nullptr : &bytes);
        runningLog = &session.log();
        runningSeed = seed;
        const bool ok = session.run(source, calls);
        runningLog = nullptr;

        const tesvaro::fuzz::Stats& s = session.stats();
        total.calls += s.calls;
        total.processCalls += s.processCalls;
        total.frames += s.frames;
        total.instances += s.instances;
        total.audioThreadBlocks += s.audioThreadBlocks;
        total.largestOutput = std::max(total.largestOutput, s.largestOutput);
        if (s.slowestMs > total.slowestMs) {
            total.slowestMs = s.slowestMs;
            total.slowestCall = s.slowestCall;
        }
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "seed %llu FAILED at %s\nreplay: %s --seed %llu --calls %ld\n",
                         seed, session.failure().c_str(), programName, seed, calls);
            printCalls(session);
        }
        if (!corpusDir.empty()) {
            std::ofstream out(corpusDir + "/seed-" + std::to_string(seed), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seeds %llu-%llu: %llu seeds, %ld calls (%ld process calls, %.1f s of audio at "
                "44.1 kHz), %ld instances",
                first, last, last - first + 1, total.calls, total.processCalls,
                static_cast<double>(total.frames) / 44100.0, total.instances);
    if (options.audioThread)
        std::printf(", %.1f s of audio on the audio thread",
                    static_cast<double>(total.audioThreadBlocks) * 256.0 / 44100.0);
    std::printf(", %.1f s; slowest call %.1f ms (%s); largest output %.3g; %d failed\n", seconds,
                total.slowestMs, total.slowestCall.c_str(), total.largestOutput, failures);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    programName = argv[0];
    std::string plugin;
    bool vst3 = false;
    bool clap = false;
    unsigned long long first = 1;
    unsigned long long last = 20;
    long calls = 1500;
    std::string corpusDir;
    std::string inputFile;
    tesvaro::fuzz::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--vst3") {
            vst3 = true;
        } else if (arg == "--clap") {
            clap = true;
        } else if (arg == "--plugin" && hasValue) {
            plugin = argv[++i];
        } else if ((arg == "--seeds" || arg == "--seed") && hasValue) {
            if (!parseRange(argv[++i], first, last))
                return usage();
        } else if (arg == "--calls" && hasValue) {
            calls = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--max-call-ms" && hasValue) {
            options.maxCallMs = std::strtod(argv[++i], nullptr);
        } else if (arg == "--no-time-check") {
            options.checkTime = false;
        } else if (arg == "--write-corpus" && hasValue) {
            corpusDir = argv[++i];
        } else if (arg == "--max-frames" && hasValue) {
            options.maxFrames = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else if (arg == "--audio-thread") {
            options.audioThread = true;
        } else if (arg == "--input" && hasValue) {
            inputFile = argv[++i];
        } else {
            return usage();
        }
    }

    // Hosts open the editor only with a display; here there is none.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
#ifdef TESVARO_FUZZ_ASAN
    __sanitizer_set_death_callback(printCrash);
#else
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, onSignal);
#endif

    if (vst3 && clap)
        return usage();
    if (plugin.empty())
        plugin = vst3 ? TESVARO_VST3_PATH : clap ? TESVARO_CLAP_PATH : TESVARO_PLUGIN_PATH;
    if (clap)
        return inputFile.empty() ? runSeeds<tesvaro::fuzz::ClapSession>(plugin, first, last, calls,
                                                                        corpusDir, options)
                                 : runInput<tesvaro::fuzz::ClapSession>(plugin, inputFile, options);
    if (!inputFile.empty())
        return vst3 ? runInput<tesvaro::fuzz::Vst3Session>(plugin, inputFile, options)
                    : runInput<tesvaro::fuzz::Session>(plugin, inputFile, options);
    return vst3 ? runSeeds<tesvaro::fuzz::Vst3Session>(plugin, first, last, calls, corpusDir,
                                                       options)
                : runSeeds<tesvaro::fuzz::Session>(plugin, first, last, calls, corpusDir, options);
}
