// Name matching, display inversion and output format choice, against fake
// display tables instead of a plug-in.

#include "AudioFile.h"
#include "ChannelLayout.h"
#include "Errors.h"
#include "ParameterLookup.h"
#include "Progress.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tesvaro {
namespace {

// The display a Tesvaro-style parameter shows: "%3.3f" of the linear range.
DisplayProbe linearDisplay(double minimum, double maximum) {
    // The ends are captured by value, so the probe stays usable after this function returns.
    // Weighting both ends gives them back exactly at v = 0 and v = 1. From 1.1 to 10 at 0.3 the
    // sum is 0.77 + 3.0, shown as "3.770".
    return [=](float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.3f", minimum * (1.0 - v) + maximum * v);
        return std::string(text);
    };
}

// Linear gain shown in decibels with two decimals: monotonic, not linear.
std::string decibelDisplay(float v) {
    char text[32];
    // The inner floor keeps log10 away from zero, where it would give minus infinity. The outer
    // one then flattens the bottom: a v below 0.0001 shows "-80.00 dB", so one text stands for a
    // whole stretch of v there.
    double db = std::max(-80.0, 20.0 * std::log10(std::max(1e-9, static_cast<double>(v))));
    std::snprintf(text, sizeof text, "%.2f dB", db);
    return text;
}

// Turns the outcome of a call into a value that EXPECT_EQ can compare. A call that returns
// normally gives kOk, so a missing error shows up as a wrong code. Exceptions of other types pass
// through, and GoogleTest reports those as failures itself.
ExitCode errorCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const RenderError& e) {
        return e.code();
    }
    return ExitCode::kOk;
}

// Padding means blanks at either end of either name. Blanks inside count, which is why two spaces
// in "Env  sus level" fail, and a name that merely begins with the query is no match either.
TEST(NameMatching, IgnoresCaseAndPaddingOnly) {
    struct Row {
        const char* stored;
        const char* query;
        bool matches;
    };
    const Row rows[] = {
        {"Dry wet mix    ", "dry wet mix", true},
        {"Filter resnance", "FILTER RESNANCE ", true},
        {"Drumloop mangler       ", "Drumloop Mangler", true},
        {"  Output trim", "output trim", true},
        {"Threshold      ", "Thresh", false},
        {"Env sus level  ", "Env  sus level", false},
        {"Reverb         ", "Reverb level", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sameName(row.stored, row.query), row.matches)
            << '"' << row.stored << "\" vs \"" << row.query << '"';
}

TEST(NameMatching, FindsTheFirstOfEqualNames) {
    // Tesvaro's programs 11 to 20 share program 0's name.
    std::vector<std::string> names{"Default   ", "Reverse   ", "Default   "};
    // Entries 0 and 2 are both "Default", so a search that kept the last hit would return 2 here.
    EXPECT_EQ(findName(names, "default"), 0);
    EXPECT_EQ(findName(names, "REVERSE"), 1);
    EXPECT_EQ(findName(names, "Deep space 9"), std::nullopt);
}

// The floats are compared for equality, not nearness, so the inversion has to land on the very
// float nearest the true ratio. For -6 in -72 .. 0 that is 66 / 72 = 0.9166667, and for 10000.5 in
// 1 .. 20000 it is 9999.5 / 19999 = 0.5.
TEST(DisplayInversion, LinearDisplaysGiveTheExactNormalisedValue) {
    struct Row {
        double minimum, maximum;
        const char* value;
        const char* label;
        float expected;
    };
    const Row rows[] = {
        {1.1, 10.0, "3.77", "- ", 0.3f},      // Threshold
        {0.0, 100.0, "80", "% ", 0.8f},       // Dry wet mix
        {0.0, 100.0, "80 %", "% ", 0.8f},     // with its label
        {0.0, 100.0, "0", "% ", 0.0f},        // the bottom end
        {-72.0, 0.0, "-6", "dB", 0.9166667f}, // Output trim, its display's decibels
        {-72.0, 0.0, "0", "dB", 1.0f},
        {1.0, 20000.0, "20000", "Hz", 1.0f}, // the longest display
        {1.0, 20000.0, "10000.5", "Hz", 0.5f},
        {0.1, 5.0, "0.1", "s ", 0.0f},
        {-100.0, 100.0, "+50", "% ", 0.75f},
    };
    for (const Row& row : rows)
        EXPECT_EQ(
            displayToNormalized(linearDisplay(row.minimum, row.maximum), row.value, row.label, "p"),
            row.expected)
            << row.value << " in " << row.minimum << " .. " << row.maximum;
}

// Rounded displays show the same text over a stretch of v, so no single v is the right answer.
// Each row therefore feeds the result back into its display and compares the text.
TEST(DisplayInversion, MonotonicDisplaysAreBisectedToTheValueShown) {
    struct Row {
        DisplayProbe display;
        const char* value;
        const char* shown; // what the display must read at the result
    };
    // Falls as v rises, so the search has to find out which way the display runs. It shows "25.0"
    // at v = 0.5 and "99.9" near v = 0.0005, close to the end where it is highest.
    auto falling = [](float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 100.0 * (1.0 - v) * (1.0 - v));
        return std::string(text);
    };
    const Row rows[] = {
        {decibelDisplay, "-6.02", "-6.02 dB"},
        {decibelDisplay, "-40 dB", "-40.00 dB"},
        {decibelDisplay, "-0.5", "-0.50 dB"},
        {falling, "25", "25.0"},
        {falling, "99.9", "99.9"},
    };
    for (const Row& row : rows) {
        // The label is passed for the falling display too, though its text carries no unit. A
        // typed value may include the label, as in "-40 dB", or leave it out.
        float v = displayToNormalized(row.display, row.value, "dB", "p");
        EXPECT_EQ(row.display(v), row.shown) << row.value << " gave v = " << v;
    }
    // -6.02 dB is a gain of one half, and the middle of the stretch of v
    // that shows it is within a display step of it.
    EXPECT_NEAR(displayToNormalized(decibelDisplay, "-6.02", "dB", "p"), 0.5f, 0.0002f);
}

TEST(DisplayInversion, TextDisplaysMatchTheirTexts) {
    // "On " is padded as stored names are, and the match must ignore that as well as case. The
    // results expected are the ends themselves, 1 and 0, not some other v showing the same text.
    auto onOff = [](float v) { return std::string(v > 0.5f ? "On " : "Off"); };
    EXPECT_EQ(displayToNormalized(onOff, "on", "", "p"), 1.0f);
    EXPECT_EQ(displayToNormalized(onOff, "OFF", "", "p"), 0.0f);
    // "Mid" shows at neither end, so trying v = 0 and v = 1 alone would not find it.
    auto threeWay = [](float v) {
        return std::string(v < 0.3f ? "Low" : v < 0.6f ? "Mid" : "High");
    };
    float mid = displayToNormalized(threeWay, "mid", "", "p");
    // The answer may lie anywhere from 0.3 up to 0.6, so the text is checked and not the number.
    EXPECT_EQ(threeWay(mid), "Mid");
}

TEST(DisplayInversion, RejectsValuesOutsideTheRangeOrNotUnderstood) {
    struct Row {
        DisplayProbe display;
        const char* value;
        const char* label;
    };
    auto onOff = [](float v) { return std::string(v > 0.5f ? "On" : "Off"); };
    // 1.09 is ten display steps of 0.001 below its minimum and is refused. 10.0004, tried after
    // the loop, is less than half a step above its maximum: the display would round it to
    // "10.000", so it counts as the end. "80 dB" fails for its unit, since the label is "%".
    const Row rows[] = {
        {linearDisplay(1.1, 10.0), "12", "- "},
        {linearDisplay(1.1, 10.0), "1.09", "- "},
        {linearDisplay(-72.0, 0.0), "3", "dB"},
        {linearDisplay(0.0, 100.0), "abc", "% "},
        {linearDisplay(0.0, 100.0), "80 dB", "% "},
        {linearDisplay(0.0, 100.0), "", "% "},
        {decibelDisplay, "1", "dB"},
        {onOff, "maybe", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(errorCode([&] { displayToNormalized(row.display, row.value, row.label, "p"); }),
                  ExitCode::kValue)
            << row.value;
    // The ends themselves are in range, within the display's rounding.
    EXPECT_EQ(displayToNormalized(linearDisplay(1.1, 10.0), "10.0004", "- ", "p"), 1.0f);
}

// The option outranks the extension, and the extension outranks the input. An option may name just
// one half: "float" leaves the container to the extension, while "aiff" keeps the input's
// encoding. An extension that names no format, such as "out", keeps both halves of the input's.
TEST(OutputFormat, KeepsTheInputsUnlessTheNameOrOptionSaysOtherwise) {
    struct Row {
        // A libsndfile format is a container and an encoding joined by a bitwise or, so one int
        // carries both choices.
        int input;
        const char* extension;
        const char* option;
        int expected;
    };
    const Row rows[] = {
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aif", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        // float cannot go into FLAC: the best integer resolution instead
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "OGG", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        // decoded Vorbis is float data
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", "flac:pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outputFormat(row.input, 2, 44100, row.extension, row.option), row.expected)
            << row.extension << " / " << row.option;
}

TEST(OutputFormat, RefusesUnknownOrUnwritableFormats) {
    // In turn: an unknown container, an encoding FLAC cannot hold, an unknown encoding, and one
    // that does not go into Ogg. Each is a mistake in the command, hence kUsage and not the kValue
    // of a bad parameter value.
    for (const char* option : {"mp5", "flac:float", "wav:pcm17", "ogg:pcm16"})
        EXPECT_EQ(errorCode([&] {
                      outputFormat(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, "wav", option);
                  }),
                  ExitCode::kUsage)
            << option;
}

TEST(OutputFormat, AsksLibsndfileWhetherItWritesTheRateAndChannels) {
    struct Row {
        int format;
        int channels;
        int rate;
        const char* reason; // empty: writable
    };
    const Row rows[] = {
        {SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 44100, "Opus holds only 8000, 12000, 16000, 24000"},
        {SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 22050, "not 22050 Hz"},
        {SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, ""},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, ""},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 96000, ""},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, ""},
    };
    for (const Row& row : rows) {
        std::string reason = unwritableReason(row.format, row.channels, row.rate);
        // The empty reason needs its own branch: find("") succeeds in any string, so the search
        // below would accept a refusal where none is expected.
        if (*row.reason == '\0')
            EXPECT_EQ(reason, "") << row.rate;
        else
            EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
    }
    // outputFormat makes the same check, for a name or an explicit format.
    EXPECT_EQ(
        errorCode([] { outputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, "opus", ""); }),
        ExitCode::kUsage);
    // The same name and encoding as in the refusal above, but at 48000 Hz, so the rate alone
    // decided it. The input's 16-bit PCM gives way to Opus.
    EXPECT_EQ(outputFormat(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, "opus", ""),
              SF_FORMAT_OGG | SF_FORMAT_OPUS);
}

// The sources hold one entry for each plug-in input, in order: a file channel counted from 0, or
// one of the two markers. The notes count inputs and outputs from 1, so source 0 may be described
// as going to "input 1".
TEST(ChannelLayouts, MapTheFileOntoThePluginsInputsAndSayHow) {
    struct Row {
        int inputs, outputs, fileChannels;
        std::vector<int> sources;
        int outputChannels;
        const char* note; // empty: none
    };
    const int avg = kAverageOfChannels, off = kSilence;
    // A mono file is repeated on the first two inputs, while a stereo file is averaged when there
    // is just one. Inputs past the second get silence. The output follows the plug-in's outputs,
    // not the file, and stops at two: a mono file through 1 input and 2 outputs comes out stereo.
    const Row rows[] = {
        {2, 2, 2, {0, 1}, 2, ""},
        {2, 2, 1, {0, 0}, 2, ""},
        {1, 1, 2, {avg}, 1, "1 input and 1 output: a stereo file reaches input 1 as the average"},
        {1, 2, 1, {0}, 2, "a mono file goes to input 1; the output is stereo"},
        {2,
         1,
         2,
         {0, 1},
         1,
         "its right channel to input 2 (on a plug-in whose input 2 is a sidechain"},
        {2, 1, 1, {0, 0}, 1, "a mono file goes to inputs 1 and 2"},
        {3, 2, 2, {0, 1, off}, 2, "and input 3 gets silence"},
        {6,
         6,
         2,
         {0, 1, off, off, off, off},
         2,
         "inputs 3 to 6 get silence; the output is stereo: "
         "outputs 1 and 2; outputs 3 to 6 are not written"},
        {0, 2, 2, {}, 2, "0 inputs and 2 outputs: it takes no audio input"},
    };
    for (const Row& row : rows) {
        // Three checks share each row, so the trace names the row in whichever of them fails.
        SCOPED_TRACE(std::to_string(row.inputs) + " in, " + std::to_string(row.outputs) +
                     " out, file " + std::to_string(row.fileChannels));
        ChannelLayout layout = channelLayout(row.inputs, row.outputs, row.fileChannels);
        EXPECT_EQ(layout.inputSource, row.sources);
        EXPECT_EQ(layout.outputChannels, row.outputChannels);
        // As with the reasons above, an empty note is compared whole because a search for it would
        // match any note.
        if (*row.note == '\0')
            EXPECT_EQ(layout.note, "");
        else
            EXPECT_NE(layout.note.find(row.note), std::string::npos) << layout.note;
    }
}

TEST(TemporaryNames, CarryTheProcessThatWritesThem) {
    // The accepted form is a dot, the destination name, ".partial-", decimal digits, a dash and
    // exactly six letters or digits. The second row's destination itself contains ".partial-", so
    // the name has to be read from its last one to reach 77.
    const std::pair<const char*, std::optional<long>> rows[] = {
        {".out.wav.partial-1234-aB3dE9", 1234},
        {".a.partial-b.wav.partial-77-zzzzzz", 77},
        {".out.wav.partial-aB3dE9", std::nullopt},     // without a process id
        {"out.wav.partial-1234-aB3dE9", std::nullopt}, // not hidden
        {".out.wav.partial-1234-aB3dE", std::nullopt}, // five characters
        {".out.wav.partial-1234-aB3dE9x", std::nullopt},
        {".out.wav.partial--aB3dE9", std::nullopt},
        {".out.wav.partial-12a4-aB3dE9", std::nullopt},
        {".out.wav.partial-1234-aB3.E9", std::nullopt},
        {".partial-1234-aB3dE9", std::nullopt}, // no destination name
    };
    for (const auto& [name, pid] : rows)
        EXPECT_EQ(temporaryOwner(name), pid) << name;
}

TEST(NameMatching, SuggestsTheClosestNames) {
    // The names are padded as a plug-in stores them, but the suggestions come back trimmed, ready
    // to quote in a message.
    const std::vector<std::string> parameters{
        "Output trim    ", "Bypass         ", "Dry wet mix    ", "Threshold      ",
        "Env sus level  ", "F env sus level", "Filter resnance", "Reverb level   ",
        "Reverb time    ", "Reverb         "};
    struct Row {
        const char* query;
        std::vector<std::string> expected;
    };
    // The order of the suggestions is checked too: "Reverb lvl" must offer "Reverb level" before
    // the shorter "Reverb". A query with nothing near it, or an empty one, gives an empty list and
    // not the least bad name.
    const Row rows[] = {
        {"Thresh", {"Threshold"}},                 // the start of a name
        {"Threshhold", {"Threshold"}},             // a letter too many
        {"Treshold", {"Threshold"}},               // one too few
        {"Filter resonance", {"Filter resnance"}}, // as it is usually spelt
        {"dry/wet", {"Dry wet mix"}},              // other separators
        {"trim", {"Output trim"}},                 // a part of one
        {"bpyass", {"Bypass"}},                    // two letters swapped
        {"Reverb lvl", {"Reverb level", "Reverb"}},
        {"sus level", {"Env sus level", "F env sus level"}},
        {"Volume", {}},
        {"", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(closestNames(parameters, row.query), row.expected) << row.query;
    // Equal names once, and at most the limit.
    std::vector<std::string> programs{"Default", "Deep space 9", "Default", "Deep space 10"};
    EXPECT_EQ(closestNames(programs, "deep"),
              (std::vector<std::string>{"Deep space 9", "Deep space 10"}));
    // With a limit of 1 the second of the two hits above is dropped and the first kept.
    EXPECT_EQ(closestNames(programs, "deep", 1), std::vector<std::string>{"Deep space 9"});
    // The last argument is what to say when no name is close. A suggestion replaces it, and
    // without one it comes back unchanged. Both begin with a space, so either can be appended
    // straight to a message.
    EXPECT_EQ(didYouMean(programs, "defualt", " (see --list-programs)"),
              " (did you mean \"Default\"?)");
    EXPECT_EQ(didYouMean(programs, "Reverse", " (see --list-programs)"), " (see --list-programs)");
}

TEST(ErrorText, DropsLibsndfilesPrefix) {
    // Three changes at once: everything up to "Error : " goes, the closing full stop goes, and the
    // first letter is lowered so that the text can follow other words.
    EXPECT_EQ(plainError("System error : No such file or directory."), "no such file or directory");
    EXPECT_EQ(plainError("Error : Opus only supports sample rates of 8000."),
              "opus only supports sample rates of 8000");
    EXPECT_EQ(plainError("Format not recognised."), "format not recognised");
    // A word in capitals stays as it is; lowering its first letter would give "rIFF".
    EXPECT_EQ(plainError("RIFF header"), "RIFF header");
}

// Floats through SoundFileWriter and back as the integers in the file.
class IntegerOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder,
        // which matters because TearDown deletes it with all its contents.
        folder = std::filesystem::temp_directory_path() /
                 ("tesvaro-render-unit-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes the samples as one channel, reads the file back through libsndfile directly, and
    // returns each sample in steps of the format, so 1 is its smallest step. The writer's clip
    // report comes back through the last argument. The bits must be those of the format, or the
    // final shift gives wrong steps.
    std::vector<long long> roundTrip(int format, int bits, const std::vector<float>& mono,
                                     ClipReport& clip) {
        std::filesystem::path file = folder / "out";
        // The rows of a test share this one path. Without the removal, a write that left nothing
        // behind could go unnoticed, with the previous row's file read in its place.
        std::filesystem::remove(file);
        {
            // The inner block destroys the writer before the file is opened for reading.
            SoundFileWriter writer(file, format, 1, 44100);
            writer.write(mono.data(), static_cast<long long>(mono.size()));
            clip = writer.clipping();
            writer.commit(true);
        }
        // libsndfile expects the format field to be zero when it opens an ordinary file for
        // reading, hence the braces.
        SF_INFO info{};
        SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
        EXPECT_NE(in, nullptr) << sf_strerror(nullptr);
        // Starts as zeros, so a failed open or a short read gives steps that differ from those
        // expected, not values left over in memory.
        std::vector<int> raw(mono.size());
        if (in != nullptr) {
            sf_read_int(in, raw.data(), static_cast<sf_count_t>(raw.size()));
            sf_close(in);
        }
        std::vector<long long> steps;
        // sf_read_int puts narrower samples in the top bits of a 32-bit int. A 16-bit 1 is read as
        // 65536, and shifting by 32 - 16 brings it back to 1; at 32 bits the shift is zero.
        for (int v : raw)
            steps.push_back(static_cast<long long>(v) >> (32 - bits));
        return steps;
    }
    std::filesystem::path folder;
};

TEST_F(IntegerOutput, IsTheNearestValueOfTheFormatAndCountsOvers) {
    struct Row {
        int format;
        int bits;
    };
    const Row rows[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8},   {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24}, {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24}, {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        const double full = std::ldexp(1.0, row.bits - 1);
        // The positive end is one step short of full scale: 16 bits run from -32768 to 32767.
        const auto top = static_cast<long long>(full) - 1;
        // Steps near both ends, where a scale of full - 1 would be a step out,
        // values between steps, the ends themselves and overs.
        const long long k = top - 2;
        // A third of the way up, far from both ends, so the fractions added below test rounding
        // and not clipping. At 24 bits a float here moves in quarter steps, so 0.3 and 0.7 become
        // 0.25 and 0.75, which still round the same way.
        const long long m = top / 3;
        std::vector<float> in{static_cast<float>(k / full),
                              static_cast<float>(-k / full),
                              static_cast<float>((m + 0.3) / full),
                              static_cast<float>(-(m + 0.7) / full),
                              static_cast<float>(3.4 / full),
                              1.0f,
                              -1.0f,
                              1.25f,
                              -2.0f,
                              0.0f};
        // In the order of the samples above. At 16 bits k is 32765, which a scale of 32767 would
        // turn into 32764. The value -(m + 0.7) must go to -m - 1; cutting off the fraction would
        // give -m. 1.0 has no step of its own and takes the top one, while -1.0 fits exactly.
        std::vector<long long> expected{k, -k, m, -m - 1, 3, top, -top - 1, top, -top - 1, 0};
        if (row.bits == 32) {
            // A float holds 24 bits: near full scale only every 256th step.
            in.resize(4);
            // Half of full scale, a power of two and so exact in a float. The next two values lie
            // near 2^20, where floats are an eighth of a step apart, so the quarters survive and
            // the rounding can still be seen.
            in[0] = static_cast<float>(std::ldexp(1.0, 30) / full);
            in[1] = -in[0];
            in[2] = static_cast<float>((std::ldexp(1.0, 20) + 0.25) / full);
            in[3] = static_cast<float>(-(std::ldexp(1.0, 20) + 0.75) / full);
            expected = {1LL << 30, -(1LL << 30), 1LL << 20, -(1LL << 20) - 1};
        }
        ClipReport clip;
        EXPECT_EQ(roundTrip(row.format, row.bits, in, clip), expected);
        // The two overs are 1.25 and -2.0. The sample at exactly 1.0 is also lowered to the top
        // step but is not counted. The 32-bit row dropped its overs when it was cut to four
        // samples.
        EXPECT_EQ(clip.clippedSamples, row.bits == 32 ? 0 : 2);
        // The peak is the largest magnitude before clipping, here from the negative sample -2.0.
        EXPECT_EQ(clip.peak, row.bits == 32 ? std::fabs(in[0]) : 2.0f);
    }
}

TEST_F(IntegerOutput, FloatFormatsKeepOversAndReportNone) {
    ClipReport clip;
    std::filesystem::path file = folder / "float.wav";
    SoundFileWriter writer(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100);
    const float hot[] = {1.5f, -3.0f};
    writer.write(hot, 2);
    // Float files can hold values beyond 1, so nothing is clipped even though both samples are
    // over. The peak is still measured, again as a magnitude.
    EXPECT_EQ(writer.clipping().clippedSamples, 0);
    EXPECT_EQ(writer.clipping().peak, 3.0f);
    writer.commit(true);
}

TEST(Progress, StaysBelowTheEndUntilEveryTailIsDone) {
    std::vector<JobProgress> jobs(2);
    jobs[0].inputTotal = 8000;
    jobs[0].rate = 8000.0;
    jobs[1].inputTotal = 24000;
    jobs[1].rate = 48000.0;
    jobs[0].inputFrames = 4000;
    jobs[0].writtenFrames = 3000;
    jobs[1].inputFrames = 12000;
    jobs[1].writtenFrames = 24000;
    ProgressState state = progressState(jobs);
    // Both jobs have read half their input. Job 1 has already written 24000 frames, as many as its
    // whole input, without moving the fraction: it follows what is read, not what is written.
    EXPECT_DOUBLE_EQ(state.fraction, 0.5);
    // Seconds of output written, at each job's own rate.
    EXPECT_DOUBLE_EQ(state.audioSeconds, 3000.0 / 8000 + 24000.0 / 48000);

    // All input read, tails still going: not done.
    jobs[0].inputFrames = 8000;
    // With both inputs read to the end, only the finished flags hold the fraction back. One job of
    // the two is marked done, which must not be enough.
    jobs[1].inputFrames = 24000;
    jobs[0].finished = true;
    state = progressState(jobs);
    EXPECT_LT(state.fraction, 1.0);
    // The percentage is padded to three characters, hence the space before 99. Rounding up to 100
    // here would announce the end too early.
    EXPECT_NE(progressLine(state.fraction, 1.0, 1.0).find(" 99%"), std::string::npos);
    jobs[1].finished = true;
    EXPECT_EQ(progressState(jobs).fraction, 1.0);
    EXPECT_NE(progressLine(progressState(jobs).fraction, 1.0, 1.0).find("100%"), std::string::npos);
}

TEST(Progress, IsNotDrawnAgainAfterTheLastJobsReport) {
    std::ostringstream screen, out;
    // The 2 is the number of jobs: once that many have reported, the console stops drawing.
    Console console(screen, true, 2);
    console.drawProgress("bar 1");
    // Each pair is a stream and a line for it, and the line break is added on writing. This line
    // goes to the other stream, yet the bar on the screen is still cleared first.
    console.finishJob({{&out, "wrote a"}});
    console.drawProgress("bar 2");
    console.finishJob({{&out, "wrote b"}, {&screen, "warning b"}});
    // Taken after the second and last report. From here neither a new bar nor a clear may add a
    // byte, or it would spoil whatever the terminal shows next.
    std::string before = screen.str();
    console.drawProgress("bar 3");
    console.clear();
    EXPECT_EQ(screen.str(), before);
    EXPECT_EQ(out.str(), "wrote a\nwrote b\n");
    // Each report cleared the line drawn before it.
    EXPECT_EQ(before, "\rbar 1\033[K\r\033[K\rbar 2\033[K\r\033[Kwarning b\n");
}

} // namespace
} // namespace tesvaro
