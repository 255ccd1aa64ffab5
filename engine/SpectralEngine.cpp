#include "engine/SpectralEngine.h"

#include "dsp/CpuDispatch.h"
#include "dsp/StableMath.h"
#include "dsp/WideLoops.h"

#include <algorithm>
#include <cmath>

namespace tesvaro {

namespace {

constexpr float kMinOutputGain = 0.000001f;
constexpr float kPi = 3.14159265358979323846f;

// Settings reach the engine bounded to where its arithmetic stays finite:
// the mapped values of host values from -1 to 2 pass unchanged, NaN takes
// the lower bound.
float bounded(float value, float lo, float hi) {
    return value >= lo ? (value <= hi ? value : hi) : lo;
}
constexpr float kMaxOutputGain = 1000.0f; // +60 dB
constexpr float kMinSustainDb = -200.0f;
constexpr float kMaxSustainDb = 20.0f;
constexpr float kMaxFilterFreq = 40000.0f;
constexpr float kMaxFilterEnvAmount = 3.0f;

// Non-finite samples are dropped, finite ones held within the limit.
float boundedInput(float x) {
    if (std::fabs(x) <= SpectralEngine::kInputLimit)
        return x;
    return std::isfinite(x) ? std::copysign(SpectralEngine::kInputLimit, x) : 0.0f;
}

// Rate products feed int conversions; an absurd host rate must not overflow.
int truncatedProduct(float rate, float factor) {
    return static_cast<int>(std::min(rate * factor, 1.0e9f));
}

// Renders must not depend on how many instances exist or which came first.
constexpr std::uint64_t kInstanceSeed = 0x9e3779b97f4a7c15ULL;

} // namespace

SpectralEngine::SpectralEngine() {
    latencyLineL.init(kLatencyLength, kLatencyLength, 1.0f);
    latencyLineR.init(kLatencyLength, kLatencyLength, 1.0f);
    widthDelay.init(kWidthDelayCapacity, kWidthDelayCapacity, 1.0f);
    widthAllpass.init(kWidthAllpassCapacity, kWidthAllpassCapacity, 1.0f);
    sideLine.init(kLatencyLength, kLatencyLength, 1.0f);
    seedRandom(kInstanceSeed);
    prepare(false);
}

SpectralEngine::~SpectralEngine() {
    freeBuffers();
}

void SpectralEngine::seedRandom(std::uint64_t seed) {
    randomSeed = seed;
    restartRandom();
}

void SpectralEngine::restartRandom() {
    random.seed(randomSeed);
    noise.seed(randomSeed ^ 0xda3e39cb94b95bdbULL);
}

void SpectralEngine::prepare(bool audioMayRun) {
    const float rate = sampleRate.load(std::memory_order_relaxed);
    meters.setSampleRate(rate);
    // The level is fixed at -160 dB; while audio may run the noise belongs to
    // the audio thread, which draws from it even in bypass.
    if (!audioMayRun)
        noise.setLevel(-160.0f);

    const int frame = rate < 25000.0f ? 1024 : 2048;
    delayFrameSize.store(frame, std::memory_order_relaxed);
    fftSize = frame;
    hopSize = frame / 2;
    subBlockSize = frame / 8;

    reverb.setSampleRate(static_cast<int>(std::min(rate, 1.0e7f)));
    reverb.setEarlyLevel(0.0f);
    reverb.reset();

    allocateBuffers();
    clearWorkingState();
    if (audioMayRun)
        resetRequest.post(); // the meters belong to the audio thread
    else
        clearMeters();
}

void SpectralEngine::allocateBuffers() {
    const auto n = static_cast<std::size_t>(fftSize);
    fft = std::make_unique<RealFFT>(fftSize);
    window = std::make_unique<float[]>(n);
    inputRing = std::make_unique<float[]>(n);
    outputRing = std::make_unique<float[]>(n);
    spectrum = std::make_unique<float[]>(n);
    voiceSum = std::make_unique<float[]>(n);
    frameBuffer = std::make_unique<float[]>(n);
    sideRing = std::make_unique<float[]>(n);
    fadeIn = std::make_unique<float[]>(static_cast<std::size_t>(subBlockSize));

    const float rate = sampleRate.load(std::memory_order_relaxed);
    for (auto& voice : voices) {
        voice = std::make_unique<SpectralVoice>();
        voice->configure(fftSize, rate, hopSize);
    }
    // New voices get the current settings, so a rate change keeps the sound.
    applyVoiceSettings(voiceSettings.everSet());

    widthDelay.setLength(truncatedProduct(rate, 0.013f));
    widthAllpass.setLength(truncatedProduct(rate, 0.009f));
}

void SpectralEngine::freeBuffers() {
    fft.reset();
    window.reset();
    fadeIn.reset();
    inputRing.reset();
    spectrum.reset();
    voiceSum.reset();
    frameBuffer.reset();
    sideRing.reset();
    outputRing.reset();
    for (auto& voice : voices)
        voice.reset();
}

void SpectralEngine::clearWorkingState() {
    const int n = fftSize;
    const float s = static_cast<float>(3.14159265358979323846 / n);
    const float scale = 2.0f * static_cast<float>(hopSize) / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
        window[i] = stableSin(static_cast<float>(i) * s) * scale;
    const float q = (kPi / 2.0f) / static_cast<float>(subBlockSize);
    for (int j = 0; j < subBlockSize; ++j)
        fadeIn[j] = stableSin(static_cast<float>(j) * q);
    std::fill_n(inputRing.get(), n, 0.0f);
    std::fill_n(outputRing.get(), n, 0.0f);
    std::fill_n(frameBuffer.get(), n, 0.0f);
    std::fill_n(spectrum.get(), n, 0.0f);
    std::fill_n(voiceSum.get(), n, 0.0f);
    voiceSumZero = true;
    silentHops = 2;
    std::fill_n(sideRing.get(), n, 0.0f);
    // Hops fall at the same input positions after every reset, so a passage
    // rendered again after a resume comes out the same.
    ringPos = 0;
    ringWrites = 0;
    pendingHead = 0;
    pendingCount = 0;
    pendingOverflow = false;
    lastQueuedOnHop = -1;
    heldBy.fill(kNotHeld);
    anyHeld = false;

    nextVoice = 0;
    lastOnset = -1;
    triggerCount.store(0, std::memory_order_relaxed);
    onsets.reset();
    onsetFlag.store(0, std::memory_order_relaxed);
    for (auto& voice : voices)
        voice->silence();
}

void SpectralEngine::clearMeters() {
    meters.clear();
}

void SpectralEngine::reset() {
    resetRequest.post();
}

void SpectralEngine::clearHistory() {
    historyClearRequest.post();
}

void SpectralEngine::setSampleRate(float rate) {
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return;
    rate = bounded(rate, kMinSampleRate, kMaxSampleRate);
    std::lock_guard<std::mutex> lock(rebuildMutex);
    if (rate == sampleRate.load(std::memory_order_relaxed))
        return;
    sampleRate.store(rate, std::memory_order_relaxed);
    rebuildGate.holdAndWait();
    ringPos = 0;
    prepare(true);
    rebuildGate.release();
}

// ---- settings --------------------------------------------------------------

void SpectralEngine::setOutputGain(float gain) {
    outputGain.store(bounded(gain, kMinOutputGain, kMaxOutputGain), std::memory_order_relaxed);
}

// Each request is posted before the switch it goes with, so a block that
// sees the new switch also sees the request.
void SpectralEngine::setBypassMode(bool on) {
    resetRequest.post();
    bypass.store(on, std::memory_order_release);
}

void SpectralEngine::setMono(bool on) {
    voiceRestartRequest.post();
    mono.store(on, std::memory_order_release);
}

void SpectralEngine::setReverbOn(bool on) {
    reverbResetRequest.post();
    reverbOn.store(on, std::memory_order_release);
}

void SpectralEngine::setDetectorSource(DetectorSource source) {
    switch (source) {
    case DetectorSource::Input:
    case DetectorSource::Sidechain:
    case DetectorSource::Off:
        detectorSource.store(source, std::memory_order_relaxed);
        break;
    }
}

void SpectralEngine::setHold(bool on) {
    hold.store(on, std::memory_order_relaxed);
}

int SpectralEngine::getTriggerDelay() const {
    // The analysis tap's delay (writeTapReadBlock at fftSize).
    return kLatencyLength - std::min(fftSize, kLatencyLength - 1);
}

void SpectralEngine::setDryWet(float value) {
    dryWet.store(bounded(value, -1.0f, 2.0f), std::memory_order_relaxed);
}
void SpectralEngine::setThreshold(float ratio) {
    threshold.store(ratio, std::memory_order_relaxed);
}
void SpectralEngine::setWidth(float value) {
    width.store(bounded(value, -1.0f, 2.0f), std::memory_order_relaxed);
}

void SpectralEngine::setAmpAttack(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kAmpAttack, s);
}
void SpectralEngine::setAmpDecay(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kAmpDecay, s);
}
void SpectralEngine::setAmpSustainTime(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kAmpSustainTime, s);
}
void SpectralEngine::setAmpSustainLevelDb(float db) {
    voiceSettings.set(VoiceSettingsMailbox::kAmpSustainLevelDb,
                      bounded(db, kMinSustainDb, kMaxSustainDb));
}
void SpectralEngine::setAmpRelease(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kAmpRelease, s);
}
void SpectralEngine::setRandomize(float v) {
    voiceSettings.set(VoiceSettingsMailbox::kRandomize, bounded(v, -1.0f, 2.0f));
}
void SpectralEngine::setFilterFreq(float hz) {
    voiceSettings.set(VoiceSettingsMailbox::kFilterFreq,
                      bounded(hz, -kMaxFilterFreq, kMaxFilterFreq));
}
void SpectralEngine::setFilterAttack(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kFilterAttack, s);
}
void SpectralEngine::setFilterDecay(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kFilterDecay, s);
}
void SpectralEngine::setFilterSustainTime(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kFilterSustainTime, s);
}
void SpectralEngine::setFilterSustainLevel(float v) {
    voiceSettings.set(VoiceSettingsMailbox::kFilterSustainLevel, bounded(v, -1.0f, 2.0f));
}
void SpectralEngine::setFilterRelease(float s) {
    voiceSettings.set(VoiceSettingsMailbox::kFilterRelease, s);
}
void SpectralEngine::setFilterEnvAmount(float v) {
    voiceSettings.set(VoiceSettingsMailbox::kFilterEnvAmount,
                      bounded(v, -kMaxFilterEnvAmount, kMaxFilterEnvAmount));
}
void SpectralEngine::setResonance(float v) {
    voiceSettings.set(VoiceSettingsMailbox::kResonance, bounded(v, -1.0f, 2.0f));
}

void SpectralEngine::setAnalog(bool on) {
    voiceSettings.set(VoiceSettingsMailbox::kAnalog, on ? 1.0f : 0.0f);
}

void SpectralEngine::setReverbLevel(float level) {
    reverbLevel.store(bounded(level, 0.0f, 2.0f), std::memory_order_relaxed);
}

void SpectralEngine::setReverbTime(float seconds) {
    reverbTime.store(seconds, std::memory_order_relaxed);
    reverbUpdateRequest.post();
}

void SpectralEngine::setReverbSize(float size) {
    reverbSize.store(size, std::memory_order_relaxed);
    reverbUpdateRequest.post();
}

// Hands the named settings to every voice; only what changed is recomputed.
void SpectralEngine::applyVoiceSettings(const VoiceSettingsMailbox::Mask& mask) {
    for (auto& voice : voices)
        voiceSettings.applyTo(*voice, mask);
}

// ---- onset lamp ------------------------------------------------------------

bool SpectralEngine::takeOnsetFlag() {
    // The flag stays up for the four hops of an onset.
    if (triggerCount.load(std::memory_order_relaxed) != 0)
        return onsetFlag.load(std::memory_order_relaxed) != 0;
    return onsetFlag.exchange(0, std::memory_order_relaxed) != 0;
}

// ---- audio thread ----------------------------------------------------------

void SpectralEngine::applyPendingRequests() {
    if (historyClearDue) {
        widthDelay.clearAll();
        widthAllpass.clearAll();
        reverb.clearAll();
        historyClearDue = false;
    }
    if (spectralResetDue) {
        clearWorkingState();
        spectralResetDue = false;
    }
    if (voiceRestartRequest.take())
        nextVoice = 0;
    const float level = reverbLevel.load(std::memory_order_relaxed);
    if (level != reverbLevelApplied) {
        reverb.setLevel(level);
        reverbLevelApplied = level;
    }
    if (reverbUpdateRequest.take()) {
        reverb.setTime(reverbTime.load(std::memory_order_relaxed));
        reverb.setSize(reverbSize.load(std::memory_order_relaxed));
    }
    if (reverbResetRequest.take())
        reverb.reset();
}

// The host changes settings only between its calls, so requests and settings
// are taken once per block; the per-sample order of the sample path is kept
// stage by stage over segments that end at the hop boundaries.
void SpectralEngine::processBlock(const float* left, const float* right, float* outLeft,
                                  float* outRight, int n) {
    processBlock(left, right, outLeft, outRight, n, nullptr, 0, nullptr, nullptr);
}

void SpectralEngine::processBlock(const float* left, const float* right, float* outLeft,
                                  float* outRight, int n, const TriggerEvent* events, int numEvents,
                                  const float* sideLeft, const float* sideRight) {
    if (n <= 0)
        return;
    if (events == nullptr)
        numEvents = 0;
    // Outside a rebuild's hold only the latency lines, the noise and the
    // meters are touched.
    const bool bypassed = !rebuildGate.enter() || bypass.load(std::memory_order_acquire);

    if (resetRequest.take()) {
        clearMeters();
        // The same passage after a resume renders the same as from new.
        restartRandom();
        spectralResetDue = true; // the arrays are only touched outside bypass
    }
    if (historyClearRequest.take()) {
        latencyLineL.clearAll();
        latencyLineR.clearAll();
        sideLine.clearAll();
        historyClearDue = true; // so are the widening stage and the reverb
    }
    meters.beginBlock();
    if (!bypassed)
        applyPendingRequests();

    sideActive =
        !bypassed && detectorSource.load(std::memory_order_relaxed) == DetectorSource::Sidechain;
    // The frame size is only read outside a rebuild's hold.
    const int delay = bypassed ? 0 : getTriggerDelay();
    int nextEvent = 0;
    int lastTime = 0;
    for (int done = 0; done < n;) {
        int len = std::min(n - done, kSegment);
        if (!bypassed)
            len = std::min(len, hopSize - (ringPos & (hopSize - 1)));
        // Each event is queued with the segment its sample is in, so the
        // queue holds little more than the tap's delay.
        for (; nextEvent < numEvents; ++nextEvent) {
            const int t = std::clamp(events[nextEvent].sample, lastTime, n - 1);
            if (t >= done + len)
                break;
            lastTime = t;
            if (!bypassed)
                queueTrigger(events[nextEvent], ringWrites + (t - done) + delay);
        }
        sideInL = sideLeft != nullptr ? sideLeft + done : nullptr;
        sideInR = sideRight != nullptr ? sideRight + done : nullptr;
        processSegment(left + done, right + done, outLeft + done, outRight + done, len, bypassed);
        done += len;
    }
    rebuildGate.leave();
}

void SpectralEngine::processSegment(const float* left, const float* right, float* outLeft,
                                    float* outRight, int len, bool bypassed) {
#if defined(TESVARO_WIDE_VERSIONS)
    if (useWideLoops())
        return processSegmentAvx2(left, right, outLeft, outRight, len, bypassed);
#endif
    processSegmentSse2(left, right, outLeft, outRight, len, bypassed);
}

void SpectralEngine::processSegmentSse2(const float* left, const float* right, float* outLeft,
                                        float* outRight, int len, bool bypassed) {
    segmentBody(left, right, outLeft, outRight, len, bypassed);
}

// The per-sample loops take eight lanes; without FMA each lane rounds as
// the SSE2 one does.
#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_AVX2
#endif
void SpectralEngine::processSegmentAvx2(const float* left, const float* right, float* outLeft,
                                        float* outRight, int len, bool bypassed) {
    segmentBody(left, right, outLeft, outRight, len, bypassed);
}

#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_LOOP_BODY
#endif
void SpectralEngine::segmentBody(const float* left, const float* right, float* outLeft,
                                 float* outRight, int len, bool bypassed) {
    len = std::clamp(len, 1, kSegment);
    // The noise is drawn in the per-sample order: left and right input, then
    // left and right widening.
    const int draws = bypassed ? 2 : 4;
    float noiseDraws[4 * kSegment];
    noise.fill(noiseDraws, draws * len);

    float in[2][kSegment];
    for (int i = 0; i < len; ++i) {
        // One bad host sample must not poison the reverb and the frozen spectra.
        const float l = boundedInput(left[i]);
        const float r = boundedInput(right[i]);
        in[0][i] = l + noiseDraws[draws * i];
        in[1][i] = r + noiseDraws[draws * i + 1];
    }
    if (bypassed) {
        // The frame size may be changing under a rebuild: only the lines.
        latencyLineL.writeReadBlock(in[0], outLeft, len);
        latencyLineR.writeReadBlock(in[1], outRight, len);
        meters.update(outLeft, outRight, len);
        return;
    }
    // The tap makes up the frame's own delay, so wet and dry stay aligned.
    float tap[2][kSegment];
    float dry[2][kSegment];
    latencyLineL.writeTapReadBlock(in[0], fftSize, tap[0], dry[0], len);
    latencyLineR.writeTapReadBlock(in[1], fftSize, tap[1], dry[1], len);

    // The segment ends at or before the next hop boundary: one ring run.
    float wet[kSegment];
    float* ring = inputRing.get() + ringPos;
    const float* outRing = outputRing.get() + ringPos;
    for (int i = 0; i < len; ++i) {
        ring[i] = tap[0][i] + tap[1][i];
        wet[i] = outRing[i];
    }
    if (sideActive) {
        // Built as the main ring is, noise draws included, so the same
        // signal on both detects the same onsets.
        float side[kSegment];
        for (int i = 0; i < len; ++i) {
            const float l = sideInL != nullptr ? boundedInput(sideInL[i]) : 0.0f;
            const float r = sideInR != nullptr ? boundedInput(sideInR[i]) : 0.0f;
            side[i] = (l + noiseDraws[draws * i]) + (r + noiseDraws[draws * i + 1]);
        }
        float sideTap[kSegment];
        float sideOldest[kSegment];
        sideLine.writeTapReadBlock(side, fftSize, sideTap, sideOldest, len);
        std::copy_n(sideTap, len, sideRing.get() + ringPos);
    }
    ringPos = (ringPos + len) & (fftSize - 1);
    ringWrites += len;
    if ((ringPos & (hopSize - 1)) == 0)
        runFrame();

    float widened[kSegment];
    widthDelay.writeDampedReadBlock(wet, widened, len);
    widthAllpass.processBlockSkippingSilence(widened, len);
    const float w = width.load(std::memory_order_relaxed);
    for (int i = 0; i < len; ++i) {
        outLeft[i] = (noiseDraws[4 * i + 2] + widened[i] * w) + wet[i];
        outRight[i] = wet[i] - (noiseDraws[4 * i + 3] + widened[i] * w);
    }

    if (reverbOn.load(std::memory_order_acquire)) {
        float reverbL[kSegment];
        float reverbR[kSegment];
        reverb.processBlock(outLeft, outRight, reverbL, reverbR, len);
        for (int i = 0; i < len; ++i) {
            outLeft[i] += reverbL[i];
            outRight[i] += reverbR[i];
        }
    }

    const float mix = dryWet.load(std::memory_order_relaxed);
    const float gain = outputGain.load(std::memory_order_relaxed);
    for (int i = 0; i < len; ++i) {
        outLeft[i] = (mix * outLeft[i] + (1.0f - mix) * dry[0][i]) * gain;
        outRight[i] = (mix * outRight[i] + (1.0f - mix) * dry[1][i]) * gain;
    }
    meters.update(outLeft, outRight, len);
}

// One frame of the spectral path, at a hop boundary.
void SpectralEngine::runFrame() {
    const int n = fftSize;
    const int mask = n - 1;
    const int hop = hopSize;
    const int sub = subBlockSize;
    float* ring = inputRing.get();
    float* outRing = outputRing.get();

    if (voiceSettings.hasPending())
        applyVoiceSettings(voiceSettings.takePending());

    // Frame position k is ring index (ringPos + k) & mask: k = 0 is the oldest
    // sample, k = n - 1 the newest.
    const int base = ringPos;
    int count = triggerCount.load(std::memory_order_relaxed);

    // Triggers whose sample is now in the newest hop, in order: the first on
    // is the one that can start a voice, and an off after it from the same
    // source releases that voice in this hop too.
    const std::int64_t hopStart = ringWrites - hop;
    int eventOnset = -1;
    std::int32_t onSource = kNotHeld;
    bool releaseOnSource = false;
    while (pendingCount > 0 &&
           pending[static_cast<std::size_t>(pendingHead)].arrival < ringWrites) {
        const PendingTrigger& e = pending[static_cast<std::size_t>(pendingHead)];
        if (e.on) {
            if (eventOnset < 0) {
                const auto offset =
                    static_cast<int>(std::max<std::int64_t>(e.arrival - hopStart, 0));
                eventOnset = n - hop + (offset / sub) * sub;
                onSource = e.source;
            }
        } else if (e.source == kAnySource) {
            releaseAllHeld();
            releaseOnSource = eventOnset >= 0;
        } else if (eventOnset >= 0 && e.source == onSource) {
            releaseOnSource = true;
        } else {
            releaseHeld(e.source);
        }
        pendingHead = (pendingHead + 1) % kPendingCapacity;
        --pendingCount;
    }
    // Offs were dropped: no held voice may be left waiting for one.
    const bool releaseAll = pendingOverflow || (anyHeld && !hold.load(std::memory_order_relaxed));
    pendingOverflow = false;
    if (releaseAll)
        releaseAllHeld();

    std::int32_t holdSource = kNotHeld;
    if (count == 0) {
        const RingFrame f{ring, base, n, hop, sub};
        const DetectorSource source = detectorSource.load(std::memory_order_relaxed);
        const float ratio = threshold.load(std::memory_order_relaxed);
        int onset = -1;
        if (source == DetectorSource::Input)
            onset = onsets.detect(f, ratio);
        else if (source == DetectorSource::Sidechain && sideActive)
            onset = onsets.detect(RingFrame{sideRing.get(), base, n, hop, sub}, ratio);
        if (eventOnset >= 0) {
            onset = onset >= 0 ? std::min(onset, eventOnset) : eventOnset;
            if (hold.load(std::memory_order_relaxed) && !releaseAll)
                holdSource = onSource;
        }
        if (onset >= 0) {
            count = 1;
            triggerCount.store(1, std::memory_order_relaxed);
            onsetFlag.store(1, std::memory_order_relaxed);
            lastOnset = onset;
            OnsetDetector::gate(f, onset, fadeIn.get());
        }
    }

    const float* win = window.get();
    float* frame = frameBuffer.get();
    float* packed = spectrum.get();
    if (count != 0) {
        // The frame is two contiguous runs of the ring.
        const int firstRun = n - base;
        for (int k = 0; k < firstRun; ++k)
            frame[k] = ring[base + k] * win[k];
        for (int k = firstRun; k < n; ++k)
            frame[k] = ring[k - firstRun] * win[k];
        fft->forward(packed, frame);
    }

    // An off whose on could not start a voice still ends the older ones.
    if (releaseOnSource && holdSource == kNotHeld)
        releaseHeld(onSource);
    runVoices(count, holdSource, releaseOnSource);

    bool allIdle = true;
    for (const auto& voice : voices)
        allIdle = allIdle && voice->getState() == static_cast<std::int32_t>(VoiceState::Idle);

    // The newest half of the frame is at ring indices base - hop ... base - 1
    // (mod n), the older half at base ... base + hop - 1.
    const int newest = (base + n - hop) & mask;
    if (allIdle) {
        // Two silent hops in a row have zeroed both halves already.
        if (silentHops < 2)
            std::fill_n(outRing + newest, hop, 0.0f);
        silentHops = std::min(silentHops + 1, 2);
    } else {
        silentHops = 0;
        fft->inverse(voiceSum.get(), frame);
        fft->rescale(frame);
        float* older = outRing + base;
        float* newer = outRing + newest;
        for (int k = 0; k < hop; ++k)
            older[k] += frame[k] * win[k];
        for (int k = 0; k < hop; ++k)
            newer[k] = frame[hop + k] * win[hop + k];
    }

    if (count > 0) {
        ++count;
        if (count > 4)
            count = 0;
        triggerCount.store(count, std::memory_order_relaxed);
    }
}

void SpectralEngine::queueTrigger(const TriggerEvent& event, std::int64_t arrival) {
    const std::int64_t hopIndex = arrival / hopSize;
    // Only a hop's first on can start a voice.
    if (event.on && hopIndex == lastQueuedOnHop)
        return;
    if (pendingCount > 0) {
        const PendingTrigger& last =
            pending[static_cast<std::size_t>((pendingHead + pendingCount - 1) % kPendingCapacity)];
        // A repeated off in the same hop changes nothing.
        if (!event.on && !last.on && last.source == event.source &&
            last.arrival / hopSize == hopIndex)
            return;
    }
    if (pendingCount == kPendingCapacity) {
        pendingOverflow = true;
        return;
    }
    pending[static_cast<std::size_t>((pendingHead + pendingCount) % kPendingCapacity)] = {
        arrival, event.source, event.on};
    ++pendingCount;
    if (event.on)
        lastQueuedOnHop = hopIndex;
}

void SpectralEngine::releaseHeld(std::int32_t source) {
    if (!anyHeld)
        return;
    bool still = false;
    for (int i = 0; i < kNumVoices; ++i) {
        auto& owner = heldBy[static_cast<std::size_t>(i)];
        if (owner == kNotHeld)
            continue;
        if (owner == source) {
            voices[static_cast<std::size_t>(i)]->release();
            owner = kNotHeld;
        } else {
            still = true;
        }
    }
    anyHeld = still;
}

void SpectralEngine::releaseAllHeld() {
    for (int i = 0; i < kNumVoices; ++i) {
        auto& owner = heldBy[static_cast<std::size_t>(i)];
        if (owner != kNotHeld)
            voices[static_cast<std::size_t>(i)]->release();
        owner = kNotHeld;
    }
    anyHeld = false;
}

void SpectralEngine::runVoices(int count, std::int32_t holdSource, bool releaseNow) {
    if (count == 1) {
        const auto v = static_cast<std::size_t>(nextVoice);
        voices[v]->trigger();
        heldBy[v] = holdSource;
        if (holdSource != kNotHeld) {
            voices[v]->hold();
            anyHeld = true;
            if (releaseNow)
                releaseHeld(holdSource);
        }
        if (!mono.load(std::memory_order_relaxed))
            nextVoice = (nextVoice + 1) % kNumVoices;
    }
    // A voice's render reads only its own state, so it may follow its hop at
    // once; the sum still takes the voices in order.
    const float* analysis = spectrum.get();
    float* sum = voiceSum.get();
    bool rendered = false;
    for (auto& voice : voices) {
        voice->advance(analysis, random);
        if (!voice->sounding())
            continue;
        if (!rendered && !voiceSumZero)
            std::fill_n(sum, fftSize, 0.0f);
        rendered = true;
        voice->render(sum);
    }
    if (!rendered && !voiceSumZero)
        std::fill_n(sum, fftSize, 0.0f);
    voiceSumZero = !rendered;
}

} // namespace tesvaro
