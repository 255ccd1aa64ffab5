// End-to-end tests of the tesvaro-render executable on small generated files:
// through a logging fixture plug-in (host protocol, compensation, tail,
// errors, interruption), through Tesvaro itself, and through a third-party
// VST 2.4 plug-in from Debian's packages.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sndfile.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace tesvaro {
namespace {

const std::string kTool = TESVARO_RENDER_EXE;
const std::string kTesvaro = TESVARO_PLUGIN_FILE;
const std::string kFixture = FIXTURE_PLUGIN_FILE;
const std::string kNoEntry = NO_ENTRY_PLUGIN_FILE;
const std::string kThirdParty = THIRD_PARTY_PLUGIN_FILE;

struct Audio {
    int channels = 2;
    int rate = 44100;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> samples; // interleaved

    long long frames() const { return static_cast<long long>(samples.size()) / channels; }
    float at(long long frame, int channel) const {
        return samples[static_cast<std::size_t>(frame * channels + channel)];
    }
};

void writeAudio(const fs::path& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
}

Audio readAudio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr)
        return audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.format = info.format;
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// Noise bursts over a quiet sine: onsets for the effect, and every sample
// distinct so a misaligned or swapped output cannot pass.
Audio testSignal(double seconds, int rate, int channels, unsigned seed) {
    Audio audio;
    audio.channels = channels;
    audio.rate = rate;
    auto frames = static_cast<long long>(seconds * rate);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (long long i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        float burst = std::fmod(t, 0.25) < 0.03 ? 0.5f : 0.02f;
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(burst * noise(random) +
                                    0.1f * static_cast<float>(std::sin(440.0 * t * (c + 1))));
    }
    return audio;
}

// Largest difference between out[j + shift] and in[j] over the input.
float maxDifference(const Audio& in, const Audio& out, long long shift) {
    float worst = 0.0f;
    for (long long j = 0; j < in.frames(); ++j)
        for (int c = 0; c < out.channels; ++c) {
            float expected = in.at(j, std::min(c, in.channels - 1));
            worst = std::max(worst, std::fabs(out.at(j + shift, c) - expected));
        }
    return worst;
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A scratch folder per test: `work` holds the audio, `logs` what the tool
// printed, so checks on `work` see only what the tool wrote there.
class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = fs::temp_directory_path() /
               ("tesvaro-render-test-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(base);
        fs::create_directories(work());
        fs::create_directories(base / "logs");
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(base);
    }

    fs::path work() const { return base / "work"; }
    fs::path logFile() const { return base / "logs" / "fixture.log"; }

    // Runs the tool in `work` with `args` (already quoted as needed) and
    // environment assignments in front.
    Result run(const std::string& args, const std::string& env = "") {
        fs::path out = base / "logs" / "stdout";
        fs::path err = base / "logs" / "stderr";
        std::string command = "cd " + quote(work().string()) + " && " + env + " " + quote(kTool) +
                              " " + args + " >" + quote(out.string()) + " 2>" +
                              quote(err.string()) + " </dev/null";
        int status = std::system(command.c_str());
        Result result;
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }

    std::string fixtureEnv(const std::string& extra = "") const {
        return "TESVARO_FIXTURE_LOG=" + quote(logFile().string()) + " " + extra;
    }

    // Log lines of the last plug-in instance, without the "#N " tag.
    std::vector<std::string> lastInstanceLog() const {
        std::vector<std::string> all = linesOf(slurp(logFile()));
        if (all.empty())
            return {};
        std::string tag = all.back().substr(0, all.back().find(' ') + 1);
        std::vector<std::string> mine;
        for (const auto& line : all)
            if (line.rfind(tag, 0) == 0)
                mine.push_back(line.substr(tag.size()));
        return mine;
    }

    std::vector<std::string> workFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work()))
            names.push_back(fs::relative(entry.path(), work()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path base;
};

std::string withFixture() {
    return "--plugin " + quote(kFixture);
}

// --- Host side, through the fixture ----------------------------------------

TEST_F(RenderTool, DrivesThePluginInTheOrderADawDoes) {
    writeAudio(work() / "in.wav", testSignal(0.2, 22050, 2, 1));
    Result r = run(withFixture() +
                       " --block-size 256 --program 1 --set-normalized 1=1 --set Gain=-12 in.wav",
                   fixtureEnv());
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> log = lastInstanceLog();
    ASSERT_GE(log.size(), 12u) << slurp(logFile());
    // Gain -12 dB is linear 0.2512; the fixture logs it as the host set it.
    std::vector<std::string> expected{
        "entry",
        "open",
        "host version=2400 level=4 id=" + std::to_string(0x54666978) +
            " vendor=Ondria product=tesvaro-render canDo=0",
        "sampleRate 22050",
        "blockSize 256",
        "program 1",
        "param 1 1",
        log[7], // checked below: the exact float of -12 dB
        "mains 1",
        "startProcess",
        "process gain=" + log[7].substr(8) + " polarity=1 rate=22050 block=256",
        "stopProcess",
        "mains 0",
        "close",
    };
    EXPECT_EQ(log, expected);
    ASSERT_EQ(log[7].rfind("param 0 ", 0), 0u);
    EXPECT_NEAR(std::stod(log[7].substr(8)), std::pow(10.0, -12.0 / 20.0), 2e-4);
}

TEST_F(RenderTool, RemovesTheReportedDelayUnlessAskedToKeepIt) {
    Audio in = testSignal(0.5, 8000, 2, 2);
    writeAudio(work() / "in.wav", in);
    struct Row {
        const char* args;
        long long shift;
    };
    const Row rows[] = {
        {"", 0},
        {"--block-size 37", 0}, // blocks not dividing the delay or the length
        {"--no-compensate", 100},
        {"--no-compensate --block-size 4096", 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        fs::remove(work() / "out.wav");
        Result r = run(withFixture() + " " + row.args + " -o out.wav in.wav", fixtureEnv());
        ASSERT_EQ(r.code, 0) << r.err;
        Audio out = readAudio(work() / "out.wav");
        // Nothing of the input is cut, and the silent tail is not kept.
        EXPECT_EQ(out.frames(), in.frames() + row.shift);
        EXPECT_EQ(maxDifference(in, out, row.shift), 0.0f);
        for (long long j = 0; j < row.shift; ++j)
            EXPECT_EQ(out.at(j, 0), 0.0f);
    }
}

TEST_F(RenderTool, AppendsTheTailUntilOneSecondStaysBelowMinus96dB) {
    // The fixture reports no delay but delays by the input's length, so the
    // whole input comes back as the tail: loud, a gap, loud again.
    constexpr int kRate = 8000;
    struct Row {
        double gap;
        const char* args;
        long long expectedFrames;
    };
    const Row rows[] = {
        {0.9, "", 2 * (800 + 7200 + 800)},   // a gap under a second: the tail goes on
        {1.1, "", (800 + 8800 + 800) + 800}, // over a second: it ends after the first burst
        {0.9, "--tail 0.05", (800 + 7200 + 800) + 400},
        {0.9, "--tail 0", 800 + 7200 + 800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.gap) + " " + row.args);
        Audio in;
        in.rate = kRate;
        auto gapFrames = static_cast<long long>(std::lround(row.gap * kRate));
        for (long long i = 0; i < 800 + gapFrames + 800; ++i) {
            bool loud = i < 800 || i >= 800 + gapFrames;
            // Quiet means under -96 dBFS, not zero.
            float s = loud ? (i % 2 == 0 ? 0.3f : -0.3f) : 1.0e-5f;
            in.samples.push_back(s);
            in.samples.push_back(s);
        }
        fs::remove(work() / "out.wav");
        writeAudio(work() / "in.wav", in);
        Result r = run(withFixture() + " " + row.args + " -o out.wav in.wav",
                       fixtureEnv("TESVARO_FIXTURE_REPORTED=0 TESVARO_FIXTURE_DELAY=" +
                                  std::to_string(in.frames())));
        ASSERT_EQ(r.code, 0) << r.err;
        Audio out = readAudio(work() / "out.wav");
        EXPECT_EQ(out.frames(), row.expectedFrames);
        for (long long j = 0; j < std::min(in.frames(), out.frames()); ++j)
            ASSERT_EQ(out.at(j, 0), 0.0f) << j;
        for (long long j = in.frames(); j < out.frames(); ++j)
            ASSERT_EQ(out.at(j, 0), in.at(j - in.frames(), 0)) << j;
    }
}

TEST_F(RenderTool, SetsProgramsAndParametersByName) {
    writeAudio(work() / "in.wav", testSignal(0.05, 8000, 2, 3));
    struct Row {
        const char* args;
        double gain;
        double polarity;
    };
    const Row rows[] = {
        {"--program 'half GAIN'", 0.5, 0.0},
        {"--program 1 --set-normalized 0=0.25", 0.25, 0.0},
        {"--set 'gain=-6.02 dB'", 0.5, 0.0}, // a display that is not linear in v
        {"--set Polarity=inverted", 1.0, 1.0},
        {"--set-normalized 0=0.1 --set Gain=0", 1.0, 0.0}, // in the order given
        {"--set Gain=0 --set-normalized 0=0.1", 0.1, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        fs::remove(work() / "out.wav");
        fs::remove(logFile());
        Result r = run(withFixture() + " " + row.args + " -o out.wav in.wav", fixtureEnv());
        ASSERT_EQ(r.code, 0) << r.err;
        double gain = -1.0, polarity = -1.0;
        for (const auto& line : lastInstanceLog())
            if (std::sscanf(line.c_str(), "process gain=%lf polarity=%lf", &gain, &polarity) == 2)
                break;
        EXPECT_NEAR(gain, row.gain, 1e-3);
        EXPECT_EQ(polarity, row.polarity);
    }
}

TEST_F(RenderTool, RendersSeveralFilesInParallelEachThroughItsOwnInstance) {
    // Different rates and channel counts, so a mix-up of files or instances
    // shows in the output.
    const std::vector<std::pair<std::string, Audio>> inputs{
        {"a", testSignal(0.6, 8000, 2, 10)},
        {"b", testSignal(0.3, 16000, 1, 11)},
        {"c", testSignal(0.9, 11025, 2, 12)},
        {"d", testSignal(0.2, 8000, 2, 13)},
    };
    fs::create_directories(work() / "in");
    std::string args;
    for (const auto& [name, audio] : inputs) {
        writeAudio(work() / "in" / (name + ".wav"), audio);
        args += " in/" + name + ".wav";
    }
    Result r = run(withFixture() + " --jobs 2 --out-dir out" + args,
                   fixtureEnv("TESVARO_FIXTURE_SLEEP_US=200"));
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& [name, in] : inputs) {
        SCOPED_TRACE(name);
        Audio out = readAudio(work() / "out" / (name + ".tesvaro.wav"));
        EXPECT_EQ(out.rate, in.rate);
        EXPECT_EQ(out.channels, 2); // mono input feeds both channels
        EXPECT_EQ(out.frames(), in.frames());
        EXPECT_EQ(maxDifference(in, out, 0), 0.0f);
    }
    // Without --out-dir the outputs go beside their inputs.
    r = run(withFixture() + " --jobs 3" + args, fixtureEnv());
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& [name, in] : inputs)
        EXPECT_TRUE(fs::exists(work() / "in" / (name + ".tesvaro.wav"))) << name;
}

TEST_F(RenderTool, KeepsTheInputFormatUnlessTheOutputNameChangesIt) {
    struct Row {
        int input;
        const char* output;
        const char* args;
        int expected;
    };
    const Row rows[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "out.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", "--format float",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    Audio in = testSignal(0.1, 8000, 2, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        fs::remove_all(work());
        fs::create_directories(work());
        in.format = row.input;
        writeAudio(work() / "in", in);
        Result r = run(withFixture() + " " + row.args + " -o " + row.output + " in", fixtureEnv());
        ASSERT_EQ(r.code, 0) << r.err;
        Audio out = readAudio(work() / row.output);
        EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), row.expected);
        // Within the integer formats' rounding (libsndfile scales 16-bit
        // reads and writes slightly differently).
        EXPECT_LT(maxDifference(readAudio(work() / "in"), out, 0), 2.0f / 32768);
    }
}

TEST_F(RenderTool, FailsClearlyWithItsExitCodeAndWritesNothing) {
    writeAudio(work() / "in.wav", testSignal(0.1, 8000, 2, 5));
    writeAudio(work() / "in2.wav", testSignal(0.1, 8000, 2, 6));
    Audio three = testSignal(0.1, 8000, 3, 7);
    writeAudio(work() / "three.wav", three);
    std::ofstream(work() / "text.wav") << "not audio\n";
    std::ofstream(work() / "existing.wav") << "keep me\n";
    const std::vector<std::string> before = workFiles();

    struct Row {
        const char* what;
        std::string args;
        std::string env;
        int code;
        std::string message;
    };
    const std::string fixture = withFixture();
    const Row rows[] = {
        {"unknown option", fixture + " --frobnicate in.wav", "", 2, "frobnicate"},
        {"missing input", fixture + " nothere.wav", "", 3, "nothere.wav"},
        {"not audio", fixture + " text.wav", "", 3, "text.wav"},
        {"three channels", fixture + " three.wav", "", 3, "3 channels"},
        {"unknown program", fixture + " --program Nope in.wav", "", 5, "Nope"},
        {"program number", fixture + " --program 2 in.wav", "", 5, "program 2"},
        {"unknown parameter", fixture + " --set Volume=1 in.wav", "", 5, "Volume"},
        {"parameter index", fixture + " --set-normalized 2=0.5 in.wav", "", 5, "index 2"},
        {"above the range", fixture + " --set Gain=3 in.wav", "", 6, "range"},
        {"not a display text", fixture + " --set Polarity=sideways in.wav", "", 6, "Inverted"},
        {"normalised above 1", fixture + " --set-normalized 0=1.5 in.wav", "", 6, "0 to 1"},
        {"output exists", fixture + " -o existing.wav in.wav", "", 7, "--force"},
        {"output is the input", fixture + " --force -o in.wav in.wav", "", 7, "input"},
        {"one name, two inputs", fixture + " -o same.wav in.wav in2.wav", "", 2, "{name}"},
        {"no plug-in file", "--plugin nothere.so in.wav", "", 4, "nothere.so: no such file"},
        {"not a library", "--plugin text.wav in.wav", "", 4, "text.wav"},
        {"no entry point", "--plugin " + quote(kNoEntry) + " in.wav", "", 4, "entry point"},
        {"entry returns nothing", fixture + " in.wav", "TESVARO_FIXTURE_NULL=1", 4,
         "returned no effect"},
        {"no processReplacing", fixture + " in.wav", "TESVARO_FIXTURE_NO_REPLACING=1", 4,
         "processReplacing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Result r = run(row.args, row.env);
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(workFiles(), before);
    }
    EXPECT_EQ(slurp(work() / "existing.wav"), "keep me\n");
    EXPECT_NE(run("--help").out.find("130"), std::string::npos) << "exit codes in --help";
}

TEST_F(RenderTool, CtrlCStopsCleanlyWithoutAPartialFile) {
    writeAudio(work() / "in.wav", testSignal(10.0, 8000, 2, 8));
    std::string log = "TESVARO_FIXTURE_LOG=" + logFile().string();
    std::vector<std::string> envStrings{log, "TESVARO_FIXTURE_SLEEP_US=20000"};
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string plugin = kFixture;
    std::string in = (work() / "in.wav").string();
    std::string out = (work() / "out.wav").string();
    std::vector<std::string> argStrings{kTool, "--quiet", "--plugin", plugin, "-o", out, in};
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kTool.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    // Wait until the render is under way: its temporary file exists.
    bool writing = false;
    for (int i = 0; i < 1000 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& name : workFiles())
            writing = writing || name.find("partial") != std::string::npos;
    }
    EXPECT_TRUE(writing) << "no temporary output appeared";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(workFiles(), std::vector<std::string>{"in.wav"});
    // It stopped the plug-in properly on the way out.
    std::vector<std::string> lines = lastInstanceLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "close");
}

TEST_F(RenderTool, DemoIsTheSynthesisedLoopWhenThePluginPassesItThrough) {
    // The fixture at unity gain and no delay shows the loop itself.
    Result r = run(withFixture() + " --program 0", fixtureEnv("TESVARO_FIXTURE_DELAY=0"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find((work() / "tesvaro-demo.wav").string()), std::string::npos) << r.out;
    Audio demo = readAudio(work() / "tesvaro-demo.wav");
    EXPECT_EQ(demo.rate, 44100);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(demo.frames(), 8 * 44100);
    float peak = 0.0f;
    for (float s : demo.samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.708f, 0.001f);
    // The loop is the same on every run.
    r = run(withFixture() + " --program 0 -o again.wav", fixtureEnv("TESVARO_FIXTURE_DELAY=0"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readAudio(work() / "again.wav").samples, demo.samples);
    // Without a program of that name the demo says what it needs.
    r = run(withFixture() + " --force", fixtureEnv());
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.err.find("Drumloop mangler"), std::string::npos) << r.err;
}

// --- Tesvaro ---------------------------------------------------------------

class TesvaroRender : public RenderTool {
  protected:
    void SetUp() override {
        if (kTesvaro.empty() || !fs::exists(kTesvaro))
            GTEST_SKIP() << "Tesvaro.so is not built in this tree";
        RenderTool::SetUp();
    }
    std::string withTesvaro() const { return "--plugin " + quote(kTesvaro); }
};

TEST_F(TesvaroRender, DryOnlyOutputEqualsTheInputForEveryRateAndLayout) {
    // One batch call: also checks --jobs with Tesvaro instances side by side.
    struct Row {
        const char* name;
        Audio audio;
    };
    std::vector<Row> rows{
        {"stereo44100", testSignal(1.0, 44100, 2, 20)},
        {"mono44100", testSignal(0.7, 44100, 1, 21)},
        {"stereo22050", testSignal(1.0, 22050, 2, 22)}, // frame size 1024
        {"stereo96000", testSignal(0.5, 96000, 2, 23)},
    };
    std::string args;
    for (const auto& row : rows) {
        std::string file = std::string(row.name) + ".wav";
        writeAudio(work() / file, row.audio);
        args += ' ';
        args += file;
    }
    Result r = run(withTesvaro() + " --jobs 2 --set 'Dry wet mix=0' --out-dir out" + args);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Audio out = readAudio(work() / "out" / (std::string(row.name) + ".tesvaro.wav"));
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.rate, row.audio.rate);
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        ASSERT_GE(out.frames(), row.audio.frames());
        EXPECT_LT(maxDifference(row.audio, out, 0), 1e-7f);
    }
}

TEST_F(TesvaroRender, ListsParametersAndProgramsAsTheHostSeesThem) {
    Result r = run(withTesvaro() + " --list-params");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 26u) << r.out; // heading and 25 parameters
    auto squeeze = [](const std::string& line) {
        std::istringstream in(line);
        std::string word, out;
        while (in >> word)
            out += (out.empty() ? "" : " ") + word;
        return out;
    };
    const std::pair<int, std::string> expected[] = {
        {0, "0 Output trim dB -72.000 .. 0.000 0.000"},
        {2, "2 Dry wet mix % 0.000 .. 100.000 50.000"},
        {3, "3 Threshold - 1.100 .. 10.000 3.770"},
        {10, "10 Filter freq Hz 1.000 .. 20000.000 20000.000"},
        {18, "18 Filter resnance % 0.000 .. 100.000 30.000"},
        {19, "19 Analog 0.000 .. 1.000 1.000"},
        {22, "22 Reverb time s 0.100 .. 5.000 1.570"},
    };
    for (const auto& [index, text] : expected)
        EXPECT_EQ(squeeze(lines[static_cast<std::size_t>(index) + 1]), text);

    // The listing shows the state after --program and --set.
    r = run(withTesvaro() + " --program 'drumloop mangler' --set Threshold=5 --list-params");
    ASSERT_EQ(r.code, 0) << r.err;
    lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(squeeze(lines[3]), "2 Dry wet mix % 0.000 .. 100.000 80.000");
    EXPECT_EQ(squeeze(lines[4]), "3 Threshold - 1.100 .. 10.000 5.000");

    r = run(withTesvaro() + " --program 9 --list-programs");
    ASSERT_EQ(r.code, 0) << r.err;
    lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 21u) << r.out;
    EXPECT_EQ(squeeze(lines[0]), "0 Default");
    EXPECT_EQ(squeeze(lines[8]), "8 Drumloop mangler");
    EXPECT_EQ(squeeze(lines[9]), "9 * Deep space 9");
    EXPECT_EQ(squeeze(lines[20]), "20 Default");
}

TEST_F(TesvaroRender, DemoRendersThroughDrumloopMangler) {
    Result r = run(withTesvaro());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find((work() / "tesvaro-demo.wav").string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Drumloop mangler"), std::string::npos) << r.out;
    Audio demo = readAudio(work() / "tesvaro-demo.wav");
    EXPECT_EQ(demo.rate, 44100);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_GE(demo.frames(), 8 * 44100);
    EXPECT_LE(demo.frames(), 38 * 44100);
    double energy = 0.0;
    for (float s : demo.samples) {
        ASSERT_TRUE(std::isfinite(s));
        energy += s * s;
    }
    EXPECT_GT(energy / static_cast<double>(demo.samples.size()), 1e-4);
    // Run again: the demo's output is protected like any other.
    EXPECT_EQ(run(withTesvaro()).code, 7);
}

// --- A third-party plug-in -------------------------------------------------

TEST_F(RenderTool, RendersThroughAThirdPartyPlugin) {
    if (!fs::exists(kThirdParty))
        GTEST_SKIP() << kThirdParty << " is absent: install Debian's zam-plugins to run this test";
    Audio in = testSignal(1.0, 48000, 2, 30);
    for (float& s : in.samples)
        s *= 1.8f; // bursts near 0 dBFS, well above the threshold below
    writeAudio(work() / "in.wav", in);
    std::string plugin = "--plugin " + quote(kThirdParty);
    Result r = run(plugin + " --list-params");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Threshold"), std::string::npos) << r.out;

    auto rms = [](const Audio& a, long long from, long long to) {
        double sum = 0.0;
        for (long long i = from; i < to; ++i)
            sum += a.at(i, 0) * a.at(i, 0) + a.at(i, 1) * a.at(i, 1);
        return std::sqrt(sum / static_cast<double>(2 * (to - from)));
    };
    r = run(plugin + " --set Threshold=0 --set Ratio=1 -o plain.wav in.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    r = run(plugin + " --set Threshold=-40 --set ratio=20 -o squashed.wav in.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    Audio plain = readAudio(work() / "plain.wav");
    Audio squashed = readAudio(work() / "squashed.wav");
    ASSERT_GE(plain.frames(), in.frames());
    ASSERT_GE(squashed.frames(), in.frames());
    EXPECT_EQ(plain.rate, 48000);
    // With the threshold out of the way the compressor passes the level; at
    // -40 dB and 20:1 it takes the bursts down by far more than 6 dB.
    double inLevel = rms(in, 0, in.frames());
    EXPECT_NEAR(rms(plain, 0, in.frames()) / inLevel, 1.0, 0.05);
    EXPECT_LT(rms(squashed, 0, in.frames()) / inLevel, 0.5);
}

} // namespace
} // namespace tesvaro
