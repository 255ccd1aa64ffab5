// The voice-wide settings as the host last set them, from any thread, and
// which of them the audio thread still has to hand to the voices. A voice
// keeps its own constructor value for anything nobody has set yet.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tesvaro {

class SpectralVoice;

class VoiceSettingsMailbox {
  public:
    enum Setting : int {
        kAmpAttack,
        kAmpDecay,
        kAmpSustainTime,
        kAmpSustainLevelDb,
        kAmpRelease,
        kRandomize,
        kFilterFreq,
        kFilterAttack,
        kFilterDecay,
        kFilterSustainTime,
        kFilterSustainLevel,
        kFilterRelease,
        kFilterEnvAmount,
        kResonance,
        kAnalog, // 1 on, 0 off
        kCount
    };

    // Any thread.
    void set(Setting which, float value);

    // Audio thread: whether anything changed since the last take, and what.
    bool hasPending() const { return pending.load(std::memory_order_relaxed) != 0; }
    std::uint32_t takePending() { return pending.exchange(0, std::memory_order_acquire); }
    // Everything set so far, for voices built anew.
    std::uint32_t everSet() const { return set_.load(std::memory_order_acquire); }

    // Hands the settings named in mask to the voice.
    void applyTo(SpectralVoice& voice, std::uint32_t mask) const;

  private:
    std::array<std::atomic<float>, kCount> values{};
    std::atomic<std::uint32_t> set_{0};
    std::atomic<std::uint32_t> pending{0};
};

} // namespace tesvaro
