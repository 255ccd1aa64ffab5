#include "Renderer.h"

#include "Errors.h"
#include "VstHost.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tesvaro {

RenderResult render(AudioSource& source, const std::filesystem::path& destination, int format,
                    const PluginSettings& settings, const RenderOptions& options,
                    const std::atomic<bool>& stop, RenderProgress& progress) {
    VstHost host(options.pluginPath);
    if (!host.canReplacing())
        throw RenderError(ExitCode::kPlugin,
                          "plug-in " + options.pluginPath + " does not offer processReplacing");
    const int pluginIn = host.numInputs();
    const int pluginOut = host.numOutputs();
    if (pluginOut < 1 || pluginIn < 0)
        throw RenderError(ExitCode::kPlugin,
                          "plug-in " + options.pluginPath + " has no audio outputs");

    const double rate = source.sampleRate();
    const int block = options.blockSize;
    host.setSampleRate(rate);
    host.setBlockSize(block);
    applySettings(host, settings);
    host.startProcessing();

    RenderResult result;
    result.latency = std::max(0, host.initialDelay());
    const int fileIn = source.channels();
    const int fileOut = std::min(pluginOut, 2);
    SoundFileWriter writer(destination, format, fileOut, static_cast<int>(std::lround(rate)));

    std::vector<float> interleavedIn(static_cast<std::size_t>(block) * fileIn);
    std::vector<std::vector<float>> inBuffers(static_cast<std::size_t>(std::max(pluginIn, 1)),
                                              std::vector<float>(block));
    std::vector<std::vector<float>> outBuffers(static_cast<std::size_t>(pluginOut),
                                               std::vector<float>(block));
    std::vector<float*> inPointers, outPointers;
    for (auto& b : inBuffers)
        inPointers.push_back(b.data());
    for (auto& b : outBuffers)
        outPointers.push_back(b.data());
    std::vector<float> written;
    std::vector<float> pendingTail; // quiet tail frames not yet known to be needed
    written.reserve(static_cast<std::size_t>(block) * fileOut);

    const long long skip = options.compensate ? result.latency : 0;
    const auto quietWindow = static_cast<long long>(std::ceil(kSilenceSeconds * rate));
    const auto maxTail = static_cast<long long>(std::floor(options.maxTailSeconds * rate));
    long long produced = 0; // plug-in output frames so far
    long long inputRead = 0;
    bool inputDone = false;
    long long mainFrames = 0; // output frames that carry the input, known once inputDone
    long long tailIndex = 0;
    long long quietRun = 0;
    bool finished = false;

    while (!finished) {
        if (stop.load(std::memory_order_relaxed))
            throw RenderError(ExitCode::kInterrupted, "interrupted");

        long long got = 0;
        if (!inputDone) {
            got = source.read(interleavedIn.data(), block);
            inputRead += got;
            if (got < block) {
                inputDone = true;
                mainFrames = inputRead + (options.compensate ? 0 : result.latency);
            }
        }
        for (int c = 0; c < static_cast<int>(inBuffers.size()); ++c) {
            float* dest = inBuffers[static_cast<std::size_t>(c)].data();
            for (long long i = 0; i < block; ++i) {
                float s = 0.0f;
                if (i < got && c < 2) {
                    const float* frame = &interleavedIn[static_cast<std::size_t>(i * fileIn)];
                    if (fileIn == 1)
                        s = frame[0]; // mono feeds every main input
                    else if (pluginIn == 1)
                        s = 0.5f * (frame[0] + frame[1]);
                    else
                        s = frame[c];
                }
                dest[i] = s;
            }
        }
        host.processReplacing(inPointers.data(), outPointers.data(), block);

        written.clear();
        for (long long k = 0; k < block && !finished; ++k) {
            long long p = produced + k;
            if (p < skip)
                continue;
            long long j = p - skip; // frame index in the output file
            if (!inputDone || j < mainFrames) {
                for (int c = 0; c < fileOut; ++c)
                    written.push_back(outBuffers[static_cast<std::size_t>(c)][k]);
                continue;
            }
            if (tailIndex >= maxTail) {
                finished = true;
                break;
            }
            bool loud = false;
            for (int c = 0; c < fileOut; ++c) {
                float s = outBuffers[static_cast<std::size_t>(c)][k];
                pendingTail.push_back(s);
                loud = loud || !(std::fabs(s) <= kSilenceLevel);
            }
            ++tailIndex;
            if (loud) {
                written.insert(written.end(), pendingTail.begin(), pendingTail.end());
                result.tailFrames += static_cast<long long>(pendingTail.size()) / fileOut;
                pendingTail.clear();
                quietRun = 0;
            } else if (++quietRun >= quietWindow) {
                finished = true;
            }
        }
        produced += block;
        writer.write(written.data(), static_cast<long long>(written.size()) / fileOut);
        result.framesWritten += static_cast<long long>(written.size()) / fileOut;

        progress.inputFrames.fetch_add(got, std::memory_order_relaxed);
        progress.audioMicros.fetch_add(std::llround(block * 1e6 / rate), std::memory_order_relaxed);
        if (inputDone && maxTail <= 0 && produced >= skip + mainFrames)
            finished = true;
    }

    host.stopProcessing();
    writer.commit(options.replace);
    return result;
}

} // namespace tesvaro
