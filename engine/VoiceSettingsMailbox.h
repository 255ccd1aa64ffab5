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

    // One bit per setting, in as many words as the settings need.
    static constexpr int kWords = (kCount + 31) / 32;
    struct Mask {
        std::array<std::uint32_t, kWords> words{};
        bool has(Setting s) const { return (words[s / 32] & (1u << (s % 32))) != 0; }
    };

    // Any thread.
    void set(Setting which, float value);

    // Audio thread: whether anything changed since the last take, and what.
    bool hasPending() const;
    Mask takePending();
    // Everything set so far, for voices built anew.
    Mask everSet() const;

    // Hands the settings named in mask to the voice.
    void applyTo(SpectralVoice& voice, const Mask& mask) const;

  private:
    std::array<std::atomic<float>, kCount> values{};
    std::array<std::atomic<std::uint32_t>, kWords> set_{};
    std::array<std::atomic<std::uint32_t>, kWords> pending{};
};

} // namespace tesvaro
