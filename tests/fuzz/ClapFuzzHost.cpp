#include "ClapFuzzHost.h"

#include "HostileValues.h"
#include "plugin/Parameters.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesvaro::fuzz {

using namespace clap;

namespace {

// Every row of the table is a CLAP parameter.
constexpr std::uint32_t kParamCount = kNumParams;
constexpr int kMaxInstances = 3;
constexpr std::uint32_t kLatency = 2048;
constexpr std::size_t kGuardSamples = 8;
constexpr float kGuard = 12345.0f;
constexpr char kPluginId[] = "com.ondria.tesvaro";

// The audio thread, as the host's thread-check tells it.
thread_local bool onAudio = false;

struct AudioScope {
    AudioScope() { onAudio = true; }
    ~AudioScope() { onAudio = false; }
};

struct HostCalls {
    static const void* CLAP_CALL extension(const Host*, const char* id) {
        static const HostThreadCheck threads{[](const Host*) { return !onAudio; },
                                             [](const Host*) { return onAudio; }};
        static const HostLog log{[](const Host*, std::int32_t, const char*) {}};
        if (id && std::strcmp(id, kExtThreadCheck) == 0)
            return &threads;
        if (id && std::strcmp(id, kExtLog) == 0)
            return &log;
        return nullptr;
    }
    static void CLAP_CALL nothing(const Host*) {}
};

Id paramId(Source& s) {
    static const Id odd[] = {kParamCount, kParamCount + 1, 999, 0x7FFFFFFFu, kInvalidId};
    switch (s.below(8)) {
    case 0:
        return odd[s.below(std::size(odd))];
    case 1:
        return s.u32();
    default:
        return s.below(kParamCount);
    }
}

double hostileValue(Source& s) {
    if (s.chance(32))
        return std::bit_cast<double>(s.u64());
    return static_cast<double>(parameterValue(s));
}

std::uint32_t eventTime(Source& s, std::uint32_t frames) {
    switch (s.below(6)) {
    case 0:
        return s.u32();
    case 1:
        return frames + s.below(4);
    default:
        return frames ? s.below(frames) : 0;
    }
}

// Events of any kind the interface has, most of them parameter values, in
// any order; some with a size or space that is not the core's.
struct EventList {
    std::vector<ParamValueEvent> values;
    std::vector<ParamGestureEvent> gestures;
    std::vector<NoteEvent> notes;
    std::vector<MidiEvent> midi;
    std::vector<const EventHeader*> order;
    InputEvents list{this,
                     [](const InputEvents* l) {
                         return static_cast<std::uint32_t>(
                             static_cast<EventList*>(l->context)->order.size());
                     },
                     [](const InputEvents* l, std::uint32_t i) -> const EventHeader* {
                         const auto& o = static_cast<EventList*>(l->context)->order;
                         return i < o.size() ? o[i] : nullptr;
                     }};

    void draw(Source& s, std::uint32_t frames, std::string& text) {
        const std::size_t n = s.chance(64) ? 0 : s.below(s.chance(16) ? 200 : 8);
        values.reserve(n);
        gestures.reserve(n);
        notes.reserve(n);
        midi.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            EventHeader h{0, eventTime(s, frames), kCoreEventSpace, kParamValue, 0};
            if (s.chance(8))
                h.spaceId = static_cast<std::uint16_t>(s.u32());
            const std::uint32_t kind = s.below(10);
            if (kind < 7) {
                values.push_back({h, paramId(s), nullptr, -1, -1, -1, -1, hostileValue(s)});
                values.back().header.size = s.chance(8) ? s.below(64) : sizeof(ParamValueEvent);
                text += " v" + std::to_string(values.back().paramId) + "@" +
                        std::to_string(h.time) + "=" + number(values.back().value);
            } else if (kind < 9) {
                h.type = s.chance(128) ? kParamGestureBegin : kParamGestureEnd;
                h.size = sizeof(ParamGestureEvent);
                gestures.push_back({h, paramId(s)});
                text += " g" + std::to_string(gestures.back().paramId);
            } else if (s.chance(128)) {
                // Any type on a note's layout: ports, channels and keys
                // just past their ranges and the wildcard.
                h.type = static_cast<std::uint16_t>(s.below(14));
                h.size = s.chance(8) ? s.below(48) : sizeof(NoteEvent);
                const auto small = [&s](int limit) {
                    return static_cast<std::int16_t>(static_cast<int>(s.below(limit + 2)) - 1);
                };
                notes.push_back({h, -1, small(1), small(16), small(128), 1.0});
                text += " e" + std::to_string(h.type) + "/" + std::to_string(notes.back().channel) +
                        "/" + std::to_string(notes.back().key);
            } else {
                h.type = kMidi;
                h.size = s.chance(8) ? s.below(32) : sizeof(MidiEvent);
                const std::uint32_t bytes = s.u32();
                midi.push_back(
                    {h,
                     static_cast<std::uint16_t>(s.chance(16) ? 1 : 0),
                     {static_cast<std::uint8_t>(bytes), static_cast<std::uint8_t>(bytes >> 8),
                      static_cast<std::uint8_t>(bytes >> 16)}});
                text += " m" + std::to_string(bytes & 0xffffffu);
            }
        }
        for (const auto& e : values)
            order.push_back(&e.header);
        for (const auto& e : gestures)
            order.push_back(&e.header);
        for (const auto& e : notes)
            order.push_back(&e.header);
        for (const auto& e : midi)
            order.push_back(&e.header);
        // Mostly in time order, as the interface asks; not always.
        if (!s.chance(48))
            std::stable_sort(
                order.begin(), order.end(),
                [](const EventHeader* a, const EventHeader* b) { return a->time < b->time; });
        else
            for (std::size_t i = order.size(); i > 1; --i)
                std::swap(order[i - 1], order[s.below(static_cast<std::uint32_t>(i))]);
    }
};

// Takes what the plug-in sends; may refuse, as a full host queue does.
struct SentEvents {
    bool refuse = false;
    long taken = 0;
    std::string problem;
    OutputEvents list{this, [](const OutputEvents* l, const EventHeader* e) {
                          auto* self = static_cast<SentEvents*>(l->context);
                          if (!e || e->size < sizeof(EventHeader))
                              self->problem = "a bad event sent";
                          else if (e->type == kParamValue) {
                              const auto* v = reinterpret_cast<const ParamValueEvent*>(e);
                              if (v->paramId >= kParamCount ||
                                  !(v->value >= 0.0 && v->value <= 1.0))
                                  self->problem = "sent value " + number(v->value) + " for id " +
                                                  std::to_string(v->paramId);
                          }
                          ++self->taken;
                          return !self->refuse;
                      }};
};

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    std::size_t chunk = SIZE_MAX;
    std::size_t failAt = SIZE_MAX;
    bool lies = false; // claims more than it gave
    static std::int64_t CLAP_CALL read(const InputStream* s, void* buffer, std::uint64_t size) {
        auto* self = static_cast<Stream*>(s->context);
        if (self->at >= self->failAt)
            return -1;
        std::size_t n = std::min<std::size_t>(
            {static_cast<std::size_t>(size), self->chunk, self->bytes.size() - self->at});
        if (n > 0) // an empty stream's bytes may be null
            std::memcpy(buffer, self->bytes.data() + self->at, n);
        self->at += n;
        return self->lies && n ? static_cast<std::int64_t>(size) : static_cast<std::int64_t>(n);
    }
    static std::int64_t CLAP_CALL write(const OutputStream* s, const void* buffer,
                                        std::uint64_t size) {
        auto* self = static_cast<Stream*>(s->context);
        if (self->bytes.size() >= self->failAt)
            return -1;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), self->chunk);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), b, b + n);
        return static_cast<std::int64_t>(n);
    }
};

} // namespace

struct ClapInstance {
    const Plugin* plugin = nullptr;
    const PluginParams* params = nullptr;
    const PluginState* state = nullptr;
    const PluginLatency* latency = nullptr;
    const PluginTail* tail = nullptr;
    const PluginPresetLoad* presets = nullptr;
    bool active = false;
    bool processing = false;
    bool unsure = false;
    std::uint32_t maxFrames = 0;
    // in L, in R, out L, out R, sidechain L and R, each with guards
    std::vector<float> buffers[6];
};

ClapSession::ClapSession(const std::string& path, Options o) : SessionRecord(o) {
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fail(std::string("dlopen: ") + dlerror());
        return;
    }
    entry = static_cast<const PluginEntry*>(dlsym(library, "clap_entry"));
    if (!entry || !entry->init(path.c_str())) {
        fail("no clap_entry, or its init failed");
        entry = nullptr;
        return;
    }
    factory = static_cast<const PluginFactory*>(entry->getFactory(kPluginFactoryId));
    if (!factory)
        fail("no plug-in factory");
    host = Host{kVersion,
                this,
                "fuzz",
                "Ondria",
                "",
                "1",
                HostCalls::extension,
                HostCalls::nothing,
                HostCalls::nothing,
                HostCalls::nothing};
}

ClapSession::~ClapSession() {
    for (auto& in : instances)
        in->plugin->destroy(in->plugin);
    instances.clear();
    if (entry)
        entry->deinit();
    if (library)
        dlclose(library);
}

bool ClapSession::run(Source& source, long n) {
    for (long i = 0; i < n && failed.empty() && !source.exhausted(); ++i)
        if (!step(source))
            return false;
    return failed.empty();
}

std::string ClapSession::checkInstance(ClapInstance& in) {
    for (Id id = 0; id < kParamCount; ++id) {
        double v = -1.0;
        if (!in.params->getValue(in.plugin, id, &v))
            return "get_value refused id " + std::to_string(id);
        // Within the range the parameter's info gives, a choice's being its steps.
        clap::ParamInfo info{};
        if (!in.params->getInfo(in.plugin, id, &info))
            return "get_info refused id " + std::to_string(id);
        if (!(v >= info.minValue && v <= info.maxValue))
            return "value " + number(v) + " of id " + std::to_string(id);
    }
    if (in.latency->get(in.plugin) != kLatency)
        return "latency " + std::to_string(in.latency->get(in.plugin));
    return {};
}

bool ClapSession::step(Source& s) {
    ++counts.calls;
    // Instances live long enough for deep sequences: creating and destroying
    // are rarer than the other calls.
    std::uint32_t what = s.below(instances.empty() ? 1 : 40);
    if (what >= 2)
        what = 2 + (what - 2) % 12;
    if (what == 0) {
        if (instances.size() >= kMaxInstances && !s.chance(16))
            return true;
        const bool badId = s.chance(16);
        const std::string id = badId ? hostileText(s) : kPluginId;
        calls.push_back("create " + id);
        const Plugin* p = factory->createPlugin(factory, &host, id.c_str());
        if (badId && id != kPluginId) {
            if (p)
                return fail("an instance for id " + id);
            return true;
        }
        if (!p || !p->init(p))
            return fail("create or init failed");
        auto in = std::make_unique<ClapInstance>();
        in->plugin = p;
        auto ext = [p](const char* e) { return p->getExtension(p, e); };
        in->params = static_cast<const PluginParams*>(ext(kExtParams));
        in->state = static_cast<const PluginState*>(ext(kExtState));
        in->latency = static_cast<const PluginLatency*>(ext(kExtLatency));
        in->tail = static_cast<const PluginTail*>(ext(kExtTail));
        in->presets = static_cast<const PluginPresetLoad*>(ext(kExtPresetLoad));
        if (!in->params || !in->state || !in->latency || !in->tail || !in->presets)
            return fail("an extension missing");
        instances.push_back(std::move(in));
        ++counts.instances;
        return failed.empty() || fail(checkInstance(*instances.back()));
    }
    const std::size_t which = s.below(static_cast<std::uint32_t>(instances.size()));
    ClapInstance& in = *instances[which];
    const Plugin* p = in.plugin;
    const std::string tag = "#" + std::to_string(which) + " ";
    std::string problem;
    const double ms = millisecondsOf([&] {
        switch (what) {
        case 1: { // destroyed in any state: active, processing or not
            calls.push_back(tag + "destroy");
            p->destroy(p);
            instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(which));
            return;
        }
        case 2: {
            const double rate = s.chance(32) ? static_cast<double>(sampleRate(s))
                                             : (s.chance(128) ? 44100.0 : 48000.0);
            const std::uint32_t maxFrames =
                s.chance(16) ? s.u32() : 1 + s.below(s.chance(32) ? 1 : kMaxFrames);
            // Now and then from the audio thread, where it must be refused.
            const bool wrongThread = s.chance(16);
            calls.push_back(tag + "activate " + number(rate) + " max " + std::to_string(maxFrames) +
                            (wrongThread ? " on the audio thread" : ""));
            bool ok = false;
            if (wrongThread) {
                AudioScope audio;
                ok = p->activate(p, rate, 1, maxFrames);
            } else {
                ok = p->activate(p, rate, 1, maxFrames);
            }
            if (ok && wrongThread)
                problem = "activated on the audio thread";
            if (in.active && ok && !in.unsure)
                problem = "activated twice";
            if (ok) {
                in.active = true;
                in.maxFrames = maxFrames;
            }
            return;
        }
        case 3:
            calls.push_back(tag + "deactivate");
            if (in.processing && s.chance(200)) {
                AudioScope audio;
                p->stopProcessing(p);
                in.processing = false;
            }
            // Out of order while processing: what the plug-in keeps is its own.
            in.unsure = in.unsure || in.processing;
            p->deactivate(p);
            in.active = in.processing = false;
            return;
        case 4: {
            AudioScope audio;
            if (s.chance(128)) {
                calls.push_back(tag + "start_processing");
                const bool ok = p->startProcessing(p);
                if (ok && !in.active && !in.unsure)
                    problem = "processing while inactive";
                in.processing = in.processing || ok;
            } else {
                calls.push_back(tag + "stop_processing");
                p->stopProcessing(p);
                in.processing = false;
            }
            return;
        }
        case 5:
        case 6:
        case 7: {
            int frames = frameCount(s);
            if (frames < 0)
                frames = 0;
            frames = std::min(frames, options.maxFrames);
            if (in.active && in.maxFrames < static_cast<std::uint32_t>(frames) && s.chance(224))
                frames = static_cast<int>(in.maxFrames);
            const std::size_t room = static_cast<std::size_t>(frames) + kGuardSamples;
            const Signal signal = drawSignal(s);
            for (auto& b : in.buffers)
                b.assign(room, kGuard);
            const Signal right = s.chance(128) ? signal : drawSignal(s);
            fill(in.buffers[0].data(), frames, signal);
            fill(in.buffers[1].data(), frames, right);
            const bool inPlace = s.chance(64);
            float* ins[2] = {in.buffers[0].data(), in.buffers[1].data()};
            float* outs[2] = {inPlace ? ins[0] : in.buffers[2].data(),
                              inPlace ? ins[1] : in.buffers[3].data()};
            // Now and then a sidechain port too, of any width, with null
            // buffers or none.
            fill(in.buffers[4].data(), frames, drawSignal(s));
            fill(in.buffers[5].data(), frames, drawSignal(s));
            float* sides[3] = {s.chance(16) ? nullptr : in.buffers[4].data(),
                               s.chance(16) ? nullptr : in.buffers[5].data(), in.buffers[4].data()};
            const AudioBuffer inBuffers[2] = {
                {ins, nullptr, s.chance(8) ? s.below(4) : 2u, 0, 0},
                {s.chance(16) ? nullptr : sides, nullptr, s.chance(32) ? s.below(4) : 2u, 0, 0}};
            const std::uint32_t inputPorts = s.chance(4) ? 0u : s.chance(128) ? 2u : 1u;
            AudioBuffer outBuffer{outs, nullptr, s.chance(8) ? s.below(4) : 2u, 0, 0};
            std::string text;
            EventList events;
            events.draw(s, static_cast<std::uint32_t>(frames), text);
            SentEvents sent;
            sent.refuse = s.chance(32);
            const bool noLists = s.chance(4);
            const Process data{-1,
                               static_cast<std::uint32_t>(frames),
                               nullptr,
                               inBuffers,
                               &outBuffer,
                               inputPorts,
                               1,
                               noLists ? nullptr : &events.list,
                               noLists ? nullptr : &sent.list};
            calls.push_back(tag + "process " + std::to_string(frames) + " " + signal.describe() +
                            (inPlace ? " in place" : "") + (inputPorts == 2 ? " sidechained" : "") +
                            text);
            std::int32_t status = 0;
            {
                AudioScope audio;
                status = p->process(p, &data);
            }
            ++counts.processCalls;
            counts.frames += frames;
            if (!sent.problem.empty())
                problem = sent.problem;
            if (status != kProcessError && !in.unsure && !in.active)
                problem = "processed while inactive";
            if (status == kProcessError)
                return;
            const std::size_t channels = inPlace ? 2 : 4;
            for (std::size_t c = inPlace ? 0 : 2; c < channels; ++c) {
                const auto& b = in.buffers[c];
                for (int i = 0; i < frames; ++i) {
                    const double v = std::fabs(b[static_cast<std::size_t>(i)]);
                    if (!(v < options.outputLimit)) {
                        problem = "output " + number(b[static_cast<std::size_t>(i)]);
                        return;
                    }
                    counts.largestOutput = std::max(counts.largestOutput, v);
                }
            }
            for (auto& b : in.buffers)
                for (std::size_t i = static_cast<std::size_t>(frames); i < room; ++i)
                    if (b[i] != kGuard) {
                        problem = "wrote past the block";
                        return;
                    }
            return;
        }
        case 8: {
            std::string text;
            EventList events;
            events.draw(s, s.below(64), text);
            SentEvents sent;
            calls.push_back(tag + "flush" + text);
            if (in.processing) {
                AudioScope audio;
                in.params->flush(p, &events.list, &sent.list);
            } else {
                in.params->flush(p, s.chance(4) ? nullptr : &events.list,
                                 s.chance(4) ? nullptr : &sent.list);
            }
            problem = sent.problem;
            return;
        }
        case 9: { // values and texts, with bad ids and capacities
            const Id id = paramId(s);
            const double v = hostileValue(s);
            char text[64];
            std::memset(text, 'x', sizeof text);
            const std::uint32_t capacity = s.below(40);
            calls.push_back(tag + "value_to_text " + std::to_string(id) + " " + number(v) +
                            " cap " + std::to_string(capacity));
            const bool ok = in.params->valueToText(p, id, v, text, capacity);
            if (ok && (capacity == 0 || std::memchr(text, 0, capacity) == nullptr))
                problem = "text not ended within its capacity";
            for (std::size_t i = capacity; i < sizeof text; ++i)
                if (text[i] != 'x')
                    problem = "text written past its capacity";
            const std::string typed = hostileText(s);
            double parsed = -7.0;
            calls.push_back(tag + "text_to_value " + std::to_string(id) + " '" + typed + "'");
            ParamInfo range{};
            range.maxValue = 1.0;
            if (id < kParamCount)
                in.params->getInfo(p, id, &range);
            if (in.params->textToValue(p, id, s.chance(8) ? nullptr : typed.c_str(), &parsed) &&
                !(parsed >= range.minValue && parsed <= range.maxValue))
                problem = "parsed " + number(parsed);
            ParamInfo info;
            if (in.params->getInfo(p, s.below(kParamCount + 4), &info) &&
                !(info.minValue <= info.defaultValue && info.defaultValue <= info.maxValue))
                problem = "a bad parameter range";
            return;
        }
        case 10: { // a state saved, then taken back whole or spoiled
            Stream saved;
            const OutputStream out{&saved, Stream::write};
            if (s.chance(32))
                saved.chunk = 1 + s.below(16);
            calls.push_back(tag + "save");
            if (!in.state->save(p, &out)) {
                problem = "save failed";
                return;
            }
            Stream back;
            back.bytes = saved.bytes;
            std::string how = "whole";
            switch (s.below(6)) {
            case 0:
                back.bytes.resize(s.below(static_cast<std::uint32_t>(back.bytes.size())));
                how = "cut to " + std::to_string(back.bytes.size());
                break;
            case 1:
                for (int i = 0, n = 1 + static_cast<int>(s.below(8)); i < n; ++i)
                    back.bytes[s.below(static_cast<std::uint32_t>(back.bytes.size()))] ^=
                        static_cast<std::uint8_t>(1 + s.below(255));
                how = "bytes flipped";
                break;
            case 2:
                back.bytes.resize(s.below(200));
                for (auto& b : back.bytes)
                    b = s.byte();
                how = "noise of " + std::to_string(back.bytes.size());
                break;
            case 3:
                back.failAt = s.below(static_cast<std::uint32_t>(back.bytes.size()) + 1);
                back.lies = s.chance(64);
                how = "failing at " + std::to_string(back.failAt);
                break;
            default:
                back.chunk = 1 + s.below(32);
                break;
            }
            if (s.chance(4))
                how = "null stream";
            const bool wrongThread = s.chance(8);
            calls.push_back(tag + "load " + how + (wrongThread ? " on the audio thread" : ""));
            const InputStream stream{&back, Stream::read};
            bool ok = false;
            if (wrongThread) {
                AudioScope audio;
                ok = in.state->load(p, &stream);
                if (ok)
                    problem = "a state loaded on the audio thread";
            } else {
                ok = in.state->load(p, how == "null stream" ? nullptr : &stream);
                if (how == "whole" && !ok)
                    problem = "its own state refused";
            }
            Stream again;
            const OutputStream out2{&again, Stream::write};
            if (!in.state->save(p, &out2))
                problem = "save after load failed";
            else if ((!ok || how == "whole") && again.bytes != saved.bytes)
                problem = ok ? "a state loaded back differs" : "a refused state changed it";
            return;
        }
        case 11: {
            const std::string id = s.chance(128) ? hostileText(s) : "clap.params";
            calls.push_back(tag + "get_extension '" + id + "'");
            p->getExtension(p, s.chance(8) ? nullptr : id.c_str());
            return;
        }
        case 12: {
            const std::string key = s.chance(128) ? std::to_string(s.below(30)) : hostileText(s);
            const std::uint32_t kind = s.chance(200) ? kPresetLocationPlugin : s.below(4);
            calls.push_back(tag + "preset load " + std::to_string(kind) + " '" + key + "'");
            in.presets->fromLocation(p, kind, nullptr, s.chance(8) ? nullptr : key.c_str());
            return;
        }
        default: {
            calls.push_back(tag + "reset");
            AudioScope audio;
            p->reset(p);
            return;
        }
        }
    });
    checkTime(ms, false, problem);
    if (!problem.empty())
        return fail(problem);
    if (what != 1)
        if (const std::string bad = checkInstance(in); !bad.empty())
            return fail(bad);
    return true;
}

} // namespace tesvaro::fuzz
