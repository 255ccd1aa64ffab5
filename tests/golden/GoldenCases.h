// Reference renders of the plug-in binary: a table of cases (program, rate,
// jitter, events at fixed frames), the drum pattern they are fed with, and
// a compact summary of each output (block RMS and peak of each channel plus
// raw excerpts) to compare later renders against. Drives the effect through
// the record only.
#pragma once

#include "vst/AEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tesvaro::golden {

// Parameter indices as a host sees them.
constexpr vst::Int32 kParamBypass = 1;
constexpr vst::Int32 kParamThreshold = 3;
constexpr vst::Int32 kParamRandomize = 9;
constexpr vst::Int32 kParamFilterFreq = 10;
constexpr vst::Int32 kParamResonance = 18;
constexpr vst::Int32 kParamReverbTime = 22;

constexpr int kSummaryBlock = 1024; // frames per RMS/peak entry
constexpr int kExcerptLength = 64;
constexpr int kExcerpts = 3;
// Where the excerpts start, as a fraction of the render; off any hop grid.
constexpr double kExcerptAt[kExcerpts] = {0.27, 0.58, 0.91};

enum class EventKind { Parameter, SampleRate };

struct Event {
    int frame; // applied before this frame is processed
    EventKind kind;
    vst::Int32 index;
    float value;
};

struct Case {
    const char* name;
    int program;
    float sampleRate;
    float randomize;
    double seconds;
    std::vector<Event> events;
};

inline std::vector<Case> cases() {
    const auto param = [](int frame, vst::Int32 index, float value) {
        return Event{frame, EventKind::Parameter, index, value};
    };
    const auto rate = [](int frame, float value) {
        return Event{frame, EventKind::SampleRate, 0, value};
    };
    return {
        {"program 0, 44.1 kHz", 0, 44100.0f, 0.0f, 2.0, {}},
        {"program 3, 44.1 kHz", 3, 44100.0f, 0.0f, 2.0, {}},
        {"program 7, 44.1 kHz", 7, 44100.0f, 0.0f, 2.0, {}},
        {"program 8, 44.1 kHz", 8, 44100.0f, 0.0f, 2.0, {}},
        {"program 9, 44.1 kHz", 9, 44100.0f, 0.0f, 2.0, {}},
        {"program 9, 22.05 kHz", 9, 22050.0f, 0.0f, 2.0, {}},
        {"program 9, 96 kHz", 9, 96000.0f, 0.0f, 2.0, {}},
        {"program 3, 22.05 kHz", 3, 22050.0f, 0.0f, 2.0, {}},
        {"program 7, 96 kHz", 7, 96000.0f, 0.0f, 2.0, {}},
        {"program 9, 44.1 kHz, randomize 0.5", 9, 44100.0f, 0.5f, 2.0, {}},
        {"program 0, 44.1 kHz, randomize 0.5", 0, 44100.0f, 0.5f, 2.0, {}},
        {"program 8, bypass toggled",
         8,
         44100.0f,
         0.0f,
         2.0,
         {param(30011, kParamBypass, 1.0f), param(52777, kParamBypass, 0.0f)}},
        {"program 3, 44.1 kHz then 22.05 kHz", 3, 44100.0f, 0.0f, 2.0, {rate(40009, 22050.0f)}},
        {"program 0, 22.05 kHz then 96 kHz", 0, 22050.0f, 0.0f, 3.0, {rate(21001, 96000.0f)}},
        {"program 7, settings automated",
         7,
         44100.0f,
         0.0f,
         2.0,
         {param(17777, kParamFilterFreq, 0.3f), param(17777, kParamResonance, 0.9f),
          param(33333, kParamThreshold, 0.1f), param(47000, kParamReverbTime, 0.8f),
          param(61234, kParamRandomize, 0.5f), param(70001, kParamFilterFreq, 1.0f)}},
    };
}

// The sample rate a case runs at once the events up to `frame` are applied.
inline float rateAt(const Case& c, int frame) {
    float rate = c.sampleRate;
    for (const Event& e : c.events)
        if (e.kind == EventKind::SampleRate && e.frame <= frame)
            rate = e.value;
    return rate;
}

// Counted in frames at the starting rate.
inline int totalFrames(const Case& c) {
    return static_cast<int>(c.seconds * c.sampleRate);
}

inline float hashNoise(std::uint32_t i) {
    std::uint32_t h = i * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h & 0xffffu) / 32768.0f - 1.0f;
}

// Kick, snare and hi-hats on a 120 bpm grid of eighths, with a quiet pad
// underneath; left and right differ. Frame i at the given rate.
inline void drumPattern(int i, float rate, float& left, float& right) {
    const double t = static_cast<double>(i) / rate;
    const double step = 0.25;
    const int s = static_cast<int>(t / step);
    const double u = t - s * step; // seconds since this eighth began
    const auto ui = static_cast<std::uint32_t>(i);
    double kick = 0.0;
    double snare = 0.0;
    if (s % 4 == 0)
        kick = 0.8 *
               std::sin(2.0 * 3.141592653589793 * (50.0 * u + 40.0 * (1.0 - std::exp(-u * 30.0)))) *
               std::exp(-u * 9.0);
    if (s % 4 == 2)
        snare = 0.5 * hashNoise(ui) * std::exp(-u * 22.0);
    const double hat = 0.15 * hashNoise(ui + 977u) * std::exp(-u * 80.0);
    const double pad = 0.04 * std::sin(2.0 * 3.141592653589793 * 220.0 * t) +
                       0.03 * std::sin(2.0 * 3.141592653589793 * 331.0 * t);
    left = static_cast<float>(kick + snare + 0.7 * hat + pad);
    right = static_cast<float>(kick + 0.8 * snare + 1.2 * hat - pad);
}

// How a render is cut into host blocks (events cut further).
struct Pattern {
    const char* name;
    std::vector<int> sizes;
    bool doublePrecision;
    bool inPlace;
};

inline std::vector<Pattern> patterns() {
    return {
        {"blocks of 512", {512}, false, false},
        {"ragged blocks, in place", {1, 37, 480, 2048, 5, 1023, 64, 300}, false, true},
        {"double precision, blocks of 333", {333}, true, false},
    };
}

inline vst::IntPtr dispatch(vst::AEffect* e, vst::Int32 opcode, vst::Int32 index = 0,
                            vst::IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

struct Render {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders a case through a freshly created effect, as a host would: open,
// rate, block size, program, switch on, then audio with the events; switches
// off at the end and leaves closing to the caller.
inline Render render(vst::AEffect* e, const Case& c, const Pattern& p) {
    int maxBlock = 0;
    for (int size : p.sizes)
        maxBlock = std::max(maxBlock, size);
    dispatch(e, vst::effOpen);
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, c.sampleRate);
    dispatch(e, vst::effSetBlockSize, 0, maxBlock);
    dispatch(e, vst::effSetProgram, 0, c.program);
    e->setParameter(e, kParamRandomize, c.randomize);
    dispatch(e, vst::effMainsChanged, 0, 1);

    const int total = totalFrames(c);
    Render out;
    out.left.resize(static_cast<std::size_t>(total));
    out.right.resize(static_cast<std::size_t>(total));
    std::vector<float> fl(static_cast<std::size_t>(maxBlock)), fr(fl.size()), gl(fl.size()),
        gr(fl.size());
    std::vector<double> dl(fl.size()), dr(fl.size()), hl(fl.size()), hr(fl.size());

    std::size_t nextEvent = 0;
    std::size_t nextSize = 0;
    int frame = 0;
    while (frame < total) {
        while (nextEvent < c.events.size() && c.events[nextEvent].frame <= frame) {
            const Event& ev = c.events[nextEvent++];
            if (ev.kind == EventKind::Parameter)
                e->setParameter(e, ev.index, ev.value);
            else
                dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, ev.value);
        }
        int n = std::min(p.sizes[nextSize++ % p.sizes.size()], total - frame);
        if (nextEvent < c.events.size())
            n = std::min(n, c.events[nextEvent].frame - frame);
        const float rate = rateAt(c, frame);
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            drumPattern(frame + i, rate, fl[k], fr[k]);
            dl[k] = fl[k];
            dr[k] = fr[k];
        }
        if (p.doublePrecision) {
            double* in[2] = {dl.data(), dr.data()};
            double* res[2] = {hl.data(), hr.data()};
            e->processDoubleReplacing(e, in, p.inPlace ? in : res, n);
            const double* src[2] = {p.inPlace ? dl.data() : hl.data(),
                                    p.inPlace ? dr.data() : hr.data()};
            for (int i = 0; i < n; ++i) {
                out.left[static_cast<std::size_t>(frame + i)] = static_cast<float>(src[0][i]);
                out.right[static_cast<std::size_t>(frame + i)] = static_cast<float>(src[1][i]);
            }
        } else {
            float* in[2] = {fl.data(), fr.data()};
            float* res[2] = {gl.data(), gr.data()};
            e->processReplacing(e, in, p.inPlace ? in : res, n);
            const float* src[2] = {p.inPlace ? fl.data() : gl.data(),
                                   p.inPlace ? fr.data() : gr.data()};
            std::copy_n(src[0], n, out.left.begin() + frame);
            std::copy_n(src[1], n, out.right.begin() + frame);
        }
        frame += n;
    }
    dispatch(e, vst::effMainsChanged, 0, 0);
    return out;
}

// What is stored of a render: per channel, the RMS and the peak of every
// summary block and a few raw excerpts; and the peak of the whole render.
struct Summary {
    float peak = 0.0f;
    std::vector<float> values; // left stats, right stats, then the excerpts
};

inline int excerptStart(int total, int which) {
    return std::min(static_cast<int>(kExcerptAt[which] * total), total - kExcerptLength);
}

inline Summary summarise(const Render& r) {
    Summary s;
    const int total = static_cast<int>(r.left.size());
    for (const std::vector<float>* ch : {&r.left, &r.right}) {
        for (int b = 0; b < total; b += kSummaryBlock) {
            const int end = std::min(total, b + kSummaryBlock);
            double sum = 0.0;
            float peak = 0.0f;
            for (int i = b; i < end; ++i) {
                const float x = (*ch)[static_cast<std::size_t>(i)];
                sum += static_cast<double>(x) * x;
                peak = std::max(peak, std::fabs(x));
            }
            s.values.push_back(static_cast<float>(std::sqrt(sum / (end - b))));
            s.values.push_back(peak);
            s.peak = std::max(s.peak, peak);
        }
    }
    for (int x = 0; x < kExcerpts; ++x)
        for (const std::vector<float>* ch : {&r.left, &r.right})
            for (int i = 0; i < kExcerptLength; ++i)
                s.values.push_back((*ch)[static_cast<std::size_t>(excerptStart(total, x) + i)]);
    return s;
}

// A summary as the fixtures store it.
struct StoredSummary {
    const char* name;
    float peak;
    const float* values;
    int count;
};

inline Summary unpack(const StoredSummary& stored) {
    Summary s;
    s.peak = stored.peak;
    s.values.assign(stored.values, stored.values + stored.count);
    return s;
}

struct Comparison {
    bool sameShape = false;
    float worst = 0.0f;     // largest difference of any stored value
    int worstAt = -1;       // its index in Summary::values
    float tolerance = 0.0f; // 1e-5 of the reference peak
    bool ok() const { return sameShape && worst <= tolerance; }
};

// A block's RMS and peak move by no more than the largest sample difference,
// so a render within the tolerance sample by sample passes every entry.
inline Comparison compare(const Summary& reference, const Summary& actual) {
    Comparison c;
    c.tolerance = 1e-5f * reference.peak;
    c.sameShape = reference.values.size() == actual.values.size();
    if (!c.sameShape)
        return c;
    for (std::size_t i = 0; i < reference.values.size(); ++i) {
        float d = std::fabs(reference.values[i] - actual.values[i]);
        if (std::isnan(d))
            d = INFINITY;
        if (d > c.worst) {
            c.worst = d;
            c.worstAt = static_cast<int>(i);
        }
    }
    return c;
}

} // namespace tesvaro::golden
