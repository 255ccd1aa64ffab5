// Runs one audio source through one fresh plug-in instance into one file.
#pragma once

#include "AudioFile.h"
#include "PluginSetup.h"
#include "Progress.h"
#include "Triggers.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace tesvaro {

struct RenderOptions {
    std::string pluginPath;
    int blockSize = 512;
    bool compensate = true;     // drop the reported initial delay
    double maxTailSeconds = 30; // longest tail appended after the input
    bool replace = false;       // --force
    std::string software;       // the output's software tag, when not empty
    // Sent at their frames, sample-accurately across blocks; a note still
    // held when the input ends is let go there.
    std::vector<NoteEvent> notes;
    // A second file on the plug-in's sidechain input, frame for frame beside
    // the input: it must have the input's rate; it is cut at the input's end
    // and padded with silence to it and through the tail.
    std::string sidechainPath;
};

struct RenderResult {
    long long framesWritten = 0;
    long long tailFrames = 0; // of framesWritten, after the input's end
    int latency = 0;          // what the plug-in reported when its output started
    int laterLatency = 0;     // what it reported afterwards, if it changed
    ClipReport clipping;
    long long inputFrames = 0;   // read from the source
    long long claimedFrames = 0; // what the source's header claims
    // The tail reached --tail while the output was above the silence level;
    // levelAtCut is the peak of its last 50 to 100 ms.
    bool tailCut = false;
    float levelAtCut = 0.0f;
};

// Output level below which the tail counts as silent (-96 dBFS), and how
// long it has to stay there.
constexpr float kSilenceLevel = 1.5848932e-5f;
constexpr double kSilenceSeconds = 1.0;

// Throws RenderError; with ExitCode::kInterrupted once `stop` is set. No
// file is left at `destination` unless it returns. `progress` is updated as
// it goes and marked finished on return.
RenderResult render(AudioSource& source, const std::filesystem::path& destination, int format,
                    const PluginSettings& settings, const RenderOptions& options,
                    const std::atomic<bool>& stop, JobProgress& progress);

} // namespace tesvaro
