#include "AudioFile.h"

#include "Errors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

// What messages call them.
constexpr NamedFormat kContainerNames[] = {
    {"WAV", SF_FORMAT_WAV}, {"AIFF", SF_FORMAT_AIFF}, {"FLAC", SF_FORMAT_FLAC},
    {"Ogg", SF_FORMAT_OGG}, {"CAF", SF_FORMAT_CAF},   {"W64", SF_FORMAT_W64},
    {"AU", SF_FORMAT_AU},   {"RF64", SF_FORMAT_RF64},
};

constexpr NamedFormat kEncodingNames[] = {
    {"8-bit PCM", SF_FORMAT_PCM_S8},  {"8-bit PCM", SF_FORMAT_PCM_U8},
    {"16-bit PCM", SF_FORMAT_PCM_16}, {"24-bit PCM", SF_FORMAT_PCM_24},
    {"32-bit PCM", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT},
    {"double", SF_FORMAT_DOUBLE},     {"Vorbis", SF_FORMAT_VORBIS},
    {"Opus", SF_FORMAT_OPUS},
};

// The rates an Opus stream holds; libsndfile does not resample.
constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};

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

std::string_view lookupName(const auto& table, int format) {
    for (const auto& entry : table)
        if (entry.format == format)
            return entry.name;
    return "";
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

// Which encodings the container holds, as --format names them.
std::vector<std::string> encodingsOf(int container) {
    std::vector<std::string> names;
    for (const auto& e : kEncodings)
        if (writable(container | e.format, 2, 48000) || writable(container | e.format, 1, 48000))
            names.push_back(e.name);
    return names;
}

// The first container that holds the encoding, as --format names it.
std::string containerFor(int encoding) {
    for (const auto& c : kContainers)
        if (writable(c.format | encoding, 2, 48000))
            return c.name;
    return "wav";
}

std::string joined(const std::vector<std::string>& items, const char* last) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0                  ? ""
                : i + 1 == items.size() ? std::string(" ") + last + " "
                                        : ", ") +
               items[i];
    return out;
}

std::string knownFormats() {
    std::vector<std::string> containers, encodings;
    for (const auto& c : kContainers)
        if (std::string_view(c.name) != "aif" && std::string_view(c.name) != "oga" &&
            std::string_view(c.name) != "snd")
            containers.push_back(c.name);
    containers.push_back("opus");
    for (const auto& e : kEncodings)
        encodings.push_back(e.name);
    return "tesvaro-render writes the containers " + joined(containers, "and") +
           ", the encodings " + joined(encodings, "and") +
           ", or both as container:encoding (wav:float)";
}

// An encoding the container cannot hold at all, said as such, with the
// container that does hold it.
[[noreturn]] void refuseEncoding(std::string_view option, int container, int encoding) {
    std::string message = "--format " + std::string(option) + ": " + containerName(container) +
                          " cannot hold " + encodingName(encoding) + " samples";
    std::vector<std::string> held = encodingsOf(container);
    if (!held.empty())
        message += "; " + containerName(container) + " holds " + joined(held, "or");
    message += "; for " + encodingName(encoding) + " use --format " + containerFor(encoding) + ":" +
               std::string(lookupName(kEncodings, encoding));
    throw RenderError(ExitCode::kUsage, message);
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

// The frame count a header claims where libsndfile found less data than it
// says, from libsndfile's log of the header: the data chunk's size "(should
// be ...)" in WAV, W64 and RF64, the frame count of AIFF's COMM chunk. 0
// when nothing is amiss.
long long headerFrames(SNDFILE* file, const SF_INFO& info) {
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(log.data());
    long long dataBytes = 0, blockAlign = 0, commFrames = 0;
    bool truncated = false;
    for (std::string line; std::getline(lines, line);) {
        std::string key = line.substr(0, line.find(':'));
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        long long value = std::atoll(line.c_str() + colon + 1);
        bool shorter = line.find("(should be") != std::string::npos;
        if (key == "data" || key == "SSND") {
            dataBytes = value;
            truncated = truncated || shorter;
        } else if (key == "Block Align") {
            blockAlign = value;
        } else if (key == "Frames") {
            commFrames = value;
        }
    }
    if (!truncated)
        return 0;
    if (commFrames > 0)
        return commFrames;
    return blockAlign > 0 ? dataBytes / blockAlign : info.frames;
}

} // namespace

std::string plainError(std::string_view message) {
    for (std::string_view prefix : {"System error : ", "Error : "})
        if (message.substr(0, prefix.size()) == prefix)
            message.remove_prefix(prefix.size());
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
    claimed = headerFrames(file, info);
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
                          "cannot read all of " + filePath.string() + ": after " +
                              std::to_string(position + got) +
                              " frames libsndfile says: " + plainError(sf_strerror(file)));
    position += got;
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
                throw RenderError(ExitCode::kUsage, "unknown --format \"" +
                                                        std::string(formatOption) + "\"; " +
                                                        knownFormats());
            }
        } else {
            auto c = lookup(kContainers, head);
            auto e = lookup(kEncodings, tail);
            if (!c || !e)
                throw RenderError(ExitCode::kUsage, "unknown --format \"" +
                                                        std::string(formatOption) + "\"; " +
                                                        knownFormats());
            container = *c;
            chosenSubtype = *e;
        }
    }
    if (container != (inputFormat & SF_FORMAT_TYPEMASK))
        endian = SF_ENDIAN_FILE;

    if (chosenSubtype) {
        int format = container | *chosenSubtype | endian;
        if (!writable(format, channels, sampleRate)) {
            // The container itself, whatever the rate: say so, not the rate.
            if (!writable(container | *chosenSubtype, 2, 48000) &&
                !writable(container | *chosenSubtype, 1, 48000))
                refuseEncoding(formatOption.empty() ? outputExtension : formatOption, container,
                               *chosenSubtype);
            throw RenderError(
                ExitCode::kUsage,
                "--format " + std::string(formatOption) + ": " + containerName(container) + " " +
                    encodingName(format) + " cannot hold " + std::to_string(channels) + " channel" +
                    (channels == 1 ? "" : "s") + " at " + std::to_string(sampleRate) + " Hz");
        }
        if (std::string why = unwritableReason(format, channels, sampleRate); !why.empty())
            throw RenderError(ExitCode::kUsage, why);
        return format;
    }

    // Keep the input's encoding where the container allows it; float stays
    // float where it can, else the best integer resolution on offer.
    std::vector<int> candidates{subtype};
    if (isFloatLike(subtype))
        candidates.push_back(SF_FORMAT_FLOAT);
    candidates.insert(candidates.end(), {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS});
    for (int candidate : candidates)
        if (writable(container | candidate | endian, channels, sampleRate)) {
            int format = container | candidate | endian;
            if (std::string why = unwritableReason(format, channels, sampleRate); !why.empty())
                throw RenderError(ExitCode::kUsage, why);
            return format;
        }
    throw RenderError(ExitCode::kUsage, containerName(container) + " cannot hold " +
                                            std::to_string(channels) + " channels at " +
                                            std::to_string(sampleRate) + " Hz");
}

namespace {

// A file in memory, for asking libsndfile whether it would write one.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* data) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(data)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* data) {
    auto* f = static_cast<MemoryFile*>(data);
    sf_count_t base = whence == SEEK_CUR   ? f->position
                      : whence == SEEK_END ? memoryLength(data)
                                           : 0;
    f->position = std::max<sf_count_t>(0, base + offset);
    return f->position;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* data) {
    auto* f = static_cast<MemoryFile*>(data);
    sf_count_t n = std::clamp<sf_count_t>(memoryLength(data) - f->position, 0, count);
    std::copy_n(f->bytes.begin() + f->position, n, static_cast<unsigned char*>(out));
    f->position += n;
    return n;
}

sf_count_t memoryWrite(const void* in, sf_count_t count, void* data) {
    auto* f = static_cast<MemoryFile*>(data);
    if (f->position + count > memoryLength(data))
        f->bytes.resize(static_cast<std::size_t>(f->position + count));
    std::copy_n(static_cast<const unsigned char*>(in), count, f->bytes.begin() + f->position);
    f->position += count;
    return count;
}

sf_count_t memoryTell(void* data) {
    return static_cast<MemoryFile*>(data)->position;
}

} // namespace

std::string unwritableReason(int format, int channels, int sampleRate) {
    std::string what = containerName(format) + " " + encodingName(format);
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS &&
        std::find(std::begin(kOpusRates), std::end(kOpusRates), sampleRate) == std::end(kOpusRates))
        return "Opus holds only 8000, 12000, 16000, 24000 or 48000 Hz, not " +
               std::to_string(sampleRate) +
               " Hz, and tesvaro-render does not resample; choose another format, for example "
               "--format ogg:vorbis or --format flac";
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file != nullptr) {
        sf_close(file);
        return "";
    }
    return "libsndfile cannot write " + what + " with " + std::to_string(channels) + " channel" +
           (channels == 1 ? "" : "s") + " at " + std::to_string(sampleRate) +
           " Hz; it says: " + plainError(sf_strerror(nullptr));
}

std::string containerName(int format) {
    std::string_view name = lookupName(kContainerNames, format & SF_FORMAT_TYPEMASK);
    return name.empty() ? "this container" : std::string(name);
}

std::string encodingName(int format) {
    std::string_view name = lookupName(kEncodingNames, format & SF_FORMAT_SUBMASK);
    return name.empty() ? "this encoding" : std::string(name);
}

bool containerHoldsFloat(int format) {
    return writable((format & SF_FORMAT_TYPEMASK) | SF_FORMAT_FLOAT, 2, 48000);
}

std::optional<long> temporaryOwner(std::string_view name) {
    constexpr std::string_view kMark = ".partial-";
    auto mark = name.rfind(kMark);
    if (name.size() < 2 || name.front() != '.' || mark == std::string_view::npos || mark < 2)
        return std::nullopt;
    std::string_view rest = name.substr(mark + kMark.size()); // PID-XXXXXX
    auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6)
        return std::nullopt;
    for (char c : rest.substr(0, dash))
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    for (char c : rest.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    if (dash > 9)
        return std::nullopt;
    return std::stol(std::string(rest.substr(0, dash)));
}

std::vector<std::string> removeStaleTemporaries(const std::filesystem::path& folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        std::string name = entry.path().filename().string();
        auto owner = temporaryOwner(name);
        if (!owner || *owner <= 0 || *owner == static_cast<long>(getpid()))
            continue;
        std::error_code statusError;
        if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError))
            continue;
        // Only once the process is gone; one that runs may still be writing.
        if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH)
            continue;
        std::error_code removeError;
        if (std::filesystem::remove(entry.path(), removeError))
            removed.push_back(name);
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

void checkFormatName(std::string_view formatOption) {
    auto colon = formatOption.find(':');
    std::string_view head = formatOption.substr(0, colon);
    bool known =
        colon == std::string_view::npos
            ? lower(head) == "opus" || lookup(kContainers, head) || lookup(kEncodings, head)
            : lookup(kContainers, head) && lookup(kEncodings, formatOption.substr(colon + 1));
    if (!known)
        throw RenderError(ExitCode::kUsage, "unknown --format \"" + std::string(formatOption) +
                                                "\"; " + knownFormats());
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
    // Hidden, and named after the destination and this process, so that a
    // stray one is recognisable and a later render knows when it is stale.
    std::string name = ".";
    name += destination.filename().string();
    name += ".partial-" + std::to_string(getpid()) + "-XXXXXX";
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
        throw RenderError(ExitCode::kOutputWrite, "cannot write " + destination.string() +
                                                      ": libsndfile says: " + plainError(why));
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
        throw RenderError(ExitCode::kOutputWrite, "error writing " + destinationPath.string() +
                                                      ": " + plainError(sf_strerror(file)));
}

void SoundFileWriter::setSoftware(const std::string& text) {
    sf_set_string(file, SF_STR_SOFTWARE, text.c_str());
}

std::string softwareOf(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    const char* text = sf_get_string(file, SF_STR_SOFTWARE);
    std::string software = text ? text : "";
    sf_close(file);
    return software;
}

void SoundFileWriter::commit(bool replace) {
    int closeError = sf_close(file);
    file = nullptr;
    if (closeError != 0) {
        discard();
        throw RenderError(ExitCode::kOutputWrite, "error writing " + destinationPath.string() +
                                                      ": " +
                                                      plainError(sf_error_number(closeError)));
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
