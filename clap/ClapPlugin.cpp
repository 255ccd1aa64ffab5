#include "clap/ClapPlugin.h"

#include "clap/ClapGui.h"
#include "format/ValueConversions.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"
#include "plugin/State.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#ifndef TESVARO_VERSION
#define TESVARO_VERSION "0"
#endif

namespace tesvaro {

using namespace clap;

namespace {

const char* const kFeatures[] = {"audio-effect", "stereo", nullptr};

const PluginDescriptor kDescriptor{
    kVersion,
    kClapPluginId,
    "Tesvaro",
    "Ondria",
    "",
    "",
    "",
    TESVARO_VERSION,
    "Onset-triggered spectral freeze",
    kFeatures,
};

bool knownParam(Id id) {
    return id < static_cast<Id>(kNumParams);
}

// The VST2 label without its padding.
void unitOf(int index, char* text, std::size_t size) {
    std::size_t n = 0;
    const char* label = kParameters[index].label;
    for (; label[n] && n + 1 < size; ++n)
        text[n] = label[n];
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text[n] = 0;
}

// Zeros to read from when a host gives no input.
const float kSilence[256] = {};

struct AudioPortRow {
    Id id;
    const char* name;
    std::uint32_t flags;
    Id inPlacePair;
};

// Input 0 is the main pair and input 1 the sidechain: hosts and our own
// renderer address them by that index.
constexpr AudioPortRow kInputPorts[] = {
    {0, "Stereo In", kAudioPortIsMain, 1},
    {2, "Sidechain", 0, kInvalidId},
};
constexpr AudioPortRow kOutputPorts[] = {
    {1, "Stereo Out", kAudioPortIsMain, 0},
};

} // namespace

const PluginDescriptor& clapDescriptor() {
    return kDescriptor;
}

bool clapValueText(Id id, double value, char* text, std::size_t size) {
    if (!knownParam(id) || !text || size == 0 || !std::isfinite(value))
        return false;
    const int index = static_cast<int>(id);
    char shown[32];
    if (!displayText(index, normalisedOfStepValue(index, value), shown, sizeof shown))
        return false;
    char unit[8];
    unitOf(index, unit, sizeof unit);
    std::snprintf(text, size, unit[0] ? "%s %s" : "%s", shown, unit);
    return true;
}

// The unit after the number is ignored, as the number is read first.
bool clapTextValue(Id id, const char* text, double& value) {
    const int index = static_cast<int>(id);
    double normalised = 0.0;
    if (!knownParam(id) || !parseDisplayText(index, text, normalised))
        return false;
    value = stepValue(index, normalised);
    return true;
}

void clapProgramName(const char* padded, char* text, std::size_t size) {
    if (!text || size == 0)
        return;
    std::size_t n = 0;
    for (; padded && padded[n] && n + 1 < size; ++n)
        text[n] = padded[n];
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text[n] = 0;
}

// ---- the C side ---------------------------------------------------------
// Every entry recovers the instance and keeps exceptions on this side.

struct ClapCalls {
    static ClapPlugin* self(const Plugin* p) { return ClapPlugin::from(p); }

    static bool CLAP_CALL init(const Plugin* p) {
        ClapPlugin* s = self(p);
        try {
            return s && s->init();
        } catch (...) {
            return false;
        }
    }
    static void CLAP_CALL destroy(const Plugin* p) { delete self(p); }
    static bool CLAP_CALL activate(const Plugin* p, double rate, std::uint32_t lo,
                                   std::uint32_t hi) {
        ClapPlugin* s = self(p);
        try {
            return s && s->activate(rate, lo, hi);
        } catch (...) {
            return false;
        }
    }
    static void CLAP_CALL deactivate(const Plugin* p) {
        if (ClapPlugin* s = self(p))
            s->deactivate();
    }
    static bool CLAP_CALL startProcessing(const Plugin* p) {
        ClapPlugin* s = self(p);
        return s && s->startProcessing();
    }
    static void CLAP_CALL stopProcessing(const Plugin* p) {
        if (ClapPlugin* s = self(p))
            s->stopProcessing();
    }
    static void CLAP_CALL reset(const Plugin* p) {
        if (ClapPlugin* s = self(p))
            s->reset();
    }
    static std::int32_t CLAP_CALL process(const Plugin* p, const Process* data) {
        ClapPlugin* s = self(p);
        return s && data ? s->process(*data) : kProcessError;
    }
    static const void* CLAP_CALL getExtension(const Plugin* p, const char* id) {
        ClapPlugin* s = self(p);
        return s && id ? s->extension(id) : nullptr;
    }
    static void CLAP_CALL onMainThread(const Plugin*) {}

    // audio-ports
    static std::uint32_t CLAP_CALL portCount(const Plugin* p, bool isInput) {
        if (!self(p))
            return 0;
        return static_cast<std::uint32_t>(isInput ? std::size(kInputPorts)
                                                  : std::size(kOutputPorts));
    }
    static bool CLAP_CALL portGet(const Plugin* p, std::uint32_t index, bool isInput,
                                  AudioPortInfo* info) {
        if (!self(p) || !info || index >= portCount(p, isInput))
            return false;
        const AudioPortRow& row = isInput ? kInputPorts[index] : kOutputPorts[index];
        *info = AudioPortInfo{};
        info->id = row.id;
        std::snprintf(info->name, sizeof info->name, "%s", row.name);
        info->flags = row.flags;
        info->channelCount = 2;
        info->portType = kPortStereo;
        info->inPlacePair = row.inPlacePair;
        return true;
    }

    // note-ports: one input, no output.
    static std::uint32_t CLAP_CALL notePortCount(const Plugin* p, bool isInput) {
        return self(p) && isInput ? 1 : 0;
    }
    static bool CLAP_CALL notePortGet(const Plugin* p, std::uint32_t index, bool isInput,
                                      NotePortInfo* info) {
        if (!self(p) || !info || !isInput || index != 0)
            return false;
        *info = NotePortInfo{};
        info->id = 0;
        info->supportedDialects = kNoteDialectClap | kNoteDialectMidi;
        info->preferredDialect = kNoteDialectClap;
        std::snprintf(info->name, sizeof info->name, "%s", "Trigger notes");
        return true;
    }

    // params
    static std::uint32_t CLAP_CALL paramCount(const Plugin* p) { return self(p) ? kNumParams : 0; }
    static bool CLAP_CALL paramInfo(const Plugin* p, std::uint32_t index, ParamInfo* info) {
        if (!self(p) || !info || index >= static_cast<std::uint32_t>(kNumParams))
            return false;
        const ParameterInfo& row = kParameters[index];
        *info = ParamInfo{};
        info->id = static_cast<Id>(index);
        info->flags = kParamIsAutomatable;
        if (row.kind != ParameterKind::Continuous)
            info->flags |= kParamIsStepped;
        if (row.id == kBypass)
            info->flags |= kParamIsBypass;
        std::snprintf(info->name, sizeof info->name, "%s", row.title);
        // A stepped value is truncated to a whole number by the host, so a
        // choice counts its steps; every other row is the normalised value.
        info->minValue = 0.0;
        info->maxValue = stepValue(static_cast<int>(index), 1.0);
        info->defaultValue = stepValue(static_cast<int>(index), row.defaultValue);
        return true;
    }
    static bool CLAP_CALL paramValue(const Plugin* p, Id id, double* value) {
        ClapPlugin* s = self(p);
        if (!s || !value || !knownParam(id))
            return false;
        // A VST2-era state may hold values past the ends; CLAP promises the range.
        const int index = static_cast<int>(id);
        *value = stepValue(index, s->core.getParameter(index));
        return true;
    }
    static bool CLAP_CALL valueToText(const Plugin* p, Id id, double value, char* text,
                                      std::uint32_t capacity) {
        return self(p) && clapValueText(id, value, text, capacity);
    }
    static bool CLAP_CALL textToValue(const Plugin* p, Id id, const char* text, double* value) {
        return self(p) && value && clapTextValue(id, text, *value);
    }
    static void CLAP_CALL flush(const Plugin* p, const InputEvents* in, const OutputEvents* out) {
        ClapPlugin* s = self(p);
        if (!s)
            return;
        s->applyEvents(in, 0, nullptr);
        s->sendEdits(out);
    }

    // state
    static bool CLAP_CALL save(const Plugin* p, const OutputStream* stream) {
        ClapPlugin* s = self(p);
        try {
            return s && s->saveState(stream);
        } catch (...) {
            return false;
        }
    }
    static bool CLAP_CALL load(const Plugin* p, const InputStream* stream) {
        ClapPlugin* s = self(p);
        try {
            return s && s->loadState(stream);
        } catch (...) {
            return false;
        }
    }

    static std::uint32_t CLAP_CALL latency(const Plugin* p) {
        ClapPlugin* s = self(p);
        return s ? static_cast<std::uint32_t>(s->core.getLatency()) : 0;
    }
    // As the other formats report: nothing to wait for after the input.
    // Frozen voices and the reverb sound on after the input falls silent;
    // any value from INT32_MAX up means an endless tail.
    static std::uint32_t CLAP_CALL tail(const Plugin*) { return 0xffffffffu; }

    static bool CLAP_CALL hardRealtime(const Plugin*) { return false; }
    // Renders are the same either way.
    static bool CLAP_CALL setRender(const Plugin* p, std::int32_t mode) {
        return self(p) && (mode == kRenderRealtime || mode == kRenderOffline);
    }

    static bool CLAP_CALL fromLocation(const Plugin* p, std::uint32_t kind, const char* location,
                                       const char* key) {
        ClapPlugin* s = self(p);
        try {
            return s && s->loadPreset(kind, location, key);
        } catch (...) {
            return false;
        }
    }
};

const PluginAudioPorts ClapPlugin::kAudioPorts{ClapCalls::portCount, ClapCalls::portGet};
const PluginNotePorts ClapPlugin::kNotePorts{ClapCalls::notePortCount, ClapCalls::notePortGet};
const PluginParams ClapPlugin::kParams{ClapCalls::paramCount,  ClapCalls::paramInfo,
                                       ClapCalls::paramValue,  ClapCalls::valueToText,
                                       ClapCalls::textToValue, ClapCalls::flush};
const PluginState ClapPlugin::kState{ClapCalls::save, ClapCalls::load};
const PluginLatency ClapPlugin::kLatency{ClapCalls::latency};
const PluginTail ClapPlugin::kTail{ClapCalls::tail};
const PluginRender ClapPlugin::kRender{ClapCalls::hardRealtime, ClapCalls::setRender};
const PluginPresetLoad ClapPlugin::kPresetLoad{ClapCalls::fromLocation};

// ---- the instance -----------------------------------------------------------

ClapPlugin::ClapPlugin(const Host* host) : hostRecord(host) {
    plugin = Plugin{&kDescriptor,
                    this,
                    ClapCalls::init,
                    ClapCalls::destroy,
                    ClapCalls::activate,
                    ClapCalls::deactivate,
                    ClapCalls::startProcessing,
                    ClapCalls::stopProcessing,
                    ClapCalls::reset,
                    ClapCalls::process,
                    ClapCalls::getExtension,
                    ClapCalls::onMainThread};
}

// The editor goes first: it still talks to the host and the core.
ClapPlugin::~ClapPlugin() {
    editor.reset();
}

ClapPlugin* ClapPlugin::from(const Plugin* p) {
    return p ? static_cast<ClapPlugin*>(p->pluginData) : nullptr;
}

bool ClapPlugin::init() {
    if (initialised)
        return true;
    auto find = [this](const char* id) -> const void* {
        return hostRecord->getExtension ? hostRecord->getExtension(hostRecord, id) : nullptr;
    };
    threads = static_cast<const HostThreadCheck*>(find(kExtThreadCheck));
    logger = static_cast<const HostLog*>(find(kExtLog));
    params = static_cast<const HostParams*>(find(kExtParams));
    timers = static_cast<const HostTimerSupport*>(find(kExtTimerSupport));
    fds = static_cast<const HostPosixFdSupport*>(find(kExtPosixFdSupport));
    gui = static_cast<const HostGui*>(find(kExtGui));
    hostState = static_cast<const HostState*>(find(kExtState));
    hostPresets = static_cast<const HostPresetLoad*>(find(kExtPresetLoad));
    if (!hostPresets)
        hostPresets = static_cast<const HostPresetLoad*>(find(kExtPresetLoadCompat));
    editor = std::make_unique<ClapGui>(*this);
    initialised = true;
    return true;
}

void ClapPlugin::log(std::int32_t severity, const char* message) const {
    if (logger && logger->log)
        logger->log(hostRecord, severity, message);
}

bool ClapPlugin::onMainThread(const char* call) const {
    if (!threads || !threads->isMainThread || threads->isMainThread(hostRecord))
        return true;
    log(kLogHostMisbehaving, call);
    return false;
}

bool ClapPlugin::onAudioThread(const char* call) const {
    if (!threads || !threads->isAudioThread || threads->isAudioThread(hostRecord))
        return true;
    log(kLogHostMisbehaving, call);
    return false;
}

bool ClapPlugin::activate(double rate, std::uint32_t, std::uint32_t maxFrames) {
    if (!initialised || !onMainThread("activate off the main thread"))
        return false;
    if (active.load())
        return false; // already active: the host must deactivate first
    if (!(rate > 0.0) || !std::isfinite(rate) || maxFrames == 0 || maxFrames > (1u << 24))
        return false;
    core.setSampleRate(rate);
    core.setBlockSize(static_cast<int>(maxFrames));
    core.resume();
    active.store(true);
    return true;
}

void ClapPlugin::deactivate() {
    if (!onMainThread("deactivate off the main thread"))
        return;
    processing.store(false);
    if (active.exchange(false))
        core.suspend();
}

bool ClapPlugin::startProcessing() {
    if (!active.load() || !onAudioThread("start_processing off the audio thread"))
        return false;
    processing.store(true);
    return true;
}

void ClapPlugin::stopProcessing() {
    processing.store(false);
}

// Clears what sounds: the audio thread's own suspend and resume.
void ClapPlugin::reset() {
    if (active.load())
        core.resume();
}

const void* ClapPlugin::extension(const char* id) const {
    if (std::strcmp(id, kExtAudioPorts) == 0)
        return &kAudioPorts;
    if (std::strcmp(id, kExtNotePorts) == 0)
        return &kNotePorts;
    if (std::strcmp(id, kExtParams) == 0)
        return &kParams;
    if (std::strcmp(id, kExtState) == 0)
        return &kState;
    if (std::strcmp(id, kExtLatency) == 0)
        return &kLatency;
    if (std::strcmp(id, kExtTail) == 0)
        return &kTail;
    if (std::strcmp(id, kExtRender) == 0)
        return &kRender;
    if (std::strcmp(id, kExtPresetLoad) == 0 || std::strcmp(id, kExtPresetLoadCompat) == 0)
        return &kPresetLoad;
    return ClapGui::extension(id);
}

// ---- audio ------------------------------------------------------------------

void ClapPlugin::applyParamEvent(const EventHeader* event) {
    if (event->type != kParamValue || event->size < sizeof(ParamValueEvent))
        return;
    const auto* change = reinterpret_cast<const ParamValueEvent*>(event);
    if (!knownParam(change->paramId) || !std::isfinite(change->value))
        return;
    const int index = static_cast<int>(change->paramId);
    core.setParameter(index, static_cast<float>(normalisedOfStepValue(index, change->value)));
}

// Notes go to the core at their frame and parameter values cut the block
// there. An event earlier than one before it is taken at that one's frame;
// past the block, at the start of the next.
void ClapPlugin::applyEvents(const InputEvents* in, std::uint32_t frames, const Process* data) {
    std::uint32_t position = 0; // rendered up to here
    std::uint32_t cursor = 0;   // the frame of the latest event
    const std::uint32_t count = in && in->size && in->get ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const EventHeader* event = in->get(in, i);
        if (!event || event->spaceId != kCoreEventSpace)
            continue;
        cursor = std::clamp(event->time, cursor, frames);
        const bool note = isNoteEvent(event->type);
        if (note && cursor < frames) {
            applyNoteEvent(event, static_cast<int>(cursor - position));
            continue;
        }
        if (data && cursor > position) {
            render(*data, position, cursor);
            position = cursor;
        }
        if (note)
            applyNoteEvent(event, 0); // the core keeps it for the next block
        else
            applyParamEvent(event);
    }
    if (data && position < frames)
        render(*data, position, frames);
}

bool ClapPlugin::isNoteEvent(std::uint16_t type) {
    return type == kNoteOn || type == kNoteOff || type == kNoteChoke || type == kMidi;
}

// Pitch and velocity do nothing; a note is its channel and key. A choke is
// an off: the voice releases as it would at the note's end. An off whose
// key or channel is the wildcard lets go of every held voice, as MIDI's
// all-notes-off and all-sound-off do; an on needs both.
void ClapPlugin::applyNoteEvent(const EventHeader* event, int offset) {
    if (event->type == kMidi) {
        if (event->size < sizeof(MidiEvent))
            return;
        const auto* midi = reinterpret_cast<const MidiEvent*>(event);
        const std::uint8_t status = midi->data[0] & 0xf0;
        const int channel = midi->data[0] & 0x0f;
        const int key = midi->data[1];
        if (midi->portIndex != 0 || key > 127)
            return;
        if (status == 0x90 && midi->data[2] != 0)
            core.noteOn(offset, channel, key);
        else if (status == 0x80 || status == 0x90)
            core.noteOff(offset, channel, key);
        else if (status == 0xb0 && (key == 120 || key == 123))
            core.allNotesOff(offset);
        return;
    }
    if (event->size < sizeof(NoteEvent))
        return;
    const auto* note = reinterpret_cast<const NoteEvent*>(event);
    if (note->portIndex != 0 && note->portIndex != -1)
        return;
    const bool wildcard = note->channel < 0 || note->key < 0;
    const bool inRange = note->channel < 16 && note->key < 128;
    if (event->type == kNoteOn) {
        if (!wildcard && inRange)
            core.noteOn(offset, note->channel, note->key);
    } else if (wildcard) {
        core.allNotesOff(offset);
    } else if (inRange) {
        core.noteOff(offset, note->channel, note->key);
    }
}

// The sidechain port's channels, if the host gave any: one feeds both
// sides; none, or 64-bit only (the ports offer 32), is no sidechain.
int ClapPlugin::sidechainOf(const Process& data, const float* channels[2]) {
    channels[0] = channels[1] = nullptr;
    if (data.audioInputsCount < 2 || !data.audioInputs)
        return 0;
    const AudioBuffer& side = data.audioInputs[1];
    if (side.channelCount == 0 || !side.data32 || !side.data32[0])
        return 0;
    channels[0] = side.data32[0];
    if (side.channelCount < 2 || !side.data32[1])
        return 1;
    channels[1] = side.data32[1];
    return 2;
}

void ClapPlugin::render(const Process& data, std::uint32_t from, std::uint32_t to) {
    float* const* out = data.audioOutputs[0].data32;
    const float* side[2];
    const int sideChannels = sidechainOf(data, side);
    auto sideAt = [&](std::uint32_t at, const float* shifted[2]) {
        for (int c = 0; c < sideChannels; ++c)
            shifted[c] = side[c] + at;
        return sideChannels > 0 ? shifted : nullptr;
    };
    const float* shifted[2] = {};
    const AudioBuffer* input = data.audioInputsCount > 0 ? data.audioInputs : nullptr;
    if (input && input->channelCount >= 2 && input->data32 && input->data32[0] &&
        input->data32[1]) {
        const float* inputs[2] = {input->data32[0] + from, input->data32[1] + from};
        float* outputs[2] = {out[0] + from, out[1] + from};
        core.process(inputs, outputs, static_cast<int>(to - from), sideAt(from, shifted),
                     sideChannels);
        return;
    }
    for (std::uint32_t at = from; at < to; at += std::size(kSilence)) {
        const auto n = static_cast<int>(std::min<std::uint32_t>(std::size(kSilence), to - at));
        const float* inputs[2] = {kSilence, kSilence};
        float* pieces[2] = {out[0] + at, out[1] + at};
        core.process(inputs, pieces, n, sideAt(at, shifted), sideChannels);
    }
}

std::int32_t ClapPlugin::process(const Process& data) {
    if (!active.load())
        return kProcessError;
    const AudioBuffer* output = data.audioOutputsCount > 0 ? data.audioOutputs : nullptr;
    const bool canWrite = output && output->channelCount >= 2 && output->data32 &&
                          output->data32[0] && output->data32[1];
    if (!canWrite && data.framesCount > 0)
        return kProcessError;
    if (data.framesCount > (1u << 24))
        return kProcessError;
    applyEvents(data.inEvents, data.framesCount, data.framesCount > 0 ? &data : nullptr);
    if (canWrite)
        data.audioOutputs[0].constantMask = 0;
    sendEdits(data.outEvents);
    return kProcessContinue;
}

// ---- the editor's edits -------------------------------------------------------

void ClapPlugin::queueEdit(std::uint16_t type, int index, double value) {
    const std::uint32_t head = editHead.load(std::memory_order_relaxed);
    if (head - editTail.load(std::memory_order_acquire) >= kEditSlots) {
        log(kLogWarning, "editor edits dropped: the host has not flushed");
        return;
    }
    edits[head % kEditSlots] = Edit{type, static_cast<Id>(index), stepValue(index, value)};
    editHead.store(head + 1, std::memory_order_release);
    // Outside process the host sends no events unless asked to.
    if (!processing.load() && params && params->requestFlush)
        params->requestFlush(hostRecord);
}

void ClapPlugin::sendEdits(const OutputEvents* out) {
    std::uint32_t tail = editTail.load(std::memory_order_relaxed);
    const std::uint32_t head = editHead.load(std::memory_order_acquire);
    for (; tail != head; ++tail) {
        const Edit& edit = edits[tail % kEditSlots];
        if (!out || !out->tryPush)
            continue;
        if (edit.type == kParamValue) {
            ParamValueEvent event{};
            event.header = {sizeof event, 0, kCoreEventSpace, kParamValue, 0};
            event.paramId = edit.id;
            event.noteId = -1;
            event.portIndex = -1;
            event.channel = -1;
            event.key = -1;
            event.value = edit.value;
            out->tryPush(out, &event.header);
        } else {
            ParamGestureEvent event{};
            event.header = {sizeof event, 0, kCoreEventSpace, edit.type, 0};
            event.paramId = edit.id;
            out->tryPush(out, &event.header);
        }
    }
    editTail.store(tail, std::memory_order_release);
}

// The bridge hands valid indices and values, already in the core.
void ClapPlugin::beginEdit(int index) {
    queueEdit(kParamGestureBegin, index, 0.0);
}

void ClapPlugin::performEdit(int index, float value) {
    queueEdit(kParamValue, index, value);
}

void ClapPlugin::endEdit(int index) {
    queueEdit(kParamGestureEnd, index, 0.0);
}

// As a preset the host loaded: the host re-reads the values, marks the
// session changed and learns which factory preset is loaded.
void ClapPlugin::selectProgram(int program) {
    if (!programs.select(program))
        return;
    programs.takeNotice();
    tellValuesChanged(true);
    if (hostPresets && hostPresets->loaded) {
        char key[16];
        std::snprintf(key, sizeof key, "%d", program);
        hostPresets->loaded(hostRecord, kPresetLocationPlugin, nullptr, key);
    }
}

// ---- state and presets --------------------------------------------------------

bool ClapPlugin::saveState(const OutputStream* stream) {
    if (!stream || !stream->write || !onMainThread("state save off the main thread"))
        return false;
    std::vector<std::uint8_t> blob(core.getStateSize());
    const std::size_t size = core.getState(blob.data(), blob.size());
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t wrote = stream->write(stream, blob.data() + done, size - done);
        if (wrote <= 0)
            return false;
        done += std::min<std::size_t>(static_cast<std::size_t>(wrote), size - done);
    }
    return size > 0;
}

// Up to the largest state there can be: a later build's may be longer, and
// what follows a whole state is the host's.
bool ClapPlugin::loadState(const InputStream* stream) {
    if (!stream || !stream->read || !onMainThread("state load off the main thread"))
        return false;
    const std::size_t limit = kMaxStateSize;
    std::vector<std::uint8_t> blob(limit);
    std::size_t used = 0;
    while (used < limit) {
        const std::int64_t got = stream->read(stream, blob.data() + used, limit - used);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        used += std::min<std::size_t>(static_cast<std::size_t>(got), limit - used);
    }
    if (!core.setState(blob.data(), used))
        return false;
    tellValuesChanged(false);
    return true;
}

// The load key is the program's number.
bool ClapPlugin::loadPreset(std::uint32_t kind, const char* location, const char* key) {
    if (!onMainThread("preset load off the main thread"))
        return false;
    char* end = nullptr;
    const long program = key ? std::strtol(key, &end, 10) : -1;
    const bool good = kind == kPresetLocationPlugin && key && end != key && *end == 0 &&
                      program >= 0 && program < kNumPrograms;
    if (!good) {
        if (hostPresets && hostPresets->onError)
            hostPresets->onError(hostRecord, kind, location, key, 0, "no such Tesvaro program");
        return false;
    }
    programs.select(static_cast<int>(program));
    if (programs.takeNotice())
        tellValuesChanged(true);
    if (hostPresets && hostPresets->loaded)
        hostPresets->loaded(hostRecord, kind, location, key);
    return true;
}

// A state the host loaded is the host's own; a preset the user chose is news.
void ClapPlugin::tellValuesChanged(bool dirty) {
    if (params && params->rescan)
        params->rescan(hostRecord, kRescanValues);
    if (dirty && hostState && hostState->markDirty)
        hostState->markDirty(hostRecord);
}

} // namespace tesvaro
