// The two commands of the README, scripts/render.sh and scripts/test.sh, in
// their own logic: render.sh against a stand-in cmake and tool, the phases
// and verdict of test.sh against stand-in phases.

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

const fs::path kScripts = SCRIPTS_DIR;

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

void writeExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

class CommandScript : public ::testing::Test {
  protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("tesvaro-script-test-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "bin");
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(base);
    }
    Result run(const std::string& command) {
        std::string full = "cd '" + base.string() + "' && " + command + " >'" +
                           (base / "stdout").string() + "' 2>'" + (base / "stderr").string() +
                           "' </dev/null";
        int status = std::system(full.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(base / "stdout"),
                slurp(base / "stderr")};
    }
    fs::path base;
};

// A cmake that acts only on the test's build folder: configuring writes a
// cache, building prints what FAKE_BUILD says.
constexpr const char* kFakeCmake = R"(#!/bin/sh
build="$FAKE_BUILD_DIR"
case " $* " in
  *" -S "*)
    echo "-- Configuring done"
    printf 'CMAKE_BUILD_TYPE:STRING=Release\nTESVARO_BUILD_TOOLS:BOOL=ON\nTESVARO_BUILD_VST3:BOOL=OFF\n' >"$build/CMakeCache.txt"
    : >"$build/Makefile"
    exit 0 ;;
esac
case "$FAKE_BUILD" in
  nothing) printf '[ 36%%] Built target tesvaro_gui\n[100%%] Built target Tesvaro\n[100%%] Built target tesvaro-render\n' ;;
  something) printf '[ 50%%] Building CXX object tools/CMakeFiles/x.dir/main.cpp.o\n[100%%] Built target tesvaro-render\n' ;;
  fails) echo "main.cpp:1: error: expected something"; exit 2 ;;
esac
)";

TEST_F(CommandScript, RenderShowsTheBuildOnlyWhenItBuildsOrFails) {
    writeExecutable(base / "bin" / "cmake", kFakeCmake);
    constexpr const char* kCache = "CMAKE_BUILD_TYPE:STRING=Release\nTESVARO_BUILD_TOOLS:BOOL="
                                   "ON\nTESVARO_BUILD_VST3:BOOL=OFF\n";
    // An earlier render.sh configured the VST3 bundle, whose folder CMake
    // makes empty when nothing builds it.
    constexpr const char* kOlderCache =
        "CMAKE_BUILD_TYPE:STRING=Release\nTESVARO_BUILD_TOOLS:BOOL=ON\n";
    struct Row {
        const char* what;
        const char* cache; // null: not configured
        const char* build;
        int code;
        const char* err; // empty: nothing on standard error
        bool toolRan;
    };
    const Row rows[] = {
        {"built tree", kCache, "nothing", 0, "", true},
        {"a file changed", kCache, "something", 0, "Building CXX object", true},
        {"first run", nullptr, "nothing", 0, "-- Configuring done", true},
        {"the build fails", kCache, "fails", 2, "error: expected something", false},
        {"a tree of an older render.sh", kOlderCache, "nothing", 0, "-- Configuring done", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::path build = base / "build";
        fs::remove_all(build);
        fs::create_directories(build);
        writeExecutable(build / "tesvaro-render", "#!/bin/sh\necho \"the tool: $*\"\n");
        fs::create_directories(build / "Tesvaro.vst3" / "Contents" / "x86_64-linux");
        if (row.cache) {
            std::ofstream(build / "CMakeCache.txt") << row.cache;
            std::ofstream(build / "Makefile") << "";
        }
        Result r = run("PATH='" + (base / "bin").string() + "':\"$PATH\" TESVARO_RENDER_BUILD='" +
                       build.string() + "' FAKE_BUILD_DIR='" + build.string() + "' FAKE_BUILD=" +
                       row.build + " bash '" + (kScripts / "render.sh").string() + "' --x 'y z'");
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_EQ(r.out, row.toolRan ? "the tool: --x y z\n" : "") << r.err;
        EXPECT_FALSE(fs::exists(build / "Tesvaro.vst3")) << "an empty bundle folder is left";
        if (*row.err == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        }
    }
}

TEST_F(CommandScript, TestEndsWithAPhaseSummaryAndAVerdict) {
    // Stand-ins for what the phases print: ctest's totals over two runs,
    // gtest's, libFuzzer's progress, a count of the phase's own, and failures.
    std::string phases = "source '";
    phases += (kScripts / "phases.sh").string();
    phases += "'\n";
    phases += R"(set -euo pipefail
ctests() { echo "100% tests passed, 0 tests failed out of 700"; echo "98% tests passed, 2 tests failed out of 100"; }
gtests() { echo "[  PASSED  ] 40 tests."; echo "[  PASSED  ] 8 tests."; }
fuzz() { for i in 1 2 3; do echo "#${i}000: cov: 12 ft: 34 corp: 5 exec/s 6 oom/timeout/crash: 0/${i}/0 time: 3s"; done; }
counted() { echo "phase count: 412 files"; }
stops() { echo "before"; false; echo "after the failure"; }
noisy() { echo "coverage noise"; }
noisyFails() { echo "the last words"; exit 3; }
phase "ctest" ctests
phase "gtest" gtests
phase "fuzz" fuzz
phase "counted" counted
phase "stops at its failure" stops
phase --quiet "quiet" noisy
phase --quiet "quiet and failing" noisyFails
phase "after the failures" true
verdict
)";
    writeExecutable(base / "phases-test.sh", phases);
    Result r = run("bash phases-test.sh");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 10u) << r.out;
    const std::vector<std::string> summary(lines.end() - 10, lines.end());
    const std::vector<std::string> expected{
        "== summary",
        "  ctest                 ok: 798 tests passed, 2 failed",
        "  gtest                 ok: 48 tests passed, 0 failed",
        "  fuzz                  ok: 3000 runs, 0 ooms, 3 timeouts, 0 crashes",
        "  counted               ok: 412 files",
        "  stops at its failure  FAILED (exit 1)",
        "  quiet                 ok",
        "  quiet and failing     FAILED (exit 3)",
        "  after the failures    ok",
        "6 passed, 2 failed",
    };
    EXPECT_EQ(summary, expected) << r.out;
    EXPECT_NE(r.out.find("== ctest\n100% tests passed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("after the failure\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("coverage noise"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the last words"), std::string::npos) << r.out;

    // test.sh itself: every phase through the function, the verdict last.
    std::string script = slurp(kScripts / "test.sh");
    EXPECT_NE(script.find("source scripts/phases.sh"), std::string::npos);
    ASSERT_GT(script.size(), 8u);
    EXPECT_EQ(script.substr(script.size() - 9), "\nverdict\n");
    for (const char* name : {"format", "artwork", "Windows", "release", "Wine editor", "ASan+UBSan",
                             "TSan", "libFuzzer"}) {
        std::string quoted(1, '"');
        quoted.append(name).push_back('"');
        EXPECT_NE(script.find(quoted), std::string::npos) << name;
    }
}

} // namespace
