// One suite for every format: each case runs against every driver linked
// in, and what it expects comes from the parameter and program tables or
// from the VST2 binary's render.
#include "AllocationWatch.h"
#include "Driver.h"
#include "Onsets.h"
#include "lv2/Ports.h"
#include "plugin/Parameters.h"
#include "plugin/PluginCore.h"
#include "plugin/Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tesvaro::conformance {
namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kProgramChange = -1; // a Change of the program, not of a parameter

// A value sent before the block it lands in.
struct Change {
    std::size_t block;
    int row; // or kProgramChange
    double value;
};

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// How a render's program changes reach the plug-in: through the format's
// first program route, or as a host applies a preset, setting every value
// that differs.
enum class ProgramsBy { Route, Values };

void applyProgram(Driver& driver, int program, ProgramsBy by) {
    if (by == ProgramsBy::Route) {
        driver.selectProgram(0, program);
        return;
    }
    const float* values = factoryProgramValues(program);
    for (int row = 0; row < driver.tableRows(); ++row)
        if (driver.hostValue(row) != static_cast<double>(values[row]))
            driver.setParameter(row, values[row]);
}

// Runs a whole signal in blocks of `block` frames; outputs start as NaN,
// so a sample the plug-in does not write shows up.
Stereo<float> render(Driver& driver, const Stereo<float>& input, int block,
                     const std::vector<Change>& changes = {},
                     ProgramsBy programsBy = ProgramsBy::Route) {
    Stereo<float> in = input;
    Stereo<float> out(input.frames(), std::numeric_limits<float>::quiet_NaN());
    std::size_t index = 0;
    for (std::size_t at = 0; at < input.frames(); at += static_cast<std::size_t>(block), ++index) {
        for (const Change& change : changes) {
            if (change.block != index)
                continue;
            if (change.row == kProgramChange)
                applyProgram(driver, static_cast<int>(change.value), programsBy);
            else
                driver.setParameter(change.row, change.value);
        }
        const int n = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(block), input.frames() - at));
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        driver.process(inputs, outputs, n);
    }
    return out;
}

::testing::AssertionResult finite(const Stereo<float>& signal) {
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < signal.frames(); ++i)
            if (!std::isfinite(signal.channel(c)[i]))
                return ::testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << signal.channel(c)[i];
    return ::testing::AssertionSuccess();
}

class Conformance : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        driver = fresh();
        ASSERT_NE(driver, nullptr);
    }

    // A new instance of the format under test, started.
    std::unique_ptr<Driver> fresh(const std::string& name = "", double rate = kRate) {
        auto made = makeDriver(name.empty() ? GetParam() : name);
        if (!made)
            ADD_FAILURE() << "no driver " << name;
        else if (const std::string why = made->problem(); !why.empty()) {
            ADD_FAILURE() << why;
            made.reset();
        } else
            made->start(rate, kBlock);
        return made;
    }

    std::unique_ptr<Driver> driver;
};

std::string driverName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

// ---- render -------------------------------------------------------------

struct RenderCase {
    const char* name;
    int block;
    std::vector<Change> changes;
    double rate = kRate;
};

std::vector<RenderCase> renderCases() {
    const float* reverse = factoryProgramValues(3);
    return {
        {"defaults", kBlock, {}},
        {"odd block size", 333, {}},
        // Each format hands the rate over its own way.
        {"at 48 kHz", 480, {{8, kThreshold, 0.2}}, 48000.0},
        {"at 96 kHz", 1000, {}, 96000.0},
        {"values at block starts",
         kBlock,
         {{3, kDryWet, 0.25},
          {3, kFilterFreq, 0.8},
          {10, kMono, 1.0},
          {20, kReverb, 0.0},
          {20, kThreshold, 0.1},
          {40, kOutputTrim, 0.5},
          {60, kStereoWidth, 0.0},
          {60, kMono, 0.0}}},
        {"program change",
         kBlock,
         {{12, kProgramChange, 3}, {50, kDryWet, 1.0 - reverse[kDryWet]}}},
    };
}

TEST_P(Conformance, RendersWhatVst2RendersBitForBit) {
    for (const RenderCase& c : renderCases()) {
        SCOPED_TRACE(c.name);
        const Stereo<float> input =
            test::onsetBursts(static_cast<std::size_t>(3 * c.rate), static_cast<float>(c.rate));
        auto format = fresh("", c.rate);
        auto reference = fresh("vst2", c.rate);
        ASSERT_TRUE(format && reference);
        const bool preset = format->programRoutes().front().hostWritesValues;
        const Stereo<float> got = render(*format, input, c.block, c.changes);
        const Stereo<float> expected = render(*reference, input, c.block, c.changes,
                                              preset ? ProgramsBy::Values : ProgramsBy::Route);
        ASSERT_TRUE(finite(expected)); // NaN outputs would compare equal
        EXPECT_GT(test::peak(expected.left), 0.01);
        EXPECT_TRUE(sameBits(got, expected));
    }
}

// ---- real time ----------------------------------------------------------

TEST_P(Conformance, ProcessingAllocatesNothing) {
    ASSERT_EQ(driver->watchAllocations(), "");
    const Stereo<float> input = test::onsetBursts(6 * 44100);
    Stereo<float> in = input;
    Stereo<float> out(kBlock);
    float* outputs[2] = {out.left.data(), out.right.data()};
    std::size_t allocations = 0;
    double loudest = 0.0;
    std::size_t block = 0;
    for (std::size_t at = 0; at + kBlock <= in.frames(); at += kBlock, ++block) {
        // Values and programs arriving while it plays, delivered in process.
        if (block % 40 == 10)
            driver->selectProgram(0, static_cast<int>(block / 40) % 4);
        if (block % 7 == 3)
            driver->setParameter(kFilterFreq, static_cast<double>(block % 10) / 10.0);
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        {
            test::AllocationWatch watch;
            driver->process(inputs, outputs, kBlock);
            allocations += watch.count();
        }
        loudest = std::max(loudest, test::peak(out.left));
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(loudest, 0.01); // it did play
}

// The plug-in's report of silent output channels, where its format has one,
// names exactly the channels the block left all zero. Dry only: silent
// while the latency holds the output at zero, sounding once the input (or
// the engine's tiny offset against denormals) comes out.
TEST_P(Conformance, SilenceReportMatchesTheOutput) {
    driver->setParameter(kDryWet, 0.0);
    Stereo<float> in(16384);
    for (std::size_t i = 0; i < 1000; ++i)
        in.left[3000 + i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
    Stereo<float> out(kBlock);
    float* outputs[2] = {out.left.data(), out.right.data()};
    bool seen[2] = {false, false}; // a silent block, a sounding one
    for (std::size_t at = 0; at + kBlock <= in.frames(); at += kBlock) {
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        driver->process(inputs, outputs, kBlock);
        const auto reported = driver->reportedSilence();
        if (!reported)
            GTEST_SKIP() << "the format has no silence report";
        std::uint64_t silent = 0;
        for (int c = 0; c < 2; ++c)
            if (std::all_of(outputs[c], outputs[c] + kBlock, [](float v) { return v == 0.0f; }))
                silent |= std::uint64_t{1} << c;
        EXPECT_EQ(*reported, silent) << "block at frame " << at;
        seen[silent == 0b11 ? 0 : 1] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

// The render depends on the audio alone, so the plug-in asks the host for
// no tempo, transport or time.
TEST_P(Conformance, NeedsNoHostContext) {
    const auto needed = driver->contextNeeded();
    if (!needed)
        GTEST_SKIP() << "the format does not ask";
    EXPECT_EQ(*needed, 0u);
}

// ---- hostile input ------------------------------------------------------

struct HostileSample {
    const char* name;
    float value;
};

TEST_P(Conformance, HostileAudioGivesFiniteOutputLikeVst2) {
    const HostileSample rows[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
        {"+infinity", std::numeric_limits<float>::infinity()},
        {"-infinity", -std::numeric_limits<float>::infinity()},
        {"largest float", std::numeric_limits<float>::max()},
        {"subnormal", std::numeric_limits<float>::denorm_min()},
    };
    for (const HostileSample& row : rows) {
        SCOPED_TRACE(row.name);
        Stereo<float> input = test::onsetBursts(2 * 44100);
        for (std::size_t i = 10000; i < 10000 + 700; i += 3) // inside a burst, across blocks
            input.left[i] = input.right[i + 1] = row.value;
        auto format = fresh();
        auto reference = fresh("vst2");
        ASSERT_TRUE(format && reference);
        const Stereo<float> got = render(*format, input, kBlock);
        EXPECT_TRUE(finite(got));
        EXPECT_TRUE(sameBits(got, render(*reference, input, kBlock)));
    }
}

struct HostileValue {
    const char* name;
    double sent;
};

// A non-finite value is ignored. An out-of-range one is either clamped or
// kept as sent (VST2 keeps it and the display and the sound follow it);
// either way the plug-in sounds as the value the host reads back says.
TEST_P(Conformance, HostileValuesActAsTheValueHeld) {
    const HostileValue values[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"+infinity", std::numeric_limits<double>::infinity()},
        {"-infinity", -std::numeric_limits<double>::infinity()},
        {"below 0", -0.5},
        {"above 1", 1.5},
        {"huge", 1e30},
    };
    const int rows[] = {kDryWet, kOutputTrim, kMono, kFilterFreq};
    const Stereo<float> input = test::onsetBursts(44100);
    constexpr double kBefore = 0.7; // a switch is on here; each hostile value changes it
    for (int row : rows)
        for (const HostileValue& v : values) {
            SCOPED_TRACE(std::string(kParameters[row].title) + " " + v.name);
            auto hostile = fresh();
            auto valid = fresh();
            ASSERT_TRUE(hostile && valid);
            const Stereo<float> got =
                render(*hostile, input, kBlock, {{2, row, kBefore}, {5, row, v.sent}});
            EXPECT_TRUE(finite(got));
            // Values travel in single precision in every format.
            const float held = static_cast<float>(hostile->hostValue(row));
            std::vector<Change> meant = {{2, row, kBefore}};
            if (!std::isfinite(v.sent)) {
                if (hostile->readsBackWhatThePluginKept()) {
                    EXPECT_EQ(held, static_cast<float>(kBefore));
                }
            } else {
                const auto clamped = static_cast<float>(std::clamp(v.sent, 0.0, 1.0));
                EXPECT_TRUE(held == clamped || held == static_cast<float>(v.sent))
                    << "reads " << held;
                meant.push_back({5, row, held});
            }
            EXPECT_TRUE(sameBits(got, render(*valid, input, kBlock, meant)));
        }
}

// ---- parameter info -----------------------------------------------------

TEST_P(Conformance, ParametersDescribeTheirTableRows) {
    // A count written down anywhere would miss an appended row.
    EXPECT_EQ(driver->hostParameterCount(), driver->tableRows() + driver->formatParameterCount());
    std::vector<std::string> names;
    for (int row = 0; row < driver->tableRows(); ++row) {
        const ParameterInfo& info = kParameters[row];
        SCOPED_TRACE(info.title);
        const ParameterView view = driver->describe(row);
        ASSERT_TRUE(view.found);
        EXPECT_EQ(view.name, driver->expectedName(row));
        names.push_back(view.name);
        if (view.units) {
            EXPECT_EQ(trimmed(*view.units), trimmed(info.label));
        }
        if (view.defaultNormalised) {
            EXPECT_EQ(*view.defaultNormalised, static_cast<double>(info.defaultValue));
        }
        if (view.minimum && view.maximum) {
            EXPECT_NEAR(*view.minimum, info.minimum, 1e-6 * std::fabs(info.minimum));
            EXPECT_NEAR(*view.maximum, info.maximum, 1e-6 * std::fabs(info.maximum));
        }
        if (view.stepCount) {
            EXPECT_EQ(*view.stepCount, stepCount(row));
        }
        // A choice shows its step's name; every value lands in one of them.
        for (float v : {0.0f, 0.1f, 0.34f, 0.5f, 0.66f, 0.73f, 1.0f, info.defaultValue}) {
            std::string shown;
            if (!driver->displayText(row, v, shown))
                break;
            char expected[64];
            if (info.kind == ParameterKind::Choice)
                std::snprintf(expected, sizeof expected, "%s",
                              choiceName(row, choiceIndex(row, v)));
            else
                formatParameterDisplay(row, v, expected, sizeof expected);
            EXPECT_EQ(trimmed(shown), trimmed(expected)) << "at " << v;
        }
    }
    // The choice's names as a user reads them, so the loop above met one.
    std::string shown;
    if (driver->tableRows() > kTrigger && driver->displayText(kTrigger, 0.0f, shown)) {
        EXPECT_EQ(trimmed(shown), "Input");
        ASSERT_TRUE(driver->displayText(kTrigger, 0.5f, shown));
        EXPECT_EQ(trimmed(shown), "Sidechain");
        ASSERT_TRUE(driver->displayText(kTrigger, 1.0f, shown));
        EXPECT_EQ(trimmed(shown), "MIDI");
        const ParameterView trigger = driver->describe(kTrigger);
        if (trigger.stepCount) {
            EXPECT_EQ(*trigger.stepCount, 2);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name twice";
}

// ---- programs -----------------------------------------------------------

::testing::AssertionResult holdsProgram(Driver& driver, int program) {
    const float* values = factoryProgramValues(program);
    if (!values)
        return ::testing::AssertionFailure() << "no program " << program;
    for (int row = 0; row < driver.tableRows(); ++row)
        if (driver.hostValue(row) != static_cast<double>(values[row]))
            return ::testing::AssertionFailure()
                   << kParameters[row].title << " reads " << driver.hostValue(row) << ", program "
                   << program << " holds " << values[row];
    return ::testing::AssertionSuccess();
}

void playBlock(Driver& driver) {
    Stereo<float> silence(kBlock);
    float* io[2] = {silence.left.data(), silence.right.data()};
    driver.process(io, io, kBlock);
}

// Programs that differ from each other in many values, each visited once:
// a program keeps the edits made while it was current.
std::vector<int> programWalk(int count) {
    return {3, 1, count - 1, 2};
}

TEST_P(Conformance, ProgramChangeSetsEveryValue) {
    const std::vector<ProgramRoute> routes = driver->programRoutes();
    ASSERT_FALSE(routes.empty());
    ASSERT_GE(driver->programCount(), kNumFactoryPresets);
    for (std::size_t route = 0; route < routes.size(); ++route)
        for (int program : programWalk(driver->programCount())) {
            SCOPED_TRACE(routes[route].name + " to program " + std::to_string(program));
            driver->setParameter(kDryWet, 0.123); // an edit the program must replace
            driver->selectProgram(route, program);
            playBlock(*driver);
            EXPECT_TRUE(holdsProgram(*driver, program));
            if (driver->currentProgram() >= 0) {
                EXPECT_EQ(driver->currentProgram(), program);
            }
        }
}

struct HeardProgramChange {
    std::string what;
    bool hostMustBeTold;
    ProgramNotice notice;
};

std::vector<HeardProgramChange> programChangesHeard(Driver& driver) {
    std::vector<HeardProgramChange> heard;
    const std::vector<ProgramRoute> routes = driver.programRoutes();
    for (std::size_t route = 0; route < routes.size(); ++route)
        for (int program : programWalk(driver.programCount())) {
            driver.takeNotice();
            driver.selectProgram(route, program);
            playBlock(driver);
            heard.push_back({routes[route].name + " to program " + std::to_string(program),
                             routes[route].hostMustBeTold, driver.takeNotice()});
        }
    return heard;
}

// Sent as edits, a program change would write automation and mark a
// freshly loaded session as modified.
TEST_P(Conformance, ProgramChangeIsNoUserEdit) {
    for (const HeardProgramChange& change : programChangesHeard(*driver))
        EXPECT_EQ(change.notice.edits, 0) << change.what;
}

// Where the host did not set the values itself, it must be told to read
// them again.
TEST_P(Conformance, ProgramChangeTellsTheHost) {
    for (const HeardProgramChange& change : programChangesHeard(*driver))
        if (change.hostMustBeTold) {
            EXPECT_TRUE(change.notice.valuesChanged) << change.what;
        }
}

// ---- state --------------------------------------------------------------

// A program with edits on top, so that a state holding only the program or
// only the values would show.
void editSession(Driver& driver) {
    driver.selectProgram(0, 4);
    driver.setParameter(kDryWet, 0.3);
    driver.setParameter(kMono, 1.0);
    driver.setParameter(kReverbTime, 0.61);
    playBlock(driver);
}

TEST_P(Conformance, StateRestoresTheSessionInANewInstance) {
    editSession(*driver);
    const std::vector<std::uint8_t> saved = driver->saveState();
    auto restored = fresh();
    auto edited = fresh();
    ASSERT_TRUE(restored && edited);
    ASSERT_TRUE(restored->loadState(saved));
    playBlock(*restored);
    for (int row = 0; row < driver->tableRows(); ++row)
        // The state holds the single-precision values the engine uses.
        EXPECT_EQ(static_cast<float>(restored->hostValue(row)),
                  static_cast<float>(driver->hostValue(row)))
            << kParameters[row].title;
    EXPECT_EQ(restored->currentProgram(), driver->currentProgram());
    EXPECT_TRUE(restored->saveState() == saved) << "saves other bytes";
    editSession(*edited);
    const Stereo<float> input = test::onsetBursts(44100);
    EXPECT_TRUE(sameBits(render(*restored, input, kBlock), render(*edited, input, kBlock)));
}

struct Damage {
    const char* name;
    std::vector<std::uint8_t> (*apply)(std::vector<std::uint8_t>);
};

std::vector<std::uint8_t> cutTo(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

std::vector<std::uint8_t> withVersion(std::vector<std::uint8_t> bytes, std::uint32_t version) {
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(version >> (8 * i));
    return bytes;
}

const Damage kDamages[] = {
    {"empty", [](std::vector<std::uint8_t> b) { return cutTo(b, 0); }},
    {"magic only", [](std::vector<std::uint8_t> b) { return cutTo(b, 4); }},
    {"header only", [](std::vector<std::uint8_t> b) { return cutTo(b, 8); }},
    {"cut in the values", [](std::vector<std::uint8_t> b) { return cutTo(b, 8 + 4 * 10 + 2); }},
    {"cut in half", [](std::vector<std::uint8_t> b) { return cutTo(b, b.size() / 2); }},
    {"last byte missing", [](std::vector<std::uint8_t> b) { return cutTo(b, b.size() - 1); }},
    {"another magic",
     [](std::vector<std::uint8_t> b) {
         b[0] ^= 0x20;
         return b;
     }},
    {"future version",
     [](std::vector<std::uint8_t> b) { return withVersion(b, PluginCore::kStateVersion + 1); }},
    {"version 0", [](std::vector<std::uint8_t> b) { return withVersion(b, 0); }},
    {"a NaN value",
     [](std::vector<std::uint8_t> b) {
         const float nan = std::numeric_limits<float>::quiet_NaN();
         std::memcpy(b.data() + 8 + 4 * 2, &nan, 4);
         return b;
     }},
    {"all ones",
     [](std::vector<std::uint8_t> b) { return std::vector<std::uint8_t>(b.size(), 0xFF); }},
};

// Refused data changes nothing: the settings, and so the saved state, stay.
TEST_P(Conformance, DamagedStateIsRefusedAndChangesNothing) {
    if (!driver->stateIsPluginData())
        GTEST_SKIP() << "the host writes this format's state itself";
    const std::vector<std::uint8_t> good = driver->saveState();
    auto other = fresh();
    ASSERT_TRUE(other);
    editSession(*other);
    const std::vector<std::uint8_t> kept = other->saveState();
    ASSERT_NE(kept, good);
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        EXPECT_FALSE(other->loadState(damage.apply(good)));
        EXPECT_TRUE(other->saveState() == kept) << "the state changed";
    }
}

// A flipped bit is refused, changing nothing, or loads as exactly those
// bytes: never a half-loaded state.
TEST_P(Conformance, FlippedBitsNeverHalfLoad) {
    if (!driver->stateIsPluginData())
        GTEST_SKIP() << "the host writes this format's state itself";
    editSession(*driver);
    const std::vector<std::uint8_t> good = driver->saveState();
    auto other = fresh();
    ASSERT_TRUE(other);
    const std::vector<std::uint8_t> before = other->saveState();
    int refused = 0;
    for (std::size_t bit = 0; bit < 8 * good.size(); ++bit) {
        std::vector<std::uint8_t> flipped = good;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        if (other->loadState(flipped)) {
            ASSERT_TRUE(other->saveState() == flipped) << "bit " << bit << " loaded otherwise";
            ASSERT_TRUE(other->loadState(before));
        } else {
            ++refused;
            ASSERT_TRUE(other->saveState() == before) << "bit " << bit << " refused, yet changed";
        }
    }
    EXPECT_GT(refused, 0); // the header at least is checked
}

// What the saving build held beside each old-state fixture.
struct SavedSession {
    int program = -1;
    std::vector<std::pair<std::string, float>> values; // normalised, by symbol
    std::vector<std::pair<int, std::string>> names;
};

bool readSession(const std::string& path, SavedSession& session) {
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "program") {
            words >> session.program;
        } else if (kind == "value") {
            std::string symbol, value;
            words >> symbol >> value;
            session.values.emplace_back(symbol, std::strtof(value.c_str(), nullptr));
        } else if (kind == "name") {
            int program = 0;
            words >> program;
            words.get(); // the one space before the name, which may begin with spaces
            std::string name;
            std::getline(words, name);
            session.names.emplace_back(program, name);
        }
    }
    return true;
}

int rowOfSymbol(const std::string& symbol) {
    for (int row = 0; row < kNumParams; ++row)
        if (symbol == kParameters[row].symbol)
            return row;
    return -1;
}

// The folder can be pointed elsewhere, to try fixtures from another tree.
std::string fixturesFolder() {
    const char* folder = std::getenv("TESVARO_STATE_FIXTURES");
    return folder && *folder ? folder : TESVARO_STATE_FIXTURES;
}

// Sessions saved by the first release load into this build with every
// value and the program.
TEST_P(Conformance, OldStateFixturesLoad) {
    const std::string name = driver->oldStateFixture();
    if (name.empty())
        GTEST_SKIP() << "a host of this format keeps the values itself";
    const std::string base = fixturesFolder() + "/" + name;
    SavedSession session;
    if (!readSession(base + ".expected", session))
        GTEST_SKIP() << "no old-state fixture " << base << ".expected in this tree";
    ASSERT_FALSE(session.values.empty());
    ASSERT_TRUE(driver->loadFixture(base));
    playBlock(*driver);
    for (const auto& [symbol, value] : session.values) {
        const int row = rowOfSymbol(symbol);
        ASSERT_GE(row, 0) << "no parameter " << symbol;
        // LV2 keeps display values, so one rounding away.
        EXPECT_FLOAT_EQ(static_cast<float>(driver->hostValue(row)), value) << symbol;
    }
    if (session.program >= 0 && driver->currentProgram() >= 0) {
        EXPECT_EQ(driver->currentProgram(), session.program);
    }
    for (const auto& [program, saved] : session.names)
        if (const auto shown = driver->programName(program)) {
            EXPECT_EQ(trimmed(*shown), trimmed(saved)) << "program " << program;
        }
}

std::vector<std::string> driverNames() {
    std::vector<std::string> names;
    for (const DriverEntry& entry : drivers())
        names.push_back(entry.name);
    return names;
}

// ---- notes and the sidechain ----------------------------------------------

struct Note {
    int frame;
    int channel;
    int key;
    bool on;
};

// Trigger's choices as a host sends them.
constexpr double kSidechainMode = 0.5;
constexpr double kMidiMode = 1.0;

Stereo<float> bothSides(const std::vector<float>& mono) {
    Stereo<float> s;
    s.left = s.right = mono;
    return s;
}

// As render, with each note sent before the block it falls in, in the
// order given, and the sidechain, where given, through the format's input.
Stereo<float> renderTriggered(Driver& driver, const Stereo<float>& input, int block,
                              const std::vector<Note>& notes,
                              const Stereo<float>* sidechain = nullptr) {
    Stereo<float> in = input;
    Stereo<float> out(input.frames(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t at = 0; at < input.frames(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(block), input.frames() - at));
        const int first = static_cast<int>(at);
        for (const Note& note : notes)
            if (note.frame >= first && note.frame < first + n)
                driver.queueNote(note.frame - first, note.channel, note.key, note.on);
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        if (sidechain) {
            const float* side[2] = {sidechain->left.data() + at, sidechain->right.data() + at};
            driver.processSidechained(inputs, side, outputs, n);
        } else {
            driver.process(inputs, outputs, n);
        }
    }
    return out;
}

// A note at each sample where the detector fires, with the detector off,
// sounds as the detector does; offs from another channel in between, and
// sent before the ons, change nothing.
TEST_P(Conformance, NotesInMidiModeRenderAsTheDetector) {
    if (!driver->takesNotes())
        GTEST_SKIP() << "the format takes no notes";
    if (driver->tableRows() <= kTrigger)
        GTEST_SKIP() << "the format has no Trigger";
    const auto mono = test::drumHits(3 * 44100);
    const auto onsets = test::detectedOnsets(mono);
    ASSERT_GE(onsets.size(), 5u);
    std::vector<Note> notes;
    for (int at : onsets) {
        notes.push_back({at + 700, 9, 60, false});
        notes.push_back({at, 3, 60, true});
    }
    const Stereo<float> input = bothSides(mono);
    for (int block : {kBlock, 333, 4096}) {
        SCOPED_TRACE(block);
        auto detector = fresh();
        auto played = fresh();
        ASSERT_TRUE(detector && played);
        played->setParameter(kTrigger, kMidiMode);
        EXPECT_TRUE(sameBits(renderTriggered(*played, input, block, notes),
                             render(*detector, input, block)));
    }
}

// Notes add voices to the detector's in the default mode, as in VST2.
TEST_P(Conformance, NotesAddVoicesAsInVst2) {
    if (!driver->takesNotes())
        GTEST_SKIP() << "the format takes no notes";
    const Stereo<float> input = test::onsetBursts(3 * 44100);
    const std::vector<Note> notes = {{15000, 0, 64, true},  {15100, 0, 64, false},
                                     {47000, 15, 0, true},  {46990, 2, 127, true},
                                     {90000, 15, 0, false}, {100000, 7, 30, false}};
    auto reference = fresh("vst2");
    auto plain = fresh();
    ASSERT_TRUE(reference && plain);
    if (!reference->takesNotes())
        GTEST_SKIP() << "VST2 takes no notes to compare with";
    const Stereo<float> got = renderTriggered(*driver, input, kBlock, notes);
    EXPECT_TRUE(sameBits(got, renderTriggered(*reference, input, kBlock, notes)));
    EXPECT_FALSE(sameBits(got, render(*plain, input, kBlock))) << "the notes did nothing";
}

// The detector hears the sidechain in Sidechain mode and nothing else, and
// ignores it in the other modes.
TEST_P(Conformance, SidechainTriggersAsTheInputWould) {
    if (!driver->hasSidechain())
        GTEST_SKIP() << "the format has no sidechain";
    ASSERT_GT(driver->tableRows(), kTrigger);
    const Stereo<float> input = bothSides(test::drumHits(2 * 44100));
    const Stereo<float> silent(input.frames());
    Stereo<float> other = test::onsetBursts(input.frames());
    auto inputMode = fresh();
    auto deaf = fresh();
    ASSERT_TRUE(inputMode && deaf);
    const Stereo<float> asInput = render(*inputMode, input, kBlock);
    deaf->setParameter(kTrigger, kMidiMode);
    const Stereo<float> untriggered = render(*deaf, input, kBlock);
    ASSERT_FALSE(sameBits(asInput, untriggered));

    const struct {
        const char* name;
        double mode;
        const Stereo<float>* sidechain;
        const Stereo<float>* expected;
    } cases[] = {
        {"the input on the sidechain", kSidechainMode, &input, &asInput},
        {"a silent sidechain", kSidechainMode, &silent, &untriggered},
        {"other hits, in Input mode", 0.0, &other, &asInput},
        {"other hits, in MIDI mode", kMidiMode, &other, &untriggered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keyed = fresh();
        ASSERT_TRUE(keyed);
        keyed->setParameter(kTrigger, c.mode);
        EXPECT_TRUE(sameBits(renderTriggered(*keyed, input, kBlock, {}, c.sidechain), *c.expected));
    }
}

// Floods of notes at frames inside and outside their blocks, offs without
// ons, and a sidechain of NaN, infinities and huge values: nothing
// allocates, the output stays finite, and once every note had its off no
// voice sounds on.
TEST_P(Conformance, HostileNotesAndSidechainNeitherAllocateNorStick) {
    const bool notes = driver->takesNotes();
    const bool keyed = driver->hasSidechain();
    if (!notes && !keyed)
        GTEST_SKIP() << "the format takes no notes and has no sidechain";
    ASSERT_EQ(driver->watchAllocations(), "");
    if (driver->tableRows() > kHold) {
        driver->setParameter(kHold, 1.0);
        driver->setParameter(kTrigger, keyed ? kSidechainMode : kMidiMode);
    }
    constexpr int kFlood = 30;
    constexpr int kBlocks = kFlood + 8 * 44100 / kBlock; // then 8 s of silence
    const Stereo<float> hits = test::onsetBursts(kFlood * kBlock);
    Stereo<float> side = hits;
    for (std::size_t i = 0; i < side.frames(); i += 3)
        side.left[i] = side.right[(i + 1) % side.frames()] =
            i % 2 ? std::numeric_limits<float>::infinity() : 1e30f;
    side.left[5] = std::numeric_limits<float>::quiet_NaN();
    side.right[9] = -std::numeric_limits<float>::infinity();

    Stereo<float> in(kBlock), out(kBlock), sideBlock(kBlock);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    const float* sides[2] = {sideBlock.left.data(), sideBlock.right.data()};
    std::uint32_t h = 5;
    std::size_t allocations = 0;
    bool finiteOut = true;
    double lastSecond = 0.0;
    for (int b = 0; b < kBlocks; ++b) {
        const std::size_t at = static_cast<std::size_t>(b) * kBlock;
        for (int c = 0; c < 2; ++c) {
            std::fill(in.channel(c).begin(), in.channel(c).end(), 0.0f);
            std::fill(sideBlock.channel(c).begin(), sideBlock.channel(c).end(), 0.0f);
            if (b < kFlood) {
                std::copy_n(hits.channel(c).begin() + static_cast<std::ptrdiff_t>(at), kBlock,
                            in.channel(c).begin());
                std::copy_n(side.channel(c).begin() + static_cast<std::ptrdiff_t>(at), kBlock,
                            sideBlock.channel(c).begin());
            }
        }
        if (notes && b < kFlood) {
            for (int i = 0; i < 3000; ++i) {
                h = h * 1664525u + 1013904223u;
                driver->queueNote(static_cast<int>(h % 3000u) - 1000,
                                  static_cast<int>((h >> 12) % 16u),
                                  static_cast<int>((h >> 16) % 128u), ((h >> 29) & 3u) != 0);
            }
        } else if (notes && b == kFlood) {
            for (int channel = 0; channel < 16; ++channel)
                for (int key = 0; key < 128; ++key)
                    driver->queueNote(kBlock - 1, channel, key, false);
        }
        {
            test::AllocationWatch watch;
            if (keyed)
                driver->processSidechained(inputs, sides, outputs, kBlock);
            else
                driver->process(inputs, outputs, kBlock);
            allocations += watch.count();
        }
        finiteOut = finiteOut && finite(out);
        if (b >= kBlocks - 44100 / kBlock)
            lastSecond = std::max({lastSecond, test::peak(out.left), test::peak(out.right)});
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(finiteOut);
    EXPECT_LT(lastSecond, 1e-3) << "a voice still sounds 7 s after the last off";
}

INSTANTIATE_TEST_SUITE_P(Formats, Conformance, ::testing::ValuesIn(driverNames()), driverName);

} // namespace
} // namespace tesvaro::conformance
