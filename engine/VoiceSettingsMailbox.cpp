/*
 * Passes float settings between threads without a lock: one atomic slot per setting holds the
 * latest value, and bit masks say which slots count. A writer fills the slot and then raises its
 * bits; the reader takes the pending bits, clearing them, and applies the slots they name to a
 * voice. Several writes between two takes collapse into the last value.
 */
#include "engine/VoiceSettingsMailbox.h"

#include "engine/SpectralVoice.h"

namespace tesvaro {

void VoiceSettingsMailbox::set(Setting which, float value) {
    values[static_cast<std::size_t>(which)].store(value, std::memory_order_relaxed);
    const std::size_t word = static_cast<std::size_t>(which / 32);
    const std::uint32_t bit = 1u << (which % 32);
    // The release comes after the value store, so whoever acquires the bit also sees that value or
    // a newer one. kAnalog is 14, so it uses word 0 and bit 1 << 14.
    set_[word].fetch_or(bit, std::memory_order_release);
    pending[word].fetch_or(bit, std::memory_order_release);
}

bool VoiceSettingsMailbox::hasPending() const {
    // Relaxed loads order nothing, so the values must be read on the strength of takePending's
    // acquire, not of this answer.
    for (const auto& word : pending)
        if (word.load(std::memory_order_relaxed) != 0)
            return true;
    return false;
}

VoiceSettingsMailbox::Mask VoiceSettingsMailbox::takePending() {
    Mask mask;
    for (std::size_t w = 0; w < mask.words.size(); ++w)
        mask.words[w] = pending[w].exchange(0, std::memory_order_acquire);
    return mask;
}

VoiceSettingsMailbox::Mask VoiceSettingsMailbox::everSet() const {
    Mask mask;
    for (std::size_t w = 0; w < mask.words.size(); ++w)
        mask.words[w] = set_[w].load(std::memory_order_acquire);
    return mask;
}

void VoiceSettingsMailbox::applyTo(SpectralVoice& v, const Mask& mask) const {
    auto has = [&mask](Setting s) { return mask.has(s); };
    auto value = [this](Setting s) {
        return values[static_cast<std::size_t>(s)].load(std::memory_order_relaxed);
    };
    if (has(kAmpAttack))
        v.setAmpAttack(value(kAmpAttack));
    if (has(kAmpDecay))
        v.setAmpDecay(value(kAmpDecay));
    if (has(kAmpSustainTime))
        v.setAmpSustainTime(value(kAmpSustainTime));
    if (has(kAmpSustainLevelDb))
        v.setAmpSustainLevelDb(value(kAmpSustainLevelDb));
    if (has(kAmpRelease))
        v.setAmpRelease(value(kAmpRelease));
    if (has(kRandomize))
        v.setRandomize(value(kRandomize));
    if (has(kFilterFreq))
        v.setFilterFreq(value(kFilterFreq));
    if (has(kFilterAttack))
        v.setFilterAttack(value(kFilterAttack));
    if (has(kFilterDecay))
        v.setFilterDecay(value(kFilterDecay));
    if (has(kFilterSustainTime))
        v.setFilterSustainTime(value(kFilterSustainTime));
    if (has(kFilterSustainLevel))
        v.setFilterSustainLevel(value(kFilterSustainLevel));
    if (has(kFilterRelease))
        v.setFilterRelease(value(kFilterRelease));
    if (has(kFilterEnvAmount))
        v.setFilterEnvAmount(value(kFilterEnvAmount));
    if (has(kResonance))
        v.setResonance(value(kResonance));
    if (has(kAnalog))
        v.setAnalog(value(kAnalog) > 0.5f);
}

} // namespace tesvaro
