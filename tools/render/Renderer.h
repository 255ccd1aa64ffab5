// Runs one audio source through one fresh plug-in instance into one file.
#pragma once

#include "AudioFile.h"
#include "PluginSetup.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace tesvaro {

struct RenderOptions {
    std::string pluginPath;
    int blockSize = 512;
    bool compensate = true;     // drop the reported initial delay
    double maxTailSeconds = 30; // longest tail appended after the input
    bool replace = false;       // --force
};

// Shared between the workers and the progress display.
struct RenderProgress {
    std::atomic<long long> inputFrames{0}; // input frames consumed, all jobs
    std::atomic<long long> audioMicros{0}; // output audio rendered, all jobs
};

struct RenderResult {
    long long framesWritten = 0;
    long long tailFrames = 0; // of framesWritten, after the input's end
    int latency = 0;          // the plug-in's reported initial delay
};

// Output level below which the tail counts as silent (-96 dBFS), and how
// long it has to stay there.
constexpr float kSilenceLevel = 1.5848932e-5f;
constexpr double kSilenceSeconds = 1.0;

// Throws RenderError; with ExitCode::kInterrupted once `stop` is set. No
// file is left at `destination` unless it returns.
RenderResult render(AudioSource& source, const std::filesystem::path& destination, int format,
                    const PluginSettings& settings, const RenderOptions& options,
                    const std::atomic<bool>& stop, RenderProgress& progress);

} // namespace tesvaro
