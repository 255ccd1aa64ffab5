// One host format as the conformance suite drives it: a loaded instance of
// the built binary, spoken to only through that format's interface. Every
// parameter is addressed by its row in kParameters; the driver alone knows
// the format's index, id or port for it.
#pragma once

#include "TestHost.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesvaro::conformance {

using test::sameBits;
using test::Stereo;

// A parameter as the format describes it to a host.
// What the format does not say stays empty.
struct ParameterView {
    bool found = false;
    std::string name;
    std::optional<std::string> units;
    std::optional<double> defaultNormalised;
    std::optional<double> minimum; // display range
    std::optional<double> maximum;
    std::optional<int> stepCount; // 0 continuous, 1 a switch
};

// How the plug-in told the host about a program change.
struct ProgramNotice {
    bool valuesChanged = false; // told the host to read every value again
    int edits = 0;              // parameter edits sent, as if a user moved controls
};

struct ProgramRoute {
    std::string name;
    bool hostMustBeTold;   // the host cannot know the values changed
    bool hostWritesValues; // a preset the host applies value by value
};

class Driver {
  public:
    virtual ~Driver() = default;

    // Empty when the instance is usable, else why not.
    virtual std::string problem() const = 0;
    // Empty when the allocations of the binary are visible to the watch.
    virtual std::string watchAllocations() = 0;
    virtual void start(double sampleRate, int maxBlock) = 0;

    // Parameters the host lists, the format's own ones included.
    virtual int hostParameterCount() = 0;
    // Parameters the format lists beside the table's rows.
    virtual int formatParameterCount() const { return 0; }
    // The table rows the format carries, from the first: every row, but VST2
    // keeps the first release's, which its hosts and sessions count on.
    virtual int tableRows() const { return kNumParams; }
    virtual ParameterView describe(int row) = 0;
    // The name a host shows for a row, from the table field this format uses.
    virtual std::string expectedName(int row) const = 0;
    // False where the format has no display text of its own.
    virtual bool displayText(int row, float normalised, std::string& text) = 0;
    // As a host sends a value, which may be hostile; it lands at the start
    // of the next block.
    virtual void setParameter(int row, double normalised) = 0;
    // The value the host reads back now, normalised.
    virtual double hostValue(int row) = 0;
    // False where the host reads back only what it wrote, as from an LV2
    // input port, and so cannot see a value the plug-in ignored.
    virtual bool readsBackWhatThePluginKept() const { return true; }

    // Audio thread: one block, with whatever settings were sent before it.
    // Allocates nothing in the driver.
    virtual void process(float* const* inputs, float* const* outputs, int frames) = 0;
    // Notes for the next process call, at a frame of that block; a hostile
    // frame may lie outside it and any channel or key may come. The driver
    // keeps at least 8192 a block without allocating and hands them over in
    // its format's own way inside process; channels and keys beyond what the
    // format carries are cut to it as a host would. False where the format takes no notes.
    virtual bool takesNotes() const { return false; }
    virtual void queueNote(int frame, int channel, int key, bool on) {
        (void)frame, (void)channel, (void)key, (void)on;
    }
    // Where the format has a sidechain input: one block with two sidechain
    // channels connected through it. Allocates nothing in the driver.
    virtual bool hasSidechain() const { return false; }
    virtual void processSidechained(float* const* inputs, const float* const* sidechain,
                                    float* const* outputs, int frames) {
        (void)inputs, (void)sidechain, (void)outputs, (void)frames;
    }

    // The channels the plug-in told the host the last block left all zero,
    // a bit each; nothing where the format has no such report.
    virtual std::optional<std::uint64_t> reportedSilence() const { return std::nullopt; }
    // The host context (tempo, transport, time) the plug-in says it reads,
    // as the format's bits; nothing where the format does not ask.
    virtual std::optional<std::uint32_t> contextNeeded() { return std::nullopt; }

    // Programs: the ones a host can pick and the ways it picks them.
    virtual int programCount() = 0;
    virtual std::vector<ProgramRoute> programRoutes() = 0;
    // Lands at the start of the next block, like a parameter.
    virtual void selectProgram(std::size_t route, int program) = 0;
    // What the plug-in told the host since the last selectProgram.
    virtual ProgramNotice takeNotice() = 0;
    // The program the format reports as current; -1 where it keeps none.
    virtual int currentProgram() = 0;

    // What a host keeps in a session and hands back.
    virtual std::vector<std::uint8_t> saveState() = 0;
    virtual bool loadState(const std::vector<std::uint8_t>& bytes) = 0;
    // True when those bytes are the plug-in's own (a host may hand back
    // damaged ones), false when the host writes them itself.
    virtual bool stateIsPluginData() const = 0;

    // The old-state fixture a host of this format hands back: its name in
    // the fixtures folder, or empty where the host keeps the values itself.
    virtual std::string oldStateFixture() const { return ""; }
    // Loads that fixture, given its path without an extension.
    virtual bool loadFixture(const std::string&) { return false; }
    // A program's name as the host lists it, where the format lists them.
    virtual std::optional<std::string> programName(int) { return std::nullopt; }
};

using DriverFactory = std::unique_ptr<Driver> (*)();

struct DriverEntry {
    std::string name;
    DriverFactory make;
};

// Every driver linked into the suite, in name order.
const std::vector<DriverEntry>& drivers();
bool registerDriver(const char* name, DriverFactory make);
std::unique_ptr<Driver> makeDriver(const std::string& name);

// A driver file registers itself with this line; the suite runs every case
// against it.
#define TESVARO_CONFORMANCE_DRIVER(label, Type)                                                    \
    static const bool registered##Type = ::tesvaro::conformance::registerDriver(                   \
        label, []() -> std::unique_ptr<::tesvaro::conformance::Driver> {                           \
            return std::make_unique<Type>();                                                       \
        })

} // namespace tesvaro::conformance
