// The command line of tesvaro-snapshot: names as tesvaro-render takes them,
// the output's name, and nothing written when something is wrong.

#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the built snapshot program as a child process through the shell and judges it by its exit
// code, its captured output and the files it leaves. Each test gets its own directory under the
// system's temporary path. Commands run in its work subdirectory while stdout and stderr are
// captured beside it, so a listing of work shows only what the program wrote. Pictures are
// compared byte for byte, which relies on equal settings giving identical PNG files.
const std::string kSnapshot = TESVARO_SNAPSHOT_EXE;

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened yields an empty string, not an error, so callers check the exit
// code or the size first. Binary mode keeps the PNG bytes unchanged.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SnapshotTool : public ::testing::Test {
  protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("tesvaro-snapshot-test-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A failed test keeps its directory, so a later process with the same id could find old
        // files here.
        fs::remove_all(base);
        fs::create_directories(base / "work");
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(base);
    }
    Result run(const std::string& args) {
        // args reaches the shell as it stands, so a name with spaces must bring its own quotes.
        // The cd makes a relative -o name land in work, and the empty stdin keeps the program from
        // waiting for input.
        std::string command = "cd '" + (base / "work").string() + "' && '" + kSnapshot + "' " +
                              args + " >'" + (base / "stdout").string() + "' 2>'" +
                              (base / "stderr").string() + "' </dev/null";
        int status = std::system(command.c_str());
        // system returns a wait status, not the exit code: on Linux an exit with 5 arrives as 1280
        // and must be unpacked.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(base / "stdout"),
                slurp(base / "stderr")};
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(base / "work"))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path base;
};

TEST_F(SnapshotTool, RefusesWhatItCannotDoAndWritesNothing) {
    // Code 5 goes with a program or parameter that is not found, 6 with a known parameter given a
    // bad value, 2 with a malformed option or output name. The message need only occur somewhere
    // in stderr.
    struct Row {
        std::string args;
        int code;
        std::string message;
    };
    // Indices start at 0, so the count itself is the first invalid index, and the rows stay right
    // when the tables grow.
    const std::string count = std::to_string(tesvaro::kNumParams);
    const std::string programs = std::to_string(tesvaro::kNumPrograms);
    const Row rows[] = {
        {"--program 'Drumloop manglr' -o p.png", 5,
         "unknown program \"Drumloop manglr\" (did you mean \"Drumloop mangler\"?)"},
        {"--program 'deep space' -o p.png", 5,
         "did you mean \"Deep space 9\" or \"Deep space 10\""},
        {"--program Nothing -o p.png", 5, "(see tesvaro-render --list-programs)"},
        {"--program " + programs + " -o p.png", 5,
         "no program " + programs + ": the plug-in has " + programs + " (0 to " +
             std::to_string(tesvaro::kNumPrograms - 1) + ")"},
        {"--set 'Dry wet mx=80' -o p.png", 5,
         "unknown parameter \"Dry wet mx\" (did you mean \"Dry wet mix\"?)"},
        {"--set 'Treshold=3' -o p.png", 5, "did you mean \"Threshold\"?"},
        {"--set-normalized " + count + "=0.5 -o p.png", 5,
         "no parameter index " + count + ": the plug-in has " + count},
        {"--set 'Dry wet mix=180' -o p.png", 6, "range"},
        {"--set 'Trigger=Midii' -o p.png", 6,
         "not a value this parameter shows (it shows \"Input\", \"Sidechain\", \"MIDI\")"},
        {"--set 'Trigger=3' -o p.png", 6, "range"},
        {"--set 'Triger=MIDI' -o p.png", 5, "did you mean \"Trigger\"?"},
        {"-o p.jpg", 2, "-o p.jpg: tesvaro-snapshot writes PNG only; give a name ending in .png"},
        {"-o picture", 2, "writes PNG only"},
        {"-o -", 2, "not standard output"},
        {"--play 9 -o p.png", 2, "--play takes 0 to 8 seconds"},
        {"--program 8", 2, "no output file (-o FILE.png)"},
        {"--panel vst3 -o p.png", 2, "--panel takes vst2 or full"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        Result r = run(row.args);
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        // work is not emptied between rows, so a file left by one row fails the later ones too.
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
}

TEST_F(SnapshotTool, HelpGivesTheRangesAndAGoodCommandWritesAPng) {
    Result help = run("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--play SECONDS          0 to 8:"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("(0 to 20)"), std::string::npos) << help.out;

    // Names as tesvaro-render takes them: any case, padding ignored.
    Result r = run("--program 'DEEP SPACE 9' --set ' dry wet mix =80' -o Panel.PNG");
    ASSERT_EQ(r.code, 0) << r.err;
    std::string png = slurp(base / "work" / "Panel.PNG");
    ASSERT_GT(png.size(), 8u);
    // The signature holds a CR LF pair, which a text-mode conversion would damage.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // The full panel differs from the VST2 one, and the open list from both.
    std::vector<std::string> pictures;
    for (const char* panel : {"--panel vst2", "--panel full", "--browse"}) {
        ASSERT_EQ(run(std::string(panel) + " -o Each.png").code, 0) << panel;
        // Each round overwrites Each.png, so it must be read before the next run.
        pictures.push_back(slurp(base / "work" / "Each.png"));
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
}

// The rows after VST2's are found by name like the others, a choice by its
// name or its step: each draws what its normalised value draws, and not
// what the defaults draw.
TEST_F(SnapshotTool, SetReachesEveryRowOfTheTable) {
    struct Row {
        std::string set;
        std::string normalized;
    };
    const std::string trigger = std::to_string(tesvaro::kTrigger);
    // Three choices have steps 0 to 2, normalised as step / 2: Sidechain is 1 / 2 = 0.5 and MIDI 2
    // / 2 = 1.
    const Row rows[] = {
        {"Trigger=MIDI", trigger + "=1"},
        {"' trigger = sidechain '", trigger + "=0.5"},
        {"Trigger=2", trigger + "=1"},
        {"Hold=1", std::to_string(tesvaro::kHold) + "=1"},
        {"'Filter resonance=100'", std::to_string(tesvaro::kFilterResonance) + "=1"},
    };
    ASSERT_EQ(run("--panel full -o Default.png").code, 0);
    const std::string defaults = slurp(base / "work" / "Default.png");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.set);
        Result named = run("--panel full --set " + row.set + " -o Named.png");
        ASSERT_EQ(named.code, 0) << named.err;
        Result normalized =
            run("--panel full --set-normalized " + row.normalized + " -o Normalized.png");
        ASSERT_EQ(normalized.code, 0) << normalized.err;
        const std::string picture = slurp(base / "work" / "Named.png");
        EXPECT_EQ(picture, slurp(base / "work" / "Normalized.png"));
        // Without this, a setting ignored by both options would draw the defaults twice and still
        // pass the equality above.
        EXPECT_NE(picture, defaults);
    }
}

} // namespace
