#include "Renderer.h"

#include "ChannelLayout.h"
#include "Errors.h"
#include "PluginInstance.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tesvaro {
namespace {

struct TimedMidi {
    long long frame;
    MidiMessage event;
};

MidiMessage midiMessage(int channel, int key, bool on) {
    return {0,
            {static_cast<std::uint8_t>((on ? 0x90 : 0x80) | (channel & 0x0f)),
             static_cast<std::uint8_t>(key & 0x7f), static_cast<std::uint8_t>(on ? 100 : 0)}};
}

std::vector<TimedMidi> timedNotes(const std::vector<NoteEvent>& notes, double rate) {
    std::vector<TimedMidi> timed;
    for (const NoteEvent& n : notes)
        timed.push_back({frameAt(n.seconds, rate), midiMessage(n.channel, n.key, n.on)});
    // Notes at one frame keep the order they were given in.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
    return timed;
}

// Offs at `end` for every key the notes before it leave held.
void releaseHeldAt(std::vector<TimedMidi>& timed, long long end) {
    int held[16][128] = {};
    auto at = std::lower_bound(timed.begin(), timed.end(), end,
                               [](const TimedMidi& t, long long f) { return t.frame < f; });
    for (auto it = timed.begin(); it != at; ++it) {
        const std::uint8_t status = it->event.bytes[0];
        int& count = held[status & 0x0f][it->event.bytes[1] & 0x7f];
        count = (status & 0xf0) == 0x90 ? count + 1 : 0;
    }
    std::vector<TimedMidi> offs;
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 128; ++k)
            if (held[c][k] > 0)
                offs.push_back({end, midiMessage(c, k, false)});
    timed.insert(at, offs.begin(), offs.end());
}

} // namespace

RenderResult render(AudioSource& source, const std::filesystem::path& destination, int format,
                    const PluginSettings& settings, const RenderOptions& options,
                    const std::atomic<bool>& stop, JobProgress& progress) {
    std::unique_ptr<PluginInstance> instance = openPlugin(options.pluginPath);
    PluginInstance& host = *instance;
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
    std::vector<TimedMidi> timed = timedNotes(options.notes, rate);
    if (!timed.empty() && !host.receivesMidi())
        throw RenderError(ExitCode::kPlugin, "plug-in " + options.pluginPath +
                                                 " takes no MIDI notes, which --trigger-at "
                                                 "and --midi send");
    std::unique_ptr<SoundFileReader> sidechain;
    const int sideChannels = host.sidechainChannels();
    if (!options.sidechainPath.empty()) {
        if (sideChannels <= 0)
            throw RenderError(ExitCode::kPlugin, "plug-in " + options.pluginPath +
                                                     " has no sidechain input for --sidechain");
        sidechain = std::make_unique<SoundFileReader>(options.sidechainPath);
        if (sidechain->sampleRate() != rate)
            throw RenderError(ExitCode::kInput,
                              "--sidechain " + options.sidechainPath + " is at " +
                                  std::to_string(std::lround(sidechain->sampleRate())) +
                                  " Hz and the input at " + std::to_string(std::lround(rate)) +
                                  " Hz; tesvaro-render does not resample, so give both at one "
                                  "rate");
    }
    std::vector<float> interleavedSide(
        sidechain ? static_cast<std::size_t>(block) * sidechain->channels() : 0);
    std::vector<std::vector<float>> sideBuffers(
        sidechain ? static_cast<std::size_t>(sideChannels) : 0, std::vector<float>(block));
    std::vector<float*> sidePointers;
    for (auto& b : sideBuffers)
        sidePointers.push_back(b.data());
    std::size_t nextNote = 0;
    std::vector<MidiMessage> blockNotes;
    blockNotes.reserve(timed.size());
    host.setSampleRate(rate);
    host.setBlockSize(block);
    applySettings(host, settings);
    host.startProcessing();

    RenderResult result;
    const int fileIn = source.channels();
    const ChannelLayout layout = channelLayout(pluginIn, pluginOut, fileIn);
    const int fileOut = layout.outputChannels;
    SoundFileWriter writer(destination, format, fileOut, static_cast<int>(std::lround(rate)));
    if (!options.software.empty())
        writer.setSoftware(options.software);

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
    // Output made before any of it is kept: the latency to remove is what
    // the plug-in reports when its output starts, and some plug-ins only
    // know it once they have processed a block.
    std::vector<float> preroll;
    written.reserve(static_cast<std::size_t>(block) * fileOut);

    const auto quietWindow = static_cast<long long>(std::ceil(kSilenceSeconds * rate));
    const auto maxTail = static_cast<long long>(std::floor(options.maxTailSeconds * rate));
    int latency = std::max(0, host.latency());
    bool started = false;   // an output frame has been kept; the latency is settled
    long long produced = 0; // plug-in output frames so far
    long long inputRead = 0;
    bool inputDone = false;
    long long next = 0; // index in the output file of the next kept frame
    long long tailIndex = 0;
    long long quietRun = 0;
    bool finished = false;
    // Peaks of the last two stretches of kept output, for the level at a cut.
    const auto peakWindow = std::max<long long>(1, static_cast<long long>(std::ceil(0.05 * rate)));
    long long windowFill = 0;
    float windowPeak = 0.0f, previousPeak = 0.0f;

    // One kept frame: the input's part goes out as it is, the tail only
    // once something louder than silence follows.
    auto keep = [&](const float* frame) {
        long long mainFrames = inputRead + (options.compensate ? 0 : latency);
        if (inputDone && next >= mainFrames && tailIndex >= maxTail) {
            finished = true;
            result.levelAtCut = std::max(windowPeak, previousPeak);
            result.tailCut = maxTail > 0 && result.levelAtCut > kSilenceLevel;
            return;
        }
        for (int c = 0; c < fileOut; ++c)
            windowPeak = std::max(windowPeak, std::fabs(frame[c]));
        if (++windowFill >= peakWindow) {
            previousPeak = windowPeak;
            windowPeak = 0.0f;
            windowFill = 0;
        }
        long long j = next++;
        if (!inputDone || j < mainFrames) {
            written.insert(written.end(), frame, frame + fileOut);
            return;
        }
        bool loud = false;
        for (int c = 0; c < fileOut; ++c) {
            pendingTail.push_back(frame[c]);
            loud = loud || !(std::fabs(frame[c]) <= kSilenceLevel);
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
    };

    std::vector<float> frame(static_cast<std::size_t>(fileOut));
    while (!finished) {
        if (stop.load(std::memory_order_relaxed))
            throw RenderError(ExitCode::kInterrupted, "interrupted");

        long long got = 0;
        if (!inputDone) {
            got = source.read(interleavedIn.data(), block);
            inputRead += got;
            inputDone = got < block;
            if (inputDone)
                releaseHeldAt(timed, inputRead);
        }
        blockNotes.clear();
        for (; nextNote < timed.size() && timed[nextNote].frame < produced + block; ++nextNote) {
            MidiMessage event = timed[nextNote].event;
            event.frame = static_cast<int>(timed[nextNote].frame - produced);
            blockNotes.push_back(event);
        }
        host.sendMidi(blockNotes);
        for (int c = 0; c < static_cast<int>(inBuffers.size()); ++c) {
            float* dest = inBuffers[static_cast<std::size_t>(c)].data();
            const int from =
                c < pluginIn ? layout.inputSource[static_cast<std::size_t>(c)] : kSilence;
            for (long long i = 0; i < block; ++i) {
                float s = 0.0f;
                if (i < got && from != kSilence) {
                    const float* in = &interleavedIn[static_cast<std::size_t>(i * fileIn)];
                    s = from == kAverageOfChannels ? 0.5f * (in[0] + in[1]) : in[from];
                }
                dest[i] = s;
            }
        }
        if (sidechain) {
            // Beside the input's frames only; silence past its end or the input's.
            const long long side = got > 0 ? sidechain->read(interleavedSide.data(), got) : 0;
            const int fileSide = sidechain->channels();
            for (int c = 0; c < sideChannels; ++c)
                for (long long i = 0; i < block; ++i)
                    sideBuffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                        i < side ? interleavedSide[static_cast<std::size_t>(
                                       i * fileSide + std::min(c, fileSide - 1))]
                                 : 0.0f;
        }
        host.processReplacing(inPointers.data(), outPointers.data(), block,
                              sidechain ? sidePointers.data() : nullptr);

        written.clear();
        if (started) {
            for (long long k = 0; k < block && !finished; ++k) {
                for (int c = 0; c < fileOut; ++c)
                    frame[static_cast<std::size_t>(c)] = outBuffers[static_cast<std::size_t>(c)][k];
                keep(frame.data());
            }
        } else {
            host.readLatency();
            latency = std::max(0, host.latency());
            for (long long k = 0; k < block; ++k)
                for (int c = 0; c < fileOut; ++c)
                    preroll.push_back(outBuffers[static_cast<std::size_t>(c)][k]);
            const long long skip = options.compensate ? latency : 0;
            if (produced + block > skip) {
                started = true;
                for (long long p = skip; p < produced + block && !finished; ++p)
                    keep(&preroll[static_cast<std::size_t>(p * fileOut)]);
                preroll = {};
            }
        }
        produced += block;
        writer.write(written.data(), static_cast<long long>(written.size()) / fileOut);
        result.framesWritten += static_cast<long long>(written.size()) / fileOut;

        progress.inputFrames.fetch_add(got, std::memory_order_relaxed);
        progress.writtenFrames.store(result.framesWritten, std::memory_order_relaxed);
        if (started && inputDone && maxTail <= 0 &&
            next >= inputRead + (options.compensate ? 0 : latency))
            finished = true;
    }

    host.stopProcessing();
    result.latency = latency;
    result.laterLatency = std::max(0, host.latency());
    result.clipping = writer.clipping();
    result.inputFrames = inputRead;
    result.claimedFrames = std::max(source.claimedFrames(), source.frames());
    writer.commit(options.replace);
    progress.finished.store(true);
    return result;
}

} // namespace tesvaro
