#include "vst3/Vst3Plugin.h"

#include "vst3/Vst3GuiInterfaces.h"
#include "vst3/Vst3ViewFactory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tesvaro {

using namespace vst3;

namespace {

// Reads up to `limit` bytes. A stream that fails or ends early leaves what
// it gave; one that claims more than asked is held to what was asked.
bool readStream(IBStream* stream, std::vector<std::uint8_t>& out, std::size_t limit) {
    // The buffer starts at the full limit and is cut to what arrived. The loop is needed because a
    // stream may hand over its data in several short reads.
    out.assign(limit, 0);
    std::size_t used = 0;
    while (used < limit) {
        const auto wanted = static_cast<std::int32_t>(limit - used);
        std::int32_t got = 0;
        if (stream->read(out.data() + used, wanted, &got) != kResultOk || got <= 0)
            break;
        used += static_cast<std::size_t>(std::min(got, wanted));
    }
    out.resize(used);
    return used > 0;
}

bool writeStream(IBStream* stream, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    // Continues after a short write. A call that reports success but wrote nothing counts as a
    // failure, as the loop would otherwise never end.
    while (done < size) {
        const auto wanted = static_cast<std::int32_t>(size - done);
        std::int32_t wrote = 0;
        if (stream->write(data + done, wanted, &wrote) != kResultOk || wrote <= 0)
            return false;
        done += static_cast<std::size_t>(std::min(wrote, wanted));
    }
    return true;
}

// A stereo bus whose two channel pointers can be used.
template <typename Sample> Sample* const* channelsOf(const AudioBusBuffers* bus) {
    // A mono bus is refused as well, since the callers index channels 0 and 1 without further
    // checks.
    if (!bus || bus->numChannels < 2)
        return nullptr;
    Sample** channels;
    // The sample size picks which pointer field of the bus is read, so Sample must match the
    // block's symbolicSampleSize.
    if constexpr (sizeof(Sample) == sizeof(float))
        channels = reinterpret_cast<Sample**>(bus->channelBuffers32);
    else
        channels = reinterpret_cast<Sample**>(bus->channelBuffers64);
    if (!channels || !channels[0] || !channels[1])
        return nullptr;
    return channels;
}

// The sidechain's channels as far as the host gave them: none when the bus
// is missing or its first channel is null, one when only that one is there.
template <typename Sample> int sidechainOf(const ProcessData& data, Sample* const*& channels) {
    constexpr int bus = vst3buses::kSidechainBus;
    if (data.numInputs <= bus || !data.inputs || data.inputs[bus].numChannels < 1)
        return 0;
    Sample** list;
    if constexpr (sizeof(Sample) == sizeof(float))
        list = reinterpret_cast<Sample**>(data.inputs[bus].channelBuffers32);
    else
        list = reinterpret_cast<Sample**>(data.inputs[bus].channelBuffers64);
    if (!list || !list[0])
        return 0;
    channels = list;
    return data.inputs[bus].numChannels >= 2 && list[1] ? 2 : 1;
}

// A bit per output channel that holds nothing but zeros, as hosts read
// silenceFlags.
template <typename Sample> std::uint64_t silentChannels(Sample* const* out, int frames) {
    std::uint64_t flags = 0;
    for (int c = 0; c < 2; ++c)
        if (std::all_of(out[c], out[c] + frames, [](Sample s) { return s == Sample(0); }))
            flags |= std::uint64_t{1} << c;
    return flags;
}

void trimTrailingSpaces(char* text) {
    std::size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == ' ')
        --end;
    text[end] = 0;
}

// Zeros to read from when a host gives no input.
template <typename Sample> const Sample* silentInput() {
    // The length must be at least kSilenceFrames, the longest piece render reads from here. The
    // array is only read, so both channels and all instances share it.
    static const Sample zeros[256] = {};
    return zeros;
}

// How often the controller looks for values to announce when the host's run
// loop drives it, about ten times a second.
constexpr unsigned kHostTimerMilliseconds = 100;

} // namespace

#if !defined(_WIN32)
// What the host's run loop holds: counted on its own, so that a loop that
// keeps it past the plug-in's end calls into nothing.
class Vst3Plugin::HostTimer final : public linux_ui::ITimerHandler {
  public:
    HostTimer(Vst3Plugin* owner, linux_ui::IRunLoop* loop) : owner(owner), loop(loop) {}

    TResult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (!sameUid(iid, FUnknown::iid) && !sameUid(iid, linux_ui::ITimerHandler::iid))
            return kNoInterface;
        *obj = static_cast<linux_ui::ITimerHandler*>(this);
        addRef();
        return kResultOk;
    }
    std::uint32_t VST3_API addRef() override { return refs.add(); }
    std::uint32_t VST3_API release() override {
        const std::uint32_t left = refs.remove();
        if (left == 0)
            delete this;
        return left;
    }
    void VST3_API onTimer() override {
        if (owner)
            owner->serviceHost();
    }

    // Unregisters, and calls from now on do nothing.
    void stop() {
        owner = nullptr;
        if (loop) {
            loop->unregisterTimer(this);
            releaseAndClear(loop);
        }
    }

  private:
    ~HostTimer() = default;
    RefCount refs;
    Vst3Plugin* owner;
    linux_ui::IRunLoop* loop; // counted
};

// A host's run loop is found on its component handler (the plug frame of
// most Linux hosts) or on the context it initialised us with.
void Vst3Plugin::startHostTimer() {
    if (timer)
        return;
    linux_ui::IRunLoop* loop = nullptr;
    for (FUnknown* source : {static_cast<FUnknown*>(handler.load()), hostContext}) {
        void* found = nullptr;
        if (source && source->queryInterface(linux_ui::IRunLoop::iid.bytes, &found) == kResultOk &&
            found) {
            loop = static_cast<linux_ui::IRunLoop*>(found);
            break;
        }
    }
    if (!loop)
        return;
    auto* next = new (std::nothrow) HostTimer(this, loop);
    if (!next) {
        loop->release();
        return;
    }
    if (loop->registerTimer(next, kHostTimerMilliseconds) != kResultOk) {
        next->stop();
        next->release();
        return;
    }
    timer = next;
}

void Vst3Plugin::stopHostTimer() {
    if (timer) {
        timer->stop();
        releaseAndClear(timer);
    }
}
#else
// A thread timer in the message loop of the thread that gave us the handler,
// the host's UI thread.
class Vst3Plugin::HostTimer {
  public:
    UINT_PTR id = 0;
};

namespace {

struct ControllerTimer {
    UINT_PTR id;
    Vst3Plugin* plugin;
};
// UI thread only, like the timers themselves.
std::vector<ControllerTimer> controllerTimers;

void CALLBACK controllerTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    for (const ControllerTimer& entry : controllerTimers)
        if (entry.id == id) {
            entry.plugin->serviceHost();
            return;
        }
}

} // namespace

void Vst3Plugin::startHostTimer() {
    if (timer || !handler.load())
        return;
    try {
        controllerTimers.reserve(controllerTimers.size() + 1);
        timer = new HostTimer;
    } catch (...) {
        return;
    }
    timer->id = SetTimer(nullptr, 0, kHostTimerMilliseconds, &controllerTimerProc);
    if (!timer->id) {
        delete timer;
        timer = nullptr;
        return;
    }
    controllerTimers.push_back({timer->id, this});
}

void Vst3Plugin::stopHostTimer() {
    if (!timer)
        return;
    KillTimer(nullptr, timer->id);
    for (auto it = controllerTimers.begin(); it != controllerTimers.end(); ++it)
        if (it->id == timer->id) {
            controllerTimers.erase(it);
            break;
        }
    delete timer;
    timer = nullptr;
}
#endif

Vst3Plugin::Vst3Plugin() {
    followCore();
    controllerValues.changes().clear(ChangeConsumer::Editor);
    controllerValues.changes().clear(ChangeConsumer::Host);
}

Vst3Plugin::~Vst3Plugin() {
    stopHostTimer();
    IComponentHandler* held = handler.exchange(nullptr);
    if (held)
        held->release();
    releaseAndClear(hostContext);
}

// ---- FUnknown ----------------------------------------------------------

TResult Vst3Plugin::queryInterface(const TUID iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (sameUid(iid, FUnknown::iid) || sameUid(iid, IPluginBase::iid) ||
        sameUid(iid, IComponent::iid))
        *obj = static_cast<IComponent*>(this);
    else if (sameUid(iid, IAudioProcessor::iid))
        *obj = static_cast<IAudioProcessor*>(this);
    else if (sameUid(iid, IEditController::iid))
        *obj = static_cast<IEditController*>(this);
    else if (sameUid(iid, IUnitInfo::iid))
        *obj = static_cast<IUnitInfo*>(this);
    else if (sameUid(iid, IProcessContextRequirements::iid))
        *obj = static_cast<IProcessContextRequirements*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

std::uint32_t Vst3Plugin::addRef() {
    return references.add();
}

std::uint32_t Vst3Plugin::release() {
    // The count is kept in a local because no member may be touched once the object has deleted
    // itself.
    const std::uint32_t left = references.remove();
    if (left == 0)
        delete this;
    return left;
}

// ---- IPluginBase -------------------------------------------------------

// The host calls these on the component and on the controller; both are
// this one object, so a second call changes nothing.
TResult Vst3Plugin::initialize(FUnknown* context) {
    if (context && !hostContext) {
        context->addRef();
        hostContext = context;
        startHostTimer();
    }
    return kResultOk;
}

TResult Vst3Plugin::terminate() {
    stopHostTimer();
    IComponentHandler* held = handler.exchange(nullptr);
    if (held)
        held->release();
    releaseAndClear(hostContext);
    return kResultOk;
}

// ---- IComponent --------------------------------------------------------

TResult Vst3Plugin::getControllerClassId(TUID) {
    return kResultFalse; // the controller is this object
}

TResult Vst3Plugin::setIoMode(IoMode) {
    return kNotImplemented;
}

std::int32_t Vst3Plugin::getBusCount(MediaType type, BusDirection dir) {
    return vst3buses::count(type, dir);
}

TResult Vst3Plugin::getBusInfo(MediaType type, BusDirection dir, std::int32_t index, BusInfo* bus) {
    if (!bus || !buses.describe(type, dir, index, *bus))
        return kInvalidArgument;
    return kResultOk;
}

TResult Vst3Plugin::getRoutingInfo(RoutingInfo*, RoutingInfo*) {
    return kNotImplemented; // notes trigger; they route to no channel of their own
}

// The main buses work whatever the host says of them; the sidechain and the
// notes are read only while their buses are on. The audio thread looks once
// per block, so a switch while processing lands at the next one.
TResult Vst3Plugin::activateBus(MediaType type, BusDirection dir, std::int32_t index, TBool state) {
    return buses.activate(type, dir, index, state != 0) ? kResultOk : kInvalidArgument;
}

TResult Vst3Plugin::setActive(TBool state) {
    if (state) {
        // The core resumes before the flag is set, so process renders only after that. A repeated
        // activation does not resume the core again.
        if (!active.load())
            core.resume();
        active.store(true);
    } else {
        // Clearing this here lets the host call setupProcessing again even if it never sent
        // setProcessing(false).
        processing.store(false);
        // The flag drops before the core is suspended, so a process call that starts later writes
        // silence instead of rendering. The exchange makes a second deactivation do nothing.
        if (active.exchange(false))
            core.suspend();
    }
    return kResultOk;
}

TResult Vst3Plugin::setComponentBlob(IBStream* state) {
    const TResult result = loadBlob(state);
    if (result == kResultOk) {
        followCore();
        // Told to the host later, never from inside its own call.
        programs.raise();
    }
    return result;
}

TResult Vst3Plugin::getComponentBlob(IBStream* state) {
    if (!state)
        return kInvalidArgument;
    // No exception may cross into the host, so whatever is thrown here, by the allocation or the
    // core, becomes a result code.
    try {
        std::vector<std::uint8_t> blob(core.getStateSize());
        const std::size_t size = core.getState(blob.data(), blob.size());
        if (size == 0)
            return kInternalError;
        return writeStream(state, blob.data(), size) ? kResultOk : kResultFalse;
    } catch (...) {
        return kOutOfMemory;
    }
}

TResult Vst3Plugin::loadBlob(IBStream* state) {
    if (!state)
        return kInvalidArgument;
    try {
        std::vector<std::uint8_t> blob;
        // A newer build's state may be longer than ours; bytes past the
        // state are ignored.
        if (!readStream(state, blob, kMaxStateSize))
            return kResultFalse;
        return core.setState(blob.data(), blob.size()) ? kResultOk : kResultFalse;
    } catch (...) {
        return kOutOfMemory;
    }
}

// ---- IAudioProcessor ---------------------------------------------------

TResult Vst3Plugin::setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns,
                                       SpeakerArrangement* outputs, std::int32_t numOuts) {
    // The host keeps what it had after a refusal.
    return buses.arrange(inputs, numIns, outputs, numOuts) ? kResultTrue : kResultFalse;
}

TResult Vst3Plugin::getBusArrangement(BusDirection dir, std::int32_t index,
                                      SpeakerArrangement* arrangement) {
    if (!arrangement || !buses.arrangement(dir, index, *arrangement))
        return kInvalidArgument;
    return kResultOk;
}

TResult Vst3Plugin::canProcessSampleSize(std::int32_t symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue
                                                                              : kResultFalse;
}

std::uint32_t Vst3Plugin::getLatencySamples() {
    return static_cast<std::uint32_t>(core.getLatency());
}

TResult Vst3Plugin::setupProcessing(ProcessSetup* setup) {
    if (!setup)
        return kInvalidArgument;
    if (processing.load())
        return kResultFalse; // not while the audio thread may be in process
    // The negated comparison turns away NaN along with zero and negative rates; infinity needs the
    // separate check.
    if (!(setup->sampleRate > 0.0) || !std::isfinite(setup->sampleRate) ||
        setup->maxSamplesPerBlock <= 0 ||
        canProcessSampleSize(setup->symbolicSampleSize) != kResultTrue)
        return kInvalidArgument;
    core.setSampleRate(setup->sampleRate);
    core.setBlockSize(setup->maxSamplesPerBlock);
    // Set last, after the core has its rate and block size, because process renders only when it
    // sees this flag. Nothing clears it again: a later setup replaces the values, and a refused
    // one leaves the former setup in force.
    prepared.store(true);
    return kResultOk;
}

TResult Vst3Plugin::setProcessing(TBool state) {
    // Starting needs an active plug-in, while stopping is accepted at any time. The flag does not
    // gate process, which checks prepared and active; it keeps setupProcessing out while audio may
    // be running.
    if (state && !active.load())
        return kResultFalse;
    processing.store(state != 0);
    return kResultOk;
}

std::uint32_t Vst3Plugin::getTailSamples() {
    // Frozen voices and the reverb sound on after the input falls silent; a
    // host that suspends silent plug-ins must not cut them off.
    return kInfiniteTail;
}

bool Vst3Plugin::loadPoint(QueueCursor& cursor, int frames) {
    // Points the queue cannot deliver are skipped. On success cursor.next stays on the loaded
    // point, and the caller advances it once the point is applied; on false it equals
    // cursor.count, which is how process recognises a finished queue.
    while (cursor.next < cursor.count) {
        std::int32_t offset = 0;
        double value = 0.0;
        if (cursor.queue->getPoint(cursor.next, &offset, &value) == kResultOk) {
            // A point outside the block takes effect at its nearer end.
            cursor.offset = std::clamp(offset, 0, frames);
            // Stored as the host gave it; applyChange drops non-finite values and clamps the rest.
            cursor.value = value;
            return true;
        }
        ++cursor.next;
    }
    return false;
}

void Vst3Plugin::applyChange(ParamId id, double value) {
    if (!std::isfinite(value))
        return;
    value = vst3params::clampNormalised(value);
    if (const int row = vst3params::rowOf(id); row >= 0) {
        core.setParameter(row, static_cast<float>(value));
    } else if (id == vst3params::kProgramParamId) {
        // The controller follows, and the host hears, on the main thread.
        programs.select(vst3params::programFor(value));
    }
}

template <typename Sample>
void Vst3Plugin::render(ProcessData& data, int from, int to, Sample* const* side,
                        int sideChannels) {
    Sample* const* out = channelsOf<Sample>(data.outputs);
    Sample* const* in = data.numInputs > 0 ? channelsOf<Sample>(data.inputs) : nullptr;
    auto run = [&](const Sample* const* inputs, int at, int n) {
        Sample* outputs[2] = {out[0] + at, out[1] + at};
        const Sample* sidechain[2] = {};
        for (int c = 0; c < sideChannels; ++c)
            sidechain[c] = side[c] + at;
        noteEvents.feed(core, at, at + n);
        core.process(inputs, outputs, n, sideChannels > 0 ? sidechain : nullptr, sideChannels);
    };
    if (in) {
        const Sample* inputs[2] = {in[0] + from, in[1] + from};
        run(inputs, from, to - from);
        return;
    }
    for (int at = from; at < to; at += kSilenceFrames) {
        const Sample* inputs[2] = {silentInput<Sample>(), silentInput<Sample>()};
        run(inputs, at, std::min(kSilenceFrames, to - at));
    }
}

template <typename Sample> void Vst3Plugin::silence(ProcessData& data) {
    if (data.numOutputs < 1 || data.numSamples <= 0)
        return;
    if (Sample* const* out = channelsOf<Sample>(data.outputs)) {
        std::fill(out[0], out[0] + data.numSamples, Sample(0));
        std::fill(out[1], out[1] + data.numSamples, Sample(0));
        data.outputs[0].silenceFlags = 0b11;
    }
}

// The block is cut at every parameter point, so each value takes effect at
// its own sample; the pieces run through the core like host blocks.
TResult Vst3Plugin::process(ProcessData* data) {
    if (!data)
        return kInvalidArgument;
    const bool wide = data->symbolicSampleSize == kSample64;
    if (!wide && data->symbolicSampleSize != kSample32)
        return kInvalidArgument;
    if (!prepared.load() || !active.load()) {
        wide ? silence<double>(*data) : silence<float>(*data);
        return kNotInitialized;
    }
    const int frames = data->numSamples;
    if (frames < 0)
        return kInvalidArgument;
    const bool canRender =
        data->numOutputs >= 1 && (wide ? channelsOf<double>(data->outputs) != nullptr
                                       : channelsOf<float>(data->outputs) != nullptr);
    if (frames > 0 && !canRender)
        return kInvalidArgument;

    noteEvents.read(buses.notesActive() ? data->inputEvents : nullptr, frames);
    float* const* side32 = nullptr;
    double* const* side64 = nullptr;
    int sideChannels = 0;
    if (buses.sidechainActive())
        sideChannels =
            wide ? sidechainOf<double>(*data, side64) : sidechainOf<float>(*data, side32);
    auto renderPiece = [&](int from, int to) {
        wide ? render<double>(*data, from, to, side64, sideChannels)
             : render<float>(*data, from, to, side32, sideChannels);
    };

    QueueCursor cursors[kMaxQueues];
    int queues = 0;
    if (IParameterChanges* changes = data->inputParameterChanges) {
        const std::int32_t count = std::min(changes->getParameterCount(), kMaxQueues);
        for (std::int32_t i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!queue)
                continue;
            QueueCursor cursor{queue,
                               queue->getParameterId(),
                               std::clamp(queue->getPointCount(), 0, kMaxPointsPerQueue),
                               0,
                               0,
                               0.0};
            if (vst3params::isKnown(cursor.id) && loadPoint(cursor, frames))
                cursors[queues++] = cursor;
        }
    }

    int position = 0;
    for (;;) {
        int next = frames + 1;
        for (int q = 0; q < queues; ++q)
            if (cursors[q].next < cursors[q].count)
                next = std::min(next, cursors[q].offset);
        if (next > frames)
            break;
        if (next > position) {
            renderPiece(position, next);
            position = next;
        }
        for (int q = 0; q < queues; ++q) {
            QueueCursor& c = cursors[q];
            if (c.next < c.count && c.offset <= position) {
                applyChange(c.id, c.value);
                ++c.next;
                loadPoint(c, frames);
            }
        }
    }
    if (position < frames)
        renderPiece(position, frames);
    else if (frames == 0)
        noteEvents.feed(core, 0, 0); // held by the core for the next block with samples
    // Input silence flags, the sidechain's too, are not read: frozen voices
    // and the reverb go on sounding after the input stops, so only the
    // output itself can tell.
    if (frames > 0)
        data->outputs[0].silenceFlags =
            wide ? silentChannels(channelsOf<double>(data->outputs), frames)
                 : silentChannels(channelsOf<float>(data->outputs), frames);
    if (data->outputParameterChanges && programs.takeProcessorNotice())
        reportValues(*data->outputParameterChanges);
    return kResultOk;
}

// After a program change or a state, every value as the processor's report:
// some hosts (Ardour without an editor) follow only this, and it is no edit.
void Vst3Plugin::reportValues(IParameterChanges& changes) {
    for (int i = 0; i < kNumParams; ++i) {
        const ParamId id = vst3params::paramIdOf(i);
        std::int32_t index = 0;
        if (IParamValueQueue* queue = changes.addParameterData(&id, &index))
            queue->addPoint(0, core.getParameter(i), &index);
    }
}

// ---- IProcessContextRequirements ---------------------------------------

std::uint32_t Vst3Plugin::getProcessContextRequirements() {
    return 0; // no tempo, transport or time: the render depends on the audio alone
}

// ---- IEditController ---------------------------------------------------

TResult Vst3Plugin::setComponentState(IBStream* state) {
    // The component already holds this state when the host restores a
    // session; loading it again leaves it the same, and a host that gives
    // only the controller the state still gets a working plug-in.
    return setComponentBlob(state);
}

TResult Vst3Plugin::setControllerState(IBStream* state) {
    // The controller has no state of its own.
    return state ? kResultOk : kInvalidArgument;
}

TResult Vst3Plugin::getControllerState(IBStream* state) {
    return state ? kResultOk : kInvalidArgument;
}

std::int32_t Vst3Plugin::getParameterCount() {
    return vst3params::kParameterCount;
}

TResult Vst3Plugin::getParameterInfo(std::int32_t index, vst3::ParameterInfo* info) {
    if (!info)
        return kInvalidArgument;
    return vst3params::describe(index, *info) ? kResultOk : kInvalidArgument;
}

TResult Vst3Plugin::getParamStringByValue(ParamId id, ParamValue value, String128 string) {
    if (!string || !vst3params::isKnown(id) || !std::isfinite(value))
        return kInvalidArgument;
    // Large enough for either kind of text. A program name that cannot be read leaves an empty
    // string, and the call still succeeds.
    char text[kProgramNameSize > 32 ? kProgramNameSize : 32] = {};
    if (id == vst3params::kProgramParamId)
        programName(vst3params::programFor(value), text, sizeof text);
    else
        vst3params::displayText(id, value, text, sizeof text);
    toString16(text, string, 128);
    return kResultOk;
}

TResult Vst3Plugin::getParamValueByString(ParamId id, Char16* string, ParamValue* value) {
    if (!string || !value || !vst3params::isKnown(id))
        return kInvalidArgument;
    char text[128];
    fromString16(string, 128, text, sizeof text);
    if (id == vst3params::kProgramParamId) {
        trimTrailingSpaces(text); // a name given with its padding matches too
        // A program by its name, or by its number.
        for (int p = 0; p < kNumPrograms; ++p) {
            char name[kProgramNameSize];
            programName(p, name, sizeof name);
            if (std::strcmp(name, text) == 0) {
                *value = vst3params::normalisedProgram(p);
                return kResultOk;
            }
        }
    }
    double normalised = 0.0;
    if (!vst3params::parseDisplay(id, text, normalised))
        return kResultFalse;
    *value = normalised;
    return kResultOk;
}

ParamValue Vst3Plugin::normalizedParamToPlain(ParamId id, ParamValue value) {
    return vst3params::toPlain(id, value);
}

ParamValue Vst3Plugin::plainParamToNormalized(ParamId id, ParamValue plain) {
    return vst3params::toNormalised(id, plain);
}

ParamValue Vst3Plugin::getParamNormalized(ParamId id) {
    if (id == vst3params::kProgramParamId)
        return programValue.load(std::memory_order_relaxed);
    return vst3params::isKnown(id) ? controllerValues.normalised(vst3params::rowOf(id)) : 0.0;
}

TResult Vst3Plugin::setParamNormalized(ParamId id, ParamValue value) {
    if (!vst3params::isKnown(id) || !std::isfinite(value))
        return kInvalidArgument;
    value = vst3params::clampNormalised(value);
    if (id != vst3params::kProgramParamId) {
        controllerValues.set(vst3params::rowOf(id), value);
        return kResultOk;
    }
    // A program change: the controller loads the program at once, as a
    // VST2 host's program change does, and shows its values; the processor
    // then finds the program already current when the change reaches it.
    const int program = vst3params::programFor(value);
    const int shown = vst3params::programFor(programValue.load());
    programs.select(program);
    if (program != shown) {
        followCore();
        // Not from inside the host's own call, which may come on its audio
        // thread (Ardour 7.3 blocks there): serviceHost tells the host.
        programs.raise();
    }
    return kResultOk;
}

TResult Vst3Plugin::setComponentHandler(IComponentHandler* newHandler) {
    if (newHandler)
        newHandler->addRef();
    // The run loop may be the old handler's.
    stopHostTimer();
    IComponentHandler* old = handler.exchange(newHandler);
    if (old)
        old->release();
    startHostTimer();
    return kResultOk;
}

IPlugView* Vst3Plugin::createView(const char* name) {
    if (!name || std::strcmp(name, kEditorViewType) != 0)
        return nullptr;
    try {
        // A host may offer its run loop only once it shows an editor (Ardour
        // does): from then on the timer tells it with the editor closed too.
        return createTesvaroView(editor, static_cast<IEditController*>(this), [this] {
            startHostTimer();
            serviceHost();
        });
    } catch (...) {
        return nullptr;
    }
}

// Names are behind the core's lock, whose failure would throw. The core's
// names carry VST2's space padding, which VST3 hosts would show.
bool Vst3Plugin::programName(int program, char* text, std::size_t size) {
    try {
        core.getProgramName(program, text, size);
        trimTrailingSpaces(text);
        return true;
    } catch (...) {
        text[0] = 0;
        return false;
    }
}

void Vst3Plugin::followCore() {
    controllerValues.follow(core);
    programValue.store(vst3params::normalisedProgram(core.getProgram()), std::memory_order_relaxed);
}

void Vst3Plugin::serviceHost() {
    // While the processor runs, its report goes first: a host that compares
    // its copies on a restart (Ardour 7) then finds no change to take for an
    // edit that marks the program modified. A host that takes no reports
    // hears after a few calls anyway.
    if (processing.load() && programs.processorNoticePending() &&
        deferredNotices < kMaxDeferredNotices) {
        ++deferredNotices;
        return;
    }
    deferredNotices = 0;
    if (!programs.takeNotice())
        return;
    followCore();
    // The host re-reads every value; it needs no list of them.
    controllerValues.changes().clear(ChangeConsumer::Host);
    if (IComponentHandler* host = handler.load())
        host->restartComponent(kParamValuesChanged);
}

// ---- IUnitInfo ---------------------------------------------------------

std::int32_t Vst3Plugin::getUnitCount() {
    return 1;
}

TResult Vst3Plugin::getUnitInfo(std::int32_t unitIndex, UnitInfo* info) {
    if (!info || unitIndex != 0)
        return kInvalidArgument;
    *info = UnitInfo{};
    info->id = kRootUnitId;
    info->parentUnitId = kNoParentUnitId;
    toString16("Tesvaro", info->name);
    // Linking the list to the root unit is what ties the programs to the program-change parameter,
    // which describe places in the same unit.
    info->programListId = vst3params::kProgramListId;
    return kResultOk;
}

std::int32_t Vst3Plugin::getProgramListCount() {
    return 1;
}

TResult Vst3Plugin::getProgramListInfo(std::int32_t listIndex, ProgramListInfo* info) {
    if (!info || listIndex != 0)
        return kInvalidArgument;
    *info = ProgramListInfo{};
    info->id = vst3params::kProgramListId;
    toString16("Programs", info->name);
    info->programCount = kNumPrograms;
    return kResultOk;
}

TResult Vst3Plugin::getProgramName(ProgramListId listId, std::int32_t programIndex,
                                   String128 name) {
    if (!name || listId != vst3params::kProgramListId || programIndex < 0 ||
        programIndex >= kNumPrograms)
        return kInvalidArgument;
    char text[kProgramNameSize];
    // Unlike the parameter text, a name that cannot be read is reported here as an error.
    if (!programName(programIndex, text, sizeof text))
        return kInternalError;
    toString16(text, name, 128);
    return kResultOk;
}

TResult Vst3Plugin::getProgramInfo(ProgramListId, std::int32_t, const char*, String128) {
    return kResultFalse;
}

TResult Vst3Plugin::hasProgramPitchNames(ProgramListId, std::int32_t) {
    return kResultFalse;
}

TResult Vst3Plugin::getProgramPitchName(ProgramListId, std::int32_t, std::int16_t, String128) {
    return kResultFalse;
}

UnitId Vst3Plugin::getSelectedUnit() {
    return kRootUnitId;
}

TResult Vst3Plugin::selectUnit(UnitId unitId) {
    // The root is the only unit, so a valid selection has nothing to change.
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

TResult Vst3Plugin::getUnitByBus(MediaType, BusDirection, std::int32_t, std::int32_t, UnitId*) {
    return kResultFalse;
}

TResult Vst3Plugin::setUnitProgramData(std::int32_t, std::int32_t, IBStream*) {
    return kNotImplemented;
}

// ---- the editor's side -------------------------------------------------

// The value reaches the processor through the host, which sends it back in
// a parameter queue; without a handler it goes to the core directly.
void Vst3Plugin::HostSink::beginEdit(int index) {
    if (IComponentHandler* host = owner.handler.load())
        host->beginEdit(vst3params::paramIdOf(index));
}

void Vst3Plugin::HostSink::performEdit(int index, float value) {
    if (IComponentHandler* host = owner.handler.load())
        host->performEdit(vst3params::paramIdOf(index), value);
    else
        owner.core.setParameterFromEditor(index, value);
}

void Vst3Plugin::HostSink::endEdit(int index) {
    if (IComponentHandler* host = owner.handler.load())
        host->endEdit(vst3params::paramIdOf(index));
}

// As a program change the host made, and the program parameter's edit on
// top, so that the host knows which program it now holds: the controller
// follows at once, the processor reports every value, and serviceHost asks
// the host to re-read them.
void Vst3Plugin::HostSink::selectProgram(int program) {
    if (!owner.programs.select(program))
        return;
    owner.followCore();
    if (IComponentHandler* host = owner.handler.load()) {
        const ParamId id = vst3params::kProgramParamId;
        host->beginEdit(id);
        host->performEdit(id, vst3params::normalisedProgram(program));
        host->endEdit(id);
    }
}

} // namespace tesvaro
