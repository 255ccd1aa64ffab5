// tesvaro-render: renders audio files through a VST 2.4 plug-in offline.

#include "AudioFile.h"
#include "DemoSynth.h"
#include "Errors.h"
#include "ParameterLookup.h"
#include "PluginSetup.h"
#include "Progress.h"
#include "Renderer.h"
#include "VstHost.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#ifndef TESVARO_VERSION
#define TESVARO_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace tesvaro {
namespace {

constexpr const char* kDemoProgram = "Drumloop mangler";
const std::string kDemoName = "tesvaro-demo"; // .wav unless --format says otherwise
constexpr const char* kDefaultPattern = "{dir}/{name}.tesvaro.{ext}";

constexpr const char* kExitCodeHelp = R"(Exit codes:
  0    success
  1    unexpected failure
  2    bad command line
  3    input unreadable, unsupported, or more than two channels
  4    plug-in failed to load (path and reason given) or cannot be driven
  5    unknown program or parameter
  6    value outside the parameter's range, or not understood
  7    output exists (use --force), is the input, or two inputs share an output
  8    output could not be written
  130  interrupted (Ctrl-C); unfinished outputs are not written)";

std::atomic<bool> interrupted{false};

void onSignal(int) {
    interrupted.store(true);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // a second Ctrl-C ends the program at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

fs::path defaultPluginPath() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::path(".") : exe.parent_path()) / "Tesvaro.so";
}

struct CommandLine {
    std::vector<std::string> inputs;
    std::string pattern;
    std::string outDir;
    std::string format;
    std::string plugin;
    std::string program;
    std::vector<ParameterRequest> parameters;
    bool listPrograms = false;
    bool listParams = false;
    bool noCompensate = false;
    double tail = 30.0;
    int blockSize = 512;
    unsigned jobs = 0;
    bool force = false;
    bool quiet = false;
};

struct Job {
    fs::path input; // empty for the demo
    fs::path output;
    int inputFormat = 0;
    int channels = 0;
    double rate = 0.0;
    long long frames = 0;
    int format = 0;
};

std::string replaceAll(std::string text, std::string_view key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

bool hasPlaceholder(const std::string& pattern) {
    return pattern.find("{name}") != std::string::npos;
}

fs::path expandPattern(const CommandLine& cl, const fs::path& input, const std::string& ext) {
    fs::path dir = cl.outDir.empty() ? input.parent_path() : fs::path(cl.outDir);
    if (dir.empty())
        dir = ".";
    std::string pattern = cl.pattern.empty() ? kDefaultPattern : cl.pattern;
    bool usesDir = pattern.find("{dir}") != std::string::npos;
    std::string expanded = replaceAll(pattern, "{dir}", dir.string());
    expanded = replaceAll(expanded, "{name}", input.stem().string());
    expanded = replaceAll(expanded, "{ext}", ext);
    fs::path out = expanded;
    if (!usesDir && !cl.outDir.empty() && out.is_relative())
        out = fs::path(cl.outDir) / out;
    return out.lexically_normal();
}

std::string extensionOf(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext.empty() ? std::string() : ext.substr(1);
}

// The output's name and format for one input, before anything is written.
void planOutput(const CommandLine& cl, Job& job, int outChannels) {
    std::string ext = job.input.empty() ? "wav" : extensionOf(job.input);
    if (!cl.format.empty())
        if (auto container = containerFromOption(cl.format))
            ext = extensionFor(*container);
    if (ext.empty())
        ext = "wav";
    if (job.input.empty())
        job.output = cl.pattern.empty()
                         ? fs::path(cl.outDir.empty() ? "." : cl.outDir) / (kDemoName + ("." + ext))
                         : expandPattern(cl, fs::path(kDemoName), ext);
    else
        job.output = expandPattern(cl, job.input, ext);
    job.format = outputFormat(job.inputFormat, outChannels, static_cast<int>(std::lround(job.rate)),
                              extensionOf(job.output), cl.format);
}

void checkOutputs(const CommandLine& cl, const std::vector<Job>& jobs) {
    std::vector<fs::path> seen;
    for (const auto& job : jobs) {
        std::error_code ec;
        fs::path target = fs::weakly_canonical(fs::absolute(job.output), ec);
        if (!job.input.empty()) {
            fs::path source = fs::weakly_canonical(fs::absolute(job.input), ec);
            bool same = target == source || fs::equivalent(job.input, job.output, ec);
            if (same)
                throw RenderError(ExitCode::kOutputExists,
                                  "the output " + job.output.string() +
                                      " would overwrite its input; choose another name");
        }
        if (std::find(seen.begin(), seen.end(), target) != seen.end())
            throw RenderError(ExitCode::kOutputExists, "two inputs would both be written to " +
                                                           job.output.string() +
                                                           "; use a -o pattern with {name}");
        seen.push_back(target);
        if (fs::is_directory(job.output, ec))
            throw RenderError(ExitCode::kOutputWrite,
                              "the output " + job.output.string() + " is a folder");
        if (fs::exists(fs::symlink_status(job.output, ec)) && !cl.force)
            throw RenderError(ExitCode::kOutputExists,
                              job.output.string() + " already exists (use --force to replace it)");
    }
}

// --set and --set-normalized in the order they were given.
std::vector<ParameterRequest> parameterRequests(CLI::App& app, const CLI::Option* setOption,
                                                const CLI::Option* normalizedOption,
                                                const std::vector<std::string>& sets,
                                                const std::vector<std::string>& normalized) {
    std::vector<ParameterRequest> requests;
    std::size_t nextSet = 0, nextNormalized = 0;
    for (const CLI::Option* option : app.parse_order()) {
        bool isNormalized = option == normalizedOption;
        if (option != setOption && !isNormalized)
            continue;
        const std::string& text =
            isNormalized ? normalized.at(nextNormalized++) : sets.at(nextSet++);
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

class Console {
  public:
    explicit Console(bool showProgress) : progress(showProgress) {}

    void line(std::ostream& stream, const std::string& text) {
        std::lock_guard lock(mutex);
        clearLocked();
        stream << text << std::endl;
    }
    void drawProgress(const std::string& text) {
        std::lock_guard lock(mutex);
        if (!progress)
            return;
        std::cerr << '\r' << text << "\033[K" << std::flush;
        drawn = true;
    }
    void clear() {
        std::lock_guard lock(mutex);
        clearLocked();
    }

  private:
    void clearLocked() {
        if (drawn)
            std::cerr << "\r\033[K" << std::flush;
        drawn = false;
    }
    std::mutex mutex;
    bool progress;
    bool drawn = false;
};

int renderAll(const CommandLine& cl, std::vector<Job>& jobs, const PluginSettings& settings,
              const RenderOptions& options, bool demo, const std::string& programName) {
    for (const auto& job : jobs) {
        fs::path folder = job.output.parent_path();
        std::error_code ec;
        if (!folder.empty() && !fs::is_directory(folder, ec))
            fs::create_directories(folder, ec);
    }

    Console console(!cl.quiet && isatty(STDERR_FILENO) != 0);
    RenderProgress progress;
    long long totalFrames = 0;
    for (const auto& job : jobs)
        totalFrames += job.frames;

    std::vector<int> codes(jobs.size(), 0);
    std::atomic<std::size_t> next{0};
    std::atomic<int> active{0};
    auto worker = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1);
            if (i >= jobs.size() || interrupted.load())
                break;
            const Job& job = jobs[i];
            try {
                std::unique_ptr<AudioSource> source;
                if (demo)
                    source = std::make_unique<MemorySource>(synthesizeDrumLoop(), kDemoChannels,
                                                            kDemoSampleRate);
                else
                    source = std::make_unique<SoundFileReader>(job.input);
                RenderResult result = render(*source, job.output, job.format, settings, options,
                                             interrupted, progress);
                if (!cl.quiet) {
                    char detail[160];
                    std::snprintf(detail, sizeof detail, " (%.2f s, tail %.2f s, latency %d %s)",
                                  static_cast<double>(result.framesWritten) / job.rate,
                                  static_cast<double>(result.tailFrames) / job.rate, result.latency,
                                  options.compensate ? "samples removed" : "samples kept");
                    std::string what =
                        demo ? "wrote the demo, rendered through \"" + programName + "\", to "
                             : "wrote ";
                    console.line(std::cout,
                                 what + fs::absolute(job.output).lexically_normal().string() +
                                     detail);
                }
            } catch (const RenderError& e) {
                codes[i] = static_cast<int>(e.code());
                if (e.code() != ExitCode::kInterrupted)
                    console.line(std::cerr, std::string("tesvaro-render: error: ") + e.what());
            } catch (const std::exception& e) {
                codes[i] = static_cast<int>(ExitCode::kFailure);
                console.line(std::cerr, std::string("tesvaro-render: error: ") +
                                            (job.input.empty() ? "demo" : job.input.string()) +
                                            ": " + e.what());
            }
        }
        active.fetch_sub(1);
    };

    unsigned threads = cl.jobs != 0 ? cl.jobs : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, static_cast<unsigned>(jobs.size()));
    active.store(static_cast<int>(threads));
    auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    while (active.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double fraction = totalFrames > 0 ? static_cast<double>(progress.inputFrames.load()) /
                                                static_cast<double>(totalFrames)
                                          : 0.0;
        console.drawProgress(
            progressLine(fraction, static_cast<double>(progress.audioMicros.load()) * 1e-6, wall));
    }
    for (auto& thread : pool)
        thread.join();
    console.clear();

    if (interrupted.load()) {
        std::cerr << "tesvaro-render: interrupted; unfinished outputs were not written"
                  << std::endl;
        return static_cast<int>(ExitCode::kInterrupted);
    }
    for (int code : codes)
        if (code != 0)
            return code;
    return 0;
}

int run(int argc, char** argv) {
    CommandLine cl;
    std::vector<std::string> sets, normalized;
    CLI::App app{"tesvaro-render " TESVARO_VERSION
                 ": renders audio files through the Tesvaro VST 2.4 effect (or another\n"
                 "VST 2.4 plug-in) offline. With no input file it renders a built-in drum\n"
                 "loop through \"Drumloop mangler\" to tesvaro-demo.wav.",
                 "tesvaro-render"};
    app.footer(kExitCodeHelp);
    app.add_option("inputs", cl.inputs, "Audio files to render (WAV, AIFF, FLAC, OGG, ...)")
        ->type_name("FILE");
    app.add_option("-o,--output", cl.pattern,
                   "Output name, or a pattern with {name} (input name without extension), "
                   "{ext} and {dir} (default: " +
                       std::string(kDefaultPattern) + ")")
        ->type_name("PATTERN");
    app.add_option("--out-dir", cl.outDir, "Write the outputs into this folder")->type_name("DIR");
    app.add_option("--format", cl.format,
                   "Output format: wav, aiff, flac, ogg, caf, w64, au, an encoding "
                   "(pcm16, pcm24, pcm32, float, double, vorbis, opus) or both as "
                   "wav:float (default: the input's, or the output name's extension)")
        ->type_name("FORMAT");
    app.add_option("--plugin", cl.plugin,
                   "VST 2.4 plug-in to load (default: Tesvaro.so beside this program)")
        ->type_name("PATH");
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
    app.add_option("--tail", cl.tail,
                   "Longest tail after the input, in seconds; it stops earlier once the "
                   "output stays below -96 dBFS for one second (default 30)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 3600.0).description(""));
    app.add_option("--block-size", cl.blockSize, "Frames per processReplacing call (default 512)")
        ->type_name("N")
        ->check(CLI::Range(1, 65536).description(""));
    app.add_option("-j,--jobs", cl.jobs, "Files rendered at once (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u).description(""));
    app.add_flag("-f,--force", cl.force, "Replace existing output files");
    app.add_flag("-q,--quiet", cl.quiet, "No progress bar and no messages except errors");
    app.set_version_flag("--version", "tesvaro-render " TESVARO_VERSION);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        std::cerr << "tesvaro-render: error: " << e.what() << "\nRun with --help for usage."
                  << std::endl;
        return static_cast<int>(ExitCode::kUsage);
    }
    cl.parameters = parameterRequests(app, setOption, normalizedOption, sets, normalized);
    if (!cl.pattern.empty() && cl.inputs.size() > 1 && !hasPlaceholder(cl.pattern))
        throw RenderError(ExitCode::kUsage,
                          "-o names one file but there are several inputs; use {name} in it");

    RenderOptions options;
    options.pluginPath = cl.plugin.empty() ? defaultPluginPath().string() : cl.plugin;
    options.blockSize = cl.blockSize;
    options.compensate = !cl.noCompensate;
    options.maxTailSeconds = cl.tail;
    options.replace = cl.force;
    bool listing = cl.listParams || cl.listPrograms;
    bool demo = cl.inputs.empty() && !listing;

    std::vector<Job> jobs;
    if (!listing) {
        if (demo) {
            Job job;
            job.inputFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            job.channels = kDemoChannels;
            job.rate = kDemoSampleRate;
            job.frames = static_cast<long long>(synthesizeDrumLoop().size()) / kDemoChannels;
            jobs.push_back(job);
        }
        for (const auto& input : cl.inputs) {
            SoundFileReader reader(input);
            Job job;
            job.input = input;
            job.inputFormat = reader.format();
            job.channels = reader.channels();
            job.rate = reader.sampleRate();
            job.frames = reader.frames();
            jobs.push_back(job);
        }
    }

    // One instance up front: it proves the plug-in loads, resolves names and
    // display values once, and answers the listings.
    PluginSettings settings;
    std::string programName;
    int outChannels = 2;
    {
        VstHost probe(options.pluginPath);
        probe.setSampleRate(jobs.empty() ? 44100.0 : jobs.front().rate);
        probe.setBlockSize(options.blockSize);
        std::string program = cl.program.empty() && demo ? kDemoProgram : cl.program;
        if (!program.empty()) {
            try {
                settings.program = resolveProgram(probe, program);
            } catch (const RenderError& e) {
                if (!cl.program.empty())
                    throw;
                throw RenderError(e.code(),
                                  std::string(e.what()) +
                                      "; the demo uses it, choose another with --program");
            }
            probe.setProgram(*settings.program);
        }
        programName = trimmed(probe.programName(probe.currentProgram()));
        settings.parameters = resolveParameters(probe, cl.parameters);
        if (cl.listPrograms)
            std::cout << listPrograms(probe);
        if (cl.listParams)
            std::cout << (cl.listPrograms ? "\n" : "") << listParameters(probe);
        if (listing)
            return 0;
        if (!probe.canReplacing())
            throw RenderError(ExitCode::kPlugin,
                              "plug-in " + options.pluginPath + " does not offer processReplacing");
        outChannels = std::clamp(probe.numOutputs(), 1, 2);
    }
    if (interrupted.load())
        return static_cast<int>(ExitCode::kInterrupted);

    for (auto& job : jobs)
        planOutput(cl, job, outChannels);
    checkOutputs(cl, jobs);
    return renderAll(cl, jobs, settings, options, demo, programName);
}

} // namespace
} // namespace tesvaro

int main(int argc, char** argv) {
    tesvaro::installSignalHandlers();
    try {
        return tesvaro::run(argc, argv);
    } catch (const tesvaro::RenderError& e) {
        std::cerr << "tesvaro-render: error: " << e.what() << std::endl;
        return static_cast<int>(e.code());
    } catch (const std::exception& e) {
        std::cerr << "tesvaro-render: error: " << e.what() << std::endl;
        return static_cast<int>(tesvaro::ExitCode::kFailure);
    }
}
