#include "TestHost.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>

namespace tesvaro::test {

namespace {
// The version query arrives before the plug-in has a record we could tag.
thread_local TestHost* constructingHost = nullptr;
} // namespace

std::string TextBuffer::text() const {
    const auto* end = std::find(bytes.begin(), bytes.end(), '\0');
    return std::string(bytes.begin(), end);
}

::testing::AssertionResult isBounded(const TextBuffer& buffer, std::size_t limit) {
    const auto* terminator = std::find(buffer.bytes.begin(), buffer.bytes.end(), '\0');
    auto length = static_cast<std::size_t>(terminator - buffer.bytes.begin());
    if (length >= limit)
        return ::testing::AssertionFailure()
               << "no terminator within " << limit << " bytes (text of " << length << " bytes: \""
               << buffer.text().substr(0, 80) << "\")";
    for (std::size_t i = limit; i < TextBuffer::kSize; ++i)
        if (buffer.bytes[i] != TextBuffer::kGuard)
            return ::testing::AssertionFailure() << "byte " << i << " written past the limit of "
                                                 << limit << " (text \"" << buffer.text() << "\")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isUntouched(const TextBuffer& buffer) {
    for (std::size_t i = 0; i < TextBuffer::kSize; ++i)
        if (buffer.bytes[i] != TextBuffer::kGuard)
            return ::testing::AssertionFailure()
                   << "byte " << i << " was written (text \"" << buffer.text().substr(0, 80)
                   << "\", " << buffer.text().size() << " bytes)";
    return ::testing::AssertionSuccess();
}

TestHost::TestHost(HostOptions options)
    : library(pluginPath()), versionAnswer(options.versionAnswer) {
    hostCalls.reserve(4096);
    if (!library.isLoaded()) {
        failure = library.error();
        return;
    }
    entry = library.symbol(options.entryName);
    if (entry == nullptr) {
        failure = library.error();
        return;
    }
    auto main = reinterpret_cast<vst::EntryProc>(entry);
    constructingHost = this;
    plugin = main(&TestHost::hostCallback);
    constructingHost = nullptr;
    if (plugin == nullptr) {
        failure = "entry point returned null";
        return;
    }
    plugin->user = this;
}

TestHost::~TestHost() {
    if (plugin != nullptr) {
        if (running)
            suspend();
        dispatch(vst::effClose);
        plugin = nullptr;
    }
}

vst::IntPtr VST_CALLBACK TestHost::hostCallback(vst::AEffect* effect, vst::Int32 opcode,
                                                vst::Int32 index, vst::IntPtr value, void* ptr,
                                                float opt) {
    TestHost* host = constructingHost;
    if (effect != nullptr && effect->user != nullptr)
        host = static_cast<TestHost*>(effect->user);
    if (host == nullptr)
        return 0;
    host->hostCalls.push_back(HostCall{effect, opcode, index, value, ptr, opt});
    if (opcode == vst::audioMasterVersion)
        return host->versionAnswer;
    return 0;
}

std::size_t TestHost::countCalls(vst::Int32 opcode) const {
    return static_cast<std::size_t>(std::count_if(
        hostCalls.begin(), hostCalls.end(), [&](const HostCall& c) { return c.opcode == opcode; }));
}

vst::IntPtr TestHost::dispatch(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                               float opt) {
    return plugin->dispatcher(plugin, opcode, index, value, ptr, opt);
}

void TestHost::start(float sampleRate, vst::IntPtr blockSize) {
    dispatch(vst::effOpen);
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
    resume();
}

void TestHost::setSampleRate(float rate) {
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
}

void TestHost::setBlockSize(vst::IntPtr frames) {
    dispatch(vst::effSetBlockSize, 0, frames);
}

void TestHost::suspend() {
    dispatch(vst::effMainsChanged, 0, 0);
    running = false;
}

void TestHost::resume() {
    dispatch(vst::effMainsChanged, 0, 1);
    running = true;
}

TextBuffer TestHost::text(vst::Int32 opcode, vst::Int32 index) {
    TextBuffer buffer;
    buffer.result = dispatch(opcode, index, 0, buffer.data());
    return buffer;
}

vst::IntPtr TestHost::canDo(const char* what) {
    return dispatch(vst::effCanDo, 0, 0, const_cast<char*>(what));
}

void TestHost::setProgram(vst::IntPtr index) {
    dispatch(vst::effSetProgram, 0, index);
}

vst::IntPtr TestHost::program() {
    return dispatch(vst::effGetProgram);
}

void TestHost::setProgramName(const char* name) {
    dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(name));
}

vst::IntPtr TestHost::setBypass(bool on) {
    return dispatch(vst::effSetBypass, 0, on ? 1 : 0);
}

void TestHost::setParameter(vst::Int32 index, float value) {
    plugin->setParameter(plugin, index, value);
}

float TestHost::getParameter(vst::Int32 index) {
    return plugin->getParameter(plugin, index);
}

void TestHost::processReplacing(float** inputs, float** outputs, vst::Int32 frames) {
    plugin->processReplacing(plugin, inputs, outputs, frames);
}

void TestHost::processDoubleReplacing(double** inputs, double** outputs, vst::Int32 frames) {
    plugin->processDoubleReplacing(plugin, inputs, outputs, frames);
}

template <typename Sample>
Stereo<Sample> TestHost::process(const Stereo<Sample>& input, Blocks blocks) {
    return process(input, std::move(blocks), {});
}

template <typename Sample>
Stereo<Sample> TestHost::process(const Stereo<Sample>& input, Blocks blocks,
                                 const std::vector<MidiMessage>& messages) {
    EventBlock events(messages.size() + 1);
    const std::size_t total = input.frames();
    Stereo<Sample> output(total, std::numeric_limits<Sample>::quiet_NaN());
    if (blocks.inPlace)
        output = input;
    Stereo<Sample> separate = input; // the plug-in gets non-const pointers
    std::size_t offset = 0;
    for (std::size_t b = 0; offset < total; ++b) {
        auto frames = std::min<std::size_t>(
            static_cast<std::size_t>(blocks.sizes[b % blocks.sizes.size()]), total - offset);
        Sample* out[2] = {output.left.data() + offset, output.right.data() + offset};
        Sample* in[2] = {separate.left.data() + offset, separate.right.data() + offset};
        Sample** inputs = blocks.inPlace ? out : in;
        events.clear();
        for (const MidiMessage& m : messages)
            if (m.frame >= offset && m.frame < offset + frames)
                events.add(static_cast<vst::Int32>(m.frame - offset), m.status, m.key, m.velocity);
        if (events.size() > 0)
            processEvents(events.get());
        if constexpr (std::is_same_v<Sample, float>)
            processReplacing(inputs, out, static_cast<vst::Int32>(frames));
        else
            processDoubleReplacing(inputs, out, static_cast<vst::Int32>(frames));
        offset += frames;
    }
    return output;
}

template Stereo<float> TestHost::process(const Stereo<float>&, Blocks);
template Stereo<double> TestHost::process(const Stereo<double>&, Blocks);
template Stereo<float> TestHost::process(const Stereo<float>&, Blocks,
                                         const std::vector<MidiMessage>&);
template Stereo<double> TestHost::process(const Stereo<double>&, Blocks,
                                          const std::vector<MidiMessage>&);

vst::VstMidiEvent midiEvent(vst::Int32 deltaFrames, unsigned char status, unsigned char key,
                            unsigned char velocity) {
    vst::VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(key);
    event.midiData[2] = static_cast<char>(velocity);
    return event;
}

EventBlock::EventBlock(std::size_t capacity)
    : events(capacity), pointers(capacity),
      storage((sizeof(vst::VstEvents) + capacity * sizeof(vst::VstEvent*)) /
                  sizeof(std::max_align_t) +
              1) {}

void EventBlock::clear() {
    count = 0;
}

bool EventBlock::add(const vst::VstMidiEvent& event) {
    if (count == events.size())
        return false;
    events[count] = event;
    return addPointer(reinterpret_cast<vst::VstEvent*>(&events[count]));
}

bool EventBlock::add(vst::Int32 deltaFrames, unsigned char status, unsigned char key,
                     unsigned char velocity) {
    return add(midiEvent(deltaFrames, status, key, velocity));
}

bool EventBlock::addPointer(vst::VstEvent* event) {
    if (count == pointers.size())
        return false;
    pointers[count++] = event;
    return true;
}

vst::VstEvents* EventBlock::get() {
    auto* header = reinterpret_cast<vst::VstEvents*>(storage.data());
    header->numEvents = static_cast<vst::Int32>(count);
    header->reserved = 0;
    // The host's array runs on past the two entries the header declares.
    std::memcpy(reinterpret_cast<unsigned char*>(header) + offsetof(vst::VstEvents, events),
                pointers.data(), count * sizeof(vst::VstEvent*));
    return header;
}

Stereo<float> impulse(std::size_t frames, std::size_t at, int channel) {
    Stereo<float> signal(frames);
    signal.channel(channel)[at] = 1.0f;
    return signal;
}

Stereo<float> onsetBursts(std::size_t frames, float sampleRate) {
    Stereo<float> signal(frames);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // Irregular spacing, always more than the 4096 samples two onsets need.
    const std::size_t gaps[] = {6000, 9100, 7300, 12000, 5200};
    std::size_t start = 1500;
    for (int burst = 0; start < frames; ++burst) {
        double freqL = 220.0 * (1 + burst % 5);
        double freqR = 330.0 + 97.0 * (burst % 7);
        std::size_t length = std::min<std::size_t>(3000, frames - start);
        for (std::size_t i = 0; i < length; ++i) {
            double t = static_cast<double>(i) / sampleRate;
            double env = std::exp(-t / 0.02);
            signal.left[start + i] = static_cast<float>(0.5 * env * std::sin(kTwoPi * freqL * t));
            signal.right[start + i] = static_cast<float>(0.4 * env * std::sin(kTwoPi * freqR * t));
        }
        start += gaps[burst % 5];
    }
    return signal;
}

template <typename Sample>
double maxAbsDiff(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    double worst = a.size() == b.size() ? 0.0 : std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        double d = std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
        if (!(d <= worst)) // NaN counts as the worst difference
            worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
    }
    return worst;
}

template <typename Sample> double peak(const std::vector<Sample>& samples) {
    double worst = 0.0;
    for (Sample s : samples) {
        double m = std::abs(static_cast<double>(s));
        if (!(m <= worst))
            worst = std::isnan(m) ? std::numeric_limits<double>::infinity() : m;
    }
    return worst;
}

template double maxAbsDiff(const std::vector<float>&, const std::vector<float>&);
template double maxAbsDiff(const std::vector<double>&, const std::vector<double>&);
template double peak(const std::vector<float>&);
template double peak(const std::vector<double>&);

} // namespace tesvaro::test
