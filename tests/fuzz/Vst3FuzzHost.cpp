/*
 * Drives a VST3 module through random host calls and compares each answer with a small model of
 * what the plug-in should hold. The constructor loads the module and finds its first class; run()
 * then creates instances and hands out steps until the limit, the end of the source or the first
 * failed check. A step draws an instance and an action, logs the call, makes it, and updates that
 * instance's model from the arguments or the answer. Unless the step created or closed an
 * instance, it ends with the time check and a check of reference count, one parameter and latency.
 * Because the source supplies all choices, the order of draws is part of the call language.
 */
#include "Vst3FuzzHost.h"

#include "HostileValues.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"
#include "plugin/State.h"
#include "vst3/Vst3Parameters.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace tesvaro::fuzz {

using namespace vst3;
using test::HostEventList;
using test::HostParameterChanges;
using test::MemoryStream;
using test::RecordingHandler;

namespace {

using tesvaro::kNumParams;
using tesvaro::kNumPrograms;
using tesvaro::vst3params::kProgramParamId;
using tesvaro::vst3params::paramIdOf;
// Valid parameter ids run from 0 to kParamCount - 1, so the count itself is the first invalid id
// and ids index the model's value array directly.
constexpr int kParamCount = tesvaro::vst3params::kParameterCount;
constexpr ParamId kProgramParam = kProgramParamId;
constexpr int kMaxInstances = 3;
constexpr std::size_t kGuardSamples = 8;
// A whole number that float and double both hold exactly, so a guard sample still compares equal
// after the cast to either type.
constexpr double kSentinel = 12345.0;
// Not zero, so a text the plug-in never wrote shows up as one without a terminator.
constexpr Char16 kGuardUnit = 0xA5A5;

// The component state's documented layout.
const std::size_t kStateSize = encodedStateSize();

// NaN fails both comparisons and comes back unchanged; callers test for a finite value first.
double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

int programFor(double normalised) {
    // Written as a negation so that NaN lands on program 0 along with zero and the negatives.
    if (!(normalised > 0.0))
        return 0;
    if (normalised >= 1.0)
        return kNumPrograms - 1;
    return static_cast<int>(std::lround(normalised * (kNumPrograms - 1)));
}

std::string resultText(TResult r) {
    return std::to_string(r);
}

// Five draws in eight name an ordinary parameter and one the program parameter; the other two give
// ids that are mostly invalid, from just past the end to any 32-bit number.
ParamId paramId(Source& s) {
    static const ParamId odd[] = {kParamCount, kParamCount + 1, 999, 0x7FFFFFFFu, 0xFFFFFFFFu};
    switch (s.below(8)) {
    case 0:
        return odd[s.below(std::size(odd))];
    case 1:
        return s.u32();
    case 2:
        return kProgramParam;
    default:
        return paramIdOf(static_cast<int>(s.below(kNumParams)));
    }
}

double normalisedValue(Source& s) {
    // One value in eight is any 64-bit pattern, which brings in NaN, infinities, denormals and
    // huge numbers.
    if (s.chance(32))
        return std::bit_cast<double>(s.u64());
    return static_cast<double>(parameterValue(s));
}

// A UTF-16 text buffer with guard units past the String128 it stands for.
struct Text16 {
    // The first 128 units are the text the plug-in may write; the 128 after them are the guard.
    std::array<Char16, 256> units;
    Text16() { units.fill(kGuardUnit); }
    // Empty when fine, otherwise what is wrong.
    std::string checkBounded() const {
        // An overrun is looked for first, since a text that ran past its end usually lacks a
        // terminator too and the overrun says more.
        for (std::size_t i = 128; i < units.size(); ++i)
            if (units[i] != kGuardUnit)
                return "unit " + std::to_string(i) + " of a String128 written";
        if (std::find(units.begin(), units.begin() + 128, Char16(0)) == units.begin() + 128)
            return "no terminator within a String128";
        return {};
    }
};

// The interfaces an instance has to answer for. A new instance is asked for one of these first,
// and the queryInterface step expects success exactly for them.
const Uid kKnownIids[] = {FUnknown::iid,
                          IPluginBase::iid,
                          IComponent::iid,
                          IAudioProcessor::iid,
                          IEditController::iid,
                          IUnitInfo::iid,
                          IProcessContextRequirements::iid};
// Real interface ids that belong to other objects, such as the factory or a stream; an instance
// must refuse them.
const Uid kOtherIids[] = {IPluginFactory::iid, IPluginFactory3::iid, IBStream::iid,
                          IComponentHandler::iid, IParamValueQueue::iid};

} // namespace

// One plug-in instance with the host's model of it. Each of the four interface pointers owns one
// reference, given back in closeInstance. The plug-in is handed the address of `handler`, so an
// instance must stay at one place in memory while it lives.
struct Vst3Instance {
    long id = 0;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;
    RecordingHandler handler;
    std::uint32_t references = 0; // the host's
    // Set by the first accepted setupProcessing and never cleared, as a refused setup leaves the
    // earlier one in force.
    bool prepared = false;
    bool active = false;
    bool processing = false;
    // The normalised value expected of each parameter, indexed by its id and compared exactly with
    // the plug-in's answer.
    double values[kParamCount] = {};
    // What the last getState step returned, empty before the first. It may be older than the
    // current settings, so feeding it back later really changes them.
    std::vector<std::uint8_t> lastState;

    std::vector<std::uint8_t> state() {
        MemoryStream stream;
        component->getState(&stream);
        return stream.bytes;
    }
    // The model follows a state the plug-in took.
    void take(const StateData& state) {
        // The state lists its values by parameter index, so paramIdOf translates each index to the
        // id the model uses. The program goes in as its normalised step: program 2 of 5 becomes 2
        // / 4 = 0.5.
        for (int i = 0; i < kNumParams; ++i)
            values[paramIdOf(i)] = state.values[i];
        values[kProgramParam] = state.program / double(kNumPrograms - 1);
    }
    // Takes the plug-in's word for the values where the model can't predict them: after creation
    // and after a program change.
    void readValues() {
        for (int i = 0; i < kParamCount; ++i)
            values[i] = controller->getParamNormalized(static_cast<ParamId>(i));
    }
};

// Each failure leaves its reason in `failed` and returns early; the destructor undoes only the
// stages that were reached.
Vst3Session::Vst3Session(const std::string& modulePath, Options o) : SessionRecord(o) {
    library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        failed = std::string("dlopen failed: ") + (why ? why : "?");
        return;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
    auto get = reinterpret_cast<IPluginFactory*(VST3_API*)()>(dlsym(library, "GetPluginFactory"));
    // Remembered because ModuleExit may only follow a ModuleEntry that succeeded.
    entered = entry && entry(library);
    if (!entered || !get) {
        failed = "no module entry or no factory";
        return;
    }
    factory = get();
    PClassInfo info{};
    if (!factory || factory->getClassInfo(0, &info) != kResultOk) {
        failed = "the factory has no class";
        factory = nullptr;
        return;
    }
    // Kept for createInstance, which makes its instances from this first class.
    std::memcpy(classId, info.cid, sizeof classId);
}

Vst3Session::~Vst3Session() {
    // The order matters: instances, factory and ModuleExit all run code inside the library, so
    // dlclose comes last. The loop ends even when a close reports a failure, because closeInstance
    // removes the instance before it checks the outcome.
    while (!instances.empty())
        closeInstance(instances.size() - 1);
    if (factory)
        factory->release();
    if (entered)
        if (auto exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit")))
            exit();
    if (library)
        dlclose(library);
}

bool Vst3Session::run(Source& source, long limit) {
    if (!loaded())
        return false;
    // Creating an instance because none is left is not counted as one of the `limit` steps. The
    // source is asked whether it is exhausted only after a step, so even an empty input makes one.
    for (long i = 0; i < limit; ++i) {
        if (instances.empty() && !createInstance(source))
            return false;
        if (!step(source))
            return false;
        if (source.exhausted())
            break;
    }
    // A run without a failure closes its instances here rather than in the destructor, so that a
    // leaked reference still counts as a failure of the run.
    while (!instances.empty())
        if (!closeInstance(instances.size() - 1))
            return false;
    return true;
}

bool Vst3Session::createInstance(Source& source) {
    // Numbers are never reused within a session, so an id in the log names one instance even after
    // others were closed.
    const long id = ++counts.instances;
    calls.push_back("create instance #" + std::to_string(id));
    // Held by pointer, so the handler address given to the plug-in and references to the instance
    // stay valid when the vector grows or shrinks.
    auto in = std::make_unique<Vst3Instance>();
    in->id = id;
    void* obj = nullptr;
    // Any of the interfaces may be the one a host asks for first.
    const Uid& first = kKnownIids[source.below(std::size(kKnownIids))];
    if (factory->createInstance(classId, first.bytes, &obj) != kResultOk || !obj)
        return fail("createInstance failed");
    auto* unknown = static_cast<FUnknown*>(obj);
    auto query = [&](const Uid& iid) -> void* {
        void* answer = nullptr;
        return unknown->queryInterface(iid.bytes, &answer) == kResultOk ? answer : nullptr;
    };
    in->component = static_cast<IComponent*>(query(IComponent::iid));
    in->processor = static_cast<IAudioProcessor*>(query(IAudioProcessor::iid));
    in->controller = static_cast<IEditController*>(query(IEditController::iid));
    in->units = static_cast<IUnitInfo*>(query(IUnitInfo::iid));
    // The reference from creation goes back once the four interfaces are held, which leaves
    // exactly the four counted below.
    unknown->release();
    if (!in->component || !in->processor || !in->controller || !in->units)
        return fail("an interface is missing");
    in->references = 4;
    // One instance in eight is left without initialize and without a handler, and receives the
    // same calls as the others.
    if (source.chance(224)) {
        in->component->initialize(nullptr);
        in->controller->setComponentHandler(&in->handler);
    }
    // Read after initialize, so the model starts from whatever values the plug-in begins with.
    in->readValues();
    // Five in eight are made ready for audio at once. The others have to answer kNotInitialized to
    // process until later steps have both set them up and activated them.
    if (source.chance(160)) {
        calls.push_back("  setup 44100/512, active, processing");
        ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
        in->processor->setupProcessing(&setup);
        in->component->setActive(1);
        in->processor->setProcessing(1);
        in->prepared = in->active = in->processing = true;
    }
    instances.push_back(std::move(in));
    return true;
}

bool Vst3Session::closeInstance(std::size_t which) {
    Vst3Instance& in = *instances[which];
    calls.push_back("close instance #" + std::to_string(in.id));
    // Taken down in the reverse order of setup: processing, then activity, then terminate. The
    // calls the model says are not needed are left out.
    if (in.processing)
        in.processor->setProcessing(0);
    if (in.active)
        in.component->setActive(0);
    in.component->terminate();
    // Four references back; the last one ends the instance.
    in.units->release();
    in.controller->release();
    in.processor->release();
    // The component goes last, so its answer is the count after all the host's references are gone
    // and has to be 0.
    const std::uint32_t left = in.component->release();
    // Read before the erase, which destroys the handler. Its count is 1 when only the host's own
    // reference is left.
    const bool handlerFree = in.handler.references == 1;
    instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(which));
    if (left != 0)
        return fail("the last release left " + std::to_string(left) + " references");
    if (!handlerFree)
        return fail("the instance kept a reference to the component handler");
    return true;
}

// Runs after the steps that left the instance alive and found no problem, and returns an empty
// text when all is well.
std::string Vst3Session::checkInstance(Vst3Instance& in, Source& s) {
    // The host's references are all it holds.
    const std::uint32_t up = in.component->addRef();
    const std::uint32_t down = in.component->release();
    if (up != in.references + 1 || down != in.references)
        return "reference count " + std::to_string(up) + "/" + std::to_string(down) +
               ", the host holds " + std::to_string(in.references);
    // One random parameter per step keeps the check cheap; over a long run a value that changed by
    // mistake is still likely to be seen.
    const auto id = static_cast<ParamId>(s.below(kParamCount));
    const double got = in.controller->getParamNormalized(id);
    // Negated equality, so that a NaN from the plug-in fails as well.
    if (!(got == in.values[id]))
        return "getParamNormalized(" + std::to_string(id) + ") = " + number(got) + ", expected " +
               number(in.values[id]);
    // The latency has to be the same in any state of the instance, also before setup and after
    // terminate.
    if (in.processor->getLatencySamples() != 2048)
        return "latency " + std::to_string(in.processor->getLatencySamples());
    return {};
}

bool Vst3Session::step(Source& s) {
    // run() makes sure there is at least one instance, which below() needs for its range.
    Vst3Instance& in = *instances[s.below(static_cast<std::uint32_t>(instances.size()))];
    const std::string who = "#" + std::to_string(in.id) + " ";
    ++counts.calls;
    bool exempt = false;
    std::string problem;
    double elapsedMs = 0.0;
    // Only the plug-in's call goes in here. Drawing arguments, building buffers and checking
    // results stay outside the measured time.
    auto timed = [&](auto&& call) { elapsedMs = millisecondsOf(call); };
    // The first broken expectation is kept, as later ones are often only its consequences.
    auto expect = [&](bool holds, const std::string& what) {
        if (!holds && problem.empty())
            problem = what;
    };

    // Out of 100 steps on average, 16 set a parameter, 28 process audio, 12 handle state, 12
    // question the controller, 12 deal with buses and setup, 10 with interfaces and references, 7
    // with the controller's own state, and 3 create or close an instance.
    const std::uint32_t action = s.below(100);
    if (action < 16) {
        const ParamId id = paramId(s);
        const double value = normalisedValue(s);
        calls.push_back(who + "setParamNormalized(" + std::to_string(id) + ", " + number(value) +
                        ")");
        TResult r = 0;
        timed([&] { r = in.controller->setParamNormalized(id, value); });
        // A finite value outside 0..1 is still valid: 1.7 must be accepted and read back as 1.
        // Only an unknown id, NaN or an infinity is to be refused.
        const bool valid = id < kParamCount && std::isfinite(value);
        expect((r == kResultOk) == valid, "setParamNormalized answered " + resultText(r));
        if (valid && id != kProgramParam) {
            in.values[id] = clamp01(value);
        } else if (valid) {
            // A program change brings the program's values, whatever they are.
            in.readValues();
            // The program parameter reads back as its step, not as the value sent. With 5
            // programs, 0.3 selects program 1 and must read 1 / 4 = 0.25.
            expect(in.values[kProgramParam] ==
                       programFor(clamp01(value)) / double(kNumPrograms - 1),
                   "program parameter " + number(in.values[kProgramParam]));
        }
    } else if (action < 44) {
        // Audio, with hostile queues and buffers.
        const bool wide = s.chance(96);
        std::int32_t sampleSize = wide ? kSample64 : kSample32;
        // Setting bit 1 keeps the random number off 0 and 1, the two real sample sizes: 0 becomes
        // 2 and 1 becomes 3.
        if (s.chance(4))
            sampleSize = static_cast<std::int32_t>(s.u32() | 2u); // neither of the two
        // Only the upper end is limited; a zero or negative frame count goes through to the
        // plug-in.
        int frames = std::min(frameCount(s), options.maxFrames);
        const bool noInput = s.chance(16);
        const bool badOutput = s.chance(6);
        const bool nullData = s.chance(2);
        const bool inPlace = !noInput && s.chance(48);
        const Signal left = drawSignal(s);
        const Signal right = s.chance(64) ? left : drawSignal(s);
        HostParameterChanges changes;
        const std::uint32_t queues = s.chance(128) ? s.below(6) : 0;
        std::string pointText;
        for (std::uint32_t q = 0; q < queues; ++q) {
            const ParamId id = paramId(s);
            const std::uint32_t points = 1 + s.below(4);
            for (std::uint32_t p = 0; p < points; ++p) {
                // One offset in sixteen is any 32-bit number, so negative or far past the block.
                // The others lie inside it, and max(frames, 1) keeps the range valid when the
                // block is empty or negative.
                const auto offset = static_cast<std::int32_t>(
                    s.chance(16) ? static_cast<std::int32_t>(s.u32())
                                 : static_cast<std::int32_t>(
                                       s.below(static_cast<std::uint32_t>(std::max(frames, 1)))));
                const double value = normalisedValue(s);
                changes.add(id, offset, value);
                // Appended piece by piece: GCC 12 warns falsely on " " + string.
                pointText.append(1, ' ').append(std::to_string(id)).append(1, '@');
                pointText.append(std::to_string(offset)).append(1, '=').append(number(value));
            }
        }
        // Notes, or floods of them, and other kinds, on the note bus or not.
        HostEventList events;
        // A quarter of the blocks carry events. One in eight of those is a flood of 4000 to 11999,
        // the rest have 1 to 12.
        const std::uint32_t eventCount =
            s.chance(64) ? (s.chance(8) ? 4000 + s.below(8000) : 1 + s.below(12)) : 0;
        for (std::uint32_t e = 0; e < eventCount; ++e) {
            const auto offset = static_cast<std::int32_t>(
                s.chance(16) ? s.u32() : s.below(static_cast<std::uint32_t>(std::max(frames, 1))));
            const bool on = s.chance(128);
            const int channel =
                s.chance(224) ? static_cast<int>(s.below(16)) : static_cast<std::int16_t>(s.u32());
            const int key =
                s.chance(224) ? static_cast<int>(s.below(128)) : static_cast<std::int16_t>(s.u32());
            const auto velocity = static_cast<float>(normalisedValue(s));
            events.note(offset, channel, key, on, velocity,
                        s.chance(240) ? 0 : static_cast<std::int32_t>(s.u32()));
            // Only the type is overwritten; the event keeps its note data, as an event of a kind
            // the plug-in may not know.
            if (s.chance(16))
                events.events.back().type = static_cast<std::uint16_t>(s.u32());
        }
        // A second input bus of any width, some of its channels null.
        const bool sidechain = s.chance(64);
        // Gives -1 to 4 channels, so the bus may claim a negative width, none at all, or more than
        // stereo.
        const auto sideChannels = static_cast<std::int32_t>(s.below(6)) - 1;
        const std::uint32_t sideNulls = s.chance(32) ? s.below(8) : 0;
        const Signal sideSignal = drawSignal(s);
        calls.push_back(who + "process(" + (nullData ? "null data" : "") + "size " +
                        std::to_string(sampleSize) + ", frames " + std::to_string(frames) +
                        (noInput ? ", no input" : "") + (badOutput ? ", bad output" : "") +
                        (inPlace ? ", in place" : "") + ", left " + left.describe() + ", right " +
                        right.describe() + (pointText.empty() ? "" : ", points" + pointText) +
                        (eventCount ? ", events " + std::to_string(eventCount) : "") +
                        (sidechain ? ", sidechain of " + std::to_string(sideChannels) + " nulls " +
                                         std::to_string(sideNulls) + " " + sideSignal.describe()
                                   : "") +
                        ")");
        ++counts.processCalls;
        // A negative frame count adds nothing to the total.
        counts.frames += std::max(frames, 0);
        // The tag's value is not used, only its type, which selects float or double buffers. An
        // invalid sample size also comes with one of these, and the plug-in must then refuse the
        // block.
        auto run = [&](auto tag) {
            using Sample = decltype(tag);
            const std::size_t n = static_cast<std::size_t>(std::max(frames, 0));
            // Channels 0 and 1 are the input, 2 and 3 the output, each with guard samples behind
            // its n frames.
            std::vector<Sample> channel[4];
            for (int c = 0; c < 4; ++c) {
                // Output starts as NaN, so a frame the plug-in leaves unwritten fails the
                // magnitude check below.
                channel[c].assign(n + kGuardSamples,
                                  c < 2 ? Sample(0) : std::numeric_limits<Sample>::quiet_NaN());
                std::fill(channel[c].end() - kGuardSamples, channel[c].end(),
                          static_cast<Sample>(kSentinel));
            }
            fill(channel[0].data(), frames, left);
            fill(channel[1].data(), frames, right);
            // For processing in place the output buffers receive the input signal, guards
            // included, and the input pointers below refer to those same buffers.
            if (inPlace) {
                channel[2] = channel[0];
                channel[3] = channel[1];
            }
            const std::vector<Sample> inputBefore[2] = {channel[0], channel[1]};
            // All side channels that are not null share this one buffer, so it must be at least as
            // long as the block whatever the width.
            std::vector<Sample> side(n + kGuardSamples, Sample(0));
            fill(side.data(), frames, sideSignal);
            const std::vector<Sample> sideBefore = side;
            Sample* sides[4] = {};
            // Each bit nulls one channel: 5 is binary 101 and takes away channels 0 and 2.
            for (int c = 0; c < 4; ++c)
                sides[c] = (sideNulls >> c) & 1u ? nullptr : side.data();
            Sample* ins[2] = {channel[inPlace ? 2 : 0].data(), channel[inPlace ? 3 : 1].data()};
            // A bad output is a bus that claims two channels while the second pointer is null.
            Sample* outs[2] = {channel[2].data(), badOutput ? nullptr : channel[3].data()};
            AudioBusBuffers inBus{};
            AudioBusBuffers outBus{};
            inBus.numChannels = 2;
            outBus.numChannels = 2;
            // Stale flags a host left there; the plug-in must replace them.
            const std::uint64_t staleFlags = s.chance(128) ? ~std::uint64_t{0} : s.u32();
            outBus.silenceFlags = staleFlags;
            if constexpr (sizeof(Sample) == sizeof(float)) {
                inBus.channelBuffers32 = reinterpret_cast<float**>(ins);
                outBus.channelBuffers32 = reinterpret_cast<float**>(outs);
            } else {
                inBus.channelBuffers64 = reinterpret_cast<double**>(ins);
                outBus.channelBuffers64 = reinterpret_cast<double**>(outs);
            }
            // The second bus is always filled in; numInputs decides whether the plug-in is told of
            // it.
            AudioBusBuffers inBuses[2] = {inBus, {}};
            inBuses[1].numChannels = sideChannels;
            if constexpr (sizeof(Sample) == sizeof(float))
                inBuses[1].channelBuffers32 =
                    sideNulls & 8u ? nullptr : reinterpret_cast<float**>(sides);
            else
                inBuses[1].channelBuffers64 =
                    sideNulls & 8u ? nullptr : reinterpret_cast<double**>(sides);
            ProcessData data{};
            data.symbolicSampleSize = sampleSize;
            data.numSamples = frames;
            // No input wins over a sidechain: the count is then 0 and the bus pointer null.
            data.numInputs = noInput ? 0 : sidechain ? 2 : 1;
            data.inputs = noInput ? nullptr : inBuses;
            data.inputEvents = eventCount ? &events : nullptr;
            data.numOutputs = 1;
            data.outputs = &outBus;
            data.inputParameterChanges = queues ? &changes : nullptr;
            TResult r = 0;
            timed([&] { r = in.processor->process(nullData ? nullptr : &data); });
            // The order of these tests is the order the plug-in must follow. An inactive instance
            // given -5 frames has to answer kNotInitialized, since its state is judged before the
            // frame count. Zero frames with a bad output are accepted, as nothing would be
            // written. Whether setProcessing was called makes no difference.
            TResult want = kResultOk;
            if (nullData || (sampleSize != kSample32 && sampleSize != kSample64))
                want = kInvalidArgument;
            else if (!in.prepared || !in.active)
                want = kNotInitialized;
            else if (frames < 0 || (frames > 0 && badOutput))
                want = kInvalidArgument;
            expect(r == want,
                   "process answered " + resultText(r) + ", expected " + resultText(want));
            // The guards of the input channels are tested along with those of the output.
            for (int c = 0; c < 4 && problem.empty(); ++c)
                for (std::size_t i = n; i < channel[c].size(); ++i)
                    if (channel[c][i] != static_cast<Sample>(kSentinel)) {
                        problem = "channel " + std::to_string(c) + " written past frame " +
                                  std::to_string(n);
                        break;
                    }
            // In place the plug-in has to overwrite its input, so the comparison is left out.
            // Otherwise bytes are compared, because with == an untouched NaN would look changed.
            if (!inPlace)
                for (int c = 0; c < 2 && problem.empty(); ++c)
                    expect(std::memcmp(channel[c].data(), inputBefore[c].data(),
                                       n * sizeof(Sample)) == 0,
                           "an input buffer was changed");
            expect(std::memcmp(side.data(), sideBefore.data(), side.size() * sizeof(Sample)) == 0,
                   "the sidechain buffer was changed");
            // A block refused with kNotInitialized must still clear its output when both channels
            // are there, so its buffers are examined too.
            const bool wrote = r == kResultOk || (r == kNotInitialized && !badOutput);
            if (wrote && !nullData && sizeof(Sample) == (wide ? 8u : 4u))
                for (int c = 2; c < 4 && problem.empty(); ++c)
                    for (std::size_t i = 0; i < n; ++i) {
                        const double x = static_cast<double>(channel[c][i]);
                        // The negated comparison also catches NaN and infinities. For an instance
                        // that is not ready any sample but zero is a problem.
                        if (!(std::abs(x) < options.outputLimit) ||
                            (r == kNotInitialized && x != 0.0)) {
                            problem = "output " + number(x) + " on channel " +
                                      std::to_string(c - 2) + " at frame " + std::to_string(i);
                            break;
                        }
                        counts.largestOutput = std::max(counts.largestOutput, std::abs(x));
                    }
            // The flags say which output channels the block left all zero.
            if (wrote && !nullData && n > 0 && problem.empty()) {
                // Bit c stands for output channel c: silence on the left alone gives 1, on both
                // sides 3. All 64 bits are compared, so stale high bits have to be gone as well.
                // An empty block is not held to this.
                std::uint64_t silent = 0;
                for (int c = 0; c < 2; ++c)
                    if (std::all_of(channel[c + 2].begin(), channel[c + 2].begin() + n,
                                    [](Sample x) { return x == Sample(0); }))
                        silent |= std::uint64_t{1} << c;
                expect(outBus.silenceFlags == silent,
                       "silence flags " + std::to_string(outBus.silenceFlags) + " for output " +
                           std::to_string(silent) + " (stale " + std::to_string(staleFlags) + ")");
            }
        };
        if (wide)
            run(double{});
        else
            run(float{});
    } else if (action < 56) {
        // State: the component's or the controller's, good, damaged or
        // through a faulty stream.
        const std::uint32_t kind = s.below(8);
        if (kind == 0) {
            calls.push_back(who + "getState");
            MemoryStream stream;
            stream.chunk = s.chance(64) ? 1 + s.below(64) : 0;
            TResult r = 0;
            timed([&] { r = in.component->getState(&stream); });
            expect(r == kResultOk && stream.bytes.size() == kStateSize,
                   "getState answered " + resultText(r) + " with " +
                       std::to_string(stream.bytes.size()) + " bytes");
            // Kept as material for later setState steps, on this instance or another.
            in.lastState = stream.bytes;
        } else {
            // Another instance's state, this one's, or a damaged copy.
            std::vector<std::uint8_t> blob;
            Vst3Instance& from = *instances[s.below(static_cast<std::uint32_t>(instances.size()))];
            // An instance that was never asked for its state in a step is asked now, outside the
            // logged calls.
            blob = from.lastState.empty() ? from.state() : from.lastState;
            std::string how = "state of #" + std::to_string(from.id);
            // Says whether a refusal would be a failure. The plug-in may still accept a damaged
            // state, provided it decodes and becomes the state now.
            bool intact = true;
            // Draws 0 to 2 flip bits, 3 cuts, 4 extends, 5 makes random bytes, 6 plants an odd
            // value, and 7 to 9 leave the state whole.
            const std::uint32_t damage = s.below(10);
            if (damage < 3) {
                const std::uint32_t flips = 1 + s.below(8);
                // Two flips may hit the same bit and cancel out. That does no harm, as `intact`
                // being false only permits a refusal and doesn't demand one.
                for (std::uint32_t f = 0; f < flips && !blob.empty(); ++f)
                    blob[s.below(static_cast<std::uint32_t>(blob.size()))] ^=
                        static_cast<std::uint8_t>(1u << s.below(8));
                how += ", bits flipped";
                intact = false;
            } else if (damage == 3) {
                // The + 1 lets the full length be drawn too, in which case nothing is cut.
                blob.resize(s.below(static_cast<std::uint32_t>(blob.size()) + 1));
                how += ", cut to " + std::to_string(blob.size());
                intact = false;
            } else if (damage == 4) {
                blob.resize(blob.size() + 1 + s.below(64), static_cast<std::uint8_t>(s.byte()));
                // Bytes after a whole state are ignored.
                how += ", extended";
            } else if (damage == 5) {
                blob.assign(s.below(2 * kStateSize), 0);
                for (auto& b : blob)
                    b = s.byte();
                how = "random bytes";
                intact = false;
            } else if (damage == 6) {
                // A value far outside 0..1 but finite: a host may hand any
                // blob back.
                const float big = parameterValue(s);
                StateData state;
                // Decoding and encoding again gives a well-formed state in which just one value is
                // odd. If the source state doesn't decode, it is sent as it is.
                if (decodeState(blob.data(), blob.size(), state)) {
                    state.values[s.below(kNumParams)] = big;
                    blob.assign(kStateSize, 0);
                    encodeState(state, blob.data(), blob.size());
                    how += ", value " + number(big);
                    // A finite value such as 1000 must be accepted; only NaN or an infinity makes
                    // a refusal acceptable.
                    intact = std::isfinite(big);
                }
            }
            MemoryStream stream(blob);
            const bool nullStream = s.chance(8);
            if (s.chance(32))
                stream.chunk = 1 + s.below(32);
            if (s.chance(16)) {
                stream.failAt = s.below(static_cast<std::uint32_t>(blob.size()) + 1);
                how += ", stream fails at " + std::to_string(stream.failAt);
                // A failure at or after the last byte comes too late to matter, so the state still
                // counts as whole. For 100 bytes, failing at 100 leaves it intact and failing at
                // 99 does not.
                intact = intact && stream.failAt >= blob.size();
            }
            // Both ways in must have the same effect on the component's state, so the checks below
            // don't tell them apart.
            const bool toController = s.chance(96);
            calls.push_back(who + (toController ? "setComponentState(" : "setState(") +
                            (nullStream ? "null" : how) + ")");
            const std::vector<std::uint8_t> before = in.state();
            TResult r = 0;
            timed([&] {
                IBStream* arg = nullStream ? nullptr : &stream;
                r = toController ? in.controller->setComponentState(arg)
                                 : in.component->setState(arg);
            });
            const std::vector<std::uint8_t> after = in.state();
            if (nullStream) {
                expect(r == kInvalidArgument, "a null stream answered " + resultText(r));
            } else if (r == kResultOk) {
                // What follows a whole state is not part of it.
                StateData taken;
                // The expected result comes from the same decoder and encoder applied to the blob.
                // Comparing with the re-encoded form allows for extra bytes and for values the
                // decoder changes.
                expect(decodeState(blob.data(), blob.size(), taken),
                       "an accepted state does not decode");
                std::vector<std::uint8_t> canonical(kStateSize);
                encodeState(taken, canonical.data(), canonical.size());
                expect(after == canonical, "an accepted state is not the state now");
                // From here on checkInstance expects the accepted state's values, also when the
                // blob was damaged.
                in.take(taken);
            } else {
                expect(!intact, "an intact state was refused: " + resultText(r));
            }
            // A refusal must be complete: no part of the blob may have been applied before the
            // error was found. This covers a null stream as well.
            if (r != kResultOk)
                expect(after == before, "a refused state changed the settings");
        }
    } else if (action < 68) {
        // The controller's questions with hostile arguments.
        const std::uint32_t kind = s.below(6);
        const ParamId id = paramId(s);
        const double value = normalisedValue(s);
        if (kind == 0) {
            // Reaches two indices past the end, and now and then any 32-bit number, negative ones
            // included.
            const auto index =
                static_cast<std::int32_t>(s.chance(200) ? s.below(kParamCount + 2) : s.u32());
            const bool nullInfo = s.chance(8);
            calls.push_back(who + "getParameterInfo(" + std::to_string(index) +
                            (nullInfo ? ", null)" : ")"));
            vst3::ParameterInfo info{};
            TResult r = 0;
            timed([&] { r = in.controller->getParameterInfo(index, nullInfo ? nullptr : &info); });
            const bool valid = !nullInfo && index >= 0 && index < kParamCount;
            expect((r == kResultOk) == valid, "getParameterInfo answered " + resultText(r));
            // Index and id have to agree, since the model reads values by id while counting from
            // 0. A zero in the last unit shows that title and units end within their 128 units.
            if (valid)
                expect(info.id == static_cast<ParamId>(index) && info.title[127] == 0 &&
                           info.units[127] == 0 && info.defaultNormalizedValue >= 0.0 &&
                           info.defaultNormalizedValue <= 1.0,
                       "parameter info of " + std::to_string(index));
        } else if (kind == 1) {
            calls.push_back(who + "getParamStringByValue(" + std::to_string(id) + ", " +
                            number(value) + ")");
            Text16 text;
            TResult r = 0;
            timed([&] { r = in.controller->getParamStringByValue(id, value, text.units.data()); });
            const bool valid = id < kParamCount && std::isfinite(value);
            expect((r == kResultOk) == valid, "getParamStringByValue answered " + resultText(r));
            if (valid)
                expect(text.checkBounded().empty(), text.checkBounded());
        } else if (kind == 2) {
            const std::string hostile = hostileText(s);
            calls.push_back(who + "getParamValueByString(" + std::to_string(id) + ", \"" + hostile +
                            "\")");
            Text16 text;
            // The limit of 128 units keeps the conversion itself out of the guard area.
            toString16(hostile.c_str(), text.units.data(), 128);
            // Starts outside 0..1, so an answer of kResultOk that never wrote a value is caught.
            double out = -1.0;
            TResult r = 0;
            timed([&] { r = in.controller->getParamValueByString(id, text.units.data(), &out); });
            // Whether a hostile text can be read is left to the plug-in; only a result it claims
            // to have read is checked.
            if (r == kResultOk)
                expect(out >= 0.0 && out <= 1.0, "a text read back as " + number(out));
        } else if (kind == 3) {
            calls.push_back(who + "plain and normalised of " + std::to_string(id) + " at " +
                            number(value));
            double plain = 0.0;
            double back = 0.0;
            timed([&] {
                plain = in.controller->normalizedParamToPlain(id, value);
                back = in.controller->plainParamToNormalized(id, value);
            });
            // Holds for unknown ids and for NaN too, as these calls have no result code with which
            // to refuse.
            expect(std::isfinite(plain) && std::isfinite(back) && back >= 0.0 && back <= 1.0,
                   "conversions gave " + number(plain) + " and " + number(back));
        } else if (kind == 4) {
            const auto list = static_cast<ProgramListId>(s.chance(200) ? 1 : s.u32());
            const auto program =
                static_cast<std::int32_t>(s.chance(200) ? s.below(kNumPrograms + 2) : s.u32());
            calls.push_back(who + "getProgramName(" + std::to_string(list) + ", " +
                            std::to_string(program) + ")");
            Text16 text;
            TResult r = 0;
            timed([&] { r = in.units->getProgramName(list, program, text.units.data()); });
            // List 1 is the only one there is; other list ids must be refused even with a valid
            // program.
            const bool valid = list == 1 && program >= 0 && program < kNumPrograms;
            expect((r == kResultOk) == valid, "getProgramName answered " + resultText(r));
            if (valid)
                expect(text.checkBounded().empty(), text.checkBounded());
            UnitInfo unit{};
            ProgramListInfo listInfo{};
            // Tries -1, 0 and 1; only index 0 exists for units and for program lists.
            const auto index = static_cast<std::int32_t>(s.below(3)) - 1;
            expect((in.units->getUnitInfo(index, &unit) == kResultOk) == (index == 0),
                   "getUnitInfo(" + std::to_string(index) + ")");
            expect((in.units->getProgramListInfo(index, &listInfo) == kResultOk) == (index == 0),
                   "getProgramListInfo(" + std::to_string(index) + ")");
        } else {
            const bool editor = s.chance(128);
            const std::string name = editor ? "editor" : hostileText(s);
            calls.push_back(who + "createView(\"" + name + "\")");
            IPlugView* view = nullptr;
            timed([&] { view = in.controller->createView(name.c_str()); });
            // Compares the name and not the flag, as a hostile text might happen to spell
            // "editor". Getting no view is accepted for any name.
            expect(!view || name == "editor", "a view for \"" + name + "\"");
            if (view)
                reinterpret_cast<FUnknown*>(view)->release();
        }
    } else if (action < 80) {
        // Buses, arrangements and processing setup.
        const std::uint32_t kind = s.below(6);
        if (kind == 0) {
            const std::uint32_t ins = s.below(4);
            const std::uint32_t outs = s.below(4);
            SpeakerArrangement a[4];
            SpeakerArrangement b[4];
            static const SpeakerArrangement usual[] = {kStereo, 1u << 19, 0x3F, 0, ~0ull};
            for (auto& x : a)
                x = s.chance(160) ? usual[s.below(std::size(usual))] : s.u64();
            for (auto& x : b)
                x = s.chance(160) ? usual[s.below(std::size(usual))] : s.u64();
            calls.push_back(who + "setBusArrangements(" + std::to_string(ins) + " in, " +
                            std::to_string(outs) + " out)");
            TResult r = 0;
            timed([&] {
                r = in.processor->setBusArrangements(a, static_cast<std::int32_t>(ins), b,
                                                     static_cast<std::int32_t>(outs));
            });
            // The main buses stereo; the sidechain, when given, stereo, mono or
            // empty.
            const bool stereo =
                (ins == 1 || (ins == 2 && (a[1] == kStereo || a[1] == vst3::kMono || a[1] == 0))) &&
                outs == 1 && a[0] == kStereo && b[0] == kStereo;
            expect((r == kResultTrue) == stereo, "setBusArrangements answered " + resultText(r));
            // Asked after refused proposals as well as accepted ones, so a refusal that half
            // applied its arrangement is noticed.
            SpeakerArrangement now = 0;
            expect(in.processor->getBusArrangement(kOutput, 0, &now) == kResultOk && now == kStereo,
                   "the output bus is no longer stereo");
        } else if (kind == 1) {
            // Types 0 and 1 are real, 2 is not, and the occasional - 5 makes the type negative.
            const auto type = static_cast<MediaType>(s.below(3)) - (s.chance(16) ? 5 : 0);
            const auto dir = static_cast<BusDirection>(s.below(3));
            const auto index = static_cast<std::int32_t>(s.below(3)) - 1;
            calls.push_back(who + "bus " + std::to_string(type) + "/" + std::to_string(dir) + "/" +
                            std::to_string(index));
            BusInfo bus{};
            // Stereo in (and the sidechain, stereo or mono) and out, and a
            // note input of 16 channels.
            const bool audioIn = type == kAudio && dir == kInput;
            const bool audioOut = type == kAudio && dir == kOutput;
            const bool notesIn = type == kEvent && dir == kInput;
            // Index 0 exists for audio in, audio out and note input; index 1 exists for audio
            // input alone, as the sidechain.
            const bool valid = index == 0 ? audioIn || audioOut || notesIn : index == 1 && audioIn;
            expect((in.component->getBusInfo(type, dir, index, &bus) == kResultOk) == valid,
                   "getBusInfo");
            const bool width = notesIn      ? bus.channelCount == 16
                               : index == 1 ? bus.channelCount >= 0 && bus.channelCount <= 2
                                            : bus.channelCount == 2;
            // The width only counts for a bus that exists, since a refused query says nothing
            // about `bus`.
            expect(!valid || width, "a bus of " + std::to_string(bus.channelCount));
            expect((in.component->activateBus(type, dir, index, s.byte()) == kResultOk) == valid,
                   "activateBus");
            // The number of buses depends on type and direction, not on the index drawn: two audio
            // inputs, one audio output, one note input, and none of anything else.
            const std::int32_t buses = audioIn ? 2 : audioOut || notesIn ? 1 : 0;
            expect(in.component->getBusCount(type, dir) == buses, "getBusCount");
        } else if (kind == 2) {
            const bool nullSetup = s.chance(8);
            const float rate = sampleRate(s);
            const auto block =
                static_cast<std::int32_t>(s.chance(224) ? 1 + s.below(8192) : s.u32());
            auto size = static_cast<std::int32_t>(s.below(2));
            if (s.chance(8))
                size = static_cast<std::int32_t>(s.u32());
            calls.push_back(who + "setupProcessing(" +
                            (nullSetup ? std::string("null")
                                       : number(rate) + ", " + std::to_string(block) + ", size " +
                                             std::to_string(size)) +
                            ")");
            ProcessSetup setup{kRealtime, size, block, rate};
            TResult r = 0;
            exempt = true; // a new rate rebuilds the engine
            timed([&] { r = in.processor->setupProcessing(nullSetup ? nullptr : &setup); });
            // A setup must be refused while the instance is processing. Being active alone doesn't
            // stand in its way.
            const bool valid = !nullSetup && rate > 0.0f && std::isfinite(rate) && block > 0 &&
                               (size == kSample32 || size == kSample64) && !in.processing;
            expect((r == kResultOk) == valid, "setupProcessing answered " + resultText(r));
            in.prepared = in.prepared || valid;
        } else if (kind == 3) {
            // Half the draws activate, a quarter deactivate, and a quarter send any byte, where
            // every value but 0 has to count as active.
            const TBool state = s.chance(128) ? 1 : (s.chance(128) ? 0 : s.byte());
            calls.push_back(who + "setActive(" + std::to_string(state) + ")");
            TResult r = 0;
            exempt = true;
            timed([&] { r = in.component->setActive(state); });
            expect(r == kResultOk, "setActive answered " + resultText(r));
            in.active = state != 0;
            // Deactivating also ends processing, so a later setupProcessing is valid without a
            // setProcessing(0) before it.
            if (!in.active)
                in.processing = false;
        } else if (kind == 4) {
            const TBool state = s.chance(128) ? 1 : 0;
            calls.push_back(who + "setProcessing(" + std::to_string(state) + ")");
            TResult r = 0;
            timed([&] { r = in.processor->setProcessing(state); });
            // Stopping is accepted at any time, starting only while active. An earlier
            // setupProcessing is not required.
            expect((r == kResultOk) == (!state || in.active),
                   "setProcessing answered " + resultText(r));
            if (r == kResultOk)
                in.processing = state != 0;
        } else {
            const auto size = static_cast<std::int32_t>(s.chance(200) ? s.below(3) : s.u32());
            calls.push_back(who + "canProcessSampleSize(" + std::to_string(size) + ")");
            // These two questions are not timed; the elapsed time stays 0 and passes the time
            // check.
            expect((in.processor->canProcessSampleSize(size) == kResultTrue) ==
                       (size == kSample32 || size == kSample64),
                   "canProcessSampleSize");
            expect(in.processor->getTailSamples() == kInfiniteTail, "an endless tail");
        }
    } else if (action < 90) {
        // Interfaces and references.
        const std::uint32_t kind = s.below(4);
        if (kind == 0) {
            Uid iid;
            bool known = false;
            if (s.chance(160)) {
                iid = kKnownIids[s.below(std::size(kKnownIids))];
                known = true;
            } else if (s.chance(128)) {
                iid = kOtherIids[s.below(std::size(kOtherIids))];
            } else {
                for (char& b : iid.bytes)
                    b = static_cast<char>(s.byte());
                // Random bytes may spell a known id.
                for (const Uid& k : kKnownIids)
                    known = known || sameUid(iid.bytes, k);
            }
            // The same object is asked through two different interfaces, and the answer may not
            // depend on which.
            FUnknown* from = s.chance(128) ? static_cast<FUnknown*>(in.controller)
                                           : static_cast<FUnknown*>(in.processor);
            calls.push_back(who + "queryInterface(" + (known ? "known" : "other") + ")");
            // Starts as a pointer that is not null, so a refused query has to clear it itself to
            // pass.
            void* obj = reinterpret_cast<void*>(1);
            TResult r = 0;
            timed([&] { r = from->queryInterface(iid.bytes, &obj); });
            expect((r == kResultOk) == known && (known ? obj != nullptr : obj == nullptr),
                   "queryInterface answered " + resultText(r));
            if (r == kResultOk && obj) {
                // The new reference is counted while it is held. With 4 before, the host holds 5
                // and the release must answer 4.
                ++in.references;
                const std::uint32_t left = static_cast<FUnknown*>(obj)->release();
                --in.references;
                expect(left == in.references, "release left " + std::to_string(left));
            }
        } else if (kind == 1) {
            const bool none = s.chance(64);
            calls.push_back(who + (none ? "setComponentHandler(null)" : "setComponentHandler"));
            timed([&] { in.controller->setComponentHandler(none ? nullptr : &in.handler); });
            // One reference is the host's own and the second the plug-in's. Handing over the same
            // handler again must leave 2, not 3, and null must bring it back to 1.
            expect(in.handler.references == (none ? 1u : 2u),
                   "the handler holds " + std::to_string(in.handler.references) + " references");
        } else if (kind == 2) {
            calls.push_back(who + "initialize");
            // Often a repeated initialize. Its answer isn't checked, but the model is left alone,
            // so the values and the reference count have to come through unchanged.
            timed([&] { in.controller->initialize(nullptr); });
        } else {
            calls.push_back(who + "terminate");
            // The model keeps its values and its prepared, active and processing flags, so later
            // steps expect the instance to go on answering as before.
            timed([&] { in.component->terminate(); });
            expect(in.handler.references == 1, "terminate kept the handler");
        }
    } else if (action < 97) {
        // Other controller state calls.
        const bool get = s.chance(128);
        calls.push_back(who + (get ? "controller getState" : "controller setState"));
        // Holds an old component state or nothing at all. Either way the call must succeed and, as
        // the model isn't touched, leave the parameters as they were.
        MemoryStream stream(in.lastState);
        TResult r = 0;
        timed(
            [&] { r = get ? in.controller->getState(&stream) : in.controller->setState(&stream); });
        expect(r == kResultOk, "controller state answered " + resultText(r));
    } else if (instances.size() < kMaxInstances && s.chance(160)) {
        return createInstance(s);
    } else {
        return closeInstance(s.below(static_cast<std::uint32_t>(instances.size())));
    }

    checkTime(elapsedMs, exempt, problem);
    // Skipped once a problem is known, so the report names the call's own failure and not a later
    // effect of it.
    if (problem.empty())
        problem = checkInstance(in, s);
    // The number is the position in the log, which also counts the indented setup lines, so it can
    // be higher than the number of steps.
    if (!problem.empty())
        return fail("call " + std::to_string(calls.size()) + ": " + problem);
    return true;
}

} // namespace tesvaro::fuzz
