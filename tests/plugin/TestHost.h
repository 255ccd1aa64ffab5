// A minimal VST 2.4 host for tests: loads the built plug-in as hosts on this
// platform do, calls its entry point with a recording host callback and
// drives it through the dispatcher and the record's function pointers, as a
// DAW does.
#pragma once

#include "PluginModule.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"
#include "vst/AEffect.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace tesvaro::test {

// Parameter indices are the table's ids (kOutputTrim ...), and the counts
// the tables' own: a VST2 host sees the first kNumVst2Params rows.
using ParamIndex = ParameterId;
constexpr vst::Int32 kLatency = 2048;

// One call the plug-in made to the host callback.
struct HostCall {
    vst::AEffect* effect;
    vst::Int32 opcode;
    vst::Int32 index;
    vst::IntPtr value;
    void* ptr;
    float opt;
};

// A host text buffer pre-filled with guard bytes, far larger than any limit,
// so that a write past the limit the host grants stays visible.
struct TextBuffer {
    static constexpr std::size_t kSize = 256;
    static constexpr char kGuard = static_cast<char>(0xA5);

    std::array<char, kSize> bytes;
    vst::IntPtr result = 0;

    TextBuffer() { bytes.fill(kGuard); }
    char* data() { return bytes.data(); }
    // The text up to the first terminator (the whole buffer if there is none).
    std::string text() const;
};

// Success when the buffer holds a terminator within `limit` bytes and every
// byte from `limit` on is still the guard.
::testing::AssertionResult isBounded(const TextBuffer& buffer, std::size_t limit);
// Success when the plug-in wrote nothing at all into the buffer.
::testing::AssertionResult isUntouched(const TextBuffer& buffer);

template <typename Sample> struct Stereo {
    std::vector<Sample> left;
    std::vector<Sample> right;

    Stereo() = default;
    explicit Stereo(std::size_t frames, Sample fill = Sample(0))
        : left(frames, fill), right(frames, fill) {}
    std::size_t frames() const { return left.size(); }
    std::vector<Sample>& channel(int c) { return c == 0 ? left : right; }
    const std::vector<Sample>& channel(int c) const { return c == 0 ? left : right; }
};

// Success when both signals hold the same bits; the message names the first
// sample that differs.
template <typename Sample>
::testing::AssertionResult sameBits(const Stereo<Sample>& a, const Stereo<Sample>& b) {
    if (a.frames() != b.frames())
        return ::testing::AssertionFailure() << "lengths " << a.frames() << " and " << b.frames();
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < a.frames(); ++i)
            if (std::memcmp(&a.channel(c)[i], &b.channel(c)[i], sizeof(Sample)) != 0)
                return ::testing::AssertionFailure()
                       << "channel " << c << " differs first at frame " << i << ": "
                       << a.channel(c)[i] << " and " << b.channel(c)[i];
    return ::testing::AssertionSuccess();
}

// How a signal is cut into host blocks.
struct Blocks {
    std::vector<int> sizes{512}; // cycled through until the signal is used up
    bool inPlace = false;        // inputs and outputs are the same buffers
};

// One short MIDI message at a frame of the whole signal.
struct MidiMessage {
    std::size_t frame;
    unsigned char status;
    unsigned char key;
    unsigned char velocity;
};

// A block of events as a host hands it to effProcessEvents: the events and
// the pointer array behind a VstEvents header, all kept at a fixed capacity
// so that filling and sending them allocates nothing.
class EventBlock {
  public:
    explicit EventBlock(std::size_t capacity = 8192);
    void clear();
    // False when full. The event is taken as given, byteSize and all.
    bool add(const vst::VstMidiEvent& event);
    bool add(vst::Int32 deltaFrames, unsigned char status, unsigned char key,
             unsigned char velocity);
    // A raw pointer slot, which may be null or point anywhere.
    bool addPointer(vst::VstEvent* event);
    std::size_t size() const { return count; }
    // numEvents is the count added unless the caller overwrites it.
    vst::VstEvents* get();

  private:
    std::vector<vst::VstMidiEvent> events;
    std::vector<vst::VstEvent*> pointers;
    std::vector<std::max_align_t> storage; // header plus the pointer array
    std::size_t count = 0;
};

// A well-formed note or other short message, as hosts fill it in.
vst::VstMidiEvent midiEvent(vst::Int32 deltaFrames, unsigned char status, unsigned char key,
                            unsigned char velocity);

struct HostOptions {
    const char* entryName = "VSTPluginMain";
    vst::IntPtr versionAnswer = vst::kVstVersion;
};

class TestHost {
  public:
    explicit TestHost(HostOptions options = {});
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Null when loading failed or the entry point refused; error() says why.
    vst::AEffect* effect() const { return plugin; }
    const std::string& error() const { return failure; }
    void* entryAddress() const { return entry; }
    PluginModule& module() { return library; }

    const std::vector<HostCall>& calls() const { return hostCalls; }
    void clearCalls() { hostCalls.clear(); }
    std::size_t countCalls(vst::Int32 opcode) const;

    vst::IntPtr dispatch(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0,
                         void* ptr = nullptr, float opt = 0.0f);

    // The usual start-up sequence: open, rate, block size, switch on.
    void start(float sampleRate = 44100.0f, vst::IntPtr blockSize = 512);
    void setSampleRate(float rate);
    void setBlockSize(vst::IntPtr frames);
    void suspend();
    void resume();

    TextBuffer text(vst::Int32 opcode, vst::Int32 index = 0);
    TextBuffer effectName() { return text(vst::effGetEffectName); }
    TextBuffer vendorString() { return text(vst::effGetVendorString); }
    TextBuffer productString() { return text(vst::effGetProductString); }
    TextBuffer paramName(vst::Int32 index) { return text(vst::effGetParamName, index); }
    TextBuffer paramLabel(vst::Int32 index) { return text(vst::effGetParamLabel, index); }
    TextBuffer paramDisplay(vst::Int32 index) { return text(vst::effGetParamDisplay, index); }
    TextBuffer programName() { return text(vst::effGetProgramName); }
    TextBuffer programNameIndexed(vst::Int32 index) {
        return text(vst::effGetProgramNameIndexed, index);
    }

    vst::IntPtr canDo(const char* what);
    void setProgram(vst::IntPtr index);
    vst::IntPtr program();
    void setProgramName(const char* name);
    vst::IntPtr setBypass(bool on);

    void setParameter(vst::Int32 index, float value);
    float getParameter(vst::Int32 index);

    vst::IntPtr processEvents(vst::VstEvents* events) {
        return dispatch(vst::effProcessEvents, 0, 0, events);
    }
    void processReplacing(float** inputs, float** outputs, vst::Int32 frames);
    void processDoubleReplacing(double** inputs, double** outputs, vst::Int32 frames);

    // Runs a whole signal through the plug-in in host blocks. Output buffers
    // start as NaN, so a sample the plug-in does not write shows up.
    template <typename Sample> Stereo<Sample> process(const Stereo<Sample>& input, Blocks blocks);
    // The same, with each message sent before the block it falls in.
    template <typename Sample>
    Stereo<Sample> process(const Stereo<Sample>& input, Blocks blocks,
                           const std::vector<MidiMessage>& messages);
    template <typename Sample> Stereo<Sample> process(const Stereo<Sample>& input) {
        return process(input, Blocks{});
    }

  private:
    static vst::IntPtr VST_CALLBACK hostCallback(vst::AEffect* effect, vst::Int32 opcode,
                                                 vst::Int32 index, vst::IntPtr value, void* ptr,
                                                 float opt);

    PluginModule library;
    void* entry = nullptr;
    vst::AEffect* plugin = nullptr;
    vst::IntPtr versionAnswer;
    bool running = false;
    std::string failure;
    std::vector<HostCall> hostCalls;
};

// Test signals.
Stereo<float> impulse(std::size_t frames, std::size_t at, int channel);
// Short decaying bursts after silence, different on the two channels: every
// burst is an onset for the default threshold.
Stereo<float> onsetBursts(std::size_t frames, float sampleRate = 44100.0f);

template <typename Sample>
double maxAbsDiff(const std::vector<Sample>& a, const std::vector<Sample>& b);
template <typename Sample> double peak(const std::vector<Sample>& samples);

} // namespace tesvaro::test
