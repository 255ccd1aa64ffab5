#include "FuzzHost.h"

#include "HostileValues.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace tesvaro::fuzz {

namespace {

// What a VST2 host sees.
constexpr int kNumParams = tesvaro::kNumVst2Params;
using tesvaro::kNumPrograms;
constexpr vst::Int32 kUniqueId = vst::fourCharCode('T', 'S', 'V', 'R');
constexpr int kMaxInstances = 3;
constexpr std::size_t kGuardSamples = 8;
constexpr double kSentinel = 12345.0; // a guard sample value no plug-in writes
constexpr char kGuardByte = static_cast<char>(0xA5);
// Out-parameter structures a host hands over are far smaller than this; a
// plug-in writing past half of it has overrun any of them.
constexpr std::size_t kStructBuffer = 1024;
constexpr std::size_t kStructLimit = kStructBuffer / 2;

// The version answer of the host callback; 0 makes the entry point refuse.
vst::IntPtr versionAnswer = vst::kVstVersion;

vst::IntPtr VST_CALLBACK hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr,
                                      void*, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return versionAnswer;
    case vst::audioMasterGetSampleRate:
        return 44100;
    case vst::audioMasterGetBlockSize:
        return 512;
    default:
        return 0;
    }
}

// --- Hostile values ---------------------------------------------------------

vst::Int32 parameterIndex(Source& s) {
    static const vst::Int32 odd[] = {-1,
                                     kNumParams,
                                     kNumParams + 1,
                                     30,
                                     std::numeric_limits<vst::Int32>::min(),
                                     std::numeric_limits<vst::Int32>::max()};
    switch (s.below(8)) {
    case 0:
        return odd[s.below(std::size(odd))];
    case 1:
        return static_cast<vst::Int32>(s.u32());
    default:
        return static_cast<vst::Int32>(s.below(kNumParams));
    }
}

// A text buffer the host hands over, with guard bytes past every limit.
struct TextBuffer {
    std::array<char, kStructBuffer> bytes;
    TextBuffer() { bytes.fill(kGuardByte); }
    bool untouched() const {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == kGuardByte; });
    }
    // Empty when fine, otherwise what is wrong.
    std::string checkBounded(std::size_t limit) const {
        for (std::size_t i = limit; i < bytes.size(); ++i)
            if (bytes[i] != kGuardByte)
                return "byte " + std::to_string(i) + " written past the limit of " +
                       std::to_string(limit);
        if (!untouched() && std::find(bytes.begin(), bytes.begin() + limit, '\0') ==
                                bytes.begin() + static_cast<std::ptrdiff_t>(limit))
            return "no terminator within " + std::to_string(limit) + " bytes";
        return {};
    }
    std::string text() const {
        return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
    }
};

} // namespace

// --- Sources ----------------------------------------------------------------

std::uint32_t Source::u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | byte();
    return v;
}

std::uint64_t Source::u64() {
    return (static_cast<std::uint64_t>(u32()) << 32) | u32();
}

std::uint32_t Source::below(std::uint32_t n) {
    if (n <= 1)
        return 0;
    if (n <= 256)
        return byte() % n;
    return u32() % n;
}

std::uint8_t SeededSource::byte() {
    if (left == 0) {
        // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        bits = z ^ (z >> 31);
        left = 8;
    }
    const auto b = static_cast<std::uint8_t>(bits);
    bits >>= 8;
    --left;
    if (recorded)
        recorded->push_back(b);
    return b;
}

std::uint8_t ByteSource::byte() {
    if (pos >= size) {
        pos = size + 1;
        return 0;
    }
    return data[pos++];
}

// --- Instances ----------------------------------------------------------------

// One plug-in instance and what the host expects of it.
class Instance {
  public:
    explicit Instance(vst::AEffect* e) : effect(e) {}

    vst::IntPtr dispatch(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    float get(vst::Int32 index) { return effect->getParameter(effect, index); }

    vst::AEffect* effect;
    int current = 0;
    std::array<std::array<float, kNumParams>, kNumPrograms> values{};
    std::array<std::string, kNumPrograms> names;
    long id = 0;
    bool audio = false; // processed by the audio thread only, never closed
};

vst::EntryProc loadEntry(const std::string& pluginPath, std::string& error) {
    static void* library = nullptr;
    if (library == nullptr)
        library = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        error = std::string("dlopen failed: ") + (why ? why : "?");
        return nullptr;
    }
    void* entry = dlsym(library, "VSTPluginMain");
    if (entry == nullptr) {
        error = "no symbol VSTPluginMain";
        return nullptr;
    }
    return reinterpret_cast<vst::EntryProc>(entry);
}

Session::Session(const std::string& pluginPath, Options o) : SessionRecord(o) {
    entry = loadEntry(pluginPath, failed);
}

Session::~Session() {
    stopAudio();
    // Whatever state the run left them in, a host closes its instances.
    for (auto& instance : instances)
        instance->dispatch(vst::effClose);
}

bool SessionRecord::fail(const std::string& reason) {
    if (failed.empty())
        failed = reason;
    return false;
}

void SessionRecord::checkTime(double elapsedMs, bool exempt, std::string& problem) {
    if (elapsedMs > counts.slowestMs && !exempt) {
        counts.slowestMs = elapsedMs;
        counts.slowestCall = calls.back();
    }
    if (problem.empty() && options.checkTime && !exempt && elapsedMs > options.maxCallMs)
        problem = "the call took " + number(elapsedMs) + " ms";
}

bool Session::run(Source& source, long limit) {
    if (!loaded())
        return false;
    if (options.audioThread && !audio.joinable()) {
        if (!createInstance(source))
            return false;
        Instance& in = *instances.back();
        in.audio = true;
        in.dispatch(vst::effMainsChanged, 0, 1);
        calls.push_back("#" + std::to_string(in.id) + " runs on the audio thread from here on");
        audio = std::thread([this, effect = in.effect] { audioLoop(effect); });
    }
    for (long i = 0; i < limit; ++i) {
        if (instances.empty() && !createInstance(source))
            return false;
        if (!step(source))
            return false;
        if (options.audioThread) {
            std::lock_guard<std::mutex> lock(audioMutex);
            if (!audioFailure.empty())
                return fail("audio thread, after call " + std::to_string(calls.size()) + ": " +
                            audioFailure);
        }
        if (source.exhausted())
            break;
    }
    stopAudio();
    counts.audioThreadBlocks = audioBlocks.load();
    std::lock_guard<std::mutex> lock(audioMutex);
    return audioFailure.empty() || fail("audio thread: " + audioFailure);
}

void Session::stopAudio() {
    audioStop.store(true);
    if (audio.joinable())
        audio.join();
}

// Onsets at 0 dB with a hostile sample now and then, in blocks of 256.
void Session::audioLoop(vst::AEffect* effect) {
    constexpr int kBlock = 256;
    std::vector<float> channel[4];
    for (auto& c : channel)
        c.assign(kBlock, 0.0f);
    float* ins[2] = {channel[0].data(), channel[1].data()};
    float* outs[2] = {channel[2].data(), channel[3].data()};
    for (long block = 0; !audioStop.load(std::memory_order_relaxed); ++block) {
        Signal g;
        g.kind = 4;
        g.seed = static_cast<std::uint32_t>(block * 2654435761u) | 1u;
        if (block % 61 == 60) {
            g.specials = 3;
            g.specialKind = static_cast<int>(block % 16);
        }
        fill(ins[0], kBlock, g);
        fill(ins[1], kBlock, g);
        effect->processReplacing(effect, ins, outs, kBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                if (!(std::abs(outs[c][i]) < options.outputLimit)) {
                    std::lock_guard<std::mutex> lock(audioMutex);
                    audioFailure =
                        "output " + number(outs[c][i]) + " in block " + std::to_string(block);
                    return;
                }
        audioBlocks.store(block + 1, std::memory_order_relaxed);
    }
}

bool Session::createInstance(Source& source) {
    if (source.chance(12)) {
        // A host that answers the version query with 0 gets nothing.
        calls.push_back("create instance, host version 0");
        versionAnswer = 0;
        vst::AEffect* refused = entry(hostCallback);
        versionAnswer = vst::kVstVersion;
        if (refused != nullptr)
            return fail("the entry point built a plug-in for a host of version 0");
    }
    const long id = ++counts.instances;
    calls.push_back("create instance #" + std::to_string(id));
    vst::AEffect* effect = entry(hostCallback);
    if (effect == nullptr)
        return fail("the entry point returned null");
    if (effect->magic != vst::kEffectMagic || effect->numParams != kNumParams ||
        effect->numPrograms != kNumPrograms || effect->numInputs != 2 || effect->numOutputs != 2 ||
        effect->uniqueID != kUniqueId)
        return fail("the effect record is not the plug-in's");
    auto instance = std::make_unique<Instance>(effect);
    instance->id = id;
    Instance& in = *instance;
    instances.push_back(std::move(instance));

    // What the host knows of every program before it changes anything.
    for (int p = 0; p < kNumPrograms; ++p) {
        TextBuffer name;
        if (in.dispatch(vst::effGetProgramNameIndexed, p, 0, name.bytes.data()) != 1)
            return fail("program " + std::to_string(p) + " has no name");
        in.names[static_cast<std::size_t>(p)] = name.text();
        in.dispatch(vst::effSetProgram, 0, p);
        for (int i = 0; i < kNumParams; ++i)
            in.values[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = in.get(i);
    }
    in.dispatch(vst::effSetProgram, 0, 0);

    if (source.chance(192)) {
        // The usual start: open, rate, block size, switch on. Half of them
        // keep the rate the plug-in starts at, which needs no rebuild.
        const float rate = source.chance(128) ? 44100.0f : sampleRate(source);
        calls.push_back("  open, rate " + number(rate) + ", block 512, resume");
        in.dispatch(vst::effOpen);
        in.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        in.dispatch(vst::effSetBlockSize, 0, 512);
        in.dispatch(vst::effMainsChanged, 0, 1);
    }
    return true;
}

bool Session::closeInstance(std::size_t which) {
    if (instances[which]->audio)
        return true; // a host stops the audio before it closes what it plays
    calls.push_back("close instance #" + std::to_string(instances[which]->id));
    instances[which]->dispatch(vst::effClose);
    instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(which));
    return true;
}

namespace {

template <typename Sample> struct Buffers {
    std::vector<Sample> channel[4]; // in L, in R, out L, out R

    Buffers(int frames, bool accumulate) {
        const std::size_t n = static_cast<std::size_t>(std::max(frames, 0)) + kGuardSamples;
        for (int c = 0; c < 4; ++c) {
            const Sample prefill =
                c < 2 ? Sample(0)
                      : (accumulate ? Sample(0.25) : std::numeric_limits<Sample>::quiet_NaN());
            channel[c].assign(n, prefill);
            std::fill(channel[c].end() - kGuardSamples, channel[c].end(),
                      static_cast<Sample>(kSentinel));
        }
    }
};

} // namespace

namespace {
// The bypass opcode is the bypass parameter set to 1 or 0.
void setBypassInModel(Instance& in, vst::IntPtr value) {
    in.values[static_cast<std::size_t>(in.current)][1] = value != 0 ? 1.0f : 0.0f;
}
} // namespace

bool Session::step(Source& s) {
    Instance& in = *instances[s.below(static_cast<std::uint32_t>(instances.size()))];
    const std::string who = "#" + std::to_string(in.id) + " ";
    ++counts.calls;
    bool exempt = false; // from the time limit
    std::string problem;
    double elapsedMs = 0.0;
    auto timed = [&](auto&& call) { elapsedMs = millisecondsOf(call); };
    auto expectParameter = [&](vst::Int32 index) {
        const bool valid = index >= 0 && index < kNumParams;
        const float want =
            valid ? in.values[static_cast<std::size_t>(in.current)][static_cast<std::size_t>(index)]
                  : 0.0f;
        const float got = in.get(index);
        if (!sameBits(&got, &want, sizeof got) && !(got == want))
            problem = "getParameter(" + std::to_string(index) + ") returned " + number(got) +
                      ", the last value set was " + number(want);
    };

    std::uint32_t action = s.below(100);
    if (in.audio && action >= 26 && action < 54)
        action = 22; // its audio belongs to the audio thread: read a parameter instead
    if (action < 22) {
        // setParameter, then read it back.
        const vst::Int32 index = parameterIndex(s);
        const float value = parameterValue(s);
        calls.push_back(who + "setParameter(" + std::to_string(index) + ", " + number(value) + ")");
        timed([&] { in.effect->setParameter(in.effect, index, value); });
        // Non-finite values are ignored, so the last value set is the last finite one.
        if (index >= 0 && index < kNumParams && std::isfinite(value))
            in.values[static_cast<std::size_t>(in.current)][static_cast<std::size_t>(index)] =
                value;
        expectParameter(index);
    } else if (action < 26) {
        const vst::Int32 index = parameterIndex(s);
        calls.push_back(who + "getParameter(" + std::to_string(index) + ")");
        timed([&] { expectParameter(index); });
    } else if (action < 54) {
        // Audio: single, double or the old accumulating callback.
        const int kind = static_cast<int>(s.below(8)); // 0-3 float, 4-6 double, 7 accumulate
        const int frames = std::min(frameCount(s), options.maxFrames);
        const bool inPlace = kind != 7 && s.chance(64);
        const Signal left = drawSignal(s);
        const Signal right = s.chance(64) ? left : drawSignal(s);
        const char* name = kind < 4   ? "processReplacing"
                           : kind < 7 ? "processDoubleReplacing"
                                      : "process";
        calls.push_back(who + name + "(frames " + std::to_string(frames) +
                        (inPlace ? ", in place" : "") + ", left " + left.describe() + ", right " +
                        right.describe() + ")");
        ++counts.processCalls;
        counts.frames += std::max(frames, 0);
        // Now and then a block of events before it, as a host sends notes,
        // damaged as a host may: any type, size, frame or MIDI bytes, null
        // entries, a count past the entries or below zero.
        if (s.chance(64)) {
            const std::size_t count = s.below(s.chance(16) ? 6000 : 24);
            eventStore.assign(count, vst::VstMidiEvent{});
            eventPointers.assign(2 + count, nullptr);
            for (std::size_t i = 0; i < count; ++i) {
                vst::VstMidiEvent& e = eventStore[i];
                e.type = s.chance(224) ? vst::kVstMidiType : static_cast<vst::Int32>(s.u32());
                e.byteSize = s.chance(224) ? static_cast<vst::Int32>(sizeof e)
                                           : static_cast<vst::Int32>(hostileInteger(s, 64));
                e.deltaFrames = static_cast<vst::Int32>(hostileInteger(s, frames + 1));
                for (char& b : e.midiData)
                    b = static_cast<char>(s.chance(160) ? 0x80 + s.below(32) : s.u32());
                eventPointers[2 + i] = s.chance(8) ? nullptr : reinterpret_cast<vst::VstEvent*>(&e);
            }
            auto* header = reinterpret_cast<vst::VstEvents*>(eventPointers.data());
            header->numEvents = static_cast<vst::Int32>(s.chance(8) ? -1 - s.below(5) : count);
            header->reserved = 0;
            calls.push_back(who + "processEvents(" + std::to_string(count) + " events, count " +
                            std::to_string(header->numEvents) + ")");
            timed(
                [&] { in.dispatch(vst::effProcessEvents, 0, 0, s.chance(8) ? nullptr : header); });
        }
        auto run = [&](auto sampleTag) {
            using Sample = decltype(sampleTag);
            Buffers<Sample> b(frames, kind == 7);
            fill(b.channel[0].data(), frames, left);
            fill(b.channel[1].data(), frames, right);
            if (inPlace) {
                b.channel[2] = b.channel[0];
                b.channel[3] = b.channel[1];
            }
            const Buffers<Sample> before = b;
            Sample* ins[2] = {b.channel[inPlace ? 2 : 0].data(), b.channel[inPlace ? 3 : 1].data()};
            Sample* outs[2] = {b.channel[2].data(), b.channel[3].data()};
            timed([&] {
                if constexpr (std::is_same_v<Sample, double>)
                    in.effect->processDoubleReplacing(in.effect, ins, outs, frames);
                else if (kind == 7)
                    in.effect->process(in.effect, ins, outs, frames);
                else
                    in.effect->processReplacing(in.effect, ins, outs, frames);
            });
            const std::size_t n = static_cast<std::size_t>(std::max(frames, 0));
            for (int c = 0; c < 4 && problem.empty(); ++c) {
                const auto& ch = b.channel[c];
                for (std::size_t i = n; i < ch.size(); ++i)
                    if (ch[i] != static_cast<Sample>(kSentinel))
                        problem = "channel " + std::to_string(c) + " written past frame " +
                                  std::to_string(n);
                if (problem.empty() && ((c < 2 && !inPlace) || (c >= 2 && n == 0)) &&
                    !sameBits(ch.data(), before.channel[c].data(), ch.size() * sizeof(Sample)))
                    problem = c < 2 ? "an input buffer was changed"
                                    : "a block of no frames wrote the outputs";
            }
            for (int c = 2; c < 4 && problem.empty(); ++c)
                for (std::size_t i = 0; i < n; ++i) {
                    const double x = static_cast<double>(b.channel[c][i]);
                    const double m = std::abs(x);
                    if (!(m < options.outputLimit)) {
                        problem = std::string(std::isnan(x) ? "NaN" : "out of bounds") +
                                  " output " + number(x) + " on channel " + std::to_string(c - 2) +
                                  " at frame " + std::to_string(i);
                        break;
                    }
                    counts.largestOutput = std::max(counts.largestOutput, m);
                }
        };
        if (kind >= 4 && kind < 7)
            run(double{});
        else
            run(float{});
    } else if (action < 60) {
        // Text the plug-in writes into host buffers.
        struct TextCall {
            vst::Int32 opcode;
            std::size_t limit;
            bool indexed; // by parameter
        };
        static const TextCall table[] = {
            {vst::effGetParamName, vst::kMaxParamNameLen, true},
            {vst::effGetParamLabel, vst::kMaxParamLabelLen, true},
            {vst::effGetParamDisplay, vst::kMaxParamDisplayLen, true},
            {vst::effGetProgramName, vst::kMaxProgNameLen, false},
            {vst::effGetProgramNameIndexed, vst::kMaxProgNameLen, false},
            {vst::effGetEffectName, vst::kMaxEffectNameLen, false},
            {vst::effGetVendorString, vst::kMaxVendorStrLen, false},
            {vst::effGetProductString, vst::kMaxProductStrLen, false},
        };
        const TextCall& t = table[s.below(std::size(table))];
        const vst::Int32 index = t.opcode == vst::effGetProgramNameIndexed
                                     ? static_cast<vst::Int32>(hostileInteger(s, kNumPrograms + 2))
                                     : parameterIndex(s);
        const vst::IntPtr value = hostileInteger(s, 4);
        const bool nullPtr = s.chance(16);
        calls.push_back(who + "dispatch(" + std::to_string(t.opcode) + ", index " +
                        std::to_string(index) + ", value " + std::to_string(value) +
                        (nullPtr ? ", null)" : ", text buffer)"));
        TextBuffer buffer;
        vst::IntPtr result = 0;
        timed([&] {
            result = in.dispatch(t.opcode, index, value, nullPtr ? nullptr : buffer.bytes.data());
        });
        problem = buffer.checkBounded(t.limit);
        const bool validParam = index >= 0 && index < kNumParams;
        const bool validProgram = index >= 0 && index < kNumPrograms;
        if (problem.empty() && !nullPtr) {
            if (t.indexed && validParam == buffer.untouched())
                problem = validParam ? "no text for a parameter" : "text for no parameter";
            if (t.opcode == vst::effGetProgramName &&
                buffer.text() != in.names[static_cast<std::size_t>(in.current)])
                problem = "program name \"" + buffer.text() + "\", expected \"" +
                          in.names[static_cast<std::size_t>(in.current)] + "\"";
            if (t.opcode == vst::effGetProgramNameIndexed) {
                if ((result == 1) != validProgram || (!validProgram && !buffer.untouched()))
                    problem = "indexed program name for index " + std::to_string(index);
                else if (validProgram && buffer.text() != in.names[static_cast<std::size_t>(index)])
                    problem = "program " + std::to_string(index) + " is named \"" + buffer.text() +
                              "\", expected \"" + in.names[static_cast<std::size_t>(index)] + "\"";
            }
        }
    } else if (action < 66) {
        // Programs: select, rename, read back.
        if (s.chance(128)) {
            const vst::IntPtr program = hostileInteger(s, kNumPrograms + 1);
            calls.push_back(who + "setProgram(" + std::to_string(program) + ")");
            timed([&] { in.dispatch(vst::effSetProgram, 0, program); });
            if (program >= 0 && program < kNumPrograms)
                in.current = static_cast<int>(program);
            if (in.dispatch(vst::effGetProgram) != in.current)
                problem = "getProgram is not the program last selected";
            for (vst::Int32 i = 0; i < kNumParams && problem.empty(); ++i)
                expectParameter(i);
        } else {
            const bool nullPtr = s.chance(16);
            const std::string text = hostileText(s);
            calls.push_back(who + "setProgramName(" + (nullPtr ? "null" : "\"" + text + "\"") +
                            ")");
            timed([&] {
                in.dispatch(vst::effSetProgramName, 0, 0,
                            nullPtr ? nullptr : const_cast<char*>(text.c_str()));
            });
            if (!nullPtr)
                in.names[static_cast<std::size_t>(in.current)] =
                    text.substr(0, vst::kMaxProgNameLen - 1);
        }
    } else if (action < 69) {
        const float rate = sampleRate(s);
        calls.push_back(who + "setSampleRate(" + number(rate) + ")");
        exempt = true;
        timed([&] { in.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate); });
        if (in.effect->initialDelay < 0 || in.effect->initialDelay > 65536)
            problem = "initial delay " + std::to_string(in.effect->initialDelay);
    } else if (action < 74) {
        // Switches and sizes.
        static const vst::Int32 opcodes[] = {vst::effSetBlockSize, vst::effMainsChanged,
                                             vst::effSetBypass, vst::effSetProcessPrecision};
        const vst::Int32 opcode = opcodes[s.below(std::size(opcodes))];
        const vst::IntPtr value =
            hostileInteger(s, opcode == vst::effSetBlockSize ? kMaxFrames + 1 : 2);
        calls.push_back(who + "dispatch(" + std::to_string(opcode) + ", value " +
                        std::to_string(value) + ")");
        timed([&] { in.dispatch(opcode, 0, value); });
        if (opcode == vst::effSetBypass)
            setBypassInModel(in, value);
    } else if (action < 77) {
        const bool nullPtr = s.chance(16);
        const std::string text = hostileText(s);
        calls.push_back(who + "canDo(" + (nullPtr ? "null" : "\"" + text + "\"") + ")");
        vst::IntPtr answer = 0;
        timed([&] {
            answer = in.dispatch(vst::effCanDo, 0, 0,
                                 nullPtr ? nullptr : const_cast<char*>(text.c_str()));
        });
        if (answer < -1 || answer > 1)
            problem = "canDo answered " + std::to_string(answer);
    } else if (action < 82) {
        // The editor, as a host without a display drives it.
        const std::uint32_t which = s.below(5);
        if (which == 0) {
            calls.push_back(who + "editOpen(null window)");
            vst::IntPtr opened = 0;
            timed([&] { opened = in.dispatch(vst::effEditOpen); });
            if (opened != 0)
                problem = "the editor opened without a display";
        } else if (which == 1) {
            const bool nullPtr = s.chance(96);
            calls.push_back(who + std::string("editGetRect(") + (nullPtr ? "null)" : "holder)"));
            vst::ERect* rect = nullptr;
            vst::IntPtr got = 0;
            timed([&] { got = in.dispatch(vst::effEditGetRect, 0, 0, nullPtr ? nullptr : &rect); });
            if (got != 0 && !nullPtr) {
                if (rect == nullptr)
                    problem = "editGetRect succeeded without a rectangle";
                else if (rect->right <= rect->left || rect->bottom <= rect->top ||
                         rect->right - rect->left > 8192 || rect->bottom - rect->top > 8192)
                    problem = "editGetRect gave an absurd rectangle";
            }
        } else {
            static const vst::Int32 opcodes[] = {vst::effEditIdle, vst::effEditClose,
                                                 vst::effEditKeyDown, vst::effEditKeyUp,
                                                 vst::effSetEditKnobMode};
            const vst::Int32 opcode = opcodes[s.below(std::size(opcodes))];
            const vst::Int32 index = static_cast<vst::Int32>(hostileInteger(s, 256));
            const vst::IntPtr value = hostileInteger(s, 256);
            const float opt = parameterValue(s);
            calls.push_back(who + "dispatch(" + std::to_string(opcode) + ", index " +
                            std::to_string(index) + ", value " + std::to_string(value) + ", opt " +
                            number(opt) + ")");
            timed([&] { in.dispatch(opcode, index, value, nullptr, opt); });
        }
    } else if (action < 96) {
        // Any other opcode, with hostile arguments and valid out-parameters.
        vst::Int32 opcode =
            s.chance(224) ? static_cast<vst::Int32>(s.below(96)) : static_cast<vst::Int32>(s.u32());
        // These have actions of their own; the text inputs among them must be
        // terminated, which the buffer below is only at its very end.
        if (opcode == vst::effClose || opcode == vst::effEditOpen ||
            opcode == vst::effSetProgramName || opcode == vst::effCanDo)
            opcode = vst::effGetVstVersion;
        const vst::Int32 index = static_cast<vst::Int32>(hostileInteger(s, 32));
        vst::IntPtr value = hostileInteger(s, 64);
        const float opt = parameterValue(s);
        TextBuffer buffer;
        buffer.bytes.back() = '\0';
        std::array<unsigned char, kStructBuffer> zeroed{};
        void* holder[2] = {nullptr, nullptr};
        void* ptr = s.chance(64) ? nullptr : buffer.bytes.data();
        switch (opcode) {
        case vst::effGetChunk:
        case vst::effEditGetRect:
            ptr = holder;
            break;
        case vst::effSetChunk:
            // A host passes as many bytes as it says.
            value = static_cast<vst::IntPtr>(s.below(kStructBuffer));
            ptr = zeroed.data();
            break;
        case vst::effProcessEvents:
            ptr = zeroed.data(); // no events
            break;
        case vst::effSetSpeakerArrangement:
            value = reinterpret_cast<vst::IntPtr>(zeroed.data());
            ptr = zeroed.data() + kStructLimit;
            break;
        case vst::effGetSpeakerArrangement:
            value = reinterpret_cast<vst::IntPtr>(&holder[0]);
            ptr = &holder[1];
            break;
        case vst::effSetSampleRate:
            exempt = true;
            break;
        default:
            break;
        }
        calls.push_back(who + "dispatch(" + std::to_string(opcode) + ", index " +
                        std::to_string(index) + ", value " + std::to_string(value) + ", " +
                        (ptr ? "buffer" : "null") + ", opt " + number(opt) + ")");
        timed([&] { in.dispatch(opcode, index, value, ptr, opt); });
        if (ptr == buffer.bytes.data())
            for (std::size_t i = kStructLimit; i + 1 < buffer.bytes.size() && problem.empty(); ++i)
                if (buffer.bytes[i] != kGuardByte)
                    problem = "byte " + std::to_string(i) + " of an out-parameter written";
        if (opcode == vst::effSetProgram && value >= 0 && value < kNumPrograms)
            in.current = static_cast<int>(value);
        if (opcode == vst::effSetBypass)
            setBypassInModel(in, value);
    } else if (action < 99 || s.chance(128)) {
        if (instances.size() < kMaxInstances)
            return createInstance(s);
        return closeInstance(s.below(static_cast<std::uint32_t>(instances.size())));
    } else {
        return closeInstance(s.below(static_cast<std::uint32_t>(instances.size())));
    }

    checkTime(elapsedMs, exempt, problem);
    // The record the host reads must stay the plug-in's.
    if (problem.empty() &&
        (in.effect->magic != vst::kEffectMagic || in.effect->numParams != kNumParams ||
         in.effect->numPrograms != kNumPrograms || in.effect->numInputs != 2 ||
         in.effect->numOutputs != 2 || in.effect->uniqueID != kUniqueId))
        problem = "the effect record changed";
    if (problem.empty())
        expectParameter(static_cast<vst::Int32>(s.below(kNumParams)));
    if (!problem.empty())
        return fail("call " + std::to_string(calls.size()) + ": " + problem);
    return true;
}

} // namespace tesvaro::fuzz
