#include "vst/TesvaroEffect.h"

#include "vst/EditorAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace tesvaro {

namespace {

constexpr const char* kEffectName = "Tesvaro";
constexpr const char* kVendorName = "Ondria";

// One capability string and its answer: 1 for yes, -1 for no.
struct CanDoAnswer {
    const char* text;
    vst::Int32 answer;
};

constexpr CanDoAnswer kCanDo[] = {
    {"plugAsChannelInsert", 1},
    {"plugAsSend", 1},
    {"mixDryWet", 1},
    {"1in1out", 1},
    {"1in2out", 1},
    {"2in1out", 1},
    {"2in2out", 1},
    {"sendVstEvents", -1},
    {"sendVstMidiEvent", -1},
    {"receiveVstEvents", 1},
    {"receiveVstMidiEvent", 1},
    {"receiveVstTimeInfo", -1},
    {"offline", -1},
    {"midiProgramNames", -1},
    {"bypass", 1},
};

// The dispatcher hands us a scratch buffer of at least this size and copies
// a bounded string to the host from it.
constexpr std::size_t kTextSize = 64;

// Cuts at 63 characters and adds the terminator, so text needs room for 64 bytes. The dispatcher
// may cut further to the limit of the opcode.
void copyText(char* text, const char* source) {
    const std::size_t n = strnlen(source, kTextSize - 1);
    std::memcpy(text, source, n);
    text[n] = 0;
}

// No host sends this many in one block; a larger count is damage, and
// reading on would only run past the host's array.
constexpr vst::Int32 kMaxEventsPerCall = 1 << 16;

// The MIDI part a note needs, counted as byteSize counts: after type and
// byteSize, up to the end of midiData.
constexpr vst::Int32 kMidiPayloadSize =
    static_cast<vst::Int32>(offsetof(vst::VstMidiEvent, midiData) + 4 - 8);

bool validIndex(vst::Int32 index) {
    return index >= 0 && index < kNumVst2Params;
}

} // namespace

TesvaroEffect::TesvaroEffect(vst::HostCallback audioMaster)
    : vst::AudioEffectX(audioMaster, kNumPrograms, kNumVst2Params) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    setInitialDelay(PluginCore::kLatencySamples);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    noTail(true);
    setEditor(new (std::nothrow) EditorAdapter(bridge));
}

TesvaroEffect::~TesvaroEffect() {
    // A host may destroy the plug-in with the window still open; the editor
    // goes while the core it reads and the host it reports to are alive.
    vst::AEffEditor* e = editor;
    // Clears the base's pointer before the delete, so the base destructor, which runs later, finds
    // null and does not delete the editor a second time.
    setEditor(nullptr);
    delete e;
}

SpectralEditor* TesvaroEffect::getSpectralEditor() const {
    // The cast is unchecked and relies on the constructor's EditorAdapter being the only kind of
    // editor ever set.
    return editor ? &static_cast<EditorAdapter*>(editor)->getEditor() : nullptr;
}

void TesvaroEffect::suspend() {
    core.suspend();
}

void TesvaroEffect::resume() {
    core.resume();
    vst::AudioEffectX::resume();
}

void TesvaroEffect::setSampleRate(float rate) {
    // Zero, negative, infinite and NaN rates are ignored, and both the base field and the core
    // keep the last good rate.
    if (rate > 0.0f && std::isfinite(rate)) {
        vst::AudioEffectX::sampleRate = rate;
        core.setSampleRate(rate);
    }
    // Both paths stay this late whatever the FFT frame size, so that is what
    // the host must compensate, at every rate.
    setInitialDelay(PluginCore::kLatencySamples);
}

void TesvaroEffect::setBlockSize(vst::Int32 samples) {
    // The base keeps its own copy of the size, so both it and the core must be told.
    vst::AudioEffectX::setBlockSize(samples);
    core.setBlockSize(samples);
}

void TesvaroEffect::processReplacing(float** inputs, float** outputs, vst::Int32 sampleFrames) {
    core.process(inputs, outputs, sampleFrames);
}

void TesvaroEffect::processDoubleReplacing(double** inputs, double** outputs,
                                           vst::Int32 sampleFrames) {
    core.process(inputs, outputs, sampleFrames);
}

// The accumulating call of hosts older than 2.4.
void TesvaroEffect::process(float** inputs, float** outputs, vst::Int32 sampleFrames) {
    core.processAccumulate(inputs, outputs, sampleFrames);
}

bool TesvaroEffect::setBypass(bool onOff) {
    // Bypass is an ordinary parameter of the core, so the host's bypass switch and automation of
    // kBypass change the same value.
    core.setParameter(kBypass, onOff ? 1.0f : 0.0f);
    return true;
}

bool TesvaroEffect::getEffectName(char* text) {
    copyText(text, kEffectName);
    return true;
}

bool TesvaroEffect::getVendorString(char* text) {
    copyText(text, kVendorName);
    return true;
}

bool TesvaroEffect::getProductString(char* text) {
    copyText(text, kEffectName);
    return true;
}

vst::Int32 TesvaroEffect::canDo(const char* text) {
    // The match is exact and case-sensitive, and a string not in the table is answered -1 like a
    // listed refusal.
    for (const CanDoAnswer& row : kCanDo)
        if (std::strcmp(text, row.text) == 0)
            return row.answer;
    return -1;
}

// Notes trigger at their frame in the next block; everything else a host
// may send (other messages, SysEx, damaged events) is passed over.
vst::Int32 TesvaroEffect::processEvents(const vst::VstEvents* events) {
    const vst::Int32 count = std::min(events->numEvents, kMaxEventsPerCall);
    for (vst::Int32 i = 0; i < count; ++i) {
        const vst::VstEvent* event = events->events[i];
        if (!event || event->type != vst::kVstMidiType || event->byteSize < kMidiPayloadSize)
            continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        const auto status = static_cast<unsigned char>(midi->midiData[0]);
        const int channel = status & 0x0f;
        const int key = midi->midiData[1] & 0x7f;
        const int velocity = midi->midiData[2] & 0x7f;
        switch (status & 0xf0) {
        case 0x90:
            if (velocity > 0) {
                core.noteOn(midi->deltaFrames, channel, key);
                break;
            }
            [[fallthrough]]; // a note-on at velocity 0 is an off
        case 0x80:
            core.noteOff(midi->deltaFrames, channel, key);
            break;
        default:
            break;
        }
    }
    return 1;
}

// Rows after the VST2 set stay at their program values here.
void TesvaroEffect::setParameter(vst::Int32 index, float value) {
    if (validIndex(index))
        core.setParameter(index, value);
}

float TesvaroEffect::getParameter(vst::Int32 index) {
    return validIndex(index) ? core.getParameter(index) : 0.0f;
}

void TesvaroEffect::getParameterName(vst::Int32 index, char* text) {
    // An unknown index writes nothing, which copyBounded detects, so the host's buffer keeps its
    // old text.
    if (validIndex(index))
        copyText(text, kParameters[index].hostName);
}

void TesvaroEffect::getParameterLabel(vst::Int32 index, char* text) {
    if (validIndex(index))
        copyText(text, kParameters[index].label);
}

// Switches as toggles with one step; continuous parameters have nothing
// to add to their name, label and display, so hosts keep treating them as
// they always have.
bool TesvaroEffect::getParameterProperties(vst::Int32 index, vst::ParameterProperties* properties) {
    if (!validIndex(index) || kParameters[index].kind != ParameterKind::Switch)
        return false;
    const ParameterInfo& row = kParameters[index];
    properties->flags =
        vst::kParameterIsSwitch | vst::kParameterUsesIntegerMinMax | vst::kParameterUsesIntStep;
    properties->minInteger = 0;
    properties->maxInteger = 1;
    properties->stepInteger = 1;
    properties->largeStepInteger = 1;
    // The name hosts show from here is the one effGetParamName gives.
    std::snprintf(properties->label, sizeof properties->label, "%s", row.hostName);
    std::snprintf(properties->shortLabel, sizeof properties->shortLabel, "%s", row.title);
    return true;
}

void TesvaroEffect::getParameterDisplay(vst::Int32 index, char* text) {
    if (validIndex(index))
        core.getParameterDisplay(index, text, kTextSize);
}

vst::Int32 TesvaroEffect::getProgram() {
    // The core's program number is the one that counts; the base's curProgram is not updated by
    // these overrides.
    return core.getProgram();
}

void TesvaroEffect::setProgram(vst::Int32 index) {
    core.setProgram(index);
}

void TesvaroEffect::setProgramName(const char* text) {
    // The host sends no index with a name, so it goes to whichever program is current at this
    // moment.
    core.setProgramName(core.getProgram(), text);
}

void TesvaroEffect::getProgramName(char* text) {
    core.getProgramName(core.getProgram(), text, kTextSize);
}

bool TesvaroEffect::getProgramNameIndexed(vst::Int32, vst::Int32 index, char* text) {
    // The category is ignored. This check is needed because the dispatcher passes the index on as
    // it came.
    if (index < 0 || index >= kNumPrograms)
        return false;
    core.getProgramName(index, text, kTextSize);
    return true;
}

// Opens a gesture for the host, to be closed by endEdit with the same index, with the performEdit
// calls in between.
void TesvaroEffect::beginEdit(int index) {
    callHost(vst::audioMasterBeginEdit, index);
}

void TesvaroEffect::performEdit(int index, float value) {
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

void TesvaroEffect::endEdit(int index) {
    callHost(vst::audioMasterEndEdit, index);
}

// A VST2 host reads the current program and its values again on this.
void TesvaroEffect::selectProgram(int program) {
    core.setProgram(program);
    callHost(vst::audioMasterUpdateDisplay);
}

} // namespace tesvaro
