#include "AudioFile.h"

#include "Errors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tesvaro {
namespace {

struct NamedFormat {
    const char* name;
    int format;
};

constexpr NamedFormat kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},
    {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},
    {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},   {"au", SF_FORMAT_AU},
    {"snd", SF_FORMAT_AU},    {"rf64", SF_FORMAT_RF64},
};

constexpr NamedFormat kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},  {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OPUS},
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<int> lookup(const auto& table, std::string_view name) {
    std::string key = lower(name);
    for (const auto& entry : table)
        if (key == entry.name)
            return entry.format;
    return std::nullopt;
}

bool writable(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

bool isFloatLike(int subtype) {
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
           subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
}

// New files get the permissions the user's umask allows, as any other
// program's output would; mkstemp alone would leave them private.
mode_t outputMode() {
    static const mode_t mode = [] {
        mode_t mask = 022;
        std::ifstream status("/proc/self/status");
        std::string key;
        while (status >> key) {
            if (key == "Umask:") {
                std::string value;
                status >> value;
                mask = static_cast<mode_t>(std::stoul(value, nullptr, 8));
                break;
            }
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

int pcmBitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

} // namespace

std::string plainError(std::string_view message) {
    constexpr std::string_view kPrefix = "System error : ";
    if (message.substr(0, kPrefix.size()) == kPrefix)
        message.remove_prefix(kPrefix.size());
    while (!message.empty() && (message.back() == '.' || message.back() == '\n'))
        message.remove_suffix(1);
    std::string out(message);
    if (out.size() > 1 && std::isupper(static_cast<unsigned char>(out[0])) &&
        std::islower(static_cast<unsigned char>(out[1])))
        out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

SoundFileReader::SoundFileReader(const std::filesystem::path& path) : filePath(path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw RenderError(ExitCode::kInput, "cannot read " + path.string() + ": it is a folder");
    // The system's reason in its own words, not libsndfile's guess.
    if (::access(path.c_str(), R_OK) != 0) {
        std::string why = errno == ENOENT ? "no such file" : plainError(std::strerror(errno));
        throw RenderError(ExitCode::kInput, "cannot read " + path.string() + ": " + why);
    }
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw RenderError(ExitCode::kInput,
                          "cannot read " + path.string() + ": " + plainError(sf_strerror(nullptr)));
    if (info.channels > 2) {
        sf_close(file);
        file = nullptr;
        throw RenderError(ExitCode::kInput, path.string() + " has " +
                                                std::to_string(info.channels) +
                                                " channels; only mono and stereo are supported");
    }
}

SoundFileReader::~SoundFileReader() {
    if (file != nullptr)
        sf_close(file);
}

long long SoundFileReader::read(float* interleaved, long long count) {
    sf_count_t got = sf_readf_float(file, interleaved, count);
    if (got < count && sf_error(file) != SF_ERR_NO_ERROR)
        throw RenderError(ExitCode::kInput,
                          "error reading " + filePath.string() + ": " + sf_strerror(file));
    return got;
}

MemorySource::MemorySource(std::vector<float> interleaved, int channels, double sampleRate)
    : samples(std::move(interleaved)), channelCount(channels), rate(sampleRate) {}

long long MemorySource::read(float* interleaved, long long count) {
    long long available = frames() - position;
    long long n = std::min(count, available);
    std::copy_n(samples.begin() + position * channelCount, n * channelCount, interleaved);
    position += n;
    return n;
}

std::optional<int> containerFromOption(std::string_view formatOption) {
    std::string_view head = formatOption.substr(0, formatOption.find(':'));
    if (lower(head) == "opus")
        return formatOption.find(':') == std::string_view::npos ? std::optional<int>(SF_FORMAT_OGG)
                                                                : std::nullopt;
    return lookup(kContainers, head);
}

int outputFormat(int inputFormat, int channels, int sampleRate, std::string_view outputExtension,
                 std::string_view formatOption) {
    int container = inputFormat & SF_FORMAT_TYPEMASK;
    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    int endian = inputFormat & SF_FORMAT_ENDMASK;
    std::optional<int> chosenSubtype;

    std::string ext = lower(outputExtension);
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    if (ext == "opus") {
        container = SF_FORMAT_OGG;
        chosenSubtype = SF_FORMAT_OPUS;
    } else if (auto c = lookup(kContainers, ext)) {
        container = *c;
    }

    if (!formatOption.empty()) {
        auto colon = formatOption.find(':');
        std::string_view head = formatOption.substr(0, colon);
        std::string_view tail =
            colon == std::string_view::npos ? std::string_view() : formatOption.substr(colon + 1);
        if (colon == std::string_view::npos) {
            if (lower(head) == "opus") {
                container = SF_FORMAT_OGG;
                chosenSubtype = SF_FORMAT_OPUS;
            } else if (auto c = lookup(kContainers, head)) {
                container = *c;
            } else if (auto e = lookup(kEncodings, head)) {
                chosenSubtype = *e;
            } else {
                throw RenderError(ExitCode::kUsage,
                                  "unknown --format \"" + std::string(formatOption) + "\"");
            }
        } else {
            auto c = lookup(kContainers, head);
            auto e = lookup(kEncodings, tail);
            if (!c || !e)
                throw RenderError(ExitCode::kUsage,
                                  "unknown --format \"" + std::string(formatOption) + "\"");
            container = *c;
            chosenSubtype = *e;
        }
    }
    if (container != (inputFormat & SF_FORMAT_TYPEMASK))
        endian = SF_ENDIAN_FILE;

    if (chosenSubtype) {
        int format = container | *chosenSubtype | endian;
        if (!writable(format, channels, sampleRate))
            throw RenderError(ExitCode::kUsage, "libsndfile cannot write that format (--format \"" +
                                                    std::string(formatOption) + "\", " +
                                                    std::to_string(channels) + " channels at " +
                                                    std::to_string(sampleRate) + " Hz)");
        return format;
    }

    // Keep the input's encoding where the container allows it; float stays
    // float where it can, else the best integer resolution on offer.
    std::vector<int> candidates{subtype};
    if (isFloatLike(subtype))
        candidates.push_back(SF_FORMAT_FLOAT);
    candidates.insert(candidates.end(), {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS});
    for (int candidate : candidates)
        if (writable(container | candidate | endian, channels, sampleRate))
            return container | candidate | endian;
    throw RenderError(ExitCode::kUsage, "libsndfile cannot write " + std::to_string(channels) +
                                            " channels at " + std::to_string(sampleRate) +
                                            " Hz in the chosen container");
}

bool isKnownExtension(std::string_view extension) {
    return lower(extension) == "opus" || lookup(kContainers, extension).has_value();
}

std::string extensionFor(int format) {
    int container = format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
        return "opus";
    for (const auto& entry : kContainers)
        if (entry.format == container)
            return entry.name;
    SF_FORMAT_INFO info{};
    info.format = container;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 &&
        info.extension != nullptr)
        return info.extension;
    return "wav";
}

SoundFileWriter::SoundFileWriter(const std::filesystem::path& destination, int format, int channels,
                                 int sampleRate)
    : destinationPath(destination), channelCount(channels) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty())
        folder = ".";
    // Hidden, and named after the destination so a stray one is recognisable.
    std::string name = ".";
    name += destination.filename().string();
    name += ".partial-XXXXXX";
    std::string pattern = (folder / name).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw RenderError(ExitCode::kOutputWrite, "cannot create a file in " + folder.string() +
                                                      ": " + std::strerror(errno));
    tempPath = pattern;
    fchmod(fd, outputMode());

    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        std::string why = sf_strerror(nullptr);
        close(fd);
        std::filesystem::remove(tempPath);
        throw RenderError(ExitCode::kOutputWrite,
                          "cannot write " + destination.string() + ": " + why);
    }
    // The PEAK chunk of float files carries the time of writing: without it
    // the same render gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    pcmBits = pcmBitsOf(format);
    integer = !isFloatLike(format & SF_FORMAT_SUBMASK);
    // Overs clip instead of wrapping around in the integer formats
    // libsndfile converts itself (A-law, ADPCM, ...).
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileWriter::~SoundFileWriter() {
    if (!committed)
        discard();
}

void SoundFileWriter::write(const float* interleaved, long long frames) {
    if (frames <= 0)
        return;
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channelCount);
    for (std::size_t i = 0; i < count; ++i) {
        float magnitude = std::fabs(interleaved[i]);
        if (magnitude > clip.peak)
            clip.peak = magnitude;
        if (integer && magnitude > 1.0f)
            ++clip.clippedSamples;
    }
    sf_count_t done = 0;
    if (pcmBits > 0) {
        // libsndfile scales floats by 2^(bits-1) - 1 on the way out but
        // reads by 2^(bits-1), so its own conversion moves loud samples by
        // one step; full scale here is 2^(bits-1), as on reading.
        const double scale = std::ldexp(1.0, pcmBits - 1);
        const double top = scale - 1.0;
        const int shift = 32 - pcmBits;
        pcm.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            double v = std::nearbyint(static_cast<double>(interleaved[i]) * scale);
            if (std::isnan(v))
                v = 0.0;
            v = std::clamp(v, -scale, top);
            // Left-justified in 32 bits; the multiplication keeps the sign.
            pcm[i] = static_cast<int>(static_cast<long long>(v) * (1LL << shift));
        }
        done = sf_writef_int(file, pcm.data(), frames);
    } else {
        done = sf_writef_float(file, interleaved, frames);
    }
    if (done != frames)
        throw RenderError(ExitCode::kOutputWrite,
                          "error writing " + destinationPath.string() + ": " + sf_strerror(file));
}

void SoundFileWriter::commit(bool replace) {
    int closeError = sf_close(file);
    file = nullptr;
    if (closeError != 0) {
        discard();
        throw RenderError(ExitCode::kOutputWrite, "error writing " + destinationPath.string() +
                                                      ": " + sf_error_number(closeError));
    }
    int result = renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, destinationPath.c_str(),
                           replace ? 0 : RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL && !replace) {
        // A file system without no-replace renames: link() refuses to
        // overwrite just as atomically.
        result = link(tempPath.c_str(), destinationPath.c_str());
        if (result == 0)
            unlink(tempPath.c_str());
    }
    if (result != 0) {
        int error = errno;
        discard();
        if (error == EEXIST)
            throw RenderError(ExitCode::kOutputExists,
                              destinationPath.string() + " already exists (use --force)");
        throw RenderError(ExitCode::kOutputWrite,
                          "cannot write " + destinationPath.string() + ": " + std::strerror(error));
    }
    committed = true;
}

void SoundFileWriter::discard() {
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (!tempPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(tempPath, ec);
        tempPath.clear();
    }
}

} // namespace tesvaro
