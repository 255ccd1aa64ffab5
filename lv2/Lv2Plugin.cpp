// The LV2 plug-in: one PluginCore behind the LV2 descriptor. Control ports
// carry display units; a port that changed since the last block is mapped
// back to its normalised value and set on the core before the block. The
// meters and the onset count leave through output ports for the UI. Notes
// come in as MIDI events in an atom sequence, the sidechain on two optional
// audio ports.
#include "lv2/Ports.h"
#include "plugin/PluginCore.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tesvaro::lv2 {
namespace {

struct Urids {
    LV2_URID sequence = 0;
    LV2_URID frameTime = 0;
    LV2_URID midiEvent = 0;
};

class Lv2Plugin {
  public:
    Lv2Plugin(double sampleRate, const Urids& urids) : urids(urids) {
        core.setSampleRate(sampleRate);
        std::fill(std::begin(appliedPorts), std::end(appliedPorts),
                  std::numeric_limits<float>::quiet_NaN());
    }

    void connect(std::uint32_t port, void* data) {
        if (port == kMidiInPort)
            midiIn = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port < kNumPorts)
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
        // Either side alone feeds both; neither is no sidechain.
        const float* sides[2] = {};
        int sideChannels = 0;
        for (PortIndex port : {kSidechainLeftPort, kSidechainRightPort})
            if (ports[port])
                sides[sideChannels++] = ports[port];
        // Whole host blocks, as the VST2 wrapper hands them, so that both
        // formats cut the signal at the same frames.
        constexpr std::uint32_t kLargest = std::numeric_limits<int>::max();
        // The core keeps a frameless run's notes for the next block, so an
        // off sent then still releases.
        if (frames == 0)
            queueNotes(0, 0, true);
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t n = std::min(frames - done, kLargest);
            queueNotes(done, n, done + n == frames);
            const float* in[2] = {inputs[0] + done, inputs[1] + done};
            float* out[2] = {outputs[0] + done, outputs[1] + done};
            const float* side[2] = {sides[0] ? sides[0] + done : nullptr,
                                    sides[1] ? sides[1] + done : nullptr};
            if (sideChannels > 0)
                core.process(in, out, static_cast<int>(n), side, sideChannels);
            else
                core.process(in, out, static_cast<int>(n));
            done += n;
        }
        publish();
    }

  private:
    static bool optional(PortIndex port) {
        return port == kEnabledPort || port == kSidechainLeftPort || port == kSidechainRightPort ||
               port == kMidiInPort;
    }

    bool allConnected() const {
        for (std::uint32_t port = 0; port < kNumPorts; ++port)
            if (!ports[port] && !optional(port))
                return false;
        return true;
    }

    // The notes of the sequence that fall in [start, start + n), at frames
    // of that part; the first part also takes those before the block, the
    // last those after it, and the core deals with frames out of its
    // block. The host's sizes are not trusted: an event that does not fit
    // in the sequence ends it, one of another type is skipped.
    void queueNotes(std::uint32_t start, std::uint32_t n, bool last) {
        const LV2_Atom_Sequence* seq = midiIn;
        if (!seq || urids.sequence == 0 || seq->atom.type != urids.sequence ||
            seq->atom.size < sizeof seq->body)
            return;
        // Beat-timed events cannot be placed without the tempo.
        if (seq->body.unit != 0 && seq->body.unit != urids.frameTime)
            return;
        const auto* base = reinterpret_cast<const std::uint8_t*>(&seq->body);
        const std::uint64_t size = seq->atom.size;
        std::uint64_t at = sizeof seq->body;
        while (at + sizeof(LV2_Atom_Event) <= size) {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*>(base + at);
            const std::uint64_t body = event->body.size;
            if (body > size - at - sizeof(LV2_Atom_Event))
                return;
            at += sizeof(LV2_Atom_Event) + ((body + 7) & ~std::uint64_t{7});
            const std::int64_t frame = event->time.frames;
            if ((start > 0 && frame < static_cast<std::int64_t>(start)) ||
                (!last && frame >= static_cast<std::int64_t>(start) + n))
                continue;
            if (event->body.type == urids.midiEvent && body >= 3)
                handleMidi(reinterpret_cast<const std::uint8_t*>(event + 1),
                           clampedOffset(frame - start));
        }
    }

    static int clampedOffset(std::int64_t frame) {
        return static_cast<int>(std::clamp<std::int64_t>(frame, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    }

    void handleMidi(const std::uint8_t* msg, int offset) {
        const int channel = msg[0] & 0x0f;
        const int key = msg[1] & 0x7f;
        switch (lv2_midi_message_type(msg)) {
        case LV2_MIDI_MSG_NOTE_ON:
            // Velocity 0 is an off, as MIDI has it.
            if ((msg[2] & 0x7f) != 0)
                core.noteOn(offset, channel, key);
            else
                core.noteOff(offset, channel, key);
            break;
        case LV2_MIDI_MSG_NOTE_OFF:
            core.noteOff(offset, channel, key);
            break;
        case LV2_MIDI_MSG_CONTROLLER:
            // Hosts send these on stop instead of an off for each note.
            if (key == LV2_MIDI_CTL_ALL_NOTES_OFF || key == LV2_MIDI_CTL_ALL_SOUNDS_OFF)
                for (int k = 0; k < 128; ++k)
                    core.noteOff(offset, channel, k);
            break;
        default:
            break;
        }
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
    const Urids urids;
    float* ports[kNumPorts] = {};
    const LV2_Atom_Sequence* midiIn = nullptr;
    float appliedPorts[kNumParams];
    float appliedPeakReset = std::numeric_limits<float>::quiet_NaN();
    float onsetCount = 0.0f;
    bool enabled = true;
    float bypassParameter = core.getParameter(kBypass);
};

Lv2Plugin* self(LV2_Handle handle) {
    return static_cast<Lv2Plugin*>(handle);
}

const LV2_URID_Map* findMap(const LV2_Feature* const* features) {
    for (; features && *features; ++features)
        if ((*features)->URI && std::strcmp((*features)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*>((*features)->data);
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    // The engine computes at any positive rate; the host may offer none.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return nullptr;
    // The MIDI port's types are URIDs. A host without the map (lv2apply)
    // still gets an instance, whose MIDI port then reads nothing.
    Urids urids;
    if (const LV2_URID_Map* map = findMap(features); map && map->map) {
        urids.sequence = map->map(map->handle, LV2_ATOM__Sequence);
        urids.frameTime = map->map(map->handle, LV2_ATOM__frameTime);
        urids.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
        // Zero is the map's failure.
        if (!urids.sequence || !urids.frameTime || !urids.midiEvent)
            urids = Urids{};
    }
    try {
        return new (std::nothrow) Lv2Plugin(rate, urids);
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
