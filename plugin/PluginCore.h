// The effect without a host format: the normalised values as the host
// set them, the programs and their names, the engine that renders, and a
// versioned state blob. Each format wrapper owns one and forwards to it.
//
// Threads: process runs on the audio thread and never locks or allocates.
// Parameters may be set from any thread; program names are guarded by a
// lock that the audio path never takes.
#pragma once

#include "engine/SpectralEngine.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"
#include "plugin/State.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tesvaro {

class PluginCore {
  public:
    // Dry and wet paths are both this late at every sample rate.
    static constexpr int kLatencySamples = 2048;
    static constexpr std::uint32_t kStateVersion = tesvaro::kStateVersion;

    PluginCore();
    PluginCore(const PluginCore&) = delete;
    PluginCore& operator=(const PluginCore&) = delete;

    // Parameters: normalised values exactly as set.
    float getParameter(int index) const; // 0 for a bad index
    // From the host or automation: ignores a bad index and a non-finite
    // value; marks the parameter's changed-by-host slot.
    void setParameter(int index, float value);
    // The same for the editor's own edits, which the editor already shows.
    void setParameterFromEditor(int index, float value);
    void getParameterDisplay(int index, char* text, std::size_t size) const;

    // Programs.
    int getProgram() const;
    // Loads the stored values of that program; marks every slot.
    void setProgram(int index);
    // At most kProgramNameSize bytes with the terminator, bounded by size.
    void getProgramName(int index, char* text, std::size_t size) const;
    void setProgramName(int index, const char* text);
    // Moves on at every program change or rename; an editor polls it.
    std::uint32_t getProgramGeneration() const;

    // Lifecycle; not for the audio thread.
    void setSampleRate(double rate);
    void setBlockSize(int samples);
    void suspend();
    void resume();
    double getSampleRate() const;
    int getBlockSize() const;

    // Audio thread: inputs rounded to single precision, outputs widened
    // back; outputs may be the inputs.
    void process(const float* const* inputs, float* const* outputs, int samples);
    void process(const double* const* inputs, double* const* outputs, int samples);
    // The same with a sidechain of any width: one channel feeds both sides,
    // more than two are ignored past the second, none or null is no
    // sidechain.
    void process(const float* const* inputs, float* const* outputs, int samples,
                 const float* const* sidechain, int sidechainChannels);
    void process(const double* const* inputs, double* const* outputs, int samples,
                 const double* const* sidechain, int sidechainChannels);
    // Adds to the outputs instead (VST2's accumulating call).
    void processAccumulate(const float* const* inputs, float* const* outputs, int samples);

    // Audio thread, before the process call of the block they belong to, at
    // a sample of that block. Any channel, key or order is taken (events at
    // the same sample keep the order they came in); pitch and
    // velocity do nothing. Past kMaxEvents in one block ons are dropped and
    // every held voice is released, so none is left waiting for its off.
    static constexpr int kMaxEvents = 4096;
    void noteOn(int offset, int channel, int key);
    void noteOff(int offset, int channel, int key);
    // Releases every held voice at that sample: a host's all-notes-off.
    void allNotesOff(int offset);
    // Sample-accurate automation of Freeze; setParameter is the same at the
    // start of the next block.
    void setFreezeAt(int offset, float value);
    int getLatency() const { return kLatencySamples; }

    // For an editor.
    float getLevel(int channel) const;
    float getPeak(int channel) const;
    float getPeakDb(int channel) const;
    void resetPeaks();
    bool takeOnsetFlag();
    // Drains the changed-by-host slots, lowest index first, one per call:
    // the parameter and its value now. False when none is marked.
    bool takeHostChange(int& index, float& value);

    // State: plugin/State.h, at the current version.
    std::size_t getStateSize() const;
    // Bytes written; 0 if capacity is too small.
    std::size_t getState(std::uint8_t* out, std::size_t capacity) const;
    // Reads every version written so far; false, with nothing changed, for
    // a future version or damaged data.
    bool setState(const std::uint8_t* data, std::size_t size);

    // For tests only.
    SpectralEngine& engine() { return spectralEngine; }

  private:
    struct Program {
        // Written by host automation on any thread and read on others.
        std::atomic<float> values[kNumParams];
        char name[kProgramNameSize];
    };

    static constexpr int kSlotWords = (kNumParams + 31) / 32;

    void storeParameter(int index, float value);
    void applyToEngine(int index, float value);
    void markHostChange(int index);
    void markAllHostChanges();
    Program& currentProgram();
    const Program& currentProgram() const;

    template <typename Sample>
    void processWith(const Sample* const* inputs, Sample* const* outputs, int samples,
                     const Sample* const* sidechain, int sidechainChannels, bool accumulate);
    void addEvent(int offset, std::int32_t source, bool on);
    void sortEvents(int samples);

    SpectralEngine spectralEngine;
    // Slot 0 is kept for a Freeze change made outside the audio thread,
    // which comes first in its block.
    TriggerEvent events[kMaxEvents + 1] = {};
    int numEvents = 0;
    // For putting events that came out of order in order.
    std::int64_t sortKeys[kMaxEvents] = {};
    TriggerEvent sortScratch[kMaxEvents] = {};
    bool freezeSeen = false; // audio thread
    Program programs[kNumPrograms];
    std::atomic<int> program{0};
    std::atomic<std::uint32_t> programGeneration{0};
    mutable std::mutex nameMutex;
    std::atomic<std::uint32_t> hostChanges[kSlotWords] = {};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<int> blockSize{1024};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
};

} // namespace tesvaro
