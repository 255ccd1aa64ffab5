/*
 * Builds the note list in two ways, both ending in NoteEvent entries ordered by time. triggerNotes
 * parses comma-separated seconds, sorts them and joins each trigger to the next with a note-off.
 * readMidiFile first walks the raw bytes with SmfCheck, then lets libsmf load the same path and
 * keeps the note events it merges. Loads take turns on one mutex, because the log handler and the
 * string it fills are shared by the whole process. Bad input ends in a RenderError that quotes the
 * option and its value.
 */
#include "Triggers.h"

#include "Errors.h"

#include <smf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

namespace tesvaro {
namespace {

// Strips spaces and tabs only; text made of nothing else gives an empty string, which triggerNotes
// rejects.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// libsmf reports what is wrong through GLib's log; collected here to go
// into our own message instead of onto the terminal.
constexpr const char* kSmfLogDomain = "libsmf";
// Guards smfLog and the time the handler is installed; readMidiFile holds it around the whole
// load.
std::mutex smfLogMutex;
std::string smfLog;

// Runs inside smf_load on the thread that already holds smfLogMutex, so it must not lock that
// mutex itself.
void collectLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    // Its first complaint is the cause; the rest follow from it.
    if (smfLog.empty() && message != nullptr) {
        smfLog = message;
        if (smfLog.rfind("SMF error: ", 0) == 0)
            smfLog.erase(0, 11);
    }
}

// Deleting the smf_t also frees its tracks and events, so event pointers must not outlive the
// owning unique_ptr.
struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// libsmf reads what a cut-off file still holds without a word, and stops
// the whole process on an assertion for some damage inside a track, so the
// file's structure is walked here first: chunks within the file, and every
// event of every track within its chunk. Empty when sound, else what is wrong.
class SmfCheck {
  public:
    explicit SmfCheck(std::vector<unsigned char> fileBytes) : bytes(std::move(fileBytes)) {}

    // Returns at the first fault found. Chunks are counted from 1 with the MThd header as chunk 1,
    // so the first track is normally chunk 2.
    std::string problem() {
        // 14 bytes are the 8-byte chunk header and the 6 bytes of data an MThd holds.
        if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0)
            return "not a Standard MIDI File: it does not start with an MThd header";
        std::size_t at = 0;
        for (int chunk = 1; at < bytes.size(); ++chunk) {
            if (bytes.size() - at < 8)
                return "it ends inside the header of chunk " + std::to_string(chunk);
            const std::size_t length = word(at + 4, 4);
            // The 8 header bytes are known to be there, so the subtraction cannot wrap. Comparing
            // with what is left also avoids the overflow that at + 8 + length could run into.
            if (length > bytes.size() - at - 8)
                return "chunk " + std::to_string(chunk) + " claims " + std::to_string(length) +
                       " bytes but only " + std::to_string(bytes.size() - at - 8) +
                       " follow; the file is cut off";
            // Chunks of other types are stepped over by their length, and only tracks are looked
            // into.
            if (std::memcmp(&bytes[at], "MTrk", 4) == 0)
                if (std::string why = track(at + 8, at + 8 + length); !why.empty())
                    return "track chunk " + std::to_string(chunk) + ": " + why;
            at += 8 + length;
        }
        return "";
    }

  private:
    // Big-endian, as the format stores its numbers: the bytes 00 00 01 02 give 258. The caller
    // must have checked that `size` bytes are there.
    std::size_t word(std::size_t at, int size) const {
        std::size_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
        return value;
    }

    // A variable-length number of at most four bytes, ending before `end`.
    bool number(std::size_t& at, std::size_t end, std::size_t& value) const {
        // Each byte adds seven bits and a set top bit means another follows: 81 48 gives (1 << 7)
        // | 72 = 200. A fourth byte that still has its top bit set is refused.
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= end)
                return false;
            const unsigned char b = bytes[at++];
            value = (value << 7) | (b & 0x7f);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }

    // Steps through events as time, status and data, with `at` never passing `end`. An empty
    // result means the track is sound.
    std::string track(std::size_t at, std::size_t end) const {
        unsigned char running = 0;
        bool ended = false;
        while (at < end) {
            if (ended)
                return "events follow its End of Track";
            std::size_t delta = 0;
            if (!number(at, end, delta))
                return "an event time runs past the track";
            if (at >= end)
                return "the track ends after an event time";
            unsigned char status = bytes[at];
            if (status & 0x80) {
                ++at;
            } else if (running == 0) {
                return "a data byte comes before any status";
            } else {
                // Running status: the byte just looked at is already data, so `at` stays on it. In
                // 90 3C 40 10 3C 00 the second event, after its time 10, reuses 90 and counts 3C
                // 00 as its two data bytes.
                status = running;
            }
            std::size_t length = 0;
            if (status == 0xff) {
                if (at >= end)
                    return "a meta event has no type";
                // Type 2F is End of Track. The check at the top of the loop then returns if even
                // one byte follows, so a later event cannot clear the flag.
                ended = bytes[at++] == 0x2f;
                if (!number(at, end, length))
                    return "a meta event's length runs past the track";
            } else if (status == 0xf0 || status == 0xf7) {
                if (!number(at, end, length))
                    return "a SysEx length runs past the track";
            } else if (status >= 0xf0) {
                return "a system message that files do not hold";
            } else {
                running = status;
                // Program change (Cn) and channel pressure (Dn) carry one data byte, the other
                // channel messages two.
                length = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
            }
            if (length > end - at)
                return "an event runs past the end of the track";
            at += length;
        }
        return ended ? "" : "it has no End of Track";
    }

    std::vector<unsigned char> bytes;
};

} // namespace

std::vector<NoteEvent> triggerNotes(const std::string& text) {
    std::vector<double> times;
    std::size_t start = 0;
    // The <= gives the text after a trailing comma its own turn, so "0.5," ends in an empty item
    // and is refused, as is an empty text.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = trim(text.substr(start, comma - start));
        double value = 0.0;
        // from_chars ignores the locale, so the decimal point is always a dot. It stops at the
        // first character it cannot use, hence the test on `end` that refuses "1.5s"; it also
        // accepts "inf" and "nan", hence isfinite.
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
    // unique drops only neighbours that are equal, so the sort has to come first.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<NoteEvent> notes;
    // "0.5,1.25" becomes on at 0.5, off at 1.25, on at 1.25. The last on gets no off here; the
    // renderer lets it go at the end of the input.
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
    // Opening the file as a trial catches one that exists but cannot be read; the error_code
    // overload keeps filesystem exceptions out.
    if (!std::filesystem::is_regular_file(path, ec) || !std::ifstream(path).good())
        throw RenderError(ExitCode::kInput, "--midi " + path + ": cannot open the file");
    std::ifstream file(path, std::ios::binary);
    SmfCheck check({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
    if (const std::string damage = check.problem(); !damage.empty())
        throw RenderError(ExitCode::kInput, "--midi " + path + ": " + damage);
    std::unique_ptr<smf_t, SmfDeleter> smf;
    std::string why;
    {
        // GLib's handler is process-wide, and jobs may read at once.
        std::lock_guard lock(smfLogMutex);
        // Without this, collectLog would keep a complaint left over from an earlier file and
        // ignore the new one.
        smfLog.clear();
        const guint handler = g_log_set_handler(
            kSmfLogDomain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
            collectLog, nullptr);
        smf.reset(smf_load(path.c_str()));
        g_log_remove_handler(kSmfLogDomain, handler);
        // Copied while the lock is still held, since the next load clears the shared string.
        why = smfLog;
    }
    if (!smf)
        throw RenderError(ExitCode::kInput, "--midi " + path +
                                                ": not a Standard MIDI File it can read" +
                                                (why.empty() ? "" : " (" + why + ")"));
    std::vector<NoteEvent> notes;
    // Merged across tracks in time order, with the tempo map applied.
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        // Messages under three bytes, such as program changes, cannot be notes. Tempo events can
        // be dropped too, as their effect is already in time_seconds.
        if (smf_event_is_metadata(event) || event->midi_buffer_length < 3)
            continue;
        const unsigned status = event->midi_buffer[0];
        const int key = event->midi_buffer[1] & 0x7f;
        const int velocity = event->midi_buffer[2] & 0x7f;
        const unsigned kind = status & 0xf0;
        if (kind != 0x80 && kind != 0x90)
            continue;
        // Status 93 with velocity 0 gives channel 3 and an off; with velocity 64 it gives an on.
        notes.push_back({event->time_seconds, static_cast<int>(status & 0x0f), key,
                         kind == 0x90 && velocity > 0});
    }
    return notes;
}

// 0.5 s at 44100 gives frame 22050, and 0.0001 s gives 4.41, so frame 4. Negative times land on
// frame 0.
long long frameAt(double seconds, double rate) {
    // Far past any input, and still a frame number llround can give.
    return std::llround(std::clamp(seconds * rate, 0.0, 1e18));
}

} // namespace tesvaro
