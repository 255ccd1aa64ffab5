/*
 * Renders a drum pattern from sine and noise formulas into an interleaved stereo buffer.
 * synthesizeDrumLoop() renders each drum once as a mono Voice, adds scaled and panned copies of it
 * at sixteenth-note positions, and finally scales the whole buffer to a fixed peak. One
 * NoiseGenerator runs through the snare and both hats, so the order in which those voices are
 * built decides their samples.
 */
#include "DemoSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tesvaro {
namespace {

constexpr double kTempo = 120.0;
constexpr int kBars = 4;
constexpr int kStepsPerBar = 16;
constexpr double kPeak = 0.708; // -3 dBFS

// A fixed generator, not std::rand: the demo must sound the same everywhere.
class NoiseGenerator {
  public:
    // One xorshift step. The state must not be zero, which would map to itself and give a
    // constant. Dividing 32 bits by 2^31 gives 0 to 2, so the result lies between -1 and 1.
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }

  private:
    std::uint32_t state = 0x2545f491u;
};

struct Voice {
    std::vector<float> samples;
    float panLeft;
    float panRight;
};

std::vector<float> kick(double rate) {
    std::vector<float> out(static_cast<std::size_t>(0.5 * rate));
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        double freq = 48.0 + 110.0 * std::exp(-t / 0.035);
        // The pitch falls from 158 Hz towards 48 Hz, so the phase is summed step by step;
        // multiplying the current frequency by t would bend the pitch wrongly.
        phase += 2.0 * std::numbers::pi * freq / rate;
        double click = t < 0.002 ? 0.5 * (1.0 - t / 0.002) : 0.0;
        out[i] = static_cast<float>(std::sin(phase) * std::exp(-t / 0.3) + click);
    }
    return out;
}

std::vector<float> snare(double rate, NoiseGenerator& noise) {
    std::vector<float> out(static_cast<std::size_t>(0.35 * rate));
    float previous = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        float n = noise.next();
        float bright = n - 0.6f * previous; // tilt the noise up
        previous = n;
        double tone = std::sin(2.0 * std::numbers::pi * 185.0 * t) * std::exp(-t / 0.06);
        out[i] = static_cast<float>(0.45 * tone + 0.55 * bright * std::exp(-t / 0.11));
    }
    return out;
}

std::vector<float> hat(double rate, NoiseGenerator& noise, double decay) {
    // Seven decay times bring the envelope down to about 0.001. A decay of 0.025 gives 0.175 s;
    // 0.18 would give 1.26 s and is cut to 0.5 s.
    std::vector<float> out(static_cast<std::size_t>(std::min(0.5, decay * 7.0) * rate));
    float previous = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        float n = noise.next();
        float high = n - previous; // first difference: mostly highs
        previous = n;
        out[i] = static_cast<float>(0.5 * high * std::exp(-t / decay));
    }
    return out;
}

void mixIn(std::vector<float>& out, const Voice& voice, std::size_t start, float gain) {
    std::size_t frames = out.size() / kDemoChannels;
    // A voice that runs past the end of the loop is cut off there, not wrapped to the start.
    for (std::size_t i = 0; i < voice.samples.size() && start + i < frames; ++i) {
        float s = gain * voice.samples[i];
        out[(start + i) * 2] += s * voice.panLeft;
        out[(start + i) * 2 + 1] += s * voice.panRight;
    }
}

} // namespace

std::vector<float> synthesizeDrumLoop() {
    const double rate = kDemoSampleRate;
    const double stepSeconds = 60.0 / kTempo / 4.0;
    const auto totalFrames =
        static_cast<std::size_t>(std::lround(kBars * kStepsPerBar * stepSeconds * rate));
    std::vector<float> out(totalFrames * kDemoChannels, 0.0f);

    NoiseGenerator noise;
    const Voice kickVoice{kick(rate), 1.0f, 1.0f};
    const Voice snareVoice{snare(rate, noise), 0.95f, 1.0f};
    const Voice closedHat{hat(rate, noise, 0.025), 0.7f, 1.0f};
    const Voice openHat{hat(rate, noise, 0.18), 0.8f, 1.0f};

    for (int bar = 0; bar < kBars; ++bar) {
        for (int step = 0; step < kStepsPerBar; ++step) {
            // A step is 5512.5 frames, so each start is rounded from the step's absolute position;
            // adding up rounded steps would drift by half a frame each time.
            auto start = static_cast<std::size_t>(
                std::lround((bar * kStepsPerBar + step) * stepSeconds * rate));
            bool lastBar = bar == kBars - 1;
            if (step == 0 || step == 8 || step == 10 || (bar % 2 == 1 && step == 7))
                mixIn(out, kickVoice, start, 0.9f);
            if (step == 4 || step == 12)
                mixIn(out, snareVoice, start, 0.8f);
            if (lastBar && (step == 14 || step == 15))
                mixIn(out, snareVoice, start, 0.35f);
            // On step 14 of every second bar the open hat takes the closed hat's place.
            if (step % 2 == 0 && !(step == 14 && bar % 2 == 1))
                mixIn(out, closedHat, start, step % 4 == 0 ? 0.5f : 0.35f);
            if (step == 14 && bar % 2 == 1)
                mixIn(out, openHat, start, 0.45f);
        }
    }

    float peak = 0.0f;
    for (float s : out)
        peak = std::max(peak, std::fabs(s));
    // A silent buffer is left alone, since scaling it would divide by zero.
    if (peak > 0.0f)
        for (float& s : out)
            s *= static_cast<float>(kPeak / peak);
    return out;
}

} // namespace tesvaro
