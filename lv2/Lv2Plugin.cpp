// The LV2 plug-in: one PluginCore behind the LV2 descriptor. Control ports
// carry display units; a port that changed since the last block is mapped
// back to its normalised value and set on the core before the block. The
// meters and the onset count leave through output ports for the UI.
#include "lv2/Ports.h"
#include "plugin/PluginCore.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tesvaro::lv2 {
namespace {

class Lv2Plugin {
  public:
    explicit Lv2Plugin(double sampleRate) {
        core.setSampleRate(sampleRate);
        std::fill(std::begin(appliedPorts), std::end(appliedPorts),
                  std::numeric_limits<float>::quiet_NaN());
    }

    void connect(std::uint32_t port, void* data) {
        if (port < kNumPorts)
            ports[port] = static_cast<float*>(data);
    }

    void activate() { core.resume(); }
    void deactivate() { core.suspend(); }

    void run(std::uint32_t frames) {
        if (!allConnected()) {
            silence(frames);
            return;
        }
        applyControls();
        const float* inputs[2] = {ports[kInLeft], ports[kInRight]};
        float* outputs[2] = {ports[kOutLeft], ports[kOutRight]};
        // Whole host blocks, as the VST2 wrapper hands them, so that both
        // formats cut the signal at the same frames.
        constexpr std::uint32_t kLargest = std::numeric_limits<int>::max();
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t n = std::min(frames - done, kLargest);
            const float* in[2] = {inputs[0] + done, inputs[1] + done};
            float* out[2] = {outputs[0] + done, outputs[1] + done};
            core.process(in, out, static_cast<int>(n));
            done += n;
        }
        publish();
    }

  private:
    bool allConnected() const {
        for (std::uint32_t port = 0; port < kNumPorts; ++port)
            if (!ports[port] && port != kEnabledPort)
                return false;
        return true;
    }

    // Until every port is there nothing is read, and whatever output is
    // there stays silent.
    void silence(std::uint32_t frames) {
        for (PortIndex out : {kOutLeft, kOutRight})
            if (ports[out])
                std::fill(ports[out], ports[out] + frames, 0.0f);
        if (ports[kLatencyPort])
            *ports[kLatencyPort] = static_cast<float>(core.getLatency());
    }

    void applyControls() {
        for (int p = 0; p < kNumParams; ++p) {
            const float shown = *ports[parameterPort(p)];
            // A NaN or infinity is ignored, as the VST2 layer ignores it;
            // an unchanged port is not set again.
            if (!std::isfinite(shown) || shown == appliedPorts[p])
                continue;
            appliedPorts[p] = shown;
            if (p != kBypass)
                core.setParameter(p, fromDisplayValue(p, shown));
        }
        applyBypass();
        const float reset = *ports[kPeakResetPort];
        if (std::isfinite(reset) && reset != appliedPeakReset) {
            // The first value seen is where the counter stands, not a request.
            if (!std::isnan(appliedPeakReset))
                core.resetPeaks();
            appliedPeakReset = reset;
        }
    }

    // Bypassed when the Bypass port is on or the host disables the plug-in:
    // the core gets Bypass on either way, so both sound the same.
    void applyBypass() {
        if (ports[kEnabledPort] && std::isfinite(*ports[kEnabledPort]))
            enabled = *ports[kEnabledPort] > 0.0f;
        // The Bypass port's own value, not the core's, which a disabled
        // spell may have switched on.
        if (std::isfinite(appliedPorts[kBypass]))
            bypassParameter = fromDisplayValue(kBypass, appliedPorts[kBypass]);
        const float wanted = enabled ? bypassParameter : 1.0f;
        if (wanted != core.getParameter(kBypass))
            core.setParameter(kBypass, wanted);
    }

    void publish() {
        *ports[kLatencyPort] = static_cast<float>(core.getLatency());
        *ports[kLevelLeftPort] = core.getLevel(0);
        *ports[kLevelRightPort] = core.getLevel(1);
        *ports[kPeakLeftPort] = core.getPeak(0);
        *ports[kPeakRightPort] = core.getPeak(1);
        if (core.takeOnsetFlag())
            onsetCount = std::fmod(onsetCount + 1.0f, kCounterWrap);
        *ports[kOnsetPort] = onsetCount;
    }

    PluginCore core;
    float* ports[kNumPorts] = {};
    float appliedPorts[kNumParams];
    float appliedPeakReset = std::numeric_limits<float>::quiet_NaN();
    float onsetCount = 0.0f;
    bool enabled = true;
    float bypassParameter = core.getParameter(kBypass);
};

Lv2Plugin* self(LV2_Handle handle) {
    return static_cast<Lv2Plugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    // The engine computes at any positive rate; the host may offer none.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return nullptr;
    try {
        return new (std::nothrow) Lv2Plugin(rate);
    } catch (...) {
        // No exception may cross into the host.
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    self(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
    self(handle)->activate();
}

void run(LV2_Handle handle, std::uint32_t frames) {
    self(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
    self(handle)->deactivate();
}

void cleanup(LV2_Handle handle) {
    delete self(handle);
}

const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

} // namespace
} // namespace tesvaro::lv2

// LV2_SYMBOL_EXPORT is extern "C" with default visibility.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &tesvaro::lv2::kDescriptor : nullptr;
}
