#include "plugin/PluginCore.h"

#include "dsp/ScopedFlushDenormals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tesvaro {

namespace {

// Copies at most size - 1 characters and always terminates.
void copyTerminated(char* dest, const char* source, std::size_t size) {
    const std::size_t n = strnlen(source, size - 1);
    std::memcpy(dest, source, n);
    std::memset(dest + n, 0, size - n);
}

bool validParameter(int index) {
    return index >= 0 && index < kNumParams;
}

bool validProgram(int index) {
    return index >= 0 && index < kNumPrograms;
}

enum class Output { Replace, Accumulate };

// Narrowing a double beyond the float range is undefined; the engine bounds
// what is left.
template <typename Sample> float toEngine(Sample x) {
    if constexpr (std::is_same_v<Sample, double>) {
        constexpr double kMax = std::numeric_limits<float>::max();
        if (std::isfinite(x) && std::fabs(x) > kMax)
            x = std::copysign(kMax, x);
    }
    return static_cast<float>(x);
}

// The one block loop behind every process call: the host block in chunks
// through the engine. A chunk's inputs are copied before its outputs are
// written, so in-place buffers stay right.
// Events are put in order of time, within the block, and handed on with
// the chunk they fall in.
template <Output mode, typename Sample>
void runBlock(SpectralEngine& engine, const Sample* const* inputs, Sample* const* outputs,
              int samples, TriggerEvent* events = nullptr, int numEvents = 0,
              const Sample* const* side = nullptr, int sideChannels = 0) {
    if (samples <= 0)
        return;
    int last = 0;
    for (int i = 0; i < numEvents; ++i) {
        last = std::clamp(events[i].sample, last, samples - 1);
        events[i].sample = last;
    }
    const Sample* sideL = side != nullptr && sideChannels > 0 ? side[0] : nullptr;
    const Sample* sideR = side != nullptr && sideChannels > 1 ? side[1] : sideL;
    int nextEvent = 0;
    ScopedFlushDenormals flushDenormals;
    constexpr int kChunk = SpectralEngine::kSegment;
    float inL[kChunk];
    float inR[kChunk];
    float outL[kChunk];
    float outR[kChunk];
    float scL[kChunk];
    float scR[kChunk];
    for (int at = 0; at < samples; at += kChunk) {
        const int n = std::min(kChunk, samples - at);
        const Sample* srcL = inputs[0] + at;
        const Sample* srcR = inputs[1] + at;
        for (int i = 0; i < n; ++i) {
            inL[i] = toEngine(srcL[i]);
            inR[i] = toEngine(srcR[i]);
        }
        const int first = nextEvent;
        for (; nextEvent < numEvents && events[nextEvent].sample < at + n; ++nextEvent)
            events[nextEvent].sample -= at;
        if (sideL != nullptr) {
            for (int i = 0; i < n; ++i) {
                scL[i] = toEngine(sideL[at + i]);
                scR[i] = sideR != nullptr ? toEngine(sideR[at + i]) : 0.0f;
            }
        }
        const float* engineSide = sideL != nullptr ? scL : nullptr;
        engine.processBlock(inL, inR, outL, outR, n, events + first, nextEvent - first, engineSide,
                            sideL != nullptr ? scR : nullptr);
        Sample* dstL = outputs[0] + at;
        Sample* dstR = outputs[1] + at;
        for (int i = 0; i < n; ++i) {
            if constexpr (mode == Output::Replace) {
                dstL[i] = static_cast<Sample>(outL[i]);
                dstR[i] = static_cast<Sample>(outR[i]);
            } else {
                dstL[i] += static_cast<Sample>(outL[i]);
                dstR[i] += static_cast<Sample>(outR[i]);
            }
        }
    }
}

} // namespace

PluginCore::PluginCore() {
    for (int p = 0; p < kNumPrograms; ++p) {
        const float* values = factoryProgramValues(p);
        for (int i = 0; i < kNumParams; ++i)
            programs[p].values[i].store(values[i], std::memory_order_relaxed);
        copyTerminated(programs[p].name, factoryProgramName(p), kProgramNameSize);
    }
    setProgram(0);
    // Nothing has moved yet for an editor to show.
    for (auto& word : hostChanges)
        word.store(0, std::memory_order_relaxed);
}

PluginCore::Program& PluginCore::currentProgram() {
    return programs[program.load(std::memory_order_relaxed)];
}

const PluginCore::Program& PluginCore::currentProgram() const {
    return programs[program.load(std::memory_order_relaxed)];
}

float PluginCore::getParameter(int index) const {
    return validParameter(index) ? currentProgram().values[index].load(std::memory_order_relaxed)
                                 : 0.0f;
}

void PluginCore::setParameter(int index, float value) {
    // A NaN or infinity would reach the output and ring in the reverb for good.
    if (!validParameter(index) || !std::isfinite(value))
        return;
    storeParameter(index, value);
    markHostChange(index);
}

void PluginCore::setParameterFromEditor(int index, float value) {
    if (!validParameter(index) || !std::isfinite(value))
        return;
    storeParameter(index, value);
}

void PluginCore::storeParameter(int index, float value) {
    currentProgram().values[index].store(value, std::memory_order_relaxed);
    applyToEngine(index, value);
}

// The one place a parameter reaches the engine; every row calls its own
// setter in its own units.
void PluginCore::applyToEngine(int index, float v) {
    SpectralEngine& e = spectralEngine;
    const ParameterInfo& p = kParameters[index];
    const float mapped = p.minimum + (p.maximum - p.minimum) * v;
    switch (index) {
    case kOutputTrim:
        e.setOutputGain(positionToGain(v));
        break;
    case kBypass:
        e.setBypassMode(isSwitchOn(v));
        break;
    case kDryWet:
        e.setDryWet(v);
        break;
    case kThreshold:
        e.setThreshold(mapped);
        break;
    case kEnvAttack:
        e.setAmpAttack(v);
        break;
    case kEnvDecay:
        e.setAmpDecay(v);
        break;
    case kEnvSustain:
        e.setAmpSustainTime(mapped);
        break;
    case kEnvSusLevel:
        e.setAmpSustainLevelDb(mapped);
        break;
    case kEnvRelease:
        e.setAmpRelease(mapped);
        break;
    case kRandomize:
        e.setRandomize(v);
        break;
    case kFilterFreq:
        e.setFilterFreq(mapped);
        break;
    case kFEnvAttack:
        e.setFilterAttack(v);
        break;
    case kFEnvDecay:
        e.setFilterDecay(v);
        break;
    case kFEnvSustain:
        e.setFilterSustainTime(mapped);
        break;
    case kFEnvSusLevel:
        e.setFilterSustainLevel(v);
        break;
    case kFEnvRelease:
        e.setFilterRelease(mapped);
        break;
    case kFEnvelope:
        e.setFilterEnvAmount(mapped * 0.01f);
        break;
    case kStereoWidth:
        e.setWidth(v);
        break;
    case kFilterResonance:
        e.setResonance(v);
        break;
    case kAnalog:
        e.setAnalog(isSwitchOn(v));
        break;
    case kMono:
        e.setMono(isSwitchOn(v));
        break;
    case kReverbLevel:
        e.setReverbLevel(v);
        break;
    case kReverbTime:
        e.setReverbTime(mapped);
        break;
    case kReverbRoomSize:
        e.setReverbSize(v);
        break;
    case kReverb:
        e.setReverbOn(isSwitchOn(v));
        break;
    case kTrigger: {
        constexpr DetectorSource kByStep[] = {DetectorSource::Input, DetectorSource::Sidechain,
                                              DetectorSource::Off};
        e.setDetectorSource(kByStep[choiceIndex(kTrigger, v)]);
        break;
    }
    case kHold:
        e.setHold(isSwitchOn(v));
        break;
    default: // Freeze is taken at each block
        break;
    }
}

void PluginCore::getParameterDisplay(int index, char* text, std::size_t size) const {
    if (validParameter(index))
        formatParameterDisplay(index, getParameter(index), text, size);
}

void PluginCore::markHostChange(int index) {
    hostChanges[index / 32].fetch_or(1u << (index % 32), std::memory_order_release);
}

void PluginCore::markAllHostChanges() {
    for (int i = 0; i < kNumParams; ++i)
        markHostChange(i);
}

bool PluginCore::takeHostChange(int& index, float& value) {
    for (int w = 0; w < kSlotWords; ++w) {
        std::uint32_t bits = hostChanges[w].load(std::memory_order_acquire);
        while (bits != 0) {
            const int bit = std::countr_zero(bits);
            const std::uint32_t mask = 1u << bit;
            const std::uint32_t before = hostChanges[w].fetch_and(~mask, std::memory_order_acq_rel);
            if (before & mask) {
                index = w * 32 + bit;
                value = getParameter(index);
                return true;
            }
            bits = before & ~mask;
        }
    }
    return false;
}

int PluginCore::getProgram() const {
    return program.load(std::memory_order_relaxed);
}

void PluginCore::setProgram(int index) {
    if (!validProgram(index))
        return;
    program.store(index);
    for (int i = 0; i < kNumParams; ++i)
        setParameter(i, programs[index].values[i].load(std::memory_order_relaxed));
    programGeneration.fetch_add(1, std::memory_order_release);
}

void PluginCore::getProgramName(int index, char* text, std::size_t size) const {
    if (size == 0)
        return;
    if (!validProgram(index)) {
        text[0] = 0;
        return;
    }
    std::lock_guard<std::mutex> lock(nameMutex);
    copyTerminated(text, programs[index].name, std::min<std::size_t>(size, kProgramNameSize));
}

void PluginCore::setProgramName(int index, const char* text) {
    if (!validProgram(index) || !text)
        return;
    {
        std::lock_guard<std::mutex> lock(nameMutex);
        copyTerminated(programs[index].name, text, kProgramNameSize);
    }
    programGeneration.fetch_add(1, std::memory_order_release);
}

std::uint32_t PluginCore::getProgramGeneration() const {
    return programGeneration.load(std::memory_order_acquire);
}

void PluginCore::setSampleRate(double rate) {
    if (rate > 0.0 && std::isfinite(rate)) {
        sampleRate.store(rate, std::memory_order_relaxed);
        spectralEngine.setSampleRate(static_cast<float>(rate));
    }
}

void PluginCore::setBlockSize(int samples) {
    blockSize.store(samples, std::memory_order_relaxed);
}

double PluginCore::getSampleRate() const {
    return sampleRate.load(std::memory_order_relaxed);
}

int PluginCore::getBlockSize() const {
    return blockSize.load(std::memory_order_relaxed);
}

void PluginCore::suspend() {
    spectralEngine.reset();
}

void PluginCore::resume() {
    spectralEngine.reset();
    spectralEngine.clearHistory();
}

void PluginCore::process(const float* const* inputs, float* const* outputs, int samples) {
    processWith<float>(inputs, outputs, samples, nullptr, 0, false);
}

void PluginCore::process(const double* const* inputs, double* const* outputs, int samples) {
    processWith<double>(inputs, outputs, samples, nullptr, 0, false);
}

void PluginCore::process(const float* const* inputs, float* const* outputs, int samples,
                         const float* const* sidechain, int sidechainChannels) {
    processWith<float>(inputs, outputs, samples, sidechain, sidechainChannels, false);
}

void PluginCore::process(const double* const* inputs, double* const* outputs, int samples,
                         const double* const* sidechain, int sidechainChannels) {
    processWith<double>(inputs, outputs, samples, sidechain, sidechainChannels, false);
}

void PluginCore::processAccumulate(const float* const* inputs, float* const* outputs, int samples) {
    processWith<float>(inputs, outputs, samples, nullptr, 0, true);
}

template <typename Sample>
void PluginCore::processWith(const Sample* const* inputs, Sample* const* outputs, int samples,
                             const Sample* const* sidechain, int sidechainChannels,
                             bool accumulate) {
    // Events wait for a block that has samples.
    if (samples <= 0)
        return;
    sortEvents(samples);
    TriggerEvent* first = events + 1;
    int count = numEvents;
    const bool freeze = isSwitchOn(getParameter(kFreeze));
    if (freeze != freezeSeen) {
        freezeSeen = freeze;
        events[0] = {0, SpectralEngine::kFreezeSource, freeze};
        first = events;
        ++count;
    }
    if (accumulate)
        runBlock<Output::Accumulate>(spectralEngine, inputs, outputs, samples, first, count,
                                     sidechain, sidechainChannels);
    else
        runBlock<Output::Replace>(spectralEngine, inputs, outputs, samples, first, count, sidechain,
                                  sidechainChannels);
    numEvents = 0;
}

void PluginCore::sortEvents(int samples) {
    TriggerEvent* list = events + 1;
    bool ordered = true;
    for (int i = 0; i < numEvents; ++i) {
        list[i].sample = std::clamp(list[i].sample, 0, samples - 1);
        ordered = ordered && (i == 0 || list[i].sample >= list[i - 1].sample);
    }
    if (ordered)
        return;
    // Time, then arrival: a sort that keeps equal times in order without
    // the buffer a stable sort may allocate.
    for (int i = 0; i < numEvents; ++i)
        sortKeys[i] = (static_cast<std::int64_t>(list[i].sample) << 16) | i;
    std::sort(sortKeys, sortKeys + numEvents);
    for (int i = 0; i < numEvents; ++i)
        sortScratch[i] = list[sortKeys[i] & 0xffff];
    std::copy_n(sortScratch, numEvents, list);
}

void PluginCore::addEvent(int offset, std::int32_t source, bool on) {
    if (numEvents < kMaxEvents - 1) {
        events[1 + numEvents++] = {offset, source, on};
    } else if (numEvents == kMaxEvents - 1) {
        // The last slot lets go of every held voice instead, at the block's
        // end, after whatever did fit.
        (void)offset;
        events[1 + numEvents++] = {std::numeric_limits<int>::max(), SpectralEngine::kAnySource,
                                   false};
    }
}

void PluginCore::noteOn(int offset, int channel, int key) {
    addEvent(offset, (channel & 0xffff) * 128 + (key & 127), true);
}

void PluginCore::noteOff(int offset, int channel, int key) {
    addEvent(offset, (channel & 0xffff) * 128 + (key & 127), false);
}

void PluginCore::allNotesOff(int offset) {
    addEvent(offset, SpectralEngine::kAnySource, false);
}

void PluginCore::setFreezeAt(int offset, float value) {
    if (!std::isfinite(value))
        return;
    setParameter(kFreeze, value);
    const bool on = isSwitchOn(value);
    if (on != freezeSeen) {
        freezeSeen = on;
        addEvent(offset, SpectralEngine::kFreezeSource, on);
    }
}

float PluginCore::getLevel(int channel) const {
    return channel == 0 ? spectralEngine.getLevelL() : spectralEngine.getLevelR();
}

float PluginCore::getPeak(int channel) const {
    return channel == 0 ? spectralEngine.getPeakL() : spectralEngine.getPeakR();
}

float PluginCore::getPeakDb(int channel) const {
    return channel == 0 ? spectralEngine.getPeakDbL() : spectralEngine.getPeakDbR();
}

void PluginCore::resetPeaks() {
    spectralEngine.resetPeaks();
}

bool PluginCore::takeOnsetFlag() {
    return spectralEngine.takeOnsetFlag();
}

std::size_t PluginCore::getStateSize() const {
    return encodedStateSize();
}

std::size_t PluginCore::getState(std::uint8_t* out, std::size_t capacity) const {
    StateData state;
    state.program = getProgram();
    const Program& current = currentProgram();
    for (int i = 0; i < kNumParams; ++i)
        state.values[i] = current.values[i].load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(nameMutex);
        for (int p = 0; p < kNumPrograms; ++p)
            std::memcpy(state.names[p], programs[p].name, kProgramNameSize);
    }
    return encodeState(state, out, capacity);
}

bool PluginCore::setState(const std::uint8_t* data, std::size_t size) {
    StateData state;
    if (!decodeState(data, size, state))
        return false;
    {
        std::lock_guard<std::mutex> lock(nameMutex);
        for (int p = 0; p < kNumPrograms; ++p)
            std::memcpy(programs[p].name, state.names[p], kProgramNameSize);
    }
    program.store(state.program);
    for (int i = 0; i < kNumParams; ++i)
        setParameter(i, state.values[i]);
    programGeneration.fetch_add(1, std::memory_order_release);
    return true;
}

} // namespace tesvaro
