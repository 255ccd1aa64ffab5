#include "Vst3Host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tesvaro::test {

using namespace vst3;

#if defined(_WIN32)
const std::string& vst3ModulePath() {
    // The bundle is built beside the test program, as is Tesvaro.dll;
    // TESVARO_VST3_BUNDLE names an installed one.
    static const std::string path = [] {
        std::string bundle;
        if (const char* installed = std::getenv("TESVARO_VST3_BUNDLE"); installed && *installed) {
            bundle = installed;
        } else {
            bundle = pluginPath();
            bundle.erase(bundle.find_last_of("\\/") + 1);
            bundle += "Tesvaro.vst3";
        }
        return bundle + "\\Contents\\" TESVARO_VST3_ARCH "\\Tesvaro.vst3";
    }();
    return path;
}
#else
const std::string& vst3ModulePath() {
    static const std::string path = TESVARO_VST3_PATH;
    return path;
}
#endif

// ---- module ------------------------------------------------------------

Vst3Module::Vst3Module(const std::string& path) : library(path) {
    if (!library.isLoaded()) {
        failure = library.error();
        return;
    }
#if defined(_WIN32)
    auto init = reinterpret_cast<bool (*)()>(library.symbol("InitDll"));
    entered = init && init();
#else
    auto init = reinterpret_cast<bool (*)(void*)>(library.symbol("ModuleEntry"));
    entered = init && init(library.nativeHandle());
#endif
    if (!entered) {
        failure = "the module entry failed: " + library.error();
        return;
    }
    auto get = reinterpret_cast<IPluginFactory*(VST3_API*)()>(library.symbol("GetPluginFactory"));
    pluginFactory = get ? get() : nullptr;
    PClassInfo info{};
    if (!pluginFactory || pluginFactory->getClassInfo(0, &info) != kResultOk) {
        failure = "no factory or no class: " + library.error();
        return;
    }
    std::memcpy(cid, info.cid, sizeof cid);
}

Vst3Module::~Vst3Module() {
    if (pluginFactory)
        pluginFactory->release();
    if (entered) {
#if defined(_WIN32)
        auto exit = reinterpret_cast<bool (*)()>(library.symbol("ExitDll"));
#else
        auto exit = reinterpret_cast<bool (*)()>(library.symbol("ModuleExit"));
#endif
        if (exit)
            exit();
    }
}

// ---- instance ----------------------------------------------------------

Vst3Instance::Vst3Instance(Vst3Module& module) {
    if (!module.factory())
        return;
    void* obj = nullptr;
    if (module.factory()->createInstance(module.classId(), IComponent::iid.bytes, &obj) !=
        kResultOk)
        return;
    component = static_cast<IComponent*>(obj);
    component->initialize(nullptr);
    if (component->queryInterface(IAudioProcessor::iid.bytes, &obj) == kResultOk)
        processor = static_cast<IAudioProcessor*>(obj);
    if (component->queryInterface(IEditController::iid.bytes, &obj) == kResultOk)
        controller = static_cast<IEditController*>(obj);
    if (controller && controller->queryInterface(IUnitInfo::iid.bytes, &obj) == kResultOk)
        units = static_cast<IUnitInfo*>(obj);
    if (controller)
        controller->setComponentHandler(&handler);
}

Vst3Instance::~Vst3Instance() {
    stop();
    if (controller)
        controller->setComponentHandler(nullptr);
    if (component)
        component->terminate();
    if (units)
        units->release();
    if (controller)
        controller->release();
    if (processor)
        processor->release();
    if (component)
        component->release();
}

void Vst3Instance::start(double sampleRate, std::int32_t maxBlock, std::int32_t sampleSize) {
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
    EXPECT_EQ(processor->setupProcessing(&setup), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(processor->setProcessing(1), kResultOk);
    started = true;
}

void Vst3Instance::stop() {
    if (!started)
        return;
    processor->setProcessing(0);
    component->setActive(0);
    started = false;
}

template <typename Sample>
TResult Vst3Instance::processBlock(Sample** inputs, Sample** outputs, std::int32_t frames,
                                   IParameterChanges* changes, IParameterChanges* reported,
                                   std::uint64_t* silenceFlags) {
    AudioBusBuffers in{};
    AudioBusBuffers out{};
    in.numChannels = 2;
    out.numChannels = 2;
    if (silenceFlags)
        out.silenceFlags = *silenceFlags;
    if constexpr (sizeof(Sample) == sizeof(float)) {
        in.channelBuffers32 = inputs;
        out.channelBuffers32 = outputs;
    } else {
        in.channelBuffers64 = inputs;
        out.channelBuffers64 = outputs;
    }
    AudioBusBuffers ins[2] = {in, sidechain ? *sidechain : AudioBusBuffers{}};
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sizeof(Sample) == sizeof(float) ? kSample32 : kSample64;
    data.numSamples = frames;
    data.numInputs = sidechain ? 2 : 1;
    data.numOutputs = 1;
    data.inputs = ins;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = reported;
    data.inputEvents = events;
    const TResult result = processor->process(&data);
    if (silenceFlags)
        *silenceFlags = out.silenceFlags;
    return result;
}

template <typename Sample>
Stereo<Sample> Vst3Instance::render(const Stereo<Sample>& input, int blockSize,
                                    const std::vector<ParamPoint>& points,
                                    const std::vector<NotePoint>& notes,
                                    const Stereo<Sample>* side) {
    const std::size_t total = input.frames();
    Stereo<Sample> in = input;
    Stereo<Sample> out(total, std::numeric_limits<Sample>::quiet_NaN());
    Stereo<Sample> sideCopy = side ? *side : Stereo<Sample>();
    HostParameterChanges changes;
    HostEventList list;
    AudioBusBuffers sideBus{};
    for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(blockSize)) {
        const auto n = static_cast<std::int32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(blockSize), total - at));
        const auto end = at + static_cast<std::size_t>(n);
        changes.clear();
        for (const ParamPoint& p : points)
            if (p.frame >= at && p.frame < end)
                changes.add(p.id, static_cast<std::int32_t>(p.frame - at), p.value);
        list.clear();
        for (const NotePoint& note : notes)
            if (note.frame >= at && note.frame < end)
                list.note(static_cast<std::int32_t>(note.frame - at), note.channel, note.key,
                          note.on);
        Sample* inputs[2] = {in.left.data() + at, in.right.data() + at};
        Sample* outputs[2] = {out.left.data() + at, out.right.data() + at};
        Sample* sides[2] = {};
        if (side) {
            sides[0] = sideCopy.left.data() + at;
            sides[1] = sideCopy.right.data() + at;
            sideBus.numChannels = 2;
            if constexpr (sizeof(Sample) == sizeof(float))
                sideBus.channelBuffers32 = sides;
            else
                sideBus.channelBuffers64 = sides;
        }
        events = notes.empty() ? nullptr : &list;
        sidechain = side ? &sideBus : nullptr;
        EXPECT_EQ(processBlock(inputs, outputs, n, &changes), kResultOk);
    }
    events = nullptr;
    sidechain = nullptr;
    return out;
}

std::vector<std::uint8_t> Vst3Instance::state() {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes;
}

TResult Vst3Instance::setState(const std::vector<std::uint8_t>& bytes) {
    MemoryStream stream(bytes);
    return component->setState(&stream);
}

std::vector<double> Vst3Instance::controllerValues() {
    std::vector<double> values;
    for (std::int32_t i = 0; i < kVst3ParameterCount; ++i)
        values.push_back(controller->getParamNormalized(static_cast<ParamId>(i)));
    return values;
}

template TResult Vst3Instance::processBlock(float**, float**, std::int32_t, IParameterChanges*,
                                            IParameterChanges*, std::uint64_t*);
template TResult Vst3Instance::processBlock(double**, double**, std::int32_t, IParameterChanges*,
                                            IParameterChanges*, std::uint64_t*);
template Stereo<float> Vst3Instance::render(const Stereo<float>&, int,
                                            const std::vector<ParamPoint>&,
                                            const std::vector<NotePoint>&, const Stereo<float>*);
template Stereo<double> Vst3Instance::render(const Stereo<double>&, int,
                                             const std::vector<ParamPoint>&,
                                             const std::vector<NotePoint>&, const Stereo<double>*);

// ---- VST2 reference ----------------------------------------------------

template <typename Sample>
Stereo<Sample> renderVst2(TestHost& host, const Stereo<Sample>& input, int blockSize,
                          const std::vector<ParamPoint>& points) {
    const std::size_t total = input.frames();
    Stereo<Sample> in = input;
    Stereo<Sample> out(total, std::numeric_limits<Sample>::quiet_NaN());
    auto run = [&](std::size_t from, std::size_t to) {
        if (to <= from)
            return;
        Sample* inputs[2] = {in.left.data() + from, in.right.data() + from};
        Sample* outputs[2] = {out.left.data() + from, out.right.data() + from};
        const auto n = static_cast<vst::Int32>(to - from);
        if constexpr (sizeof(Sample) == sizeof(float))
            host.processReplacing(inputs, outputs, n);
        else
            host.processDoubleReplacing(inputs, outputs, n);
    };
    for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(blockSize)) {
        const std::size_t end = std::min(total, at + static_cast<std::size_t>(blockSize));
        std::vector<ParamPoint> inBlock;
        for (const ParamPoint& p : points)
            if (p.frame >= at && p.frame < end)
                inBlock.push_back(p);
        std::stable_sort(
            inBlock.begin(), inBlock.end(),
            [](const ParamPoint& a, const ParamPoint& b) { return a.frame < b.frame; });
        std::size_t position = at;
        for (const ParamPoint& p : inBlock) {
            run(position, p.frame);
            position = std::max(position, p.frame);
            if (!std::isfinite(p.value))
                continue;
            const double v = std::clamp(p.value, 0.0, 1.0);
            if (p.id == kProgramParam)
                host.setProgram(static_cast<vst::IntPtr>(std::lround(v * 20.0)));
            else
                host.setParameter(static_cast<vst::Int32>(p.id), static_cast<float>(v));
        }
        run(position, end);
    }
    return out;
}

template Stereo<float> renderVst2(TestHost&, const Stereo<float>&, int,
                                  const std::vector<ParamPoint>&);
template Stereo<double> renderVst2(TestHost&, const Stereo<double>&, int,
                                   const std::vector<ParamPoint>&);

std::string narrow(const Char16* text, std::size_t limit) {
    char out[512];
    fromString16(text, limit, out, sizeof out);
    return out;
}

} // namespace tesvaro::test
