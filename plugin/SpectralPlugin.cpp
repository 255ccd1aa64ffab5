/*
 * Connects the host's calls to the engine. A parameter change is stored in the current program and
 * then passed to the engine in the units its setter takes; choosing a program replays all its
 * stored values along the same path. Audio in either precision and in both output modes goes
 * through one chunked loop. Parameter values and the program number are atomics, while program
 * names are guarded by a mutex.
 */
#include "plugin/SpectralPlugin.h"

#include "dsp/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tesvaro {

namespace {

constexpr const char* kEffectName = "Tesvaro";
constexpr const char* kVendorName = "Ondria";

struct CanDoAnswer {
    const char* text;
    vst::Int32 answer;
};

// Searched from the top by canDo; 1 means yes and -1 means no.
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
    {"receiveVstEvents", -1},
    {"receiveVstMidiEvent", -1},
    {"receiveVstTimeInfo", -1},
    {"offline", -1},
    {"midiProgramNames", -1},
    {"bypass", 1},
};

// The dispatcher hands us a scratch buffer of at least this size and copies
// a bounded string to the host from it.
constexpr std::size_t kTextSize = 64;

// text must have room for kTextSize bytes; at most 63 characters and a terminator are written, and
// the rest of the buffer is left as it was.
void copyText(char* text, const char* source) {
    const std::size_t n = strnlen(source, kTextSize - 1);
    std::memcpy(text, source, n);
    text[n] = 0;
}

bool validIndex(vst::Int32 index) {
    return index >= 0 && index < kNumParams;
}

} // namespace

// SpectralEngine is the first base, so it is fully built before setProgram below calls its
// setters.
SpectralPlugin::SpectralPlugin(vst::HostCallback audioMaster)
    : SpectralEngine(), vst::AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    numPrograms = kNumPrograms;
    numParams = kNumParams;
    curProgram.store(0);
    // Every PluginProgram starts as preset 0, so each slot still has to load its own preset.
    for (int i = 0; i < kNumPrograms; ++i)
        programs[i].loadPreset(i);
    // Brings the engine in line with program 0. The setParameter calls inside are virtual, but
    // during this constructor they reach this class's version, so the override in
    // SpectralPluginEdit, whose editor does not exist yet, is not run.
    SpectralPlugin::setProgram(0);

    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    setInitialDelay(kReportedLatency);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    noTail(true);
}

SpectralPlugin::~SpectralPlugin() = default;

// The index needs no check here: the constructor stores 0 and setProgram stores only numbers it
// has checked.
PluginProgram& SpectralPlugin::currentProgram() {
    return programs[curProgram.load(std::memory_order_relaxed)];
}

void SpectralPlugin::suspend() {
    SpectralEngine::reset();
}

// Goes further than suspend by clearing the engine's history too, and does so before the base
// class is told that processing resumes.
void SpectralPlugin::resume() {
    SpectralEngine::reset();
    SpectralEngine::clearHistory();
    vst::AudioEffectX::resume();
}

void SpectralPlugin::setSampleRate(float rate) {
    // A zero, negative or non-finite rate changes neither the base class nor the engine, so the
    // two keep agreeing on the last good rate.
    if (rate > 0.0f && std::isfinite(rate)) {
        vst::AudioEffectX::sampleRate = rate;
        SpectralEngine::setSampleRate(rate);
    }
    // Both paths stay 2048 samples late whatever the frame size, so that is
    // what the host must compensate, at every rate.
    setInitialDelay(kReportedLatency);
}

namespace {

enum class Output { Replace, Accumulate };

// Narrowing a double beyond the float range is undefined; the engine bounds
// what is left.
template <typename Sample> float toEngine(Sample x) {
    if constexpr (std::is_same_v<Sample, double>) {
        constexpr double kMax = std::numeric_limits<float>::max();
        // Infinities and NaN skip the clamp, since a float can hold them. A finite 1e300 becomes
        // the largest float, about 3.4e38, and copysign keeps a negative sample negative.
        if (std::isfinite(x) && std::fabs(x) > kMax)
            x = std::copysign(kMax, x);
    }
    return static_cast<float>(x);
}

// The one block loop behind every process callback: the host block in
// chunks through the engine, inputs rounded to single precision, outputs
// widened back. A chunk's inputs are copied before its outputs are written,
// so in-place buffers stay right.
template <Output mode, typename Sample>
void runBlock(SpectralEngine& engine, Sample** inputs, Sample** outputs, vst::Int32 frames) {
    // A zero or negative count touches no buffer.
    if (frames <= 0)
        return;
    ScopedFlushDenormals flushDenormals;
    constexpr int kChunk = SpectralEngine::kSegment;
    float inL[kChunk];
    float inR[kChunk];
    float outL[kChunk];
    float outR[kChunk];
    for (vst::Int32 at = 0; at < frames; at += kChunk) {
        // The last chunk may be short: frames of 2 * kChunk + 5 gives passes of kChunk, kChunk and
        // 5, so the local arrays are never overrun.
        const int n = static_cast<int>(std::min<vst::Int32>(kChunk, frames - at));
        // Both channels are read and written without a check, so the host must pass two input and
        // two output pointers, each with room for all the frames.
        const Sample* srcL = inputs[0] + at;
        const Sample* srcR = inputs[1] + at;
        for (int i = 0; i < n; ++i) {
            inL[i] = toEngine(srcL[i]);
            inR[i] = toEngine(srcR[i]);
        }
        engine.processBlock(inL, inR, outL, outR, n);
        Sample* dstL = outputs[0] + at;
        Sample* dstR = outputs[1] + at;
        for (int i = 0; i < n; ++i) {
            if constexpr (mode == Output::Replace) {
                dstL[i] = static_cast<Sample>(outL[i]);
                dstR[i] = static_cast<Sample>(outR[i]);
            } else {
                // Adds to what the host already has in the buffer, so the buffer must hold valid
                // samples before the call.
                dstL[i] += static_cast<Sample>(outL[i]);
                dstR[i] += static_cast<Sample>(outR[i]);
            }
        }
    }
}

} // namespace

void SpectralPlugin::processReplacing(float** inputs, float** outputs, vst::Int32 sampleFrames) {
    runBlock<Output::Replace>(*this, inputs, outputs, sampleFrames);
}

void SpectralPlugin::processDoubleReplacing(double** inputs, double** outputs,
                                            vst::Int32 sampleFrames) {
    runBlock<Output::Replace>(*this, inputs, outputs, sampleFrames);
}

// The accumulating call of hosts older than 2.4.
void SpectralPlugin::process(float** inputs, float** outputs, vst::Int32 sampleFrames) {
    runBlock<Output::Accumulate>(*this, inputs, outputs, sampleFrames);
}

bool SpectralPlugin::setBypass(bool onOff) {
    // Going through the parameter keeps the stored value, the engine and the editor in step, so a
    // later getParameter(kBypass) reports the same state.
    setParameter(kBypass, onOff ? 1.0f : 0.0f);
    return true;
}

bool SpectralPlugin::getEffectName(char* text) {
    copyText(text, kEffectName);
    return true;
}

bool SpectralPlugin::getVendorString(char* text) {
    copyText(text, kVendorName);
    return true;
}

bool SpectralPlugin::getProductString(char* text) {
    copyText(text, kEffectName);
    return true;
}

// Matches the whole string, case included. A question that is not in the table gets the same -1 as
// a listed refusal.
vst::Int32 SpectralPlugin::canDo(const char* text) {
    for (const CanDoAnswer& row : kCanDo)
        if (std::strcmp(text, row.text) == 0)
            return row.answer;
    return -1;
}

void SpectralPlugin::setParameter(vst::Int32 index, float value) {
    // A NaN or infinity would reach the output and ring in the reverb for good.
    if (!validIndex(index) || !std::isfinite(value))
        return;
    // The position is stored as the host sent it, before any mapping, so getParameter returns
    // exactly that value.
    currentProgram().values[index].store(value, std::memory_order_relaxed);
    applyParameter(index, value);
}

void SpectralPlugin::applyParameter(int index, float v) {
    const ParameterInfo& r = kParameters[index];
    // Linear mapping into the parameter's own range: with a minimum of -60 and a maximum of 0, v =
    // 0.5 gives -30. Some cases pass v itself instead, because their setters take the normalised
    // position.
    const float mapped = r.minimum + (r.maximum - r.minimum) * v;
    switch (index) {
    case kOutputTrim:
        setOutputGain(positionToGain(v));
        break;
    case kBypass:
        // Switches turn on strictly above the middle, so exactly 0.5 is off.
        setBypassMode(v > 0.5f);
        break;
    case kDryWet:
        setDryWet(v);
        break;
    case kThreshold:
        setThreshold(mapped);
        break;
    case kEnvAttack:
        setAmpAttack(v);
        break;
    case kEnvDecay:
        setAmpDecay(v);
        break;
    case kEnvSustain:
        setAmpSustainTime(mapped);
        break;
    case kEnvSusLevel:
        setAmpSustainLevelDb(mapped);
        break;
    case kEnvRelease:
        setAmpRelease(mapped);
        break;
    case kRandomize:
        setRandomize(v);
        break;
    case kFilterFreq:
        setFilterFreq(mapped);
        break;
    case kFEnvAttack:
        setFilterAttack(v);
        break;
    case kFEnvDecay:
        setFilterDecay(v);
        break;
    case kFEnvSustain:
        setFilterSustainTime(mapped);
        break;
    case kFEnvSusLevel:
        setFilterSustainLevel(v);
        break;
    case kFEnvRelease:
        setFilterRelease(mapped);
        break;
    case kFEnvelope:
        // Scaled down by a hundred for the engine: a mapped value of 50 arrives as 0.5.
        setFilterEnvAmount(mapped * 0.01f);
        break;
    case kStereoWidth:
        setWidth(v);
        break;
    case kFilterResonance:
        setResonance(v);
        break;
    case kAnalog:
        setAnalog(v > 0.5f);
        break;
    case kMono:
        setMono(v > 0.5f);
        break;
    case kReverbLevel:
        setReverbLevel(v);
        break;
    case kReverbTime:
        setReverbTime(mapped);
        break;
    case kReverbRoomSize:
        setReverbSize(v);
        break;
    case kReverb:
        setReverbOn(v > 0.5f);
        break;
    default:
        break;
    }
}

// Reads the stored position rather than asking the engine, and gives 0 for a bad index.
float SpectralPlugin::getParameter(vst::Int32 index) {
    return validIndex(index) ? currentProgram().values[index].load(std::memory_order_relaxed)
                             : 0.0f;
}

void SpectralPlugin::getParameterName(vst::Int32 index, char* text) {
    // For a bad index the text is left untouched, here and in the label and display calls below.
    if (validIndex(index))
        copyText(text, currentProgram().paramNames[index]);
}

void SpectralPlugin::getParameterLabel(vst::Int32 index, char* text) {
    if (validIndex(index))
        copyText(text, currentProgram().paramLabels[index]);
}

void SpectralPlugin::getParameterDisplay(vst::Int32 index, char* text) {
    if (validIndex(index))
        formatParameterDisplay(index, getParameter(index), text, kTextSize);
}

void SpectralPlugin::setProgram(vst::Int32 index) {
    if (index < 0 || index >= kNumPrograms)
        return;
    // Must come before the loop: setParameter writes into the current program, so with the old
    // number still set the new values would overwrite the old program's.
    curProgram.store(index);
    // Calls the virtual setParameter, so in SpectralPluginEdit each control of the editor moves
    // along with the engine.
    for (int i = 0; i < kNumParams; ++i)
        setParameter(i, programs[index].values[i].load(std::memory_order_relaxed));
}

void SpectralPlugin::setProgramName(const char* text) {
    // setName rewrites the characters in place, so without the lock a reader could copy half of
    // the old name and half of the new.
    std::lock_guard<std::mutex> lock(nameMutex);
    currentProgram().setName(text);
}

void SpectralPlugin::getProgramName(char* text) {
    std::lock_guard<std::mutex> lock(nameMutex);
    copyText(text, currentProgram().name);
}

// Reads any program's name without selecting it; the category is ignored.
bool SpectralPlugin::getProgramNameIndexed(vst::Int32, vst::Int32 index, char* text) {
    if (index < 0 || index >= kNumPrograms)
        return false;
    std::lock_guard<std::mutex> lock(nameMutex);
    copyText(text, programs[index].name);
    return true;
}

} // namespace tesvaro
