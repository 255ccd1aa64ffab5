// Audio file input and output through libsndfile. Output goes to a temporary
// file beside the destination and is renamed into place only once complete.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sndfile.h>
#include <string>
#include <string_view>
#include <vector>

namespace tesvaro {

// Where interleaved float frames come from: a file or a buffer in memory.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    // Frame count if known in advance (for progress), else 0.
    virtual long long frames() const = 0;
    // What the file's header says it holds, where that is more than
    // frames() (a truncated file); else frames().
    virtual long long claimedFrames() const { return frames(); }
    // Reads up to `count` frames; returns how many, 0 at the end.
    virtual long long read(float* interleaved, long long count) = 0;
};

class SoundFileReader : public AudioSource {
  public:
    // Throws RenderError(kInput) when the file cannot be read or has more
    // than two channels.
    explicit SoundFileReader(const std::filesystem::path& path);
    ~SoundFileReader() override;
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int channels() const override { return info.channels; }
    double sampleRate() const override { return info.samplerate; }
    long long frames() const override { return info.frames; }
    long long claimedFrames() const override { return std::max<long long>(claimed, info.frames); }
    long long read(float* interleaved, long long count) override;
    int format() const { return info.format; }

  private:
    std::filesystem::path filePath;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    long long claimed = 0;
    long long position = 0; // frames read so far
};

class MemorySource : public AudioSource {
  public:
    MemorySource(std::vector<float> interleaved, int channels, double sampleRate);
    int channels() const override { return channelCount; }
    double sampleRate() const override { return rate; }
    long long frames() const override {
        return static_cast<long long>(samples.size()) / channelCount;
    }
    long long read(float* interleaved, long long count) override;

  private:
    std::vector<float> samples;
    int channelCount;
    double rate;
    long long position = 0;
};

// The libsndfile format of the output: the input's unless the output name's
// extension or an explicit --format choose another container or encoding.
// `formatOption` is a container ("wav", "aiff", "flac", "ogg", "caf", "w64",
// "au"), an encoding ("pcm16", "pcm24", "pcm32", "float", "double",
// "vorbis", "opus") or "container:encoding". Throws RenderError(kUsage) for
// an unknown name, an encoding the container cannot hold, or a combination
// libsndfile refuses for that channel count and rate; the message says which
// and what would work.
int outputFormat(int inputFormat, int channels, int sampleRate, std::string_view outputExtension,
                 std::string_view formatOption);

// Throws RenderError(kUsage), with the names there are, unless
// `formatOption` names a container, an encoding or both.
void checkFormatName(std::string_view formatOption);

// The usual file name extension (without the dot) of a libsndfile format.
std::string extensionFor(int format);

// The container an explicit --format names, if it names one.
std::optional<int> containerFromOption(std::string_view formatOption);

// Whether a file name extension (without the dot, any case) names a format
// the tool writes: a container above, or "opus".
bool isKnownExtension(std::string_view extension);

// What libsndfile's message says without its "System error : " or
// "Error : " prefix and final full stop, starting in lower case: "no such
// file or directory".
std::string plainError(std::string_view message);

// Why libsndfile would refuse to start a file of `format` with that many
// channels at that rate, in a sentence of ours; empty when it would not.
// It opens one in memory, so every check libsndfile makes is made.
std::string unwritableReason(int format, int channels, int sampleRate);

// "FLAC", "WAV", "Ogg", ... and "float", "16-bit PCM", "Vorbis", ...
std::string containerName(int format);
std::string encodingName(int format);

// Whether the container of `format` holds float samples.
bool containerHoldsFloat(int format);

// Temporary outputs are named ".NAME.partial-PID-XXXXXX" after the
// destination and the process writing them. Removes those in `folder`
// whose process no longer runs (a render killed outright leaves them);
// returns their names. Files of other processes and other names stay.
std::vector<std::string> removeStaleTemporaries(const std::filesystem::path& folder);

// The process id in a temporary output's name, if the name is one.
std::optional<long> temporaryOwner(std::string_view fileName);

// The software tag of a sound file; empty when it has none or cannot be read.
std::string softwareOf(const std::filesystem::path& path);

// Samples beyond full scale in an integer output, which the file cannot hold.
struct ClipReport {
    long long clippedSamples = 0;
    float peak = 0.0f; // largest magnitude written, before clipping
};

class SoundFileWriter {
  public:
    // Creates a temporary file in the destination's folder. Throws
    // RenderError(kOutputWrite) if it cannot.
    SoundFileWriter(const std::filesystem::path& destination, int format, int channels,
                    int sampleRate);
    // Removes the temporary file unless commit() succeeded.
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Integer PCM output gets the nearest value of its format, so a sample
    // read from such a file comes back as it was; overs are clipped.
    // The file's software tag, where its format has one; before write().
    void setSoftware(const std::string& text);
    void write(const float* interleaved, long long frames);
    const ClipReport& clipping() const { return clip; }
    // Closes the file and renames it to the destination; refuses to replace
    // an existing file unless `replace`. Throws RenderError.
    void commit(bool replace);
    // Closes and removes the temporary file.
    void discard();

  private:
    std::filesystem::path destinationPath;
    std::filesystem::path tempPath;
    SNDFILE* file = nullptr;
    int channelCount;
    int pcmBits = 0;      // 8 to 32 for integer PCM converted here, else 0
    bool integer = false; // the format cannot hold samples beyond full scale
    std::vector<int> pcm; // converted samples, left-justified as sf_write_int takes them
    ClipReport clip;
    bool committed = false;
};

} // namespace tesvaro
