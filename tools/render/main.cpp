// tesvaro-render: renders audio files through a VST 2.4 plug-in offline.

#include "AudioFile.h"
#include "ChannelLayout.h"
#include "DemoSynth.h"
#include "Errors.h"
#include "ParameterLookup.h"
#include "PluginInstance.h"
#include "PluginSetup.h"
#include "Progress.h"
#include "Renderer.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TESVARO_VERSION
// Has to be a string literal: the help text and --version join it to the literals beside it at
// compile time.
#define TESVARO_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace tesvaro {
namespace {

// Used when there is no input file and no --program. resolveProgram looks it up by name, so a
// plug-in without such a program makes the demo fail with a hint to use --program.
constexpr const char* kDemoProgram = "Drumloop mangler";
const std::string kDemoName = "tesvaro-demo"; // .wav unless --format says otherwise
// Marks the demo's output, so a later demo may replace it and nothing else.
constexpr const char* kDemoSoftware = "tesvaro-render demo";
// For songs/kick.flac this gives songs/kick.tesvaro.flac, and with --out-dir out it gives
// out/kick.tesvaro.flac, because {dir} then stands for that folder.
constexpr const char* kDefaultPattern = "{dir}/{name}.tesvaro.{ext}";
// Upper limits that run hands to wholeNumber and seconds. They are small enough for the casts to
// int and unsigned that follow the check to lose nothing.
constexpr int kMaxBlockSize = 65536;
constexpr unsigned kMaxJobs = 1024;
constexpr double kMaxTailSeconds = 3600.0;

// Shown as the footer of --help. Scripts rely on these numbers, so a change to an exit code has to
// be made here too.
constexpr const char* kExitCodeHelp = R"(Exit codes:
  0    success
  1    unexpected failure
  2    bad command line
  3    input unreadable, unsupported, or more than two channels
  4    plug-in failed to load (path and reason given) or cannot be driven
  5    unknown program or parameter
  6    value outside the parameter's range, or not understood
  7    output exists (use --force), is the input, or two inputs share an output
       (-o naming one file for several inputs included)
  8    output could not be written
  130  interrupted (Ctrl-C); unfinished outputs are not written)";

// Set by the signal handler and polled elsewhere: workers read it before they take a job, render
// gets a reference to it, and run and renderAll turn it into exit code 130. Nothing sets it back
// to false.
std::atomic<bool> interrupted{false};

// Does no more than store the flag, since a signal handler may not print, allocate or lock. The
// message and the exit code come later, from ordinary code.
void onSignal(int) {
    interrupted.store(true);
}

// The reset to the default action counts for each signal by itself: after one Ctrl-C a second one
// kills the process, while a first SIGTERM would still just set the flag.
void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // a second Ctrl-C ends the program at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

#ifndef TESVARO_CLAP_FROM_BIN
#define TESVARO_CLAP_FROM_BIN "../lib/clap"
#endif
#ifndef TESVARO_PLUGIN_FROM_BIN
#define TESVARO_PLUGIN_FROM_BIN "../lib/vst"
#endif

// Beside the executable in a build; where the install rules put it from the
// installed tool; the per-user folder. The first that exists, else the first.
fs::path defaultPluginPath() {
    // The error_code overloads keep a missing /proc or an unreadable folder from throwing; such a
    // failure simply counts as "not there".
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc/self/exe the search falls back to the current folder, and the
    // relative candidates below hang off that.
    const fs::path dir = ec ? fs::path(".") : exe.parent_path();
    std::vector<fs::path> candidates{dir / "Tesvaro.so",
                                     dir / TESVARO_PLUGIN_FROM_BIN / "Tesvaro.so"};
    // An empty HOME is treated like an unset one, otherwise the candidate would become the
    // relative path .vst/Tesvaro.so in the current folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(fs::path(home) / ".vst" / "Tesvaro.so");
    // The order is the priority, so a build's own library beside the executable wins over an
    // installed one. Normalising turns /opt/bin/../lib/vst/Tesvaro.so into /opt/lib/vst/Tesvaro.so
    // for messages.
    for (const auto& path : candidates)
        if (fs::exists(path, ec))
            return path.lexically_normal();
    // Nothing was found. A path is returned all the same, so the attempt to open it is what fails
    // and callers need no empty case.
    return candidates.front();
}

// The CLAP library found the same way, for the rows, the sidechain and the
// modes only it carries.
fs::path defaultClapPath() {
    // Keep these steps matched to defaultPluginPath: run may swap one library for the other and
    // expects both to be searched for in the same order of places.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path dir = ec ? fs::path(".") : exe.parent_path();
    std::vector<fs::path> candidates{dir / "Tesvaro.clap",
                                     dir / TESVARO_CLAP_FROM_BIN / "Tesvaro.clap"};
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(fs::path(home) / ".clap" / "Tesvaro.clap");
    for (const auto& path : candidates)
        if (fs::exists(path, ec))
            return path.lexically_normal();
    return candidates.front();
}

// The options as the user gave them, filled by run before any job exists and passed on as const.
// An empty string means the option was absent, because run refuses options that were given an
// empty value.
struct CommandLine {
    std::vector<std::string> inputs;
    std::string pattern;
    std::string outDir;
    std::string format;
    std::string plugin;
    std::string program;
    // In command-line order across --set and --set-normalized, as parameterRequests builds it.
    std::vector<ParameterRequest> parameters;
    bool listPrograms = false;
    bool listParams = false;
    bool noCompensate = false;
    double tail = 30.0;
    int blockSize = 512;
    // 0 means not given, and renderAll then picks one thread per core. The user cannot type 0,
    // since wholeNumber starts at 1 for this option.
    unsigned jobs = 0;
    bool force = false;
    bool quiet = false;
    bool keepGoing = false;
    std::string triggerAt;
    std::string midi;
    std::string sidechain;
};

// One input and its output, filled in stages: run reads the format, channels, rate and frames,
// planOutput adds the names and the output format, and renderAll works from the result. Each stage
// skips a job whose failure is not 0, so later fields of a failed job may be unset.
struct Job {
    fs::path input; // empty for the demo
    fs::path output;
    // Used for comparing paths, where a/../x.wav and x.wav must count as one file; output keeps
    // the spelling for messages and for opening.
    fs::path target; // the output's absolute, normalised path
    std::string ext; // what {ext} stands for
    int inputFormat = 0;
    int channels = 0;
    double rate = 0.0;
    long long frames = 0;
    int format = 0;
    int failure = 0;              // exit code of what went wrong with it, 0 while it is good
    bool replacesOwnDemo = false; // the default demo output is there and was written by us
};

// The search goes on behind the inserted value, so a value that contains the key is not expanded
// again. separatingPattern needs that: replacing {name} by {parent}/{name} in "{name}.wav" resumes
// at position 15, after the new text, where a restart at the old position would never end.
std::string replaceAll(std::string text, std::string_view key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// {dir} and {ext} do not count, since several inputs often share a folder and an extension. A
// pattern with just {parent} passes here and may still collide; checkOutputs finds that.
bool hasPlaceholder(const std::string& pattern) {
    return pattern.find("{name}") != std::string::npos ||
           pattern.find("{parent}") != std::string::npos;
}

// "-" is no file name here: libsndfile needs to seek in what it writes.
void refuseStandardStreams(const CommandLine& cl) {
    // Only the bare "-" is refused. "./-" is a different string and goes through as an ordinary
    // file name.
    for (const auto& input : cl.inputs)
        if (input == "-")
            throw RenderError(ExitCode::kUsage,
                              "\"-\" as an input: tesvaro-render reads files, not standard "
                              "input; give the file's name (./- for a file called -)");
    if (cl.pattern == "-")
        throw RenderError(ExitCode::kUsage,
                          "-o -: tesvaro-render writes files, not standard output; give a file "
                          "name, for example -o out.wav (./- for a file called -)");
    if (cl.outDir == "-")
        throw RenderError(ExitCode::kUsage,
                          "--out-dir -: give a folder's name (./- for a folder called -)");
}

// -o names a file or a pattern of files; a folder goes to --out-dir.
void refuseFolderPattern(const std::string& pattern) {
    // Trailing slashes are dropped for the suggested --out-dir text, so "out//" is shown as "out".
    // The size test keeps "/" itself from becoming empty.
    std::string trimmedPattern = pattern;
    while (trimmedPattern.size() > 1 && trimmedPattern.back() == '/')
        trimmedPattern.pop_back();
    fs::path last = fs::path(pattern).filename();
    std::error_code ec;
    // The pattern must not be empty, as back() is read here; run checks that first. The slash
    // needs its own test because the filename of "out/" is empty. The disk is asked only about a
    // pattern without a brace, since one with placeholders is not yet a real path.
    bool folder = pattern.back() == '/' || last == "." || last == ".." ||
                  (pattern.find('{') == std::string::npos && fs::is_directory(pattern, ec));
    if (folder)
        throw RenderError(ExitCode::kUsage, "-o " + pattern +
                                                " names a folder; -o names the output file, and "
                                                "--out-dir " +
                                                trimmedPattern + " writes into that folder");
}

// Refuses what would otherwise be written under a name the user did not
// mean: an unknown placeholder, or an extension that names no format.
void checkPattern(const std::string& pattern, bool formatNamesContainer) {
    // Each opening brace is paired with the next closing one and the text between must be a known
    // key, so "{nam}" is refused. A brace that is never closed ends the loop and stays in the name
    // as plain text.
    for (auto open = pattern.find('{'); open != std::string::npos;
         open = pattern.find('{', open + 1)) {
        auto close = pattern.find('}', open);
        if (close == std::string::npos)
            break;
        std::string key = pattern.substr(open, close - open + 1);
        if (key != "{name}" && key != "{ext}" && key != "{dir}" && key != "{parent}")
            throw RenderError(ExitCode::kUsage,
                              "-o " + pattern + ": unknown placeholder " + key +
                                  " (there are {name}, {ext}, {dir} and {parent})");
    }
    // Only an extension typed out counts: {ext} and {name} bring the input's.
    std::string file = pattern.substr(pattern.find_last_of('/') + 1);
    // In "{name}.tesvaro.{ext}" nothing follows the last brace, so there is no extension to judge.
    // In "{name}.wav" the rest is ".wav" and "wav" is looked up.
    auto brace = file.find_last_of('}');
    std::string literal = brace == std::string::npos ? file : file.substr(brace + 1);
    auto dot = literal.find_last_of('.');
    // A name without a dot, or with nothing after it, is accepted here, and so is any extension
    // when --format already settles the container.
    if (dot == std::string::npos || dot + 1 == literal.size() || formatNamesContainer)
        return;
    std::string ext = literal.substr(dot + 1);
    if (!isKnownExtension(ext))
        throw RenderError(ExitCode::kUsage,
                          "-o " + pattern + ": \"." + ext +
                              "\" is not a format tesvaro-render writes (wav, aiff, flac, ogg, "
                              "opus, caf, w64, au, rf64); or choose one with --format");
}

// A whole number option within its range, with a message that says which
// part is wrong.
long long wholeNumber(const std::string& option, const std::string& text, long long lowest,
                      long long highest, const std::string& unit) {
    // std::from_chars skips no leading space and takes no plus sign, so the text is trimmed first
    // and "+5" is refused as not a number.
    std::string t = trimmed(text);
    long long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    std::string range = std::to_string(lowest) + " to " + std::to_string(highest) + " " + unit;
    // Digits too large for long long are still a number, so that error is let through to the range
    // test below. "12x" fails here because parsing stops at the x, short of the end.
    if (t.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
        end != t.data() + t.size())
        throw RenderError(ExitCode::kUsage, option + " " + text +
                                                ": not a number; give a whole number from " +
                                                range);
    // On overflow from_chars leaves value at 0, which could lie inside a range, so ec has to be
    // tested again and not the value alone. With --jobs, "0" and "2000" both end here, with "1 to
    // 1024 files" in the message.
    if (ec == std::errc::result_out_of_range || value < lowest || value > highest)
        throw RenderError(ExitCode::kUsage, option + " " + text + ": outside the range " + range);
    return value;
}

// The fractional counterpart of wholeNumber, with 0 as the fixed lower end of the range.
double seconds(const std::string& option, const std::string& text, double highest) {
    std::string t = trimmed(text);
    double value = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    char range[64];
    // %g prints the limit without trailing zeros, so 3600.0 appears as "0 to 3600 seconds".
    std::snprintf(range, sizeof range, "0 to %g seconds", highest);
    // from_chars reads "inf" and "nan" as valid numbers, hence the isfinite test. NaN in
    // particular would slip through the comparisons below, as both are false for it.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        throw RenderError(ExitCode::kUsage,
                          option + " " + text + ": not a number; give a time from " + range);
    if (value < 0.0 || value > highest)
        throw RenderError(ExitCode::kUsage, option + " " + text + ": outside the range " + range);
    return value;
}

// Turns a pattern into the path for one input, without touching the output on disk.
// separatingPattern and collision also call it to try out names, so it must stay free of side
// effects.
fs::path expandPattern(const CommandLine& cl, const std::string& pattern, const fs::path& input,
                       const std::string& ext) {
    fs::path dir = cl.outDir.empty() ? input.parent_path() : fs::path(cl.outDir);
    // A bare file name has an empty parent. Left empty, "{dir}/kick.wav" would expand to
    // "/kick.wav" in the root folder.
    if (dir.empty())
        dir = ".";
    // Has to be noted before the replacement removes the placeholder; it decides below whether
    // --out-dir is already part of the result.
    bool usesDir = pattern.find("{dir}") != std::string::npos;
    std::string expanded = replaceAll(pattern, "{dir}", dir.string());
    // The input's own folder by name, whatever --out-dir says.
    expanded = replaceAll(expanded, "{parent}",
                          fs::absolute(input).lexically_normal().parent_path().filename().string());
    expanded = replaceAll(expanded, "{name}", input.stem().string());
    expanded = replaceAll(expanded, "{ext}", ext);
    fs::path out = expanded;
    // With --out-dir out, "{name}.wav" becomes out/kick.wav here, while "{dir}/{name}.wav" already
    // starts with out and must not get it twice. An absolute pattern is left where it points.
    if (!usesDir && !cl.outDir.empty() && out.is_relative())
        out = fs::path(cl.outDir) / out;
    return out.lexically_normal();
}

// Returns the extension without its dot: "wav" for take.wav, and an empty string for "take",
// "take." and a dot file such as ".wav".
std::string extensionOf(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext.empty() ? std::string() : ext.substr(1);
}

// The output's name and format for one input, before anything is written.
void planOutput(const CommandLine& cl, Job& job, int outChannels) {
    // The {ext} value comes from the container in --format if there is one, else from the input's
    // name, else it is "wav". When --format names no container, the input's extension stays.
    std::string ext = job.input.empty() ? "wav" : extensionOf(job.input);
    if (!cl.format.empty())
        if (auto container = containerFromOption(cl.format))
            ext = extensionFor(*container);
    if (ext.empty())
        ext = "wav";
    job.ext = ext;
    std::string pattern = cl.pattern.empty() ? kDefaultPattern : cl.pattern;
    // The demo has no input path, so its fixed name stands in: with -o "{name}-x.{ext}" the result
    // is tesvaro-demo-x.wav. Without -o the plain name is used and the ".tesvaro" of the default
    // pattern is left out.
    if (job.input.empty()) {
        job.output = cl.pattern.empty()
                         ? fs::path(cl.outDir.empty() ? "." : cl.outDir) / (kDemoName + ("." + ext))
                         : expandPattern(cl, pattern, fs::path(kDemoName), ext);
        // A name the user gave is theirs: only the default one is ours to replace.
        // libsndfile adds its own name after ours.
        const std::string software = softwareOf(job.output);
        // True for the exact mark or for the mark followed by " (", which is how the library's
        // addition begins. The rfind with position 0 tests for a prefix. checkOutputs and
        // renderAll use this flag in place of --force.
        job.replacesOwnDemo =
            cl.pattern.empty() && (software == kDemoSoftware ||
                                   software.rfind(kDemoSoftware + std::string(" ("), 0) == 0);
    } else
        job.output = expandPattern(cl, pattern, job.input, ext);
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and normalises the rest,
    // so it works for outputs and folders that are still to be made.
    job.target = fs::weakly_canonical(fs::absolute(job.output), ec);
    try {
        // The extension is taken from the finished output name, not from job.ext, since a pattern
        // may spell out its own, as in "{name}.flac".
        job.format =
            outputFormat(job.inputFormat, outChannels, static_cast<int>(std::lround(job.rate)),
                         extensionOf(job.output), cl.format);
    } catch (const RenderError& e) {
        // The code is kept, so the exit status still tells the cause; only the text gains the two
        // file names.
        std::string from = job.input.empty() ? "" : " from " + job.input.string();
        throw RenderError(e.code(), "cannot write " + job.output.string() + from + ": " + e.what());
    }
}

// A -o pattern that gives every job its own output and overwrites no input,
// if a small change of the one in use does: the input's folder name added.
std::optional<std::string> separatingPattern(const CommandLine& cl, const std::vector<Job>& jobs) {
    std::string pattern = cl.pattern.empty() ? kDefaultPattern : cl.pattern;
    // The trick is to widen {name}, so without it there is nothing to try.
    if (pattern.find("{name}") == std::string::npos)
        return std::nullopt;
    // For a/kick.wav and b/kick.wav with --out-dir out, the first try gives out/a/kick.tesvaro.wav
    // and out/b/kick.tesvaro.wav. The second try puts the folder into the file name instead, as in
    // a-kick.
    for (const char* replacement : {"{parent}/{name}", "{parent}-{name}"}) {
        std::string candidate = replaceAll(pattern, "{name}", replacement);
        std::vector<fs::path> targets, sources;
        bool good = true;
        for (const auto& job : jobs) {
            // A job that failed on reading never got its ext, and a failed job writes nothing, so
            // it cannot collide.
            if (job.failure != 0 || job.input.empty())
                continue;
            std::error_code ec;
            fs::path target = fs::weakly_canonical(
                fs::absolute(expandPattern(cl, candidate, job.input, job.ext)), ec);
            sources.push_back(fs::weakly_canonical(fs::absolute(job.input), ec));
            good = good && std::find(targets.begin(), targets.end(), target) == targets.end();
            targets.push_back(target);
        }
        // Needs its own loop after the first one: an early target may be the file of an input that
        // comes later in the list.
        for (const auto& target : targets)
            good = good && std::find(sources.begin(), sources.end(), target) == sources.end();
        if (good)
            return candidate;
    }
    return std::nullopt;
}

// Two inputs with one output: which, and a command line that separates them.
RenderError collision(const CommandLine& cl, const std::vector<Job>& jobs, const Job& earlier,
                      const Job& job) {
    // Builds the error and leaves the throw to checkOutputs. The same file given twice is told
    // apart first, because no pattern could separate it from itself.
    std::error_code ec;
    std::string both = earlier.input.string() + " and " + job.input.string();
    // Compares the files on disk, so a link and its target count as one. The second name is
    // mentioned only when the two spellings differ.
    if (fs::equivalent(earlier.input, job.input, ec))
        return RenderError(ExitCode::kOutputExists,
                           job.input.string() + " is given twice" +
                               (earlier.input == job.input ? "" : " (as " + both + ")"));
    std::string message = both + " would both be written to " + job.output.string();
    if (auto pattern = separatingPattern(cl, jobs)) {
        // Works on copies, so the planned jobs keep their real outputs while the example names are
        // worked out.
        Job first = earlier, second = job;
        first.output = expandPattern(cl, *pattern, earlier.input, earlier.ext);
        second.output = expandPattern(cl, *pattern, job.input, job.ext);
        message += "; add -o '" + *pattern + "' to write " + first.output.string() + " and " +
                   second.output.string() + " ({parent} is the name of the input's folder)";
    } else {
        message += "; rename one of them, or render them in separate runs";
    }
    return RenderError(ExitCode::kOutputExists, message);
}

// Reports a bad job: at once when the batch stops on it, else afterwards.
class Failures {
  public:
    // The one place that decides between stopping and carrying on; run and checkOutputs hand it
    // each error they catch. It prints directly, which is fine because it is used before the
    // worker threads start.
    explicit Failures(bool keepGoing) : keepGoing(keepGoing) {}
    // Throws unless --keep-going; then prints the error and marks the job.
    void add(Job& job, const RenderError& error) {
        // The exception travels out of run to main, which prints it and returns its code. Callers
        // must therefore not rely on code after add being reached.
        if (!keepGoing)
            throw error;
        // A nonzero failure takes the job out of the later stages and is what renderAll may return
        // as the exit code.
        job.failure = static_cast<int>(error.code());
        std::cerr << "tesvaro-render: error: " << error.what() << std::endl;
    }

  private:
    bool keepGoing;
};

// Both permission errors get the same short wording; any other error number goes through strerror.
std::string systemError(int error) {
    return error == EACCES || error == EPERM ? "permission denied"
                                             : plainError(std::strerror(error));
}

// Everything that can be known about the outputs before rendering: names
// that collide or overwrite, existing files, folders that cannot be made or
// written to. Creates the folders once every check has passed.
void checkOutputs(const CommandLine& cl, std::vector<Job>& jobs, Failures& failures) {
    // Points into jobs, so the vector must not grow or be reordered while this runs. A job enters
    // once its target is known to be free, and stays even if a later check refuses it.
    std::vector<const Job*> seen;
    for (auto& job : jobs) {
        if (job.failure != 0)
            continue;
        try {
            std::error_code ec;
            const fs::path& target = job.target;
            if (!job.input.empty()) {
                fs::path source = fs::weakly_canonical(fs::absolute(job.input), ec);
                // The path comparison works when the output is yet to be made; equivalent also
                // catches a hard link to the input. If equivalent cannot compare the two it yields
                // false, which here means not the same.
                bool same = target == source || fs::equivalent(job.input, job.output, ec);
                if (same)
                    throw RenderError(ExitCode::kOutputExists,
                                      "the output " + job.output.string() +
                                          " would overwrite its input; choose another name");
            }
            auto earlier = std::find_if(seen.begin(), seen.end(),
                                        [&](const Job* other) { return other->target == target; });
            if (earlier != seen.end())
                throw collision(cl, jobs, **earlier, job);
            seen.push_back(&job);
            if (fs::is_directory(job.output, ec))
                throw RenderError(ExitCode::kUsage, "the output " + job.output.string() +
                                                        " is a folder; -o names the output "
                                                        "file, and --out-dir a folder to write "
                                                        "into");
            // symlink_status looks at the link itself, so a link that points nowhere still counts
            // as an existing output and needs --force.
            if (fs::exists(fs::symlink_status(job.output, ec)) && !cl.force && !job.replacesOwnDemo)
                throw RenderError(ExitCode::kOutputExists,
                                  job.output.string() +
                                      " already exists (use --force to replace it)");
            // The nearest folder that exists is where a file or a folder
            // gets made, so that is where permission matters.
            fs::path folder = job.output.parent_path();
            if (folder.empty())
                folder = ".";
            fs::path existing = folder;
            // Climbs until something exists: for out/a/b with just out present it stops at out.
            // The parent of a plain "a" is empty and becomes ".", and the root is its own parent,
            // which ends the loop.
            while (!fs::exists(existing, ec)) {
                fs::path up = existing.parent_path();
                if (up == existing)
                    break;
                existing = up.empty() ? fs::path(".") : up;
            }
            if (fs::exists(existing, ec) && !fs::is_directory(existing, ec))
                throw RenderError(ExitCode::kOutputWrite, "cannot write " + job.output.string() +
                                                              ": " + existing.string() +
                                                              " is not a folder");
            // Making an entry in a folder takes both write and search permission. errno is read
            // straight away, before another call can change it.
            if (::access(existing.c_str(), W_OK | X_OK) != 0) {
                std::string why = systemError(errno) + " in the folder " + existing.string();
                // If the nearest existing folder is the output's own, the file could not be made;
                // otherwise it is the missing folder that could not, and the message says which.
                throw RenderError(ExitCode::kOutputWrite,
                                  existing == folder
                                      ? "cannot write " + job.output.string() + ": " + why
                                      : "cannot create the folder " + folder.string() + ": " + why);
            }
        } catch (const RenderError& error) {
            failures.add(job, error);
        }
    }
    // A second pass, so that without --keep-going one refused output leaves no new folders behind
    // from the jobs before it.
    for (auto& job : jobs) {
        if (job.failure != 0)
            continue;
        fs::path folder = job.output.parent_path();
        std::error_code ec;
        // Covers the current folder and a folder that an earlier job in this loop has just made.
        if (folder.empty() || fs::is_directory(folder, ec))
            continue;
        fs::create_directories(folder, ec);
        if (ec)
            failures.add(job, RenderError(ExitCode::kOutputWrite, "cannot create the folder " +
                                                                      folder.string() + ": " +
                                                                      systemError(ec.value())));
    }
}

// Temporary files that renders killed outright left in the output folders.
void removeStaleOutputs(const std::vector<Job>& jobs, bool quiet) {
    // Collects each folder once, however many jobs write to it. It runs after checkOutputs, when
    // the folders of the good jobs exist.
    std::vector<fs::path> folders;
    for (const auto& job : jobs) {
        fs::path folder = job.output.parent_path();
        if (folder.empty())
            folder = ".";
        if (job.failure == 0 && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const auto& folder : folders) {
        // The files are removed under --quiet as well; just the note about them is left out.
        std::vector<std::string> removed = removeStaleTemporaries(folder);
        if (quiet || removed.empty())
            continue;
        std::string names;
        for (const auto& name : removed)
            names += (names.empty() ? "" : ", ") + name;
        std::cerr << "tesvaro-render: note: removed " << removed.size() << " unfinished output"
                  << (removed.size() == 1 ? "" : "s") << " in " << folder.string()
                  << " left by a render that was killed (its process no longer runs): " << names
                  << std::endl;
    }
}

// --set and --set-normalized in the order they were given.
std::vector<ParameterRequest> parameterRequests(CLI::App& app, const CLI::Option* setOption,
                                                const CLI::Option* normalizedOption,
                                                const std::vector<std::string>& sets,
                                                const std::vector<std::string>& normalized) {
    // Each option collects its values in a vector of its own, which loses the order between the
    // two. parse_order names the option at each occurrence, and a counter per vector finds its
    // text: "--set A=1 --set-normalized 3=0.5 --set B=2" gives A, 3, B.
    std::vector<ParameterRequest> requests;
    std::size_t nextSet = 0, nextNormalized = 0;
    for (const CLI::Option* option : app.parse_order()) {
        bool isNormalized = option == normalizedOption;
        if (option != setOption && !isNormalized)
            continue;
        // Relies on one value per occurrence, which allow_extra_args(false) on both options
        // provides. If the counts ever differed, at() would throw instead of reading past the end.
        const std::string& text =
            isNormalized ? normalized.at(nextNormalized++) : sets.at(nextSet++);
        // Splits at the first "=", so a value may contain more of them but a name may not. "=5" is
        // refused for its missing name, while "Mix=" passes with an empty value for the later
        // lookup to judge.
        auto eq = text.find('=');
        if (eq == std::string::npos || eq == 0)
            throw RenderError(ExitCode::kUsage,
                              std::string(isNormalized ? "--set-normalized" : "--set") +
                                  " expects " + (isNormalized ? "INDEX=V" : "NAME=VALUE") +
                                  ", got \"" + text + "\"");
        requests.push_back({isNormalized, text.substr(0, eq), text.substr(eq + 1)});
    }
    return requests;
}

// Expects a peak above 0, which holds because renderAll calls it when samples were clipped. A peak
// of 2.0 prints as +6.02 dBFS.
std::string clipWarning(const Job& job, const ClipReport& clip, bool hasOutputTrim) {
    char text[400];
    double peakDb = 20.0 * std::log10(static_cast<double>(clip.peak));
    // Only a format the output's container holds, or another container.
    std::string floatFormat = containerHoldsFloat(job.format)
                                  ? "use a float format (--format float)"
                                  : containerName(job.format) +
                                        " holds no float samples: use a float format in "
                                        "another container (--format wav:float)";
    // snprintf cuts the text at the size of the buffer, so a very long path shortens the message
    // and does not overrun it.
    std::snprintf(
        text, sizeof text,
        "tesvaro-render: warning: %s: %lld sample%s clipped (peak %+.2f dBFS); %s or lower %s",
        job.output.string().c_str(), clip.clippedSamples, clip.clippedSamples == 1 ? "" : "s",
        peakDb, floatFormat.c_str(),
        hasOutputTrim ? "\"Output trim\"" : "the plug-in's output level");
    return text;
}

// 0.001 gives "-60.0 dBFS"; a level of 0 gives minus infinity, which prints as "-inf dBFS".
std::string decibels(float level) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(static_cast<double>(level)));
    return text;
}

// What a finished render has to say beyond where it wrote.
void reportRender(const Job& job, const RenderResult& result, const RenderOptions& options,
                  std::vector<Console::Message>& messages) {
    // The messages are added to the job's list and not printed, so that the console can put out
    // one job's lines together. renderAll calls this when --quiet is off.
    if (result.inputFrames < result.claimedFrames)
        messages.push_back(
            {&std::cerr, "tesvaro-render: warning: " + job.input.string() +
                             " ends early: it holds " + std::to_string(result.inputFrames) +
                             " of the " + std::to_string(result.claimedFrames) +
                             " frames its header claims; the " +
                             std::to_string(result.inputFrames) + " found were rendered"});
    if (result.tailCut) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", options.maxTailSeconds);
        messages.push_back({&std::cerr, "tesvaro-render: note: " + job.output.string() +
                                            ": the tail was cut at the --tail limit of " + limit +
                                            " s while still at " + decibels(result.levelAtCut) +
                                            " (above the -96 dBFS that ends a tail); a longer "
                                            "--tail lets it fade out"});
    }
}

// Filled by run before the threads start and read by them without a lock, so it must not change
// while they run.
struct BatchInfo {
    bool demo = false;
    std::string programName;
    bool hasOutputTrim = false;
};

// Renders the good jobs; returns the exit code of the first job, in input
// order, that failed here or before.
int renderAll(const CommandLine& cl, std::vector<Job>& jobs, const PluginSettings& settings,
              const RenderOptions& options, const BatchInfo& info) {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].failure == 0)
            todo.push_back(i);

    // The bar is drawn only on a terminal, so output redirected to a file stays free of it.
    Console console(std::cerr, !cl.quiet && isatty(STDERR_FILENO) != 0, todo.size());
    // Sized once and never grown: the workers write to their slots while this thread reads them,
    // and a reallocation would pull the slots away.
    std::vector<JobProgress> progress(todo.size());
    // Totals are set before any thread starts, so the first progress line already knows the full
    // length of the batch.
    for (std::size_t t = 0; t < todo.size(); ++t) {
        progress[t].inputTotal = jobs[todo[t]].frames;
        progress[t].rate = jobs[todo[t]].rate;
    }

    // next hands out jobs and active counts the workers still running, which is what the drawing
    // loop waits on.
    std::atomic<std::size_t> next{0};
    std::atomic<int> active{0};
    // Runs on each pool thread until the jobs run out. A worker writes to its own job and progress
    // slot alone, so those need no lock; what it prints goes through console.
    auto worker = [&] {
        for (;;) {
            // fetch_add gives each number to one worker, so no job is rendered twice. After an
            // interrupt a number may be drawn and dropped, leaving that job unrendered with
            // failure still 0.
            std::size_t t = next.fetch_add(1);
            if (t >= todo.size() || interrupted.load())
                break;
            Job& job = jobs[todo[t]];
            std::vector<Console::Message> messages;
            // Errors have to be caught inside the worker, since an exception that leaves a
            // thread's function ends the whole program. They are stored in the job and the worker
            // goes on to the next, with or without --keep-going.
            try {
                std::unique_ptr<AudioSource> source;
                if (info.demo)
                    source = std::make_unique<MemorySource>(synthesizeDrumLoop(), kDemoChannels,
                                                            kDemoSampleRate);
                else
                    source = std::make_unique<SoundFileReader>(job.input);
                // A copy for each job, because the demo changes two fields and options is shared
                // by the threads.
                RenderOptions jobOptions = options;
                if (info.demo) {
                    jobOptions.software = kDemoSoftware;
                    // Lets the demo replace its own earlier output without --force, while any
                    // other existing file stays protected.
                    jobOptions.replace = options.replace || job.replacesOwnDemo;
                }
                RenderResult result = render(*source, job.output, job.format, settings, jobOptions,
                                             interrupted, progress[t]);
                if (!cl.quiet) {
                    char detail[160];
                    // Frames become seconds at the job's rate: 88200 frames at 44100 Hz show as
                    // 2.00 s.
                    std::snprintf(detail, sizeof detail, " (%.2f s, tail %.2f s, latency %d %s)",
                                  static_cast<double>(result.framesWritten) / job.rate,
                                  static_cast<double>(result.tailFrames) / job.rate, result.latency,
                                  options.compensate ? "samples removed" : "samples kept");
                    std::string what = info.demo ? "wrote the demo, rendered through \"" +
                                                       info.programName + "\", to "
                                                 : "wrote ";
                    messages.push_back(
                        {&std::cout,
                         what + fs::absolute(job.output).lexically_normal().string() + detail});
                    if (result.laterLatency != result.latency)
                        messages.push_back(
                            {&std::cerr, "tesvaro-render: warning: " + job.output.string() +
                                             ": the plug-in changed its latency from " +
                                             std::to_string(result.latency) + " to " +
                                             std::to_string(result.laterLatency) +
                                             " samples during the render; " +
                                             std::to_string(result.latency) + " were removed"});
                    if (result.clipping.clippedSamples > 0)
                        messages.push_back(
                            {&std::cerr, clipWarning(job, result.clipping, info.hasOutputTrim)});
                    reportRender(job, result, options, messages);
                }
            } catch (const RenderError& e) {
                job.failure = static_cast<int>(e.code());
                // An interrupt stops several jobs at once, so they stay silent and renderAll
                // prints one line for them all at the end.
                if (e.code() != ExitCode::kInterrupted)
                    messages.push_back(
                        {&std::cerr, std::string("tesvaro-render: error: ") + e.what()});
            } catch (const std::exception& e) {
                job.failure = static_cast<int>(ExitCode::kFailure);
                messages.push_back(
                    {&std::cerr, std::string("tesvaro-render: error: ") +
                                     (job.input.empty() ? "demo" : job.input.string()) + ": " +
                                     e.what()});
            }
            // Set after a failure as well, so a job that broke off does not hold the progress line
            // back.
            progress[t].finished.store(true);
            console.finishJob(messages);
        }
        // The last thing a worker does. Leaving it out on any path would keep the drawing loop
        // below running for good.
        active.fetch_sub(1);
    };

    // hardware_concurrency may return 0 when the count is unknown, which is why 1 is the least.
    unsigned threads = cl.jobs != 0 ? cl.jobs : std::max(1u, std::thread::hardware_concurrency());
    // With 8 cores and 3 files, 3 threads start. With no good job left it is 0: no thread starts
    // and the loop below is skipped.
    threads = std::min<unsigned>(threads, static_cast<unsigned>(todo.size()));
    // Must come before the threads start, or a quick worker could lower the count first and the
    // loop would see a wrong number.
    active.store(static_cast<int>(threads));
    auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    // This thread does no rendering; it redraws about ten times a second until the last worker has
    // signed off.
    while (active.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ProgressState state = progressState(progress);
        console.drawProgress(progressLine(state.fraction, state.audioSeconds, wall));
    }
    for (auto& thread : pool)
        thread.join();
    // Follows the joins, so no worker can print while the bar is being wiped.
    console.clear();

    // Tested before the failures are counted, because jobs skipped by an interrupt carry no
    // failure and the batch would look complete.
    if (interrupted.load()) {
        std::cerr << "tesvaro-render: interrupted; unfinished outputs were not written"
                  << std::endl;
        return static_cast<int>(ExitCode::kInterrupted);
    }
    // Goes by the order of the inputs, not by which thread finished first, so the exit code is
    // repeatable: failures of 0, 3 and 8 return 3.
    std::size_t failed = 0;
    int first = 0;
    for (const auto& job : jobs)
        if (job.failure != 0) {
            ++failed;
            if (first == 0)
                first = job.failure;
        }
    if (failed > 0 && cl.keepGoing && jobs.size() > 1)
        std::cerr << "tesvaro-render: " << failed << " of " << jobs.size() << " inputs failed"
                  << (failed < jobs.size() ? "; the others were written" : "") << std::endl;
    return first;
}

// Goes from cheap checks to costly ones: the command line, the input headers, one plug-in
// instance, the output names and folders, and then the rendering. Errors leave as RenderError for
// main to print, apart from parse errors, which are reported here.
int run(int argc, char** argv) {
    CommandLine cl;
    std::vector<std::string> sets, normalized;
    // These numbers are read as text, so that wholeNumber and seconds can check them and word the
    // errors.
    std::string blockSizeText, jobsText, tailText;
    CLI::App app{"tesvaro-render " TESVARO_VERSION
                 ": renders audio files through the Tesvaro VST 2.4 effect (or another\n"
                 "VST 2.4 or CLAP plug-in) offline. With no input file it renders a built-in\n"
                 "drum loop through \"Drumloop mangler\" to tesvaro-demo.wav.",
                 "tesvaro-render"};
    app.footer(kExitCodeHelp);
    app.add_option("inputs", cl.inputs, "Audio files to render (WAV, AIFF, FLAC, OGG, ...)")
        ->type_name("FILE");
    CLI::Option* outputOption =
        app.add_option("-o,--output", cl.pattern,
                       "Output name, or a pattern with {name} (input name without extension), "
                       "{ext}, {dir} (the input's folder, or --out-dir) and {parent} (the name of "
                       "the input's folder) (default: " +
                           std::string(kDefaultPattern) +
                           "); its extension must name a format unless --format does")
            ->type_name("PATTERN");
    CLI::Option* outDirOption =
        app.add_option("--out-dir", cl.outDir, "Write the outputs into this folder")
            ->type_name("DIR");
    CLI::Option* formatOption =
        app.add_option("--format", cl.format,
                       "Output format: wav, aiff, flac, ogg, caf, w64, au, an encoding "
                       "(pcm16, pcm24, pcm32, float, double, vorbis, opus) or both as "
                       "wav:float (default: the input's, or the output name's extension)")
            ->type_name("FORMAT");
    CLI::Option* pluginOption =
        app.add_option(
               "--plugin", cl.plugin,
               "Plug-in to load, CLAP if its name ends in .clap, else VST 2.4 (default: "
               "Tesvaro.so beside this program, else the installed one in " TESVARO_PLUGIN_FROM_BIN
               " or ~/.vst; Tesvaro.clap, found the same way, "
               "for a --set of a parameter the VST2 one lacks or --sidechain)")
            ->type_name("PATH");
    CLI::Option* programOption =
        app.add_option("--program", cl.program, "Program to select, by number or name")
            ->type_name("N|NAME");
    CLI::Option* setOption = app.add_option("--set", sets,
                                            "Set a parameter in the units its display shows, e.g. "
                                            "--set \"Dry wet mix=80\" (repeatable)")
                                 ->type_name("NAME=VALUE")
                                 ->allow_extra_args(false) // the next word is an input file
                                 ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* normalizedOption =
        app.add_option("--set-normalized", normalized,
                       "Set parameter INDEX to the normalised value V (0 to 1; repeatable)")
            ->type_name("INDEX=V")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--list-programs", cl.listPrograms, "List the plug-in's programs and exit");
    app.add_flag("--list-params", cl.listParams,
                 "List the parameters (index, name, label, range, current display) and exit");
    app.add_flag("--no-compensate", cl.noCompensate,
                 "Keep the plug-in's latency at the start of the output");
    app.add_option("--tail", tailText,
                   "Longest tail after the input, 0 to 3600 seconds; it stops earlier once the "
                   "output stays below -96 dBFS for one second (default 30)")
        ->type_name("SECONDS");
    app.add_option("--block-size", blockSizeText,
                   "Frames per processReplacing call, 1 to 65536 (default 512)")
        ->type_name("N");
    app.add_option("-j,--jobs", jobsText,
                   "Files rendered at once, 1 to 1024 (default: one per core)")
        ->type_name("N");
    CLI::Option* triggerOption =
        app.add_option("--trigger-at", cl.triggerAt,
                       "Send a note-on at each time (seconds from the input's start, separated "
                       "by commas); each is held until the next, the last until the input ends")
            ->type_name("SECONDS[,SECONDS...]");
    CLI::Option* midiOption =
        app.add_option("--midi", cl.midi,
                       "Send the note-ons and note-offs of this Standard MIDI File, at their "
                       "times through its tempo map; notes still held at the input's end are "
                       "let go there")
            ->type_name("FILE.mid");
    CLI::Option* sidechainOption =
        app.add_option("--sidechain", cl.sidechain,
                       "Feed this file to the plug-in's sidechain input beside the input, at the "
                       "input's rate, silent past its end; the VST2 plug-in has none, so without "
                       "--plugin Tesvaro.clap is used")
            ->type_name("FILE");
    app.add_flag("-f,--force", cl.force, "Replace existing output files");
    app.add_flag("-k,--keep-going", cl.keepGoing,
                 "Render every good input even if others are bad; report each bad one and exit "
                 "with the code of the first");
    app.add_flag("-q,--quiet", cl.quiet, "No progress bar and no messages except errors");
    app.set_version_flag("--version", "tesvaro-render " TESVARO_VERSION);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive as ParseError, with code 0; exit prints their text.
        // Real mistakes get the program's own usage code in place of CLI11's.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        std::cerr << "tesvaro-render: error: " << e.what() << "\nRun with --help for usage."
                  << std::endl;
        return static_cast<int>(ExitCode::kUsage);
    }
    // An empty value would silently mean the default.
    struct Named {
        const CLI::Option* option;
        const std::string* value;
        const char* what;
    };
    const Named named[] = {
        {outputOption, &cl.pattern, "-o needs a file name or a pattern"},
        {outDirOption, &cl.outDir, "--out-dir needs a folder"},
        {formatOption, &cl.format, "--format needs a format name"},
        {pluginOption, &cl.plugin, "--plugin needs a path"},
        {programOption, &cl.program, "--program needs a number or a name"},
        {triggerOption, &cl.triggerAt, "--trigger-at needs one or more times in seconds"},
        {midiOption, &cl.midi, "--midi needs a file name"},
        {sidechainOption, &cl.sidechain, "--sidechain needs a file name"},
    };
    // count tells an option given as empty from one that was not given, which the bound string
    // alone cannot show.
    for (const auto& n : named)
        if (n.option->count() > 0 && trimmed(*n.value).empty())
            throw RenderError(ExitCode::kUsage, std::string(n.what) + "; it was given empty");
    // An option given with empty text still goes to the parser, which refuses it, so the default
    // of 512 is not used in silence. The same holds for --jobs and --tail.
    if (!blockSizeText.empty() || app.count("--block-size") > 0)
        cl.blockSize = static_cast<int>(
            wholeNumber("--block-size", blockSizeText, 1, kMaxBlockSize, "frames"));
    if (!jobsText.empty() || app.count("--jobs") > 0)
        cl.jobs = static_cast<unsigned>(wholeNumber("--jobs", jobsText, 1, kMaxJobs, "files"));
    if (!tailText.empty() || app.count("--tail") > 0)
        cl.tail = seconds("--tail", tailText, kMaxTailSeconds);

    // The vectors are filled by app.parse, so this cannot come earlier.
    cl.parameters = parameterRequests(app, setOption, normalizedOption, sets, normalized);
    refuseStandardStreams(cl);
    if (!cl.format.empty())
        checkFormatName(cl.format);
    if (!cl.pattern.empty()) {
        // Comes before checkPattern so that a folder gets the message that points to --out-dir.
        // Both need the non-empty pattern tested above.
        refuseFolderPattern(cl.pattern);
        checkPattern(cl.pattern, !cl.format.empty() && containerFromOption(cl.format).has_value());
        // Caught from the shape of the pattern, before any input is opened. Collisions that depend
        // on the actual names are left to checkOutputs.
        if (cl.inputs.size() > 1 && !hasPlaceholder(cl.pattern))
            throw RenderError(ExitCode::kOutputExists,
                              "-o " + cl.pattern +
                                  " names one file but there are several inputs, which would "
                                  "all be written to it; use {name} in it (-o "
                                  "'{name}.tesvaro.{ext}')");
    }

    RenderOptions options;
    options.pluginPath = cl.plugin.empty() ? defaultPluginPath().string() : cl.plugin;
    options.blockSize = cl.blockSize;
    options.compensate = !cl.noCompensate;
    options.maxTailSeconds = cl.tail;
    options.replace = cl.force;
    options.sidechainPath = cl.sidechain;
    if (!cl.sidechain.empty()) {
        // Unreadable or unsuitable before anything renders.
        SoundFileReader check(cl.sidechain);
        // A plug-in the user named is kept even with a sidechain; only the default is exchanged
        // for the CLAP library.
        if (cl.plugin.empty()) {
            options.pluginPath = defaultClapPath().string();
            if (!cl.quiet)
                std::cerr << "tesvaro-render: note: the VST2 plug-in has no sidechain input; "
                             "rendering through the CLAP one, "
                          << options.pluginPath << std::endl;
        }
    }
    if (triggerOption->count() > 0)
        options.notes = triggerNotes(cl.triggerAt);
    // Both options may be used together. The file's notes are appended after the trigger notes, so
    // the vector is not in order of time overall.
    if (midiOption->count() > 0) {
        const std::vector<NoteEvent> fromFile = readMidiFile(cl.midi);
        options.notes.insert(options.notes.end(), fromFile.begin(), fromFile.end());
    }
    // A listing opens no input files and plans no outputs, so any inputs on the command line are
    // left alone.
    bool listing = cl.listParams || cl.listPrograms;
    bool demo = cl.inputs.empty() && !listing;

    // Without --keep-going the first bad input stops the batch before
    // anything renders.
    Failures failures(cl.keepGoing);
    std::vector<Job> jobs;
    if (!listing) {
        if (demo) {
            Job job;
            // The demo poses as a float WAV input, so planOutput can choose its output format by
            // the same rules as for a file.
            job.inputFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            job.channels = kDemoChannels;
            job.rate = kDemoSampleRate;
            // The loop's samples are interleaved, so the size is divided by the channels: 176400
            // samples in two channels would be 88200 frames.
            job.frames = static_cast<long long>(synthesizeDrumLoop().size()) / kDemoChannels;
            jobs.push_back(job);
        }
        for (const auto& input : cl.inputs) {
            Job job;
            job.input = input;
            try {
                SoundFileReader reader(input);
                job.inputFormat = reader.format();
                job.channels = reader.channels();
                job.rate = reader.sampleRate();
                job.frames = reader.frames();
            } catch (const RenderError& error) {
                failures.add(job, error);
            }
            // A job that failed to open is kept too, so the order of inputs and the "N of M inputs
            // failed" count stay right.
            jobs.push_back(job);
        }
    }

    // One instance up front: it proves the plug-in loads, resolves names and
    // display values once, and answers the listings.
    PluginSettings settings;
    BatchInfo info;
    info.demo = demo;
    int outChannels = 2;
    {
        auto firstGood =
            std::find_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.failure == 0; });
        // Lives until the end of this block, so the probe is gone before renderAll starts its
        // threads. What outlives it are settings, info and outChannels.
        std::unique_ptr<PluginInstance> probeInstance = openPlugin(options.pluginPath);
        // Rows past the VST2 set are the CLAP library's: switch to it when
        // no plug-in was named and a --set needs one of them.
        if (cl.plugin.empty() && !isClapPath(options.pluginPath) && !cl.parameters.empty()) {
            if (const std::string missing = firstUnknownParameter(*probeInstance, cl.parameters);
                !missing.empty()) {
                const std::string clap = defaultClapPath().string();
                std::error_code ec;
                if (fs::exists(clap, ec)) {
                    std::unique_ptr<PluginInstance> other = openPlugin(clap);
                    // The switch happens when the CLAP library knows all the requested parameters.
                    // Otherwise the first plug-in stays and resolveParameters below deals with the
                    // unknown name.
                    if (firstUnknownParameter(*other, cl.parameters).empty()) {
                        if (!cl.quiet)
                            std::cerr << "tesvaro-render: note: the VST2 plug-in has no "
                                         "parameter "
                                      << missing << "; rendering through the CLAP one, " << clap
                                      << std::endl;
                        // Path and instance must change together: the indices resolved below come
                        // from this instance, and the renders are given this path.
                        options.pluginPath = clap;
                        probeInstance = std::move(other);
                    }
                }
            }
        }
        PluginInstance& probe = *probeInstance;
        // The rate of the first good input stands for the batch here, or 44100 when there is none,
        // as in a listing. It is set before any display value is read, since a plug-in may show
        // values that depend on it.
        probe.setSampleRate(firstGood == jobs.end() ? 44100.0 : firstGood->rate);
        probe.setBlockSize(options.blockSize);
        std::string program = cl.program.empty() && demo ? kDemoProgram : cl.program;
        if (!program.empty()) {
            try {
                settings.program = resolveProgram(probe, program);
            } catch (const RenderError& e) {
                // A name the user typed keeps its plain error. The hint is added when the demo
                // chose the program by itself.
                if (!cl.program.empty())
                    throw;
                throw RenderError(e.code(),
                                  std::string(e.what()) +
                                      "; the demo uses it, choose another with --program");
            }
            // Selected before the name and the parameters are read, because changing the program
            // may change the values that resolveParameters and listParameters see.
            probe.setProgram(*settings.program);
        }
        info.programName = trimmed(probe.programName(probe.currentProgram()));
        settings.parameters = resolveParameters(probe, cl.parameters);
        if (cl.listPrograms)
            std::cout << listPrograms(probe);
        // The extra line break separates the two lists when both are asked for.
        if (cl.listParams)
            std::cout << (cl.listPrograms ? "\n" : "") << listParameters(probe);
        // Returns ahead of the processReplacing check, so a plug-in that cannot be rendered
        // through can still be listed.
        if (listing)
            return 0;
        if (!probe.canReplacing())
            throw RenderError(ExitCode::kPlugin,
                              "plug-in " + options.pluginPath + " does not offer processReplacing");
        // The output is mono or stereo: a plug-in with 6 outputs gives 2 here, and one that
        // reports 0 gives 1.
        outChannels = std::clamp(probe.numOutputs(), 1, 2);
        // Decides whether a clipping warning can name this parameter or has to speak of the output
        // level in general.
        for (int i = 0; i < probe.numParams(); ++i)
            info.hasOutputTrim = info.hasOutputTrim || sameName(probe.paramName(i), "Output trim");
        // What each input receives and what the output holds, once for each
        // kind of file, unless the plug-in is plain stereo.
        for (int fileChannels : {2, 1}) {
            // Failed jobs do not count, so no note appears about a kind of file that will not be
            // rendered.
            bool present = std::any_of(jobs.begin(), jobs.end(), [&](const Job& job) {
                return job.failure == 0 && job.channels == fileChannels;
            });
            std::string note =
                channelLayout(probe.numInputs(), probe.numOutputs(), fileChannels).note;
            if (!cl.quiet && present && !note.empty())
                std::cerr << "tesvaro-render: note: " << note << std::endl;
        }
    }
    // Loading the plug-in may take a while; a Ctrl-C during it ends here, before any folder is
    // made or file removed.
    if (interrupted.load())
        return static_cast<int>(ExitCode::kInterrupted);

    // Needs outChannels from the probe. All jobs are planned before checkOutputs, which compares
    // them with one another.
    for (auto& job : jobs) {
        if (job.failure != 0)
            continue;
        try {
            planOutput(cl, job, outChannels);
        } catch (const RenderError& error) {
            failures.add(job, error);
        }
    }
    // The order matters: the checks may still refuse the batch, so nothing is deleted before they
    // pass, and the leftovers go before the renders create temporary files of their own.
    checkOutputs(cl, jobs, failures);
    removeStaleOutputs(jobs, cl.quiet);
    return renderAll(cl, jobs, settings, options, info);
}

} // namespace
} // namespace tesvaro

int main(int argc, char** argv) {
    // First of all, so that an interrupt while the command line or the plug-in is being handled
    // sets the flag too.
    tesvaro::installSignalHandlers();
    try {
        // The result becomes the process's exit status, so each path through run returns one of
        // the codes listed in the help.
        return tesvaro::run(argc, argv);
    } catch (const tesvaro::RenderError& e) {
        // Stands before the general handler so that the error's own code reaches the shell;
        // anything else derived from std::exception ends as kFailure.
        std::cerr << "tesvaro-render: error: " << e.what() << std::endl;
        return static_cast<int>(e.code());
    } catch (const std::exception& e) {
        std::cerr << "tesvaro-render: error: " << e.what() << std::endl;
        return static_cast<int>(tesvaro::ExitCode::kFailure);
    }
}
