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
    frameBuffer = std::make_unique<float[]>(n);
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
    frameBuffer.reset();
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
    // Hops fall at the same input positions after every reset, so a passage
    // rendered again after a resume comes out the same.
    ringPos = 0;

    nextVoice = 0;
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
    if (n <= 0)
        return;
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
        historyClearDue = true; // so are the widening stage and the reverb
    }
    meters.beginBlock();
    if (!bypassed)
        applyPendingRequests();

    for (int done = 0; done < n;) {
        int len = std::min(n - done, kSegment);
        if (!bypassed)
            len = std::min(len, hopSize - (ringPos & (hopSize - 1)));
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
    ringPos = (ringPos + len) & (fftSize - 1);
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
    if (count == 0) {
        const RingFrame f{ring, base, n, hop, sub};
        const int onset = onsets.detect(f, threshold.load(std::memory_order_relaxed));
        if (onset >= 0) {
            count = 1;
            triggerCount.store(1, std::memory_order_relaxed);
            onsetFlag.store(1, std::memory_order_relaxed);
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

    runVoices(count);

    bool allIdle = true;
    for (const auto& voice : voices)
        allIdle = allIdle && voice->getState() == static_cast<std::int32_t>(VoiceState::Idle);

    // The newest half of the frame is at ring indices base - hop ... base - 1
    // (mod n), the older half at base ... base + hop - 1.
    const int newest = (base + n - hop) & mask;
    if (allIdle) {
        std::fill_n(outRing + newest, hop, 0.0f);
    } else {
        fft->inverse(packed, frame);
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

void SpectralEngine::runVoices(int count) {
    if (count == 1) {
        voices[static_cast<std::size_t>(nextVoice)]->trigger();
        if (!mono.load(std::memory_order_relaxed))
            nextVoice = (nextVoice + 1) % kNumVoices;
    }
    float* packed = spectrum.get();
    for (auto& voice : voices)
        voice->advance(packed, random);
    std::fill_n(packed, fftSize, 0.0f);
    for (const auto& voice : voices)
        voice->render(packed);
}

} // namespace tesvaro
