// All audio state of the effect and its block path.
//
// Threads: processBlock runs on the audio thread. Setters may come from any
// thread; they write atomics or post requests that the audio thread carries
// out at its next block, so no setter ever touches state the audio thread is
// using. The one blocking operation is setSampleRate, which holds the audio
// path in bypass while it replaces the objects sized by the FFT frame.
#pragma once

#include "dsp/AllpassDelay.h"
#include "dsp/DelayLine.h"
#include "dsp/NoiseSource.h"
#include "dsp/Random.h"
#include "dsp/Reverb.h"
#include "engine/LevelMeters.h"
#include "engine/OnsetDetector.h"
#include "engine/RealFFT.h"
#include "engine/RebuildGate.h"
#include "engine/RequestCounter.h"
#include "engine/SpectralVoice.h"
#include "engine/VoiceSettingsMailbox.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tesvaro {

// What the onset detector listens to; notes and Freeze trigger in every mode.
enum class DetectorSource : int { Input = 0, Sidechain = 1, Off = 2 };

// A note or the Freeze button, at a sample of the block it comes with. An
// on starts a voice as a detected onset at that sample would; with hold on,
// the voice sustains until an off from the same source.
struct TriggerEvent {
    int sample;
    std::int32_t source; // a note (channel * 128 + key) or kFreezeSource
    bool on;
};

class SpectralEngine {
  public:
    static constexpr int kNumVoices = 12;
    static constexpr int kLatencyLength = 2048;
    static constexpr int kWidthDelayCapacity = 2496; // 0.013 s at 192 kHz
    static constexpr int kWidthAllpassCapacity = 1727;
    // Input samples are held within this bound (+120 dBFS): far above any hot
    // signal, low enough that the spectral arithmetic stays finite.
    static constexpr float kInputLimit = 1.0e6f;
    // The rates the engine computes with; a host may send any positive one.
    static constexpr float kMinSampleRate = 1000.0f;
    static constexpr float kMaxSampleRate = 768000.0f;
    // Samples the block path runs stage by stage at most.
    static constexpr int kSegment = 256;
    static constexpr std::int32_t kFreezeSource = -1;
    // An off from it releases every held voice.
    static constexpr std::int32_t kAnySource = INT32_MIN + 1;
    // Triggers waiting for their samples to reach the analysis ring.
    static constexpr int kPendingCapacity = 128;

    SpectralEngine();
    virtual ~SpectralEngine();
    SpectralEngine(const SpectralEngine&) = delete;
    SpectralEngine& operator=(const SpectralEngine&) = delete;

    // Rebuilds for a new rate; may sleep while the audio thread finishes a
    // block. Not for the audio thread.
    void setSampleRate(float rate);

    // Clears the working state (rings, voices, meters) at the next block.
    void reset();
    // Empties the latency lines, the widening stage and the reverb at the
    // next block, so that nothing heard before reaches the output.
    void clearHistory();

    // n samples per channel; outputs may not overlap the inputs.
    void processBlock(const float* left, const float* right, float* outLeft, float* outRight,
                      int n);
    // The same with triggers and an optional sidechain (either side may be
    // null). Events may come in any order and at any time: a time before the
    // previous event's is taken as that time, one outside the block as its
    // nearest end.
    void processBlock(const float* left, const float* right, float* outLeft, float* outRight, int n,
                      const TriggerEvent* events, int numEvents, const float* sideLeft,
                      const float* sideRight);

    // Meters, for the editor thread.
    float getLevelL() const { return meters.getLevelL(); }
    float getLevelR() const { return meters.getLevelR(); }
    float getPeakL() const { return meters.getPeakL(); }
    float getPeakR() const { return meters.getPeakR(); }
    float getPeakDbL() const { return meters.getPeakDbL(); }
    float getPeakDbR() const { return meters.getPeakDbR(); }
    void resetPeaks() { meters.resetPeaks(); }
    bool takeOnsetFlag();
    int getDelayFrameSize() const { return delayFrameSize.load(std::memory_order_relaxed); }

    // Engine settings, already in engine units.
    void setOutputGain(float gain);
    void setBypassMode(bool on);
    void setDryWet(float value);
    void setThreshold(float ratio);
    void setWidth(float value);
    void setMono(bool on);
    void setReverbOn(bool on);
    void setDetectorSource(DetectorSource source);
    // Voices started by notes or Freeze sustain until their off.
    void setHold(bool on);

    // Voice-wide settings, passed to all twelve voices at the next hop.
    void setAmpAttack(float seconds);
    void setAmpDecay(float seconds);
    void setAmpSustainTime(float seconds);
    void setAmpSustainLevelDb(float db);
    void setAmpRelease(float seconds);
    void setRandomize(float amount);
    void setFilterFreq(float hz);
    void setFilterAttack(float seconds);
    void setFilterDecay(float seconds);
    void setFilterSustainTime(float seconds);
    void setFilterSustainLevel(float level);
    void setFilterRelease(float seconds);
    void setFilterEnvAmount(float amount);
    void setResonance(float amount);
    void setAnalog(bool on);

    // Reverb settings, handed to the reverb by the audio thread.
    void setReverbLevel(float level);
    void setReverbTime(float seconds);
    void setReverbSize(float size);

    // Seed of the jitter and noise streams, which restart from it whenever the
    // working state is reset. Every instance starts with the same seed. Not
    // while audio runs.
    void seedRandom(std::uint64_t seed);

    // Introspection for tests and the host shell.
    float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    int getFftSize() const { return fftSize; }
    int getHopSize() const { return hopSize; }
    int getSubBlockSize() const { return subBlockSize; }
    int getTriggerCount() const { return triggerCount.load(std::memory_order_relaxed); }
    int getNextVoice() const { return nextVoice; }
    // Frame position of the onset that last started a voice, or -1.
    int getLastOnset() const { return lastOnset; }
    DetectorSource getDetectorSource() const {
        return detectorSource.load(std::memory_order_relaxed);
    }
    bool isHoldOn() const { return hold.load(std::memory_order_relaxed); }
    // The samples a trigger waits before its sample is in the analysis ring.
    int getTriggerDelay() const;
    bool isBypassed() const { return bypass.load(std::memory_order_relaxed); }
    bool isMono() const { return mono.load(std::memory_order_relaxed); }
    bool isReverbOn() const { return reverbOn.load(std::memory_order_relaxed); }
    float getOutputGain() const { return outputGain.load(std::memory_order_relaxed); }
    float getDryWet() const { return dryWet.load(std::memory_order_relaxed); }
    float getThreshold() const { return threshold.load(std::memory_order_relaxed); }
    float getWidth() const { return width.load(std::memory_order_relaxed); }
    const SpectralVoice& getVoice(int i) const { return *voices[static_cast<std::size_t>(i)]; }
    const Reverb& getReverb() const { return reverb; }
    const DelayLine& getWidthDelay() const { return widthDelay; }
    const AllpassDelay& getWidthAllpass() const { return widthAllpass; }
    const float* getFadeIn() const { return fadeIn.get(); }
    const float* getInputRing() const { return inputRing.get(); }
    int getRingPos() const { return ringPos; }

  private:
    void prepare(bool audioMayRun);
    void allocateBuffers();
    void freeBuffers();
    void clearWorkingState();
    void clearMeters();
    void restartRandom();
    void applyVoiceSettings(const VoiceSettingsMailbox::Mask& mask);
    void applyPendingRequests();
    void processSegment(const float* left, const float* right, float* outLeft, float* outRight,
                        int len, bool bypassed);
    // The segment's arithmetic, compiled once per vector path.
    void processSegmentSse2(const float* left, const float* right, float* outLeft, float* outRight,
                            int len, bool bypassed);
    void processSegmentAvx2(const float* left, const float* right, float* outLeft, float* outRight,
                            int len, bool bypassed);
    void segmentBody(const float* left, const float* right, float* outLeft, float* outRight,
                     int len, bool bypassed);
    void runFrame();
    void runVoices(int count, std::int32_t holdSource, bool releaseNow);
    void queueTrigger(const TriggerEvent& event, std::int64_t arrival);
    void releaseHeld(std::int32_t source);
    void releaseAllHeld();

    struct PendingTrigger {
        std::int64_t arrival; // the ring write that holds the event's sample
        std::int32_t source;
        bool on;
    };

    // Settings written by any thread.
    std::atomic<float> outputGain{1.0f};
    std::atomic<bool> bypass{false};
    std::atomic<float> dryWet{1.0f};
    std::atomic<float> threshold{3.0f};
    std::atomic<float> width{1.0f};
    std::atomic<bool> mono{false};
    std::atomic<bool> reverbOn{true};
    std::atomic<DetectorSource> detectorSource{DetectorSource::Input};
    std::atomic<bool> hold{false};
    std::atomic<float> reverbLevel{1.0f};
    std::atomic<float> reverbTime{2.17f};
    std::atomic<float> reverbSize{0.75f};
    VoiceSettingsMailbox voiceSettings;

    // Requests carried out by the audio thread at its next block.
    RequestCounter resetRequest;
    RequestCounter voiceRestartRequest;
    RequestCounter reverbResetRequest;
    RequestCounter reverbUpdateRequest;
    RequestCounter historyClearRequest;
    bool spectralResetDue = false;
    bool historyClearDue = false;
    float reverbLevelApplied = -1.0f;

    RebuildGate rebuildGate;
    std::mutex rebuildMutex; // serialises rebuilders, never taken by audio

    std::atomic<float> sampleRate{44100.0f};
    std::atomic<int> delayFrameSize{2048};
    int fftSize = 0;
    int hopSize = 0;
    int subBlockSize = 0;

    std::unique_ptr<float[]> window;
    std::unique_ptr<float[]> fadeIn;
    std::unique_ptr<float[]> inputRing;
    std::unique_ptr<float[]> spectrum;
    // What the voices render: each voice adds its share right after its hop,
    // while its spectrum is still in cache.
    std::unique_ptr<float[]> voiceSum;
    // Zero fills that silence would only repeat are skipped: the sum holds
    // only zeros, and for how many hops in a row (up to 2, both halves) the
    // output ring's newest half was left at zero.
    bool voiceSumZero = true;
    int silentHops = 0;
    std::unique_ptr<float[]> frameBuffer;
    std::unique_ptr<float[]> outputRing;
    int ringPos = 0;
    std::int64_t ringWrites = 0; // since the last reset
    // The sidechain's detector ring, filled only in that mode.
    std::unique_ptr<float[]> sideRing;
    DelayLine sideLine;
    bool sideActive = false;
    const float* sideInL = nullptr;
    const float* sideInR = nullptr;

    std::array<PendingTrigger, kPendingCapacity> pending{};
    int pendingHead = 0;
    int pendingCount = 0;
    bool pendingOverflow = false;
    std::int64_t lastQueuedOnHop = -1;
    static constexpr std::int32_t kNotHeld = INT32_MIN;
    std::array<std::int32_t, kNumVoices> heldBy{};
    bool anyHeld = false;

    LevelMeters meters;

    int nextVoice = 0;
    int lastOnset = -1;
    std::atomic<int> triggerCount{0};
    OnsetDetector onsets;
    std::atomic<int> onsetFlag{0};

    NoiseSource noise;
    Random random;
    std::uint64_t randomSeed = 0;
    DelayLine latencyLineL;
    DelayLine latencyLineR;
    DelayLine widthDelay;
    AllpassDelay widthAllpass;
    std::unique_ptr<RealFFT> fft;
    std::array<std::unique_ptr<SpectralVoice>, kNumVoices> voices;
    Reverb reverb;
};

} // namespace tesvaro
