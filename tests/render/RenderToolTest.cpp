// End-to-end tests of the tesvaro-render executable on small generated files:
// through a logging fixture plug-in (host protocol, compensation, tail,
// errors, interruption), through Tesvaro itself, and through a third-party
// VST 2.4 plug-in from Debian's packages.

#include "Onsets.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sndfile.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable. The two tests that start processes with
// posix_spawn need it, because that call takes the child's environment as an explicit argument:
// one copies the entries behind settings of its own, the other hands the array on unchanged.
extern char** environ;

namespace fs = std::filesystem;

namespace tesvaro {
namespace {

// These constants come from macros that have to be defined when this file is compiled. kTesvaro
// and kTesvaroClap may be empty or name a file that does not exist, and kThirdParty may name an
// absent file: the tests that need them skip. The tool and the fixture are not checked first, so a
// wrong path there shows as failing tests.
const std::string kTool = TESVARO_RENDER_EXE;
const std::string kTesvaro = TESVARO_PLUGIN_FILE;
const std::string kFixture = FIXTURE_PLUGIN_FILE;
const std::string kNoEntry = NO_ENTRY_PLUGIN_FILE;
const std::string kThirdParty = THIRD_PARTY_PLUGIN_FILE;
const std::string kReadme = README_FILE;
const std::string kMidiFixtures = MIDI_FIXTURES;
const std::string kTesvaroClap = TESVARO_CLAP_FILE;

// Sample c of frame f sits at index f * channels + c, so channel 1 of frame 3 in a stereo file is
// samples[7]. The defaults, stereo float WAV at 44.1 kHz, are relied on by helpers that fill in
// the samples alone, such as stereoOf.
struct Audio {
    int channels = 2;
    int rate = 44100;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> samples; // interleaved

    // The vector counts samples, not frames: 8000 samples in stereo are 4000 frames. The division
    // needs a channel count above zero and drops an incomplete last frame.
    long long frames() const { return static_cast<long long>(samples.size()) / channels; }
    // There is no range check, so a caller has to know that the frame exists. That is why the
    // tests assert the frame count of an output before they compare samples.
    float at(long long frame, int channel) const {
        return samples[static_cast<std::size_t>(frame * channels + channel)];
    }
};

// libsndfile takes the channel count, rate and format from `info` when it opens for writing. The
// ASSERT leaves this helper but not the test that called it: a failed write is recorded, and the
// test goes on without the file.
void writeAudio(const fs::path& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The count is in frames, not samples; sf_writef_float multiplies by the channel count itself.
    sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
}

// gtest's ASSERT macros can stand only in functions that return void, so a failed open is recorded
// with EXPECT and followed by an ordinary return. The caller then gets an Audio with no samples,
// which fails its frame count checks.
Audio readAudio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr)
        return audio;
    // The fields describe the file as found, so a test can compare them with what it asked the
    // tool to write. The samples arrive as floats whatever the file holds; integer formats are
    // scaled by libsndfile to the range from -1 to 1.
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
    // The cast drops a fraction of a frame, so a test takes the length from frames() and does not
    // work it out again from the seconds.
    auto frames = static_cast<long long>(seconds * rate);
    // A fixed seed makes the signal repeat from run to run. Inputs rendered side by side get
    // different seeds, so one file's output cannot pass for another's.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (long long i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        // Each quarter of a second starts with 30 ms of loud noise: at 8000 Hz that is 240 frames
        // out of every 2000. With the sine of 0.1 on top no sample exceeds 0.5 + 0.1 = 0.6, so the
        // signal does not clip unless a test scales it or plants larger values.
        float burst = std::fmod(t, 0.25) < 0.03 ? 0.5f : 0.02f;
        // Each channel draws noise of its own and has its own sine, so swapped channels differ as
        // well. The sine's argument is 440 * t radians without a factor of 2 pi, which is about 70
        // Hz on the first channel and 140 Hz on the second.
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(burst * noise(random) +
                                    0.1f * static_cast<float>(std::sin(440.0 * t * (c + 1))));
    }
    return audio;
}

// Largest difference between out[j + shift] and in[j] over the input.
float maxDifference(const Audio& in, const Audio& out, long long shift) {
    // The result stays 0 for an empty input, so a test that relies on it also checks the frame
    // count. The output must hold at least in.frames() + shift frames, because at() does not check
    // its index.
    float worst = 0.0f;
    for (long long j = 0; j < in.frames(); ++j)
        for (int c = 0; c < out.channels; ++c) {
            // The channel is clamped to the input's last one, so both channels of an output made
            // from a mono file are compared with that one channel. The loop runs over the output's
            // channels: a mono output is compared with the input's first channel alone.
            float expected = in.at(j, std::min(c, in.channels - 1));
            worst = std::max(worst, std::fabs(out.at(j + shift, c) - expected));
        }
    return worst;
}

// Wraps the text in single quotes for the shell, where nothing inside is expanded. A quote within
// the text closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// Applying it twice is fine too, which runOnTerminal needs for its command within a command.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What one run of the tool left behind. The code stays -1 when there was no normal exit, a value
// that no expected exit code equals.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// A file that does not exist gives an empty string and no error. lastInstanceLog builds on that
// when the fixture has written no log.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two lines. The tests that
// count the lines of a listing depend on this.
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
        // The process id keeps test programs that run at the same time apart, and the test's name
        // keeps the tests within one program apart. A new test therefore needs a name that is not
        // in use at the same moment in the same process.
        base = fs::temp_directory_path() /
               ("tesvaro-render-test-" + std::to_string(getpid()) + "-" + info->name());
        // A failed test leaves its folder behind, and a process id can come round again, so
        // anything already there is cleared before the folders are made.
        fs::remove_all(base);
        fs::create_directories(work());
        fs::create_directories(base / "logs");
    }
    // After a failure the folder stays, with the audio, the captured output and the fixture's log
    // still in it to look at.
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(base);
    }

    // The log is kept outside `work`, or it would appear in workFiles() and break the tests that
    // compare the file list before and after a run.
    fs::path work() const { return base / "work"; }
    fs::path logFile() const { return base / "logs" / "fixture.log"; }

    // Runs the tool in `work` with `args` (already quoted as needed) and
    // environment assignments in front.
    Result run(const std::string& args, const std::string& env = "") {
        // Both files are overwritten by the next run, so the texts are read into the Result before
        // this function returns.
        fs::path out = base / "logs" / "stdout";
        fs::path err = base / "logs" / "stderr";
        // The tool starts inside `work`, so relative names in `args` and in its messages refer to
        // that folder. `args` goes to the shell as it is, which is why callers quote names and
        // values with spaces. `env` stands directly before the tool: it takes assignments, but a
        // wrapping command works there as well, as the test with the locked folder shows. Standard
        // input is empty, so the tool cannot wait for the terminal.
        std::string command = "cd " + quote(work().string()) + " && " + env + " " + quote(kTool) +
                              " " + args + " >" + quote(out.string()) + " 2>" +
                              quote(err.string()) + " </dev/null";
        int status = std::system(command.c_str());
        Result result;
        // std::system returns a wait status, not the exit code, so the code has to be taken out of
        // it. Comparing the raw status with 3 or 7 would not match, since the code is stored in
        // its higher bits.
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }

    // The same on a pseudo-terminal: what a user's screen shows, both
    // streams together, progress line included.
    std::string runOnTerminal(const std::string& args, const std::string& env = "") {
        fs::path screen = base / "logs" / "screen";
        // `script` runs its command on a pseudo-terminal and copies what appears there to its own
        // output; the typescript file it would also keep goes to /dev/null. The inner command is
        // already quoted for one shell and is quoted again as a whole, because two shells read it
        // in turn.
        std::string inner =
            "cd " + quote(work().string()) + " && " + env + " " + quote(kTool) + " " + args;
        std::string command = "script -qfec " + quote(inner) + " /dev/null >" +
                              quote(screen.string()) + " 2>&1 </dev/null";
        // With -e `script` passes on the exit status of the command, so this also checks that the
        // tool succeeded. The helper suits only runs that are expected to end with 0.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return slurp(screen);
    }

    // Puts the log's path first and `extra` after it, both as shell assignments for the `env`
    // argument of run() or runOnTerminal(). Values in `extra` have to be quoted by the caller if
    // the shell would split them.
    std::string fixtureEnv(const std::string& extra = "") const {
        return "TESVARO_FIXTURE_LOG=" + quote(logFile().string()) + " " + extra;
    }

    // Log lines of the last plug-in instance, without the "#N " tag.
    std::vector<std::string> lastInstanceLog() const {
        // One log can hold the lines of several plug-in instances, each line led by its instance's
        // tag. The last line decides which instance is meant, and then its lines are collected in
        // order. Tests that run the tool more than once and want one run's lines remove the log in
        // between.
        std::vector<std::string> all = linesOf(slurp(logFile()));
        if (all.empty())
            return {};
        // The space belongs to the tag. Without it "#1" would also match the lines of "#12".
        std::string tag = all.back().substr(0, all.back().find(' ') + 1);
        std::vector<std::string> mine;
        for (const auto& line : all)
            if (line.rfind(tag, 0) == 0)
                mine.push_back(line.substr(tag.size()));
        return mine;
    }

    // Lists files and folders at any depth, relative to `work`. Directory iteration has no set
    // order, so the names are sorted to let two lists be compared with ==. The list holds names
    // only: a file whose content changed does not show, and tests that care read the file as well.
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
    // At 22050 Hz the input has 4410 frames, so blocks of 256 take at least 18 calls. The expected
    // log still has one process line, so it does not count blocks; it shows the settings in force
    // when processing starts.
    writeAudio(work() / "in.wav", testSignal(0.2, 22050, 2, 1));
    Result r = run(withFixture() +
                       " --block-size 256 --program 1 --set-normalized 1=1 --set Gain=-12 in.wav",
                   fixtureEnv());
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> log = lastInstanceLog();
    // The expected list below reads log[7] and cuts off its first 8 characters. A shorter log
    // would make that an access past the end, so the test stops here and prints the log instead.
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
    // The whole vector is compared, so a missing, additional or reordered call fails, not just a
    // wrong value. log[7] is equal to itself here by construction, and the two checks that follow
    // are the ones that test it.
    EXPECT_EQ(log, expected);
    // An ASSERT, because std::stod below throws on text that is not a number. "param 0 " is 8
    // characters long, which is where the substr(8) comes from.
    ASSERT_EQ(log[7].rfind("param 0 ", 0), 0u);
    // 10^(-12/20) is 0.2512. The tolerance of 0.0002 allows for a host that finds the parameter's
    // value by searching and does not hit the exact float.
    EXPECT_NEAR(std::stod(log[7].substr(8)), std::pow(10.0, -12.0 / 20.0), 2e-4);
}

TEST_F(RenderTool, RemovesTheReportedDelayUnlessAskedToKeepIt) {
    // The input has 4000 frames, and the rows expect 4000 frames back when the delay is removed
    // and 4100 when it is kept. The block size of 4096 is longer than the whole input.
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
        // The tool refuses to overwrite an output that exists, so each row has to start without
        // one.
        fs::remove(work() / "out.wav");
        Result r = run(withFixture() + " " + row.args + " -o out.wav in.wav", fixtureEnv());
        ASSERT_EQ(r.code, 0) << r.err;
        Audio out = readAudio(work() / "out.wav");
        // Nothing of the input is cut, and the silent tail is not kept.
        EXPECT_EQ(out.frames(), in.frames() + row.shift);
        // The difference must be exactly zero. At its default settings the fixture hands the
        // samples through unchanged, so a tolerance would only hide an error.
        EXPECT_EQ(maxDifference(in, out, row.shift), 0.0f);
        // With --no-compensate the first 100 frames are the delay itself, and they have to be
        // silent.
        for (long long j = 0; j < row.shift; ++j)
            EXPECT_EQ(out.at(j, 0), 0.0f);
    }
}

TEST_F(RenderTool, AppendsTheTailUntilOneSecondStaysBelowMinus96dB) {
    // The fixture reports no delay but delays by the input's length, so the
    // whole input comes back as the tail: loud, a gap, loud again.
    constexpr int kRate = 8000;
    // The input is a burst of 800 frames, a quiet gap and another burst of 800. As all of it
    // returns as the tail, each expected length is the input's length plus the part of the tail
    // that is kept.
    struct Row {
        double gap;
        const char* args;
        long long expectedFrames;
        const char* note; // about the cut; empty when the tail faded out
    };
    // With a gap of 0.9 s the input has 800 + 7200 + 800 = 8800 frames, and the whole of it is
    // kept again: 17600. With 1.1 s the gap lasts 8800 frames, longer than the 8000 that make a
    // second, so only the first burst of 800 follows the 10400 input frames. A limit of 0.05 s is
    // 400 frames, which ends inside that burst; 0.5 s is 4000 frames, which ends in the gap, and
    // the quiet part is then dropped.
    const Row rows[] = {
        {0.9, "", 2 * (800 + 7200 + 800), ""},   // a gap under a second: the tail goes on
        {1.1, "", (800 + 8800 + 800) + 800, ""}, // over a second: it ends after the first burst
        // Cut in the first burst, at 0.3: -10.5 dBFS.
        {0.9, "--tail 0.05", (800 + 7200 + 800) + 400,
         "out.wav: the tail was cut at the --tail limit of 0.05 s while still at -10.5 dBFS"},
        // Cut in the quiet gap, below -96 dBFS: the output had faded, if not for a second.
        {0.9, "--tail 0.5", (800 + 7200 + 800) + 800, ""},
        {0.9, "--tail 0", 800 + 7200 + 800, ""}, // no tail asked for: nothing to say
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.gap) + " " + row.args);
        Audio in;
        in.rate = kRate;
        // Rounded, not truncated: 0.9 and 1.1 have no exact binary form, and a product just below
        // the whole number would lose a frame.
        auto gapFrames = static_cast<long long>(std::lround(row.gap * kRate));
        for (long long i = 0; i < 800 + gapFrames + 800; ++i) {
            bool loud = i < 800 || i >= 800 + gapFrames;
            // Quiet means under -96 dBFS, not zero.
            float s = loud ? (i % 2 == 0 ? 0.3f : -0.3f) : 1.0e-5f;
            // Both channels carry the same value. The quiet one, 0.00001, is -100 dBFS and so
            // below the limit of -96; the loud one, 0.3, is the -10.5 dBFS that the expected note
            // names.
            in.samples.push_back(s);
            in.samples.push_back(s);
        }
        fs::remove(work() / "out.wav");
        writeAudio(work() / "in.wav", in);
        // The reported delay of 0 leaves the tool nothing to remove, while the real delay of one
        // input length pushes every input sample behind the end of the input.
        Result r = run(withFixture() + " " + row.args + " -o out.wav in.wav",
                       fixtureEnv("TESVARO_FIXTURE_REPORTED=0 TESVARO_FIXTURE_DELAY=" +
                                  std::to_string(in.frames())));
        ASSERT_EQ(r.code, 0) << r.err;
        // A row without a note demands an empty standard error, so a needless warning fails as
        // well as a missing one.
        if (*row.note != '\0') {
            EXPECT_NE(r.err.find(row.note), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        Audio out = readAudio(work() / "out.wav");
        EXPECT_EQ(out.frames(), row.expectedFrames);
        // First comes the delay, silent for as long as the input lasts. ASSERT ends the test at
        // the first wrong frame, where EXPECT could print thousands of lines.
        for (long long j = 0; j < std::min(in.frames(), out.frames()); ++j)
            ASSERT_EQ(out.at(j, 0), 0.0f) << j;
        // After that the output is the input again from its first frame, up to where the tail was
        // cut.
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
    // Names match whatever their case. A gain of -6.02 dB is 10^(-6.02/20) = 0.500, and 0 dB is 1.
    // The last two rows give the same two settings in both orders: the later one wins, so the gain
    // ends at 1.0 in one and at 0.1 in the other.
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
        // Without this the log could still hold lines of the row before, and a run that logged
        // nothing would be judged by them.
        fs::remove(logFile());
        Result r = run(withFixture() + " " + row.args + " -o out.wav in.wav", fixtureEnv());
        ASSERT_EQ(r.code, 0) << r.err;
        // Neither value can be -1 in a row, so a log without a process line fails the checks
        // below. The loop stops at the first such line, which holds the settings the render began
        // with.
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
    // Four files share two jobs, so renders overlap and each job handles more than one file. The
    // fixture's sleep setting draws the renders out and makes the overlap more likely.
    Result r = run(withFixture() + " --jobs 2 --out-dir out" + args,
                   fixtureEnv("TESVARO_FIXTURE_SLEEP_US=200"));
    ASSERT_EQ(r.code, 0) << r.err;
    // Each output is compared with the input of its own name. Rate, length and samples all differ
    // between the files, so a swapped pair fails in several ways at once. The mono file b checks
    // that its one channel arrives on both sides.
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

// The input is called "in" without an extension, so the tool has to learn its format from the
// content. The rows cover a format kept as it is, one changed by the output's name, and one
// changed by --format while the name stays the same.
TEST_F(RenderTool, KeepsTheInputFormatUnlessTheOutputNameChangesIt) {
    struct Row {
        int input;
        const char* output;
        const char* args;
        int expected;
    };
    // FLAC holds no floating-point samples, so a float input written to a .flac name is expected
    // as 24-bit integers, the nearest that container offers.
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
        // The input's format changes from row to row and output names repeat, so the folder is
        // emptied and made again each time.
        fs::remove_all(work());
        fs::create_directories(work());
        in.format = row.input;
        writeAudio(work() / "in", in);
        Result r = run(withFixture() + " " + row.args + " -o " + row.output + " in", fixtureEnv());
        ASSERT_EQ(r.code, 0) << r.err;
        Audio out = readAudio(work() / row.output);
        // The mask leaves the container and the sample type and removes the remaining bits, such
        // as the byte order, which are not part of what is tested.
        EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), row.expected);
        // Within the integer formats' rounding (libsndfile scales 16-bit
        // reads and writes slightly differently).
        EXPECT_LT(maxDifference(readAudio(work() / "in"), out, 0), 2.0f / 32768);
    }
}

// The codes group the failures: 2 the command line, 3 an input, 4 the plug-in, 5 an unknown
// program or parameter, 6 a value, 7 the output. A row gives a fragment that the message must
// contain, so the wording around it may change without touching the test.
TEST_F(RenderTool, FailsClearlyWithItsExitCodeAndWritesNothing) {
    writeAudio(work() / "in.wav", testSignal(0.1, 8000, 2, 5));
    writeAudio(work() / "in2.wav", testSignal(0.1, 8000, 2, 6));
    Audio three = testSignal(0.1, 8000, 3, 7);
    writeAudio(work() / "three.wav", three);
    // The stream is a temporary that is destroyed at the end of the statement, which writes and
    // closes the file before the tool runs.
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
    // The row where the output is the input passes --force, so the refusal cannot come from the
    // check for an existing file: --force must not let a render replace what it reads. The two
    // rows that set an environment variable make the fixture itself misbehave as a plug-in.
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
        {"one name, two inputs", fixture + " -o same.wav in.wav in2.wav", "", 7, "{name}"},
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
        // Compared after every row, so a temporary file or output folder left behind is blamed on
        // the row that made it.
        EXPECT_EQ(workFiles(), before);
    }
    // The file list compares names and would miss new content under an old name, so the one file
    // that a row tried to overwrite is read back.
    EXPECT_EQ(slurp(work() / "existing.wav"), "keep me\n");
    EXPECT_NE(run("--help").out.find("130"), std::string::npos) << "exit codes in --help";
}

// The signal has to go to the tool itself while it renders, and run() neither gives out a process
// id nor returns before the end. The tool is therefore started directly, with no shell in between,
// and the ten seconds of input together with the fixture's sleep setting keep it busy long enough.
TEST_F(RenderTool, CtrlCStopsCleanlyWithoutAPartialFile) {
    writeAudio(work() / "in.wav", testSignal(10.0, 8000, 2, 8));
    // No quote() here, since no shell reads this string; quotes would become part of the path.
    std::string log = "TESVARO_FIXTURE_LOG=" + logFile().string();
    std::vector<std::string> envStrings{log, "TESVARO_FIXTURE_SLEEP_US=20000"};
    // The inherited variables come after the test's own. getenv returns the first match, so the
    // settings above win over the same names in the environment of the test program.
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    // The pointers lead into the strings of envStrings, so that vector must be complete before
    // they are taken and must not grow afterwards: growth moves the strings. argStrings and argv
    // below follow the same rule.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    // posix_spawn learns the length of both arrays from a null pointer at their end, not from a
    // count.
    envp.push_back(nullptr);
    std::string plugin = kFixture;
    // Absolute paths, because the child inherits the working directory of the test program and
    // does not start in `work`.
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
    // Looks every 10 ms, up to 1000 times, so about ten seconds at most. A fixed wait would be
    // either too short on a busy machine or needlessly long elsewhere.
    for (int i = 0; i < 1000 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& name : workFiles())
            writing = writing || name.find("partial") != std::string::npos;
    }
    // EXPECT and not ASSERT: the child is running, and the lines below still have to stop it and
    // collect its status.
    EXPECT_TRUE(writing) << "no temporary output appeared";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A process killed by the signal has no exit code and fails here. The tool must catch SIGINT,
    // clean up and then exit by itself with 130.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The input alone is left: the temporary file is gone, and no out.wav has taken its place.
    EXPECT_EQ(workFiles(), std::vector<std::string>{"in.wav"});
    // It stopped the plug-in properly on the way out.
    std::vector<std::string> lines = lastInstanceLog();
    ASSERT_FALSE(lines.empty());
    // The fixture's last line is the close call, so the instance was shut down in order and not
    // dropped when the process ended.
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
    // Eight seconds at 44.1 kHz, 352800 frames, without a tail, as the fixture adds none here.
    EXPECT_EQ(demo.frames(), 8 * 44100);
    float peak = 0.0f;
    for (float s : demo.samples)
        peak = std::max(peak, std::fabs(s));
    // 0.708 is 10^(-3/20), a peak of 3 dB below full scale.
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

// The tool must tell its own earlier demo from a file of the same name that the user made. It may
// replace the first without being asked, but only as long as the name was not given with -o; the
// second needs --force.
TEST_F(RenderTool, DemoReplacesItsOwnOutputButNoFileTheUserHasOrNamed) {
    struct Row {
        const char* what;
        bool usersFile; // else the output of an earlier demo
        const char* args;
        int code;
        bool replaced;
    };
    const fs::path demo = work() / "tesvaro-demo.wav";
    // The samples cannot show a replacement, since the demo is the same on every run. A different
    // inode shows that a new file has taken the name, and an unchanged one that the old file is
    // still in place. A missing file counts as 0.
    auto inode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    for (const Row& row : {
             Row{"an earlier demo, run again", false, "", 0, true},
             Row{"an earlier demo named with -o", false, "-o tesvaro-demo.wav", 7, false},
             Row{"the user's file of that name", true, "", 7, false},
             Row{"the user's file with --force", true, "--force", 0, true},
         }) {
        SCOPED_TRACE(row.what);
        // Each row builds its starting state again: either a file written by the test or the
        // output of a real earlier demo.
        fs::remove(demo);
        if (row.usersFile)
            writeAudio(demo, testSignal(0.1, 44100, 2, 3));
        else
            ASSERT_EQ(run(withFixture() + " --program 0", fixtureEnv()).code, 0);
        const auto before = inode(demo);
        Result r = run(withFixture() + " --program 0 " + row.args, fixtureEnv());
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_EQ(inode(demo) != before, row.replaced);
        // This also catches a temporary file that a refused run might leave beside the demo.
        EXPECT_EQ(workFiles(), std::vector<std::string>{"tesvaro-demo.wav"});
    }
}

// --- Latency, clipping, names, errors, batches, progress -------------------

TEST_F(RenderTool, RemovesTheLatencyThePluginReportsWhenItsOutputStarts) {
    Audio in = testSignal(0.5, 8000, 2, 40);
    writeAudio(work() / "in.wav", in);
    // `latency` is the number the tool has to print, and `kept` says whether those samples stay at
    // the start of the output. An empty `warning` means that standard error must stay empty.
    struct Row {
        const char* what;
        std::string env;
        const char* args;
        int latency;
        bool kept;
        const char* warning;
    };
    // The rows differ in when the delay becomes known: on resume, with the first block, or later.
    // The delay of 700 with blocks of 256 reaches into the third block, so the removal has to
    // carry on across blocks. In the last row 100 samples have already been removed when the
    // change to 250 arrives, so the tool keeps to 100 and warns.
    const Row rows[] = {
        {"set on resume", "TESVARO_FIXTURE_RESUME_DELAY=300", "", 300, false, ""},
        {"set on resume and announced",
         "TESVARO_FIXTURE_RESUME_DELAY=300 TESVARO_FIXTURE_ANNOUNCE=1", "", 300, false, ""},
        // As ZaMaximX2 does: 0 until its first block, 480 from then on.
        {"known from the first block", "TESVARO_FIXTURE_FIRST_DELAY=480", "", 480, false, ""},
        {"known from the first block and announced",
         "TESVARO_FIXTURE_FIRST_DELAY=480 TESVARO_FIXTURE_ANNOUNCE=1", "", 480, false, ""},
        {"longer than a block", "TESVARO_FIXTURE_FIRST_DELAY=700", "--block-size 256", 700, false,
         ""},
        {"kept", "TESVARO_FIXTURE_FIRST_DELAY=480", "--no-compensate", 480, true, ""},
        // Reported too long at first and corrected before any output is kept.
        {"corrected before the output starts",
         "TESVARO_FIXTURE_REPORTED=1000 TESVARO_FIXTURE_LATE_DELAY=100 TESVARO_FIXTURE_ANNOUNCE=1",
         "--block-size 64", 100, false, ""},
        {"changed once the output has started",
         "TESVARO_FIXTURE_LATE_DELAY=250 TESVARO_FIXTURE_ANNOUNCE=1", "", 100, false,
         "changed its latency from 100 to 250"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(work() / "out.wav");
        fs::remove(logFile());
        Result r = run(withFixture() + " " + row.args + " -o out.wav in.wav", fixtureEnv(row.env));
        ASSERT_EQ(r.code, 0) << r.err;
        std::string said = "latency " + std::to_string(row.latency) +
                           (row.kept ? " samples kept" : " samples removed");
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        // A kept delay moves the input's first sample to frame `latency`; a removed one leaves it
        // at frame 0. The same shift gives the expected length and the alignment for the
        // comparison.
        long long shift = row.kept ? row.latency : 0;
        Audio out = readAudio(work() / "out.wav");
        ASSERT_EQ(out.frames(), in.frames() + shift);
        EXPECT_EQ(maxDifference(in, out, shift), 0.0f);
        if (*row.warning != '\0') {
            EXPECT_NE(r.err.find(row.warning), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Only the rows that set ANNOUNCE make the fixture tell the host of a change. The log must
        // then show that the host answered 1.
        if (row.env.find("ANNOUNCE") != std::string::npos) {
            EXPECT_NE(slurp(logFile()).find(" answer 1"), std::string::npos)
                << "the host accepts audioMasterIOChanged";
        }
    }
}

TEST_F(RenderTool, ReportsClippingInIntegerOutputs) {
    Audio in = testSignal(0.5, 8000, 2, 41);
    // Plants 37 samples beyond full scale at the indices 1, 101, 201 up to 3601. These are odd, so
    // all lie in the right channel, 50 frames apart. The largest is 1.5, and 20 * log10(1.5) =
    // 3.52 gives the peak in the expected warning. The rest of the signal stays within 0.6, so
    // nothing else is counted.
    for (int i = 0; i < 37; ++i)
        in.samples[static_cast<std::size_t>(100 * i + 1)] = i % 2 == 0 ? 1.5f : -1.2f;
    writeAudio(work() / "in.wav", in);
    struct Row {
        const char* args;
        const char* output;
        bool warned;
        const char* advice; // a float format the output's container holds, or another's
    };
    // Clipping is reported where an integer format is written. The float output holds 1.5 as it is
    // and needs no warning, and -q suppresses the warning although the samples are clipped.
    const Row rows[] = {
        {"--format pcm16", "a.wav", true, "(--format float)"},
        {"", "b.flac", true, "FLAC holds no float samples"}, // float into FLAC: 24-bit integers
        {"--format float", "c.wav", false, ""},
        {"-q --format pcm16", "d.wav", false, ""},
        {"--format pcm24", "e.aiff", true, "(--format float)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        Result r = run(withFixture() + " " + row.args + " -o " + row.output + " in.wav",
                       fixtureEnv("TESVARO_FIXTURE_DELAY=0"));
        // The file is what was asked for: not a failure.
        ASSERT_EQ(r.code, 0) << r.err;
        if (row.warned) {
            EXPECT_NE(r.err.find("37 samples clipped (peak +3.52 dBFS)"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(row.advice), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("output level"), std::string::npos) << r.err;
            // The advice works: that format takes the same render without clipping.
            std::string format = r.err.substr(r.err.find("--format ") + 9);
            // Takes the suggested format out of the message: what follows "--format " up to the
            // closing bracket. A suggestion with a colon, container:type, also sets the extension
            // of the next output; otherwise the extension of the row's own output is used.
            format = format.substr(0, format.find(')'));
            std::string extension = format.find(':') != std::string::npos
                                        ? format.substr(0, format.find(':'))
                                        : fs::path(row.output).extension().string().substr(1);
            // Runs the tool with its own advice, so a suggestion that does not work fails the
            // test. --force is needed because more than one row writes the same again.wav.
            Result again = run(withFixture() + " --force --format " + format + " -o again." +
                                   extension + " in.wav",
                               fixtureEnv("TESVARO_FIXTURE_DELAY=0"));
            EXPECT_EQ(again.code, 0) << again.err;
            EXPECT_EQ(again.err.find("clipped"), std::string::npos) << again.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        if (std::string(row.args).find("-q") != std::string::npos) {
            EXPECT_EQ(r.out, "");
        }
        Audio out = readAudio(work() / row.output);
        ASSERT_EQ(out.frames(), in.frames());
        // The rows that warn are clipped, and so is the quiet one, whose output name starts with
        // d. samples[1] is the first planted 1.5. As 16-bit audio it reads back as 32767/32768 =
        // 0.99997, hence the tolerance.
        float expected = row.warned || row.output[0] == 'd' ? 1.0f : 1.5f;
        EXPECT_NEAR(out.samples[1], expected, 1e-4f);
    }
}

TEST_F(RenderTool, SaysWhatIsWrongAndWritesNothing) {
    // The input is at 8 kHz, a rate Opus accepts, and in44.wav at 44.1 kHz is not. Given together
    // they show that one unsuitable file stops the run before the suitable one is rendered.
    writeAudio(work() / "in.wav", testSignal(0.1, 8000, 2, 42));
    writeAudio(work() / "in44.wav", testSignal(0.1, 44100, 2, 49));
    fs::create_directories(work() / "folder");
    const std::vector<std::string> before = workFiles();
    struct Row {
        const char* what;
        std::string args;
        int code;
        std::string message;
        // Text that must not appear in the message, for instance a raw library error or advice
        // that does not fit the case. Empty means that nothing is ruled out.
        std::string absent;
    };
    // Most rows are mistakes on the command line and end with 2. For misspelt names the message
    // must offer the nearest one, Gian to Gain, and for a name with nothing near it must not guess
    // but point to the listing.
    const Row rows[] = {
        {"name ending .mp3", "-o '{name}.mp3' in.wav", 2, "\".mp3\" is not a format", ""},
        {"name ending .xyz", "-o '{name}.xyz' in.wav", 2, "\".xyz\" is not a format", ""},
        {"name ending .xyz in a folder", "--out-dir o -o 'x.xyz' in.wav", 2, "\".xyz\"", ""},
        {"--format mp3", "--format mp3 in.wav", 2,
         "unknown --format \"mp3\"; tesvaro-render writes the containers wav, aiff, flac, ogg", ""},
        {"--format vorbis into WAV", "--format vorbis in.wav", 2, "use --format ogg:vorbis", ""},
        // Checked for every input before any renders: in.wav is at 8 kHz.
        {"Opus at 44.1 kHz", "--format opus in.wav in44.wav", 2,
         "in44.wav: Opus holds only 8000, 12000, 16000, 24000 or 48000 Hz, not 44100 Hz",
         "Error :"},
        {"Opus by its name", "-o x.opus in44.wav", 2, "Opus holds only", "Error :"},
        {"float into FLAC", "--format float -o x.flac in.wav", 2,
         "FLAC cannot hold float samples; FLAC holds pcm16 or pcm24; for float use --format "
         "wav:float",
         "channels at"},
        {"-o a new folder", "-o newdir/ in.wav", 2,
         "-o newdir/ names a folder; -o names the output file, and --out-dir newdir", "exists"},
        {"-o an existing folder", "-o folder in.wav", 2, "--out-dir folder", "exists"},
        {"-o to standard output", "-o - in.wav", 2, "-o -: tesvaro-render writes files", ""},
        {"standard input", "-", 2, "\"-\" as an input: tesvaro-render reads files", ""},
        {"unknown placeholder", "-o '{foo}.wav' in.wav", 2, "unknown placeholder {foo}", ""},
        {"empty -o", "-o '' in.wav", 2, "-o needs a file name", ""},
        {"empty --out-dir", "--out-dir '' in.wav", 2, "--out-dir needs a folder", ""},
        {"empty --program", "--program '' in.wav", 2, "--program needs", ""},
        {"block size not a number", "--block-size abc in.wav", 2, "--block-size abc: not a number",
         ""},
        {"block size of 0", "--block-size 0 in.wav", 2, "outside the range 1 to 65536 frames", ""},
        {"tail too long", "--tail 4000 in.wav", 2,
         "--tail 4000: outside the range 0 to 3600 seconds", ""},
        {"tail not a number", "--tail soon in.wav", 2, "from 0 to 3600 seconds", ""},
        {"jobs not a number", "-j many in.wav", 2, "--jobs many: not a number", ""},
        {"missing input", "nothere.wav", 3, "cannot read nothere.wav: no such file",
         "System error"},
        {"misspelt parameter", "--set Gian=0 in.wav", 5,
         "unknown parameter \"Gian\" (did you mean \"Gain\"?)", ""},
        {"misspelt program", "--program half in.wav", 5, "did you mean \"Half gain\"?", ""},
        {"nothing close", "--set Volume=1 in.wav", 5, "(see --list-params)", "did you mean"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Result r = run(withFixture() + " " + row.args, fixtureEnv());
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        // An empty string is found in every text, so without this test each row that rules nothing
        // out would fail.
        if (!row.absent.empty()) {
            EXPECT_EQ(r.err.find(row.absent), std::string::npos) << r.err;
        }
        EXPECT_EQ(workFiles(), before);
    }
    // A name that does name a format writes, as does another name when
    // --format says which container to write.
    EXPECT_EQ(run(withFixture() + " -o '{name}.AIFF' in.wav", fixtureEnv()).code, 0);
    EXPECT_EQ(run(withFixture() + " --format wav -o out.take2 in.wav", fixtureEnv()).code, 0);
    // Only the container is compared. The extension .take2 names no format, so the WAV container
    // can come only from --format.
    EXPECT_EQ(readAudio(work() / "out.take2").format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    std::string help = run("--help").out;
    EXPECT_NE(help.find("3600"), std::string::npos) << help;
    EXPECT_NE(help.find("--keep-going"), std::string::npos) << help;
}

TEST_F(RenderTool, CallsAFolderItCannotWriteToAPermissionProblem) {
    writeAudio(work() / "in.wav", testSignal(0.1, 8000, 2, 43));
    // The folder stays empty throughout. That lets TearDown remove it, because deleting an empty
    // folder needs write permission on its parent and not on the folder itself.
    fs::create_directories(work() / "locked");
    // Read and search permission for everybody, write for nobody: workFiles() can still look
    // inside, but nothing can be created there.
    fs::permissions(work() / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    // Root writes anywhere by its capabilities: run the tool without them.
    std::string as = geteuid() == 0 ? "setpriv --bounding-set=-all --inh-caps=-all" : "";
    const std::vector<std::string> before = workFiles();
    struct Row {
        const char* args;
        const char* message;
    };
    // The three rows fail at different steps: creating the file, creating the folder that -o
    // implies, and creating a chain of folders for --out-dir. Each message has to name the path
    // that could not be made and give the cause.
    const Row rows[] = {
        {"-o locked/out.wav", "cannot write locked/out.wav: permission denied"},
        {"-o locked/new/out.wav", "cannot create the folder locked/new: permission denied"},
        {"--out-dir locked/new/deeper", "cannot create the folder locked/new/deeper: permission"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // `as` uses the place of the environment assignments, directly before the tool. It is
        // empty for an ordinary user and a wrapping command for root.
        Result r = run(withFixture() + " " + row.args + " in.wav", as);
        EXPECT_EQ(r.code, 8) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
        EXPECT_EQ(workFiles(), before);
    }
}

TEST_F(RenderTool, SaysWhatEachPluginInputReceivesAndWhatTheOutputHolds) {
    // Each signal has its own seed, and its channels differ from each other. The formulas in the
    // rows can therefore tell left, right, their average and a mix apart.
    Audio stereo = testSignal(0.2, 8000, 2, 44);
    Audio mono = testSignal(0.2, 8000, 1, 50);
    writeAudio(work() / "stereo.wav", stereo);
    writeAudio(work() / "mono.wav", mono);
    struct Row {
        const char* env;
        const char* input;
        const char* args;
        int channels;
        const char* note; // empty: nothing on standard error
        // Output channel 0 at a frame, from the input's channels.
        float (*expected)(float left, float right);
    };
    // Each row sets up the fixture with some number of inputs and outputs and gives a formula for
    // the first output channel. In the sidechain setup that is the left input plus half of the key
    // input. A mono file feeds both, so m becomes m + 0.5 * m. Where the layout matches the file,
    // no note is expected.
    const Row rows[] = {
        {"TESVARO_FIXTURE_INPUTS=1 TESVARO_FIXTURE_OUTPUTS=1", "stereo.wav", "", 1,
         "the plug-in has 1 input and 1 output: a stereo file reaches input 1 as the average of "
         "its two channels; the output is mono",
         [](float l, float r) { return 0.5f * (l + r); }},
        {"TESVARO_FIXTURE_OUTPUTS=1", "stereo.wav", "", 1,
         "the plug-in has 2 inputs and 1 output: a stereo file's left channel goes to input 1 and "
         "its right channel to input 2",
         [](float l, float) { return l; }},
        // A compressor with a key input: the right channel keys it, and says so.
        {"TESVARO_FIXTURE_SIDECHAIN=1", "stereo.wav", "", 1,
         "the right channel is the key); the output is mono: the plug-in's one output",
         [](float l, float r) { return l + 0.5f * r; }},
        {"TESVARO_FIXTURE_SIDECHAIN=1", "mono.wav", "", 1,
         "a mono file goes to inputs 1 and 2 (a sidechain there hears the same signal)",
         [](float m, float) { return m + 0.5f * m; }},
        {"TESVARO_FIXTURE_INPUTS=4", "stereo.wav", "", 2,
         "inputs 3 to 4 get silence; the output is stereo: outputs 1 and 2",
         [](float l, float) { return l; }},
        {"TESVARO_FIXTURE_OUTPUTS=3", "stereo.wav", "", 2, "output 3 is not written",
         [](float l, float) { return l; }},
        {"TESVARO_FIXTURE_SIDECHAIN=1", "stereo.wav", "-q", 1, "",
         [](float l, float r) { return l + 0.5f * r; }},
        {"", "stereo.wav", "", 2, "", [](float l, float) { return l; }},
        {"", "mono.wav", "", 2, "", [](float m, float) { return m; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.env) + " " + row.input + " " + row.args);
        fs::remove(work() / "out.wav");
        Result r = run(withFixture() + " " + row.args + " -o out.wav " + row.input,
                       fixtureEnv("TESVARO_FIXTURE_DELAY=0 " + std::string(row.env)));
        ASSERT_EQ(r.code, 0) << r.err;
        if (*row.note != '\0') {
            // The note must come first on standard error, so the position has to be 0 and not just
            // any match.
            EXPECT_EQ(r.err.rfind("tesvaro-render: note: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(row.note), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // A reference, so the signal is not copied for each row.
        const Audio& in = std::string(row.input) == "mono.wav" ? mono : stereo;
        Audio out = readAudio(work() / "out.wav");
        EXPECT_EQ(out.channels, row.channels);
        ASSERT_EQ(out.frames(), in.frames());
        // Three frames are enough, one near the start, one further in and the last. The values
        // must be equal to the bit, so the formulas have to calculate in float in the same order
        // as the fixture. For a mono file the second argument is the only channel again.
        for (long long j : {7LL, 500LL, in.frames() - 1})
            EXPECT_EQ(out.at(j, 0), row.expected(in.at(j, 0), in.at(j, in.channels - 1))) << j;
    }
}

// Of the four inputs a and c are good, b has an output in its way and text.wav is not audio. The
// good ones stand first and last, so a batch that gives up at the first failure would leave c
// unrendered.
TEST_F(RenderTool, ABadInputStopsTheBatchUnlessToldToKeepGoing) {
    Audio a = testSignal(0.2, 8000, 2, 45);
    Audio c = testSignal(0.3, 8000, 1, 46);
    writeAudio(work() / "a.wav", a);
    writeAudio(work() / "b.wav", testSignal(0.2, 8000, 2, 47));
    writeAudio(work() / "c.wav", c);
    std::ofstream(work() / "b.tesvaro.wav") << "keep me\n";
    std::ofstream(work() / "text.wav") << "not audio\n";
    const std::vector<std::string> before = workFiles();
    const std::string inputs = " a.wav b.wav text.wav c.wav";

    // The default: one bad input and nothing renders.
    Result r = run(withFixture() + inputs, fixtureEnv());
    // The code is 3 for the unreadable file, although b.wav comes before it and its output exists:
    // without --keep-going an unreadable input is reported ahead of a blocked output.
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("text.wav"), std::string::npos) << r.err;
    EXPECT_EQ(workFiles(), before);

    // --keep-going: every good one renders, each bad one is reported, and
    // the exit code is the first failure's in the order given.
    r = run(withFixture() + " --keep-going" + inputs, fixtureEnv());
    // Now b.wav counts as the first failure in the order given, so the code is 7, not the 3 of
    // text.wav.
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_NE(r.err.find("b.tesvaro.wav already exists"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot read text.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 4 inputs failed"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(work() / "b.tesvaro.wav"), "keep me\n");
    for (const auto& [name, in] : {std::pair{"a", a}, std::pair{"c", c}}) {
        Audio out = readAudio(work() / (std::string(name) + ".tesvaro.wav"));
        ASSERT_EQ(out.frames(), in.frames()) << name;
        EXPECT_EQ(maxDifference(in, out, 0), 0.0f) << name;
    }
    EXPECT_FALSE(fs::exists(work() / "text.tesvaro.wav"));

    // Nothing wrong: --keep-going changes nothing.
    r = run(withFixture() + " --keep-going --force a.wav c.wav", fixtureEnv());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(RenderTool, ProgressEndsWithTheTailAndIsNotDrawnAfterTheLastReport) {
    // One second of input, and the fixture's output lags half a second
    // behind what it reports: a loud tail, then a quiet second to find.
    Audio in = testSignal(1.0, 8000, 2, 48);
    writeAudio(work() / "in.wav", in);
    std::string screen = runOnTerminal(withFixture() + " -o out.wav in.wav",
                                       fixtureEnv("TESVARO_FIXTURE_DELAY=8000 "
                                                  "TESVARO_FIXTURE_REPORTED=4000 "
                                                  "TESVARO_FIXTURE_SLEEP_US=25000"));
    Audio out = readAudio(work() / "out.wav");
    // The input has 8000 frames. The fixture delays by 8000 but reports 4000, and the tool removes
    // what is reported, so the sound ends at 8000 + 8000 - 4000 = 12000 frames. That is 1.5 s, of
    // which 0.5 s is tail.
    ASSERT_EQ(out.frames(), 12000) << screen;
    const double outputSeconds = 1.5;

    // The position of the final report splits the screen text in two: progress is looked for
    // before it, and after it nothing more may be drawn.
    auto wrote = screen.find("wrote ");
    ASSERT_NE(wrote, std::string::npos) << screen;
    EXPECT_NE(screen.find("(1.50 s, tail 0.50 s", wrote), std::string::npos) << screen;
    EXPECT_EQ(screen.find("% ", wrote), std::string::npos) << "drawn after the report: " << screen;
    int bars = 0;
    // Steps from one opening bracket to the next. When there are no more, find returns npos, which
    // is greater than `wrote` and ends the loop.
    for (auto at = screen.find('['); at < wrote; at = screen.find('[', at + 1)) {
        int percent = -1;
        double seconds = -1.0;
        // Reads a drawing such as "[###---] 50% 0.75 s audio". The bar is matched but not stored,
        // so two values are the full count. A bracket that belongs to something else gives fewer
        // and is passed over.
        if (std::sscanf(screen.c_str() + at, "[%*[#-]] %d%% %lf s audio", &percent, &seconds) != 2)
            continue;
        ++bars;
        // The seconds shown may not run past the length of the finished file: frames that are
        // later removed as delay or as the quiet end must not be counted. The 0.05 covers rounding
        // in the display.
        EXPECT_LE(seconds, outputSeconds + 0.05) << screen.substr(at, 60);
        if (percent == 100) {
            EXPECT_NEAR(seconds, outputSeconds, 0.05) << screen.substr(at, 60);
        }
    }
    // Without a minimum the test would pass when no bar was drawn or when the format of the line
    // had changed.
    EXPECT_GE(bars, 3) << screen;

    // -q draws nothing, on a terminal too.
    EXPECT_EQ(runOnTerminal(withFixture() + " -q --force -o out.wav in.wav",
                            fixtureEnv("TESVARO_FIXTURE_SLEEP_US=25000")),
              "");
}

TEST_F(RenderTool, TheMessageForTwoInputsWithOneOutputGivesAnOptionThatWorks) {
    // Two files with the same name in different folders, one stereo and one mono, so that it shows
    // afterwards which of them ended up in which output.
    Audio a = testSignal(0.1, 8000, 2, 51);
    Audio b = testSignal(0.1, 8000, 1, 52);
    fs::create_directories(work() / "x");
    fs::create_directories(work() / "y");
    writeAudio(work() / "x" / "s.wav", a);
    writeAudio(work() / "y" / "s.wav", b);
    struct Row {
        const char* args;
        std::vector<std::string> written; // by the suggested command
    };
    const Row rows[] = {
        {"--out-dir out x/s.wav y/s.wav", {"out/x/s.tesvaro.wav", "out/y/s.tesvaro.wav"}},
        {"-o 'flat/{name}.wav' x/s.wav y/s.wav", {"flat/x/s.wav", "flat/y/s.wav"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const std::vector<std::string> before = workFiles();
        Result r = run(withFixture() + " " + row.args, fixtureEnv("TESVARO_FIXTURE_DELAY=0"));
        EXPECT_EQ(r.code, 7) << r.err;
        EXPECT_NE(r.err.find("x/s.wav and y/s.wav would both be written to"), std::string::npos)
            << r.err;
        EXPECT_EQ(workFiles(), before);
        // The text "add -o '" is 8 characters long, and the pattern runs from there to the next
        // quote.
        auto at = r.err.find("add -o '");
        ASSERT_NE(at, std::string::npos) << r.err;
        std::string pattern = r.err.substr(at + 8, r.err.find('\'', at + 8) - at - 8);
        // The suggestion replaces an -o that is already there, so the old one is cut out: the
        // option, its quoted value, the closing quote and the space behind it, which is where the
        // + 2 comes from. What remains of the second row is "x/s.wav y/s.wav".
        std::string args = row.args;
        if (auto o = args.find("-o '"); o != std::string::npos)
            args.erase(o, args.find('\'', o + 4) + 2 - o);
        r = run(withFixture() + " -o '" + pattern + "' " + args,
                fixtureEnv("TESVARO_FIXTURE_DELAY=0"));
        ASSERT_EQ(r.code, 0) << r.err;
        // The stereo file must be at the first path, sample for sample. The other must have two
        // channels, as mono becomes stereo, and the length of the mono input.
        EXPECT_EQ(readAudio(work() / row.written[0]).samples, a.samples);
        EXPECT_EQ(readAudio(work() / row.written[1]).channels, 2);
        EXPECT_EQ(readAudio(work() / row.written[1]).frames(), b.frames());
    }
    // The same file twice: no pattern separates it from itself.
    Result r = run(withFixture() + " x/s.wav ./x/s.wav", fixtureEnv());
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_NE(r.err.find("./x/s.wav is given twice (as x/s.wav and ./x/s.wav)"), std::string::npos)
        << r.err;
}

// The exit code table of the README, code by code.
std::vector<std::pair<int, std::string>> readmeExitCodes() {
    std::vector<std::pair<int, std::string>> rows;
    bool inTable = false;
    // Reading begins at the heading row and ends at the first line after it that does not start
    // with a bar. The heading and the rule below it contain no number, so the scan does not take
    // them for rows.
    for (const auto& line : linesOf(slurp(kReadme))) {
        if (line.rfind("| Exit code |", 0) == 0)
            inTable = true;
        else if (inTable && line.rfind("|", 0) != 0)
            break;
        int code = 0;
        // 511 characters and the terminating zero fill the buffer exactly; the width in the format
        // below has to follow if this size changes.
        char text[512] = {};
        if (inTable && std::sscanf(line.c_str(), "| %d | %511[^|]|", &code, text) == 2)
            rows.emplace_back(code, text);
    }
    return rows;
}

TEST_F(RenderTool, ExitCodesAreTheOnesTheReadmeAndHelpList) {
    writeAudio(work() / "in.wav", testSignal(0.1, 8000, 2, 53));
    writeAudio(work() / "in2.wav", testSignal(0.1, 8000, 2, 54));
    fs::create_directories(work() / "x");
    // A file of the same name in another folder. With --out-dir both would get the same output
    // name, which one of the rows needs.
    fs::copy_file(work() / "in.wav", work() / "x" / "in.wav");
    // Puts a file where the output of in.wav would go, so the plain "in.wav" row ends with an
    // existing output. The row with the unknown parameter uses in2.wav, whose output is free.
    std::ofstream(work() / "in.tesvaro.wav") << "keep me\n";
    const auto table = readmeExitCodes();
    // Pins the number of rows, so a table that is no longer found or is cut short does not let the
    // loop below pass with nothing to check.
    ASSERT_EQ(table.size(), 10u) << kReadme;
    // Every code in the README is in --help, and the other way round.
    std::string help = run("--help").out;
    // Only the part from this heading on is searched, since numbers earlier in the help text could
    // match by accident.
    std::string codes = help.substr(help.find("Exit codes:"));
    for (const auto& [code, text] : table) {
        char line[16];
        // Expects each code on a line of its own, after two spaces and padded to four characters:
        // 7 must appear as "7" followed by four spaces. Changing the column width in --help means
        // changing it here.
        std::snprintf(line, sizeof line, "\n  %-4d ", code);
        EXPECT_NE(codes.find(line), std::string::npos) << code << " is not in --help";
    }
    struct Row {
        const char* args;
        const char* meaning; // in the README's row for the code
    };
    const Row rows[] = {
        {"--frobnicate in.wav", "bad command line"},
        {"nothere.wav", "input unreadable"},
        {"in.wav", "output exists"},
        {"-o one.wav in.wav in2.wav", "two inputs share an output"},
        {"--out-dir out in.wav x/in.wav", "two inputs share an output"},
        {"--set Volume=1 in2.wav", "unknown program or parameter"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        Result r = run(withFixture() + " " + row.args, fixtureEnv());
        // The code that the run returned is looked up in the README, and the row's text is checked
        // there. The test holds no codes of its own and follows the README if they are renumbered.
        auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const auto& e) { return e.first == r.code; });
        ASSERT_NE(entry, table.end()) << r.code << " is not in the README";
        EXPECT_NE(entry->second.find(row.meaning), std::string::npos)
            << "exit " << r.code << " means \"" << entry->second << "\" in the README: " << r.err;
    }
}

TEST_F(RenderTool, RendersWhatATruncatedFileHoldsAndSaysHowMuchIsMissing) {
    struct Row {
        const char* name;
        int format;
        long long claimed;
    };
    const Row rows[] = {
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000},
        {"cut24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Audio whole = testSignal(1.0, 8000, 2, 55);
        whole.format = row.format;
        // The complete file lies outside `work`; only the shortened copy is put where the tool
        // runs.
        fs::path full = base / "logs" / "whole";
        writeAudio(full, whole);
        // As `head -c 3000` leaves it.
        std::string bytes = slurp(full).substr(0, 3000);
        std::ofstream(work() / row.name, std::ios::binary) << bytes;
        // How many frames survive depends on the size of the header, so libsndfile is asked
        // instead of a number being fixed here. 3000 bytes hold at most 750 frames of 16-bit
        // stereo, or 500 of 24-bit, well below the 8000 claimed.
        Audio found = readAudio(work() / row.name);
        ASSERT_GT(found.frames(), 0);
        ASSERT_LT(found.frames(), row.claimed);
        Result r =
            run(withFixture() + " -o out.wav " + row.name, fixtureEnv("TESVARO_FIXTURE_DELAY=0"));
        ASSERT_EQ(r.code, 0) << r.err;
        std::string said = std::string(row.name) + " ends early: it holds " +
                           std::to_string(found.frames()) + " of the " +
                           std::to_string(row.claimed) + " frames its header claims";
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        Audio out = readAudio(work() / "out.wav");
        // The output ends where the data ends: it is not filled up with silence to the length in
        // the header.
        ASSERT_EQ(out.frames(), found.frames());
        EXPECT_EQ(maxDifference(found, out, 0), 0.0f);
        fs::remove(work() / "out.wav");
        fs::remove(work() / row.name);
    }
    // A whole file says nothing of the kind.
    writeAudio(work() / "whole.wav", testSignal(0.2, 8000, 2, 56));
    Result r = run(withFixture() + " -o out.wav whole.wav", fixtureEnv());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A process id that no process has: one that ran and was waited for.
pid_t finishedProcess() {
    // The child leaves by _exit, which skips the exit handlers and the buffered output it has
    // copied from the test program. With an ordinary exit that output could be written twice.
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    // Until it has been waited for, an ended child stays in the process table and its id still
    // counts as in use.
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(RenderTool, RemovesTheUnfinishedOutputsOfKilledRendersOnly) {
    writeAudio(work() / "in.wav", testSignal(10.0, 8000, 2, 57));
    writeAudio(work() / "short.wav", testSignal(0.1, 8000, 2, 58));
    fs::create_directories(work() / "out");
    // exec makes the shell turn into env, and env turns into the tool, so `pid` belongs to the
    // tool itself. Without it the SIGKILL could hit the shell and leave the render running, and
    // the id in the temporary file's name would not match.
    std::string command = "cd " + quote(work().string()) +
                          " && exec env TESVARO_FIXTURE_SLEEP_US=20000 " + quote(kTool) +
                          " -q --plugin " + quote(kFixture) + " -o out/long.wav in.wav";
    pid_t pid = 0;
    std::vector<std::string> argStrings{"/bin/sh", "-c", command};
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
    std::string partial;
    for (int i = 0; i < 1000 && partial.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& name : workFiles())
            if (name.find("partial") != std::string::npos)
                partial = name;
    }
    ASSERT_FALSE(partial.empty()) << "no temporary output appeared";
    // SIGKILL cannot be caught, so the tool has no chance to delete its temporary file, which is
    // the state this test is about.
    kill(pid, SIGKILL);
    // Waiting for it also releases the process id. Otherwise the tool would still find a process
    // with that id when it looks for abandoned files.
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    // Its name says whose it is.
    EXPECT_EQ(partial.rfind("out/.long.wav.partial-" + std::to_string(pid) + "-", 0), 0u)
        << partial;

    // Others that stay: a process that runs (this one), the names of other
    // programs, and one without a process id.
    const std::string dead = std::to_string(finishedProcess());
    const std::string alive = std::to_string(getpid());
    // Each name misses the pattern in one respect: the process is alive, there is no process id,
    // the leading dot is absent, something follows the end, or the word is "part" and not
    // "partial". All of them must survive.
    const std::vector<std::string> kept{
        "out/.long.wav.partial-" + alive + "-a1B2c3",
        "out/.long.wav.partial-x1B2c3",
        "out/long.wav.partial-" + dead + "-a1B2c3",
        "out/.long.wav.partial-" + dead + "-a1B2c3.bak",
        "out/.long.wav.part-" + dead + "-a1B2c3",
    };
    for (const auto& name : kept)
        std::ofstream(work() / name) << "someone else's\n";
    // This one fits the pattern but belongs to another output, .other.wav. The clean-up covers the
    // whole output folder and not just the file being rendered.
    const std::string stale = "out/.other.wav.partial-" + dead + "-Zz9yY8";
    std::ofstream(work() / stale) << "stale\n";

    Result r = run(withFixture() + " -o out/short.wav short.wav", fixtureEnv());
    ASSERT_EQ(r.code, 0) << r.err;
    // Two files go, the one from the killed render and the stale one. The message is expected to
    // name the render's file first, directly after the colon.
    EXPECT_NE(r.err.find("removed 2 unfinished outputs in out left by a render that was killed "
                         "(its process no longer runs): " +
                         fs::path(partial).filename().string()),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(fs::path(stale).filename().string()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work() / partial));
    EXPECT_FALSE(fs::exists(work() / stale));
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(work() / name)) << name;
    EXPECT_TRUE(fs::exists(work() / "out" / "short.wav"));
    // Nothing left to remove: nothing said.
    r = run(withFixture() + " --force -o out/short.wav short.wav", fixtureEnv());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// --- Tesvaro ---------------------------------------------------------------

class TesvaroRender : public RenderTool {
  protected:
    // GTEST_SKIP returns from this function, and gtest then does not run the test's body. The base
    // class's SetUp has to be called explicitly, as overriding it replaces it.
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
    // Different rates and a mono file in one call, so instances running side by side have to work
    // with different settings.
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
        // At least the input's length, as the render may carry a tail. The comparison covers the
        // input's frames only.
        ASSERT_GE(out.frames(), row.audio.frames());
        // Not exactly zero: even with the mix at 0 the plug-in's float output differs from the
        // input by a trace. The later test of integer files shows that the trace is gone after
        // rounding.
        EXPECT_LT(maxDifference(row.audio, out, 0), 1e-7f);
    }
}

// Integer samples as libsndfile hands them over: left-justified in 32 bits.
struct IntAudio {
    int format = 0;
    int channels = 2;
    std::vector<int> samples;
};

void writeInts(const fs::path& path, int format, int rate, const std::vector<int>& samples,
               int channels = 2) {
    // Works like writeAudio but with integers, so no conversion from float can change a value on
    // its way into the file.
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_int(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

// The counterpart of readAudio for integers, with the same handling of a file that does not open:
// the failure is recorded and an empty result returned.
IntAudio readInts(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    IntAudio audio;
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr)
        return audio;
    audio.format = info.format;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_int(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

TEST_F(TesvaroRender, DryOrBypassedRendersOfIntegerFilesAreBitIdentical) {
    // Every level from the quietest step to both full-scale ends, loud
    // stretches included, where a scale of 2^(bits-1) - 1 on the way out
    // moves samples by a step.
    struct Format {
        const char* file;
        int format;
        int bits;
        int channels = 2;
    };
    const Format formats[] = {
        {"w16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
        {"w24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
        {"a16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
        {"a24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24},
        {"f16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
        {"f24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
        // Mono in, stereo out: each channel the input.
        {"m16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 1},
        {"m24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 1},
    };
    std::mt19937 random(60);
    std::string files;
    for (const Format& f : formats) {
        // The largest value of the format: 32767 for 16 bits, with -32768 as the smallest. The
        // distribution includes both ends.
        long long top = (1LL << (f.bits - 1)) - 1;
        std::uniform_int_distribution<long long> any(-top - 1, top);
        std::vector<int> samples;
        // 44100 values, which is half a second in stereo and a whole second for the mono files.
        for (int i = 0; i < 2 * 44100 / 2; ++i) {
            long long v = any(random);
            if (i % 7 == 1)
                v /= 4096; // quiet stretches too
            // The first four values are the two ends in turn, so both are certain to occur. This
            // must come after the division above, which would otherwise shrink the value at i = 1.
            if (i < 4)
                v = i % 2 == 0 ? top : -top - 1;
            // Moves the value to the top of 32 bits, where libsndfile expects it: for 16 bits this
            // is a factor of 65536, and -32768 becomes exactly the smallest int. Multiplying
            // avoids shifting a negative number to the left, which older C++ standards leave
            // undefined.
            samples.push_back(static_cast<int>(v * (1LL << (32 - f.bits))));
        }
        writeInts(work() / f.file, f.format, 44100, samples, f.channels);
        files += std::string(" ") + f.file;
    }
    for (const char* setting : {"--set 'Dry wet mix=0'", "--set Bypass=1"}) {
        SCOPED_TRACE(setting);
        fs::remove_all(work() / "out");
        Result r = run(withTesvaro() + " " + setting + " --jobs 3 --out-dir out" + files);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
        for (const Format& f : formats) {
            SCOPED_TRACE(f.file);
            IntAudio in = readInts(work() / f.file);
            // Builds the tool's default output name: w16.wav becomes w16.tesvaro.wav.
            fs::path name = fs::path(f.file).stem().string() + ".tesvaro" +
                            fs::path(f.file).extension().string();
            IntAudio out = readInts(work() / "out" / name);
            EXPECT_EQ(out.format, in.format);
            ASSERT_EQ(out.channels, 2);
            const std::size_t inFrames = in.samples.size() / static_cast<std::size_t>(in.channels);
            ASSERT_GE(out.samples.size(), 2 * inFrames);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < 2 * inFrames; ++i) {
                // The output always has two channels here. For a mono input both samples of a
                // frame are compared with its only channel: i = 5 is frame 2, so it is compared
                // with input sample 2. For stereo the two indices are the same.
                std::size_t frame = i / 2, channel = in.channels == 2 ? i % 2 : 0;
                differing +=
                    out.samples[i] !=
                            in.samples[frame * static_cast<std::size_t>(in.channels) + channel]
                        ? 1
                        : 0;
            }
            // The differences are counted first and reported once, so a scaling error gives one
            // line with its extent and not one for every sample.
            EXPECT_EQ(differing, 0u) << "of " << in.samples.size();
        }
    }
    // The noise floor is still there: a float render shows it.
    Result r = run(withTesvaro() + " --set 'Dry wet mix=0' --format float -o float.wav w24.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    Audio in = readAudio(work() / "w24.wav");
    Audio out = readAudio(work() / "float.wav");
    ASSERT_GE(out.frames(), in.frames());
    float difference = maxDifference(in, out, 0);
    // The trace has to be there, or the identity above would say nothing about rounding it away.
    // It also has to stay below 1e-7, less than one step of 24-bit audio, which is about 1.2e-7.
    EXPECT_GT(difference, 0.0f);
    EXPECT_LT(difference, 1e-7f);
}

TEST_F(TesvaroRender, ClippingSuggestsOutputTrim) {
    // Three times the usual level brings the bursts up to 1.8, and with the mix at 0 they reach
    // the 16-bit output at that level. The advice is checked for the plug-in's own control, by
    // name.
    Audio in = testSignal(0.3, 44100, 2, 61);
    for (float& s : in.samples)
        s *= 3.0f;
    writeAudio(work() / "in.wav", in);
    Result r = run(withTesvaro() + " --set 'Dry wet mix=0' --format pcm16 -o out.wav in.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("samples clipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lower \"Output trim\""), std::string::npos) << r.err;
}

TEST_F(TesvaroRender, TheSameCommandGivesTheSameFilesWhateverTheJobCount) {
    // Randomised phases, four instances side by side: the outputs depend on
    // the input and the settings alone.
    Audio in = testSignal(1.5, 44100, 2, 62);
    std::string files;
    for (int i = 0; i < 4; ++i) {
        std::string name = "copy" + std::to_string(i) + ".wav";
        writeAudio(work() / name, in);
        files += " " + name;
    }
    for (const char* jobs : {"1", "4"}) {
        // Each job count has its own output folder, j1 and j4, so both sets are there for the
        // comparison.
        Result r = run(withTesvaro() + " --set Randomize=50 --jobs " + jobs + " --out-dir j" +
                       jobs + files);
        ASSERT_EQ(r.code, 0) << r.err;
        // The runs a second apart: a time stamp in a file would show.
        if (*jobs == '1')
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    // One file serves as the reference for all eight, itself included. The inputs are identical,
    // so differences could come only from the order of work or from state shared between
    // instances.
    const fs::path reference = work() / "j1" / "copy0.tesvaro.wav";
    Audio first = readAudio(reference);
    ASSERT_GE(first.frames(), in.frames());
    // The wet path is in it: not a copy of the input.
    EXPECT_GT(maxDifference(in, first, 0), 0.01f);
    for (const char* jobs : {"1", "4"})
        for (int i = 0; i < 4; ++i) {
            fs::path file =
                work() / (std::string("j") + jobs) / ("copy" + std::to_string(i) + ".tesvaro.wav");
            SCOPED_TRACE(file.string());
            Audio out = readAudio(file);
            ASSERT_EQ(out.samples.size(), first.samples.size());
            std::size_t differing = 0;
            for (std::size_t k = 0; k < out.samples.size(); ++k)
                differing += out.samples[k] != first.samples[k] ? 1 : 0;
            EXPECT_EQ(differing, 0u);
            // Compares the whole files, headers included. The comparison is made inside
            // EXPECT_TRUE because EXPECT_EQ would print both binary files on a failure.
            EXPECT_TRUE(slurp(file) == slurp(reference)) << "the files differ";
        }
}

TEST_F(TesvaroRender, ListsParametersAndProgramsAsTheHostSeesThem) {
    Result r = run(withTesvaro() + " --list-params");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines = linesOf(r.out);
    // A heading and a line per parameter a VST2 host sees.
    ASSERT_EQ(lines.size(), std::size_t(tesvaro::kNumVst2Params) + 1) << r.out;
    // Reduces each run of spaces to one, so the test depends on the content of the columns and not
    // on their width.
    auto squeeze = [](const std::string& line) {
        std::istringstream in(line);
        std::string word, out;
        while (in >> word)
            out += (out.empty() ? "" : " ") + word;
        return out;
    };
    // A selection of the rows, not all of them. The number is the parameter's index; its line is
    // one further down because of the heading.
    const std::pair<int, std::string> expected[] = {
        {0, "0 Output trim dB -72.000 .. 0.000 0.000"},
        {2, "2 Dry wet mix % 0.000 .. 100.000 50.000"},
        {3, "3 Threshold - 1.100 .. 10.000 3.770"},
        {10, "10 Filter freq Hz 1.000 .. 20000.00 20000.00"},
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
    // This listing has no heading, so program n is on line n. The asterisk marks the program that
    // is selected, here the one chosen with --program 9.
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
    // Leaves room for up to 30 seconds of tail after the eight seconds of the loop.
    EXPECT_LE(demo.frames(), 38 * 44100);
    double energy = 0.0;
    for (float s : demo.samples) {
        // One NaN would spread through the sum, so each sample is checked before it is added.
        ASSERT_TRUE(std::isfinite(s));
        energy += s * s;
    }
    // A mean square of 0.0001 is an RMS level of 0.01, or -40 dBFS: enough to rule out a silent
    // render without fixing its loudness.
    EXPECT_GT(energy / static_cast<double>(demo.samples.size()), 1e-4);
    // Run again, it replaces its own output.
    EXPECT_EQ(run(withTesvaro()).code, 0);
}

// --- Notes -----------------------------------------------------------------

Audio stereoOf(const std::vector<float>& mono) {
    // The default Audio is already stereo float at 44.1 kHz, the rate that the frame counts and
    // timesOf assume. Each mono sample is written twice, once for each side.
    Audio audio;
    for (float s : mono)
        audio.samples.insert(audio.samples.end(), {s, s});
    return audio;
}

// Seconds that land on these frames at 44.1 kHz, comma-separated.
std::string timesOf(const std::vector<int>& frames, int shift = 0) {
    std::string text;
    for (int f : frames) {
        char t[40];
        // 17 significant digits carry a double through text without loss, so the tool reads back
        // exactly the number divided here. Fewer could move a note to the neighbouring frame. The
        // shift is in frames: 5000 is about 0.113 s.
        std::snprintf(t, sizeof t, "%.17g", (f + shift) / 44100.0);
        if (!text.empty())
            text += ',';
        text.append(t);
    }
    return text;
}

// Compares the bits and not the values, so 0 and -0 count as different. The rate is not looked at.
bool sameSamples(const Audio& a, const Audio& b) {
    return a.channels == b.channels && a.samples.size() == b.samples.size() &&
           std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

// A note where the detector fires starts nothing the detector does not: in
// Input mode, which is all VST2 has, notes at the detected onsets leave the
// render as it was, in blocks that split the notes' hops anywhere, and the
// same notes a few hops later add voices.
TEST_F(TesvaroRender, TriggersAtTheDetectedOnsetsRenderAsTheDetectorAlone) {
    const std::vector<float> mono = test::drumHits(3 * 44100);
    const std::vector<int> onsets = test::detectedOnsets(mono);
    // With few or no onsets the renders with and without notes would be equal for lack of anything
    // to compare.
    ASSERT_GE(onsets.size(), 5u);
    writeAudio(work() / "hits.wav", stereoOf(mono));
    // Two block sizes, one a power of two and one odd, so notes fall at changing positions within
    // a block. The output names repeat in the second round, which is why -f is given.
    for (const char* block : {"512", "333"}) {
        SCOPED_TRACE(block);
        const std::string common = withTesvaro() + " -f --block-size " + block + " hits.wav ";
        ASSERT_EQ(run(common + "-o plain.wav").code, 0);
        Result r = run(common + "-o notes.wav --trigger-at " + timesOf(onsets));
        ASSERT_EQ(r.code, 0) << r.err;
        // The counter-check: notes 5000 frames late have to change the render. Otherwise the
        // equality would also hold for a tool that ignores --trigger-at.
        ASSERT_EQ(run(common + "-o later.wav --trigger-at " + timesOf(onsets, 5000)).code, 0);
        const Audio plain = readAudio(work() / "plain.wav");
        EXPECT_TRUE(sameSamples(readAudio(work() / "notes.wav"), plain));
        EXPECT_FALSE(sameSamples(readAudio(work() / "later.wav"), plain));
    }
}

// The fixture holds, at 480 ticks a beat, a note-on at tick 600 under 120 bpm
// (0.625 s), a change to 60 bpm there, its note-off and a second note-on at
// tick 960 (1.375 s) and that note's velocity-0 off at tick 1200 (1.625 s).
TEST_F(TesvaroRender, AMidiFileTriggersAtItsNoteTimesThroughItsTempoMap) {
    // The input lasts 2.5 s, longer than the last event in the MIDI file at 1.625 s, so both notes
    // fall within the audio.
    writeAudio(work() / "in.wav", testSignal(2.5, 44100, 2, 71));
    const std::string common = withTesvaro() + " -f in.wav ";
    // Ticks become seconds step by step: 600 ticks are 1.25 beats, at 120 bpm 0.625 s. The 360
    // ticks after that are 0.75 beats, at 60 bpm another 0.75 s, which gives 1.375 s for the
    // second note. The next run passes these two times directly and must render the same bits.
    Result r =
        run(common + "-o midi.wav --midi " + quote(kMidiFixtures + "/two-notes-tempo-change.mid"));
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(run(common + "-o times.wav --trigger-at 0.625,1.375").code, 0);
    ASSERT_EQ(run(common + "-o plain.wav").code, 0);
    // Without the tempo change the second note would be at 0.9375 s.
    ASSERT_EQ(run(common + "-o oneTempo.wav --trigger-at 0.625,0.9375").code, 0);
    const Audio midi = readAudio(work() / "midi.wav");
    EXPECT_TRUE(sameSamples(midi, readAudio(work() / "times.wav")));
    EXPECT_FALSE(sameSamples(midi, readAudio(work() / "plain.wav")));
    EXPECT_FALSE(sameSamples(midi, readAudio(work() / "oneTempo.wav")));
}

TEST_F(TesvaroRender, RefusesBadTriggersClearlyAndWritesNothing) {
    writeAudio(work() / "in.wav", testSignal(0.2, 44100, 2, 72));
    {
        // The braces end the stream's life before the tool reads the file; the blocks that follow
        // do the same for their own streams.
        std::ofstream text(work() / "notes.mid");
        text << "not a MIDI file at all\n";
    }
    {
        // A header and the start of a track that claims more than follows.
        std::ifstream whole(kMidiFixtures + "/two-notes-tempo-change.mid", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)),
                          std::istreambuf_iterator<char>());
        std::ofstream cut(work() / "cut.mid", std::ios::binary);
        // The header chunk takes 14 bytes and the head of the track 8 more, so 30 bytes leave the
        // first 8 bytes of events.
        cut << bytes.substr(0, 30);
    }
    {
        // The fixture with its End of Track meta event turned into another.
        std::ifstream whole(kMidiFixtures + "/two-notes-tempo-change.mid", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)),
                          std::istreambuf_iterator<char>());
        // Makes sure that the fixture file really ends with this event before it is altered. The
        // length has to be given, because the last of the three bytes is a zero that would not
        // count as part of a plain literal.
        ASSERT_EQ(bytes.substr(bytes.size() - 3), std::string("\xff\x2f\x00", 3));
        bytes[bytes.size() - 2] = 0x7f;
        std::ofstream(work() / "unended.mid", std::ios::binary) << bytes;
        // A data byte where the first status should be.
        bytes = std::string("MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\4\0\x3c\x64\0", 26);
        // The text has zeros in it, so its length is given as 26: 14 for the header, 8 for the
        // head of the track and 4 for its content. A change to the bytes has to change that number
        // and the track's own length as well.
        std::ofstream(work() / "nostatus.mid", std::ios::binary) << bytes;
    }
    // The extension fits but it is a folder, so opening it as a file has to fail with the same
    // kind of message as a missing one.
    fs::create_directories(work() / "folder.mid");
    const std::vector<std::string> before = workFiles();
    struct Row {
        const char* what;
        std::string args;
        int code;
        std::string message;
    };
    // A bad list of times or an empty option value is a mistake on the command line, code 2. A
    // file that cannot be read or understood is an input error, code 3. Each item of the list has
    // to be a complete, finite number, so "1s", "inf" and an empty item are refused.
    const Row rows[] = {
        {"a negative time", "--trigger-at 1,-0.5", 2, "-0.5 is before the start of the input"},
        {"not a number", "--trigger-at 1,soon", 2, "\"soon\" is not a time"},
        {"a number with a unit", "--trigger-at 1s", 2, "\"1s\" is not a time"},
        {"an empty item", "--trigger-at 1,,2", 2, "\"\" is not a time"},
        {"infinity", "--trigger-at inf", 2, "\"inf\" is not a time"},
        {"nothing", "--trigger-at ''", 2, "--trigger-at needs one or more times"},
        {"no such file", "--midi nothere.mid", 3, "--midi nothere.mid: cannot open the file"},
        {"a folder", "--midi folder.mid", 3, "--midi folder.mid: cannot open the file"},
        {"not MIDI", "--midi notes.mid", 3, "--midi notes.mid: not a Standard MIDI File"},
        {"a sidechain that is not audio", "--sidechain notes.mid", 3, "cannot read notes.mid"},
        {"no such sidechain", "--sidechain nothere.wav", 3, "cannot read nothere.wav"},
        {"empty --sidechain", "--sidechain ''", 2, "--sidechain needs a file name"},
        {"cut off", "--midi cut.mid", 3, "the file is cut off"},
        {"a track without its end", "--midi unended.mid", 3, "it has no End of Track"},
        {"no running status to use", "--midi nostatus.mid", 3, "a data byte comes before any"},
        {"empty --midi", "--midi ''", 2, "--midi needs a file name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Result r = run(withTesvaro() + " " + row.args + " in.wav");
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("CRITICAL"), std::string::npos) << r.err;
        EXPECT_EQ(workFiles(), before);
    }
    // A time far past the input is simply never reached.
    Result far = run(withTesvaro() + " --tail 0 --trigger-at 1e300 in.wav -o far.wav");
    EXPECT_EQ(far.code, 0) << far.err;
    // A plug-in that takes no notes is named as the problem.
    Result r = run(withFixture() + " --trigger-at 0.1 in.wav", fixtureEnv());
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("takes no MIDI notes"), std::string::npos) << r.err;
}

// What only the CLAP library carries: without --plugin the tool takes it
// for the rows past the VST2 set and for --sidechain, and says so; through it
// the default settings render what the VST2 library renders, bit for bit.
TEST_F(TesvaroRender, TakesTheClapLibraryForWhatOnlyItCarries) {
    // Without the library there is nothing to test. GTEST_SKIP returns from the test at this
    // point.
    if (kTesvaroClap.empty() || !fs::exists(kTesvaroClap))
        GTEST_SKIP() << "Tesvaro.clap is not built in this tree";
    writeAudio(work() / "in.wav", testSignal(1.0, 44100, 2, 73));
    ASSERT_EQ(run(withTesvaro() + " in.wav -o vst2.wav").code, 0);
    Result r = run("--plugin " + quote(kTesvaroClap) + " in.wav -o clap.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(sameSamples(readAudio(work() / "clap.wav"), readAudio(work() / "vst2.wav")));

    // No --plugin, so the tool chooses. Hold and Trigger are not among the VST2 parameters, and
    // the message has to say that the other library is used for that reason.
    r = run("--set Hold=1 --set Trigger=Input in.wav -o hold.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("the VST2 plug-in has no parameter \"Hold\"; rendering through the CLAP "
                         "one, "),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(sameSamples(readAudio(work() / "hold.wav"), readAudio(work() / "vst2.wav")))
        << "Hold without notes changes nothing";
    // A plug-in named on the command line is the one used.
    r = run(withTesvaro() + " --set Trigger=MIDI in.wav -o named.wav");
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_NE(r.err.find("unknown parameter \"Trigger\""), std::string::npos) << r.err;
    r = run(withTesvaro() + " --sidechain in.wav in.wav -o named.wav");
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("has no sidechain input"), std::string::npos) << r.err;
}

// The input on the sidechain in Sidechain mode renders what Input mode
// renders; a silent one triggers nothing; a shorter mono one is padded with
// silence and feeds both sides.
TEST_F(TesvaroRender, TheSidechainInSidechainModeRendersAsTheInput) {
    const std::vector<float> mono = test::drumHits(2 * 44100);
    writeAudio(work() / "hits.wav", stereoOf(mono));
    if (kTesvaroClap.empty() || !fs::exists(kTesvaroClap))
        GTEST_SKIP() << "Tesvaro.clap is not built in this tree";
    writeAudio(work() / "silence.wav", stereoOf(std::vector<float>(mono.size())));
    // The first second only, in mono, while the main input is two seconds of stereo.
    Audio halfMono;
    halfMono.channels = 1;
    halfMono.samples.assign(mono.begin(), mono.begin() + 44100);
    writeAudio(work() / "halfMono.wav", halfMono);
    // What the tool should make of the short file, built by hand: the same first second on both
    // sides, then silence to the full length.
    std::vector<float> padded = mono;
    std::fill(padded.begin() + 44100, padded.end(), 0.0f);
    writeAudio(work() / "halfPadded.wav", stereoOf(padded));
    Audio other = testSignal(2.0, 48000, 2, 74);
    writeAudio(work() / "at48k.wav", other);

    ASSERT_EQ(run(withTesvaro() + " hits.wav -o input.wav").code, 0);
    // Ends with the option itself, so each run below begins with the name of the file for the
    // sidechain.
    const std::string keyed = "--set Trigger=Sidechain hits.wav --sidechain ";
    ASSERT_EQ(run(keyed + "hits.wav -o keyed.wav").code, 0);
    ASSERT_EQ(run(keyed + "silence.wav -o silent.wav").code, 0);
    // In MIDI mode and without notes nothing triggers. This render is the reference for the silent
    // sidechain.
    ASSERT_EQ(run("--set Trigger=MIDI hits.wav -o deaf.wav").code, 0);
    ASSERT_EQ(run(keyed + "halfMono.wav -o halfMono.out.wav").code, 0);
    ASSERT_EQ(run(keyed + "halfPadded.wav -o halfPadded.out.wav").code, 0);
    const Audio input = readAudio(work() / "input.wav");
    EXPECT_TRUE(sameSamples(readAudio(work() / "keyed.wav"), input));
    EXPECT_TRUE(sameSamples(readAudio(work() / "silent.wav"), readAudio(work() / "deaf.wav")));
    // Shows that triggers make a difference on this material; without it the equality of the
    // silent and the untriggered render would prove little.
    EXPECT_FALSE(sameSamples(input, readAudio(work() / "deaf.wav")));
    EXPECT_TRUE(sameSamples(readAudio(work() / "halfMono.out.wav"),
                            readAudio(work() / "halfPadded.out.wav")));
    // The sidechain is at 48 kHz and the input at 44.1 kHz. The tool refuses such a pair as an
    // input error and does not convert the rate.
    Result r = run(keyed + "at48k.wav -o rate.wav");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("does not resample"), std::string::npos) << r.err;
}

// Notes at the detected onsets with the detector off render what the
// detector renders, in blocks that split the hops anywhere.
TEST_F(TesvaroRender, TriggersInMidiModeRenderAsTheDetector) {
    const std::vector<float> mono = test::drumHits(3 * 44100);
    const std::vector<int> onsets = test::detectedOnsets(mono);
    ASSERT_GE(onsets.size(), 5u);
    writeAudio(work() / "hits.wav", stereoOf(mono));
    if (kTesvaroClap.empty() || !fs::exists(kTesvaroClap))
        GTEST_SKIP() << "Tesvaro.clap is not built in this tree";
    for (const char* block : {"512", "333"}) {
        SCOPED_TRACE(block);
        // Names no plug-in, so it can follow either choice: the VST2 library for the reference
        // and, through Trigger=MIDI, the CLAP library for the notes.
        const std::string common = " -f --block-size " + std::string(block) + " hits.wav ";
        ASSERT_EQ(run(withTesvaro() + common + "-o input.wav").code, 0);
        Result r =
            run("--set Trigger=MIDI" + common + "-o notes.wav --trigger-at " + timesOf(onsets));
        ASSERT_EQ(r.code, 0) << r.err;
        // 256 frames are less than 6 ms, and the render already has to differ, so the notes are
        // placed more finely than that.
        ASSERT_EQ(
            run("--set Trigger=MIDI" + common + "-o late.wav --trigger-at " + timesOf(onsets, 256))
                .code,
            0);
        const Audio input = readAudio(work() / "input.wav");
        EXPECT_TRUE(sameSamples(readAudio(work() / "notes.wav"), input));
        EXPECT_FALSE(sameSamples(readAudio(work() / "late.wav"), input));
    }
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

    // The level over both channels together, hence the division by twice the number of frames.
    auto rms = [](const Audio& a, long long from, long long to) {
        double sum = 0.0;
        for (long long i = from; i < to; ++i)
            sum += a.at(i, 0) * a.at(i, 0) + a.at(i, 1) * a.at(i, 1);
        return std::sqrt(sum / static_cast<double>(2 * (to - from)));
    };
    r = run(plugin + " --set Threshold=0 --set Ratio=1 -o plain.wav in.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    // The parameter is written in lower case here and with a capital above; both have to find the
    // same one.
    r = run(plugin + " --set Threshold=-40 --set ratio=20 -o squashed.wav in.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    Audio plain = readAudio(work() / "plain.wav");
    Audio squashed = readAudio(work() / "squashed.wav");
    // Both renders must cover the whole input, because rms() reads that many frames without
    // checking.
    ASSERT_GE(plain.frames(), in.frames());
    ASSERT_GE(squashed.frames(), in.frames());
    EXPECT_EQ(plain.rate, 48000);
    // With the threshold out of the way the compressor passes the level; at
    // -40 dB and 20:1 it takes the bursts down by far more than 6 dB.
    double inLevel = rms(in, 0, in.frames());
    EXPECT_NEAR(rms(plain, 0, in.frames()) / inLevel, 1.0, 0.05);
    // Half the level is a fall of 6 dB. The plain render must stay within 5 % of the input, so the
    // loss comes from the settings and not from the way through the plug-in.
    EXPECT_LT(rms(squashed, 0, in.frames()) / inLevel, 0.5);
}

TEST_F(RenderTool, RemovesTheLatencyOfAPluginThatKnowsItOnlyOnceRunning) {
    // ZaMaximX2 reports its 480 samples from its first block on. Below its
    // threshold it passes the signal at unity gain, so the output lines up
    // with the input exactly once those 480 are gone.
    const std::string maximizer = "/usr/lib/vst/ZaMaximX2-vst.so";
    if (!fs::exists(maximizer))
        GTEST_SKIP() << maximizer << " is absent: install Debian's zam-plugins to run this test";
    // Scaled to a hundredth the signal peaks at 0.006, about -44 dBFS, which keeps it below the
    // threshold.
    Audio in = testSignal(1.0, 48000, 2, 31);
    for (float& s : in.samples)
        s *= 0.01f;
    writeAudio(work() / "in.wav", in);
    Result r = run("--plugin " + quote(maximizer) + " -o out.wav in.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("latency 480 samples removed"), std::string::npos) << r.out;
    Audio out = readAudio(work() / "out.wav");
    ASSERT_GE(out.frames(), in.frames());
    // A tolerance, since the plug-in calculates on the samples. It is far smaller than the signal,
    // so an output that is off by one frame would exceed it in the noise bursts.
    EXPECT_LT(maxDifference(in, out, 0), 1e-6f);
}

} // namespace
} // namespace tesvaro
