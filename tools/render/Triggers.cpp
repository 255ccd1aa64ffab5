#include "Triggers.h"

#include "Errors.h"

#include <smf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace tesvaro {
namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// libsmf reports what is wrong through GLib's log; collected here to go
// into our own message instead of onto the terminal.
constexpr const char* kSmfLogDomain = "libsmf";
std::mutex smfLogMutex;
std::string smfLog;

void collectLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    // Its first complaint is the cause; the rest follow from it.
    if (smfLog.empty() && message != nullptr) {
        smfLog = message;
        if (smfLog.rfind("SMF error: ", 0) == 0)
            smfLog.erase(0, 11);
    }
}

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// libsmf reads what a cut-off file still holds without a word, so a file
// whose chunks run past its end is refused here. Empty when whole.
std::string truncation(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    std::size_t at = 0;
    for (int chunk = 0; at < bytes.size(); ++chunk) {
        if (bytes.size() - at < 8)
            return "it ends inside the header of chunk " + std::to_string(chunk + 1);
        const std::size_t length = (std::size_t{bytes[at + 4]} << 24) |
                                   (std::size_t{bytes[at + 5]} << 16) |
                                   (std::size_t{bytes[at + 6]} << 8) | bytes[at + 7];
        if (length > bytes.size() - at - 8)
            return "chunk " + std::to_string(chunk + 1) + " claims " + std::to_string(length) +
                   " bytes but only " + std::to_string(bytes.size() - at - 8) +
                   " follow; the file is cut off";
        at += 8 + length;
    }
    return "";
}

} // namespace

std::vector<NoteEvent> triggerNotes(const std::string& text) {
    std::vector<double> times;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = trim(text.substr(start, comma - start));
        double value = 0.0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() ||
            !std::isfinite(value))
            throw RenderError(ExitCode::kUsage,
                              "--trigger-at " + text + ": \"" + item +
                                  "\" is not a time; give seconds from the start of the input, "
                                  "separated by commas (--trigger-at 0.5,1.25)");
        if (value < 0.0)
            throw RenderError(ExitCode::kUsage, "--trigger-at " + text + ": " + item +
                                                    " is before the start of the input");
        times.push_back(value);
        start = comma + 1;
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<NoteEvent> notes;
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The off comes first where it shares a time with the next on.
        if (i > 0)
            notes.push_back({times[i], 0, kTriggerKey, false});
        notes.push_back({times[i], 0, kTriggerKey, true});
    }
    return notes;
}

std::vector<NoteEvent> readMidiFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !std::ifstream(path).good())
        throw RenderError(ExitCode::kInput, "--midi " + path + ": cannot open the file");
    if (const std::string cut = truncation(path); !cut.empty())
        throw RenderError(ExitCode::kInput, "--midi " + path + ": " + cut);
    std::unique_ptr<smf_t, SmfDeleter> smf;
    std::string why;
    {
        // GLib's handler is process-wide, and jobs may read at once.
        std::lock_guard lock(smfLogMutex);
        smfLog.clear();
        const guint handler = g_log_set_handler(
            kSmfLogDomain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
            collectLog, nullptr);
        smf.reset(smf_load(path.c_str()));
        g_log_remove_handler(kSmfLogDomain, handler);
        why = smfLog;
    }
    if (!smf)
        throw RenderError(ExitCode::kInput, "--midi " + path +
                                                ": not a Standard MIDI File it can read" +
                                                (why.empty() ? "" : " (" + why + ")"));
    std::vector<NoteEvent> notes;
    // Merged across tracks in time order, with the tempo map applied.
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        if (smf_event_is_metadata(event) || event->midi_buffer_length < 3)
            continue;
        const unsigned status = event->midi_buffer[0];
        const int key = event->midi_buffer[1] & 0x7f;
        const int velocity = event->midi_buffer[2] & 0x7f;
        const unsigned kind = status & 0xf0;
        if (kind != 0x80 && kind != 0x90)
            continue;
        notes.push_back({event->time_seconds, static_cast<int>(status & 0x0f), key,
                         kind == 0x90 && velocity > 0});
    }
    return notes;
}

long long frameAt(double seconds, double rate) {
    return std::llround(seconds * rate);
}

} // namespace tesvaro
