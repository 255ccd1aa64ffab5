#include "dsp/Reverb.h"

#include "dsp/CpuDispatch.h"
#include "dsp/StableMath.h"
#include "dsp/WideLoops.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TESVARO_WIDE_VERSIONS)
#include <immintrin.h>
#endif

namespace tesvaro {

namespace {

// Every group of four follows the ratio law 3^(-i/4). The factors are
// single-precision constants; their products with the rate are formed in
// double and then truncated, which is why 44100 x 0.01 gives 440, not 441.
constexpr std::array<float, Reverb::kNumLoops> kRatio = {1.0f, 0.75983566f, 0.57735026f,
                                                         0.43869135f};
constexpr std::array<float, Reverb::kNumLoops> kLoopLineSeconds = {0.2f, 0.15196714f, 0.11547005f,
                                                                   0.08773827f};
constexpr std::array<float, Reverb::kNumLoops> kLoopAllpassSeconds = {0.03f, 0.02279507f,
                                                                      0.017320508f, 0.01316074f};
constexpr std::array<float, Reverb::kNumLoops> kDiffuserSeconds = {0.01f, 0.0075983563f,
                                                                   0.0057735024f, 0.004386913f};
// -12 x 3^(-i/4): a pass through line i loses 60 dB x (its delay / time).
constexpr std::array<float, Reverb::kNumLoops> kGainExponent = {-12.0f, -9.118028f, -6.928203f,
                                                                -5.264296f};

// Capacities cover every length at 192000 Hz and size 1.
constexpr std::array<int, Reverb::kNumLoops> kLoopLineCapacity = {38400, 29177, 22170, 16845};
// 0.03f lies just below 0.03, so 192000 Hz truncates to 5759 samples, not 5760.
constexpr std::array<int, Reverb::kNumLoops> kLoopAllpassCapacity = {5759, 4376, 3325, 2526};
constexpr std::array<int, Reverb::kNumLoops> kDiffuserCapacity = {1920, 1458, 1108, 842};
constexpr int kPreDelayCapacity = 9600;
constexpr int kEarlyCapacity = 2879;

constexpr float kEarlySeconds = 0.015f;
constexpr float kDiffuserCoefficient = 0.4f;
constexpr float kLoopAllpassScale = 0.7f;
constexpr float kModulationScale = 0.2f;
// Sizes the stack buffers of processBlock, so no stretch may be longer.
constexpr int kMaxSegment = 128;

// The product is formed in double because in single precision 44100 x 0.01f would round up to 441
// before the truncation.
int samplesFor(int sampleRate, float seconds) {
    return static_cast<int>(static_cast<double>(sampleRate) * static_cast<double>(seconds));
}

// The four modulated loop taps of a stretch, the Hadamard rows into the loop
// allpasses and the wet outputs, in one pass: lines 0 and 2 read at the
// offset of the phase, 1 and 3 at that of 1 - phase, and the rows and outputs leave out the
// products with the unit width and late gain. Positions move on here only; the lines' own do not.
struct LoopTaps {
    const float* slots[Reverb::kNumLoops];
    int length[Reverb::kNumLoops];
    int position[Reverb::kNumLoops];
    float gain[Reverb::kNumLoops];
    float upper[Reverb::kNumLoops];
};

struct MixIo {
    const float* phase; // LFO phase per frame
    float fs;
    float depth; // offset = fs x phase x depth x scale, 1 - phase for lines 1 and 3
    float scale;
    const float* late;
    const float* m;
    const float* q;
    float* u[Reverb::kNumLoops];
    float* outL;
    float* outR;
    float left;  // 1 - balance
    float right; // balance
};

inline void mixFrame(LoopTaps& taps, const MixIo& io, int i) {
    float t[Reverb::kNumLoops];
    for (int k = 0; k < Reverb::kNumLoops; ++k) {
        const float ph = (k & 1) == 0 ? io.phase[i] : 1.0f - io.phase[i];
        const float x = io.fs * ph * io.depth * io.scale;
        t[k] = detail::interpolatedFrame(taps.slots[k], taps.length[k], taps.position[k],
                                         taps.gain[k], taps.upper[k], x);
        taps.position[k] = detail::nextPosition(taps.position[k], taps.length[k]);
    }
    const float late = io.late[i];
    io.u[0][i] = t[0] + t[1] + t[2] + t[3];
    io.u[1][i] = -t[0] + t[1] - t[2] + t[3];
    io.u[2][i] = -t[0] - t[1] + t[2] + t[3] + late;
    io.u[3][i] = t[0] - t[1] - t[2] + t[3] + late;
    const float eL = io.m[i] + io.q[i];
    const float eR = io.m[i] - io.q[i];
    io.outL[i] = ((t[0] - t[2]) + t[3] + t[1] + eL) * io.left;
    io.outR[i] = ((t[2] - t[0]) + t[3] + t[1] + eR) * io.right;
}

#if defined(__SSE2__)
// Line k's taps for frames i..i+3 as four lanes: two unaligned loads where
// the offsets share their integer part and neither the positions nor the
// taps wrap, the scalar frame otherwise; each lane does that frame's
// operations in its order.
inline __m128 tapsFour(LoopTaps& taps, int k, __m128 offset) {
    const int l = taps.length[k];
    int p = taps.position[k];
    __m128 x = offset;
    x = _mm_and_ps(x, _mm_cmpge_ps(x, _mm_setzero_ps())); // NaN and negatives to 0
    x = _mm_min_ps(x, _mm_set1_ps(taps.upper[k]));
    const __m128i whole = _mm_cvttps_epi32(x);
    const int w = _mm_cvtsi128_si32(whole);
    int at = p + w;
    if (at > l)
        at -= l + 1;
    if (p + 3 <= l && at + 4 <= l &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(whole, _mm_set1_epi32(w))) == 0xFFFF) {
        const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
        const float* s = taps.slots[k] + at;
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), _mm_loadu_ps(s)),
                                    _mm_mul_ps(f, _mm_loadu_ps(s + 1)));
        taps.position[k] = p + 4 > l ? 0 : p + 4;
        return _mm_mul_ps(v, _mm_set1_ps(taps.gain[k]));
    }
    alignas(16) float v[4];
    alignas(16) float raw[4];
    _mm_store_ps(raw, offset);
    for (int j = 0; j < 4; ++j) {
        v[j] = detail::interpolatedFrame(taps.slots[k], l, p, taps.gain[k], taps.upper[k], raw[j]);
        p = detail::nextPosition(p, l);
    }
    taps.position[k] = p;
    return _mm_load_ps(v);
}

// mixFrame four frames a step. Returns the frames done.
int mixFours(LoopTaps& taps, const MixIo& io, int from, int n) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 left = _mm_set1_ps(io.left);
    const __m128 right = _mm_set1_ps(io.right);
    const __m128 fs = _mm_set1_ps(io.fs);
    const __m128 depth = _mm_set1_ps(io.depth);
    const __m128 scale = _mm_set1_ps(io.scale);
    int i = from;
    for (; i + 4 <= n; i += 4) {
        const __m128 ph = _mm_loadu_ps(io.phase + i);
        const __m128 offA = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(fs, ph), depth), scale);
        const __m128 offB =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(fs, _mm_sub_ps(_mm_set1_ps(1.0f), ph)), depth), scale);
        const __m128 t0 = tapsFour(taps, 0, offA);
        const __m128 t1 = tapsFour(taps, 1, offB);
        const __m128 t2 = tapsFour(taps, 2, offA);
        const __m128 t3 = tapsFour(taps, 3, offB);
        const __m128 late = _mm_loadu_ps(io.late + i);
        const __m128 neg0 = _mm_xor_ps(t0, sign);
        _mm_storeu_ps(io.u[0] + i, _mm_add_ps(_mm_add_ps(_mm_add_ps(t0, t1), t2), t3));
        _mm_storeu_ps(io.u[1] + i, _mm_add_ps(_mm_sub_ps(_mm_add_ps(neg0, t1), t2), t3));
        _mm_storeu_ps(io.u[2] + i,
                      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_sub_ps(neg0, t1), t2), t3), late));
        _mm_storeu_ps(io.u[3] + i,
                      _mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_sub_ps(t0, t1), t2), t3), late));
        const __m128 m = _mm_loadu_ps(io.m + i);
        const __m128 q = _mm_loadu_ps(io.q + i);
        const __m128 eL = _mm_add_ps(m, q);
        const __m128 eR = _mm_sub_ps(m, q);
        const __m128 l = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_sub_ps(t0, t2), t3), t1), eL);
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_sub_ps(t2, t0), t3), t1), eR);
        _mm_storeu_ps(io.outL + i, _mm_mul_ps(l, left));
        _mm_storeu_ps(io.outR + i, _mm_mul_ps(r, right));
    }
    return i;
}
#endif

#if defined(TESVARO_WIDE_VERSIONS)
// tapsFour eight frames wide.
TESVARO_LOOP_BODY TESVARO_AVX2 __m256 tapsEight(LoopTaps& taps, int k, __m256 offset) {
    const int l = taps.length[k];
    int p = taps.position[k];
    __m256 x = offset;
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GE_OQ));
    x = _mm256_min_ps(x, _mm256_set1_ps(taps.upper[k]));
    const __m256i whole = _mm256_cvttps_epi32(x);
    const int w = _mm_cvtsi128_si32(_mm256_castsi256_si128(whole));
    int at = p + w;
    if (at > l)
        at -= l + 1;
    if (p + 7 <= l && at + 8 <= l &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(whole, _mm256_set1_epi32(w))) == -1) {
        const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole));
        const float* s = taps.slots[k] + at;
        const __m256 v =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), f), _mm256_loadu_ps(s)),
                          _mm256_mul_ps(f, _mm256_loadu_ps(s + 1)));
        taps.position[k] = p + 8 > l ? 0 : p + 8;
        return _mm256_mul_ps(v, _mm256_set1_ps(taps.gain[k]));
    }
    alignas(32) float v[8];
    alignas(32) float raw[8];
    _mm256_store_ps(raw, offset);
    for (int j = 0; j < 8; ++j) {
        v[j] = detail::interpolatedFrame(taps.slots[k], l, p, taps.gain[k], taps.upper[k], raw[j]);
        p = detail::nextPosition(p, l);
    }
    taps.position[k] = p;
    return _mm256_load_ps(v);
}

// mixFours eight frames a step.
TESVARO_AVX2 int mixEights(LoopTaps& taps, const MixIo& io, int n) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 left = _mm256_set1_ps(io.left);
    const __m256 right = _mm256_set1_ps(io.right);
    const __m256 fs = _mm256_set1_ps(io.fs);
    const __m256 depth = _mm256_set1_ps(io.depth);
    const __m256 scale = _mm256_set1_ps(io.scale);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 ph = _mm256_loadu_ps(io.phase + i);
        const __m256 offA = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(fs, ph), depth), scale);
        const __m256 offB = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(fs, _mm256_sub_ps(_mm256_set1_ps(1.0f), ph)), depth),
            scale);
        const __m256 t0 = tapsEight(taps, 0, offA);
        const __m256 t1 = tapsEight(taps, 1, offB);
        const __m256 t2 = tapsEight(taps, 2, offA);
        const __m256 t3 = tapsEight(taps, 3, offB);
        const __m256 late = _mm256_loadu_ps(io.late + i);
        const __m256 neg0 = _mm256_xor_ps(t0, sign);
        _mm256_storeu_ps(io.u[0] + i, _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t0, t1), t2), t3));
        _mm256_storeu_ps(io.u[1] + i,
                         _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(neg0, t1), t2), t3));
        _mm256_storeu_ps(
            io.u[2] + i,
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(neg0, t1), t2), t3), late));
        _mm256_storeu_ps(
            io.u[3] + i,
            _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(t0, t1), t2), t3), late));
        const __m256 m = _mm256_loadu_ps(io.m + i);
        const __m256 q = _mm256_loadu_ps(io.q + i);
        const __m256 eL = _mm256_add_ps(m, q);
        const __m256 eR = _mm256_sub_ps(m, q);
        const __m256 l =
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(t0, t2), t3), t1), eL);
        const __m256 r =
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(t2, t0), t3), t1), eR);
        _mm256_storeu_ps(io.outL + i, _mm256_mul_ps(l, left));
        _mm256_storeu_ps(io.outR + i, _mm256_mul_ps(r, right));
    }
    return i;
}
#endif

void mixLoops(LoopTaps& taps, const MixIo& io, int n) {
    int i = 0;
#if defined(TESVARO_WIDE_VERSIONS)
    if (useWideLoops())
        i = mixEights(taps, io, n);
#endif
#if defined(__SSE2__)
    i = mixFours(taps, io, i, n);
#endif
    for (; i < n; ++i)
        mixFrame(taps, io, i);
}

} // namespace

// The stores are allocated before setSampleRate, since that call can reach update, which sets
// lengths inside these capacities. The zero lengths and coefficients only hold until then.
Reverb::Reverb() {
    for (int i = 0; i < kNumLoops; ++i) {
        const auto u = static_cast<unsigned>(i);
        loopLines[u].init(0, kLoopLineCapacity[u], 1.0f);
        loopAllpasses[u].init(0, kLoopAllpassCapacity[u], 0.0f);
        diffusers[u].init(0, kDiffuserCapacity[u], 0.0f);
    }
    preDelayLine.init(0, kPreDelayCapacity, 1.0f);
    earlyLine.init(0, kEarlyCapacity, 1.0f);
    setSampleRate(44100);
}

Reverb::~Reverb() = default;

void Reverb::setSampleRate(int rate) {
    rate = std::clamp(rate, kMinSampleRate, kMaxSampleRate);
    // Compared after the clamp, so repeating an out-of-range rate also returns here and keeps the
    // tail.
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    reset();
}

// Leaves the input filter outputs and the last output frame as they are; clearAll zeroes those
// too.
void Reverb::reset() {
    for (auto& line : loopLines)
        line.clear();
    for (auto& allpass : loopAllpasses)
        allpass.clear();
    for (auto& diffuser : diffusers)
        diffuser.clear();
    preDelayLine.clear();
    earlyLine.clear();
    update();
}

void Reverb::clearAll() {
    for (auto& line : loopLines)
        line.clearAll();
    for (auto& allpass : loopAllpasses)
        allpass.clearAll();
    for (auto& diffuser : diffusers)
        diffuser.clearAll();
    preDelayLine.clearAll();
    earlyLine.clearAll();
    inputLowpass.clearState();
    inputSmoother.clearState();
    outLeft = outRight = 0.0f;
    update();
}

void Reverb::update() {
    const double fs = sampleRate;
    for (unsigned i = 0; i < kNumLoops; ++i) {
        const double length =
            std::floor(fs * static_cast<double>(size) * static_cast<double>(kLoopLineSeconds[i]));
        loopLines[i].setLength(static_cast<int>(length));
    }
    for (unsigned i = 0; i < kNumLoops; ++i) {
        const float exponent = size * kGainExponent[i] / (time * 20.0f);
        loopLines[i].setGain(0.5f * stablePow(10.0f, exponent));
    }
    for (unsigned i = 0; i < kNumLoops; ++i)
        loopLines[i].setDamping(kDampingFrequency / (size * kRatio[i]), sampleRate);
    for (unsigned i = 0; i < kNumLoops; ++i)
        loopAllpasses[i].setLength(samplesFor(sampleRate, kLoopAllpassSeconds[i]));
    for (auto& allpass : loopAllpasses)
        allpass.setCoefficient(kLoopAllpassFactor * kLoopAllpassScale);

    preDelayLine.setLength(samplesFor(sampleRate, kPreDelay));
    preDelayLine.setGain(1.0f);
    earlyLine.setLength(samplesFor(sampleRate, kEarlySeconds));
    earlyLine.setGain(1.0f);

    inputLowpass.setCutoff(kInputLowpassFrequency, sampleRate);
    inputSmoother.setCutoff(kInputSmoothingFrequency, sampleRate);

    for (unsigned i = 0; i < kNumLoops; ++i) {
        diffusers[i].setLength(samplesFor(sampleRate, kDiffuserSeconds[i]));
        diffusers[i].setCoefficient(kDiffuserCoefficient);
    }

    lfoPhase = 0.0f;
    lfoIncrement = kLfoRate / static_cast<float>(sampleRate);

    // A loop tap at offset x reads what was written L - floor(x) frames
    // before, so no read within that many frames sees a write of the same
    // stretch. The offset is largest at phase 1.
    const float maxOffset =
        static_cast<float>(sampleRate) * 1.0f * kModulationDepth * kModulationScale;
    loopSegment = kMaxSegment;
    for (const DelayLine& line : loopLines) {
        const int l = line.getLength();
        const float upper = l > 0 ? static_cast<float>(l - 1) : 0.0f;
        const int lag = l - static_cast<int>(std::min(maxOffset, upper));
        loopSegment = std::min(loopSegment, std::max(lag, 1));
    }
}

// Both process forms read the level directly, so no update is needed and the LFO runs on.
void Reverb::setLevel(float value) {
    level = value < kMinLevel ? kMinLevel : value;
}

// Only the loop line gains depend on the time, but the full update also restarts the LFO.
void Reverb::setTime(float seconds) {
    // The negated test sends NaN to the lower end.
    time = !(seconds >= kMinTime) ? kMinTime : std::min(seconds, kMaxTime);
    update();
}

// Changes the lengths, gains and damping of the loop lines and the stretch limit; allpasses and
// diffusers keep their lengths.
void Reverb::setSize(float value) {
    size = !(value >= kMinSize) ? kMinSize : std::min(value, kMaxSize);
    update();
}

void Reverb::setEarlyLevel(float value) {
    earlyLevel = value < kMinLevel ? kMinLevel : value;
}

void Reverb::process(float left, float right) {
    const float s = (left + right) * level;
    inputLowpass.process(s);
    const float a = inputLowpass.output();
    inputSmoother.process(a);
    const float b = inputSmoother.output();
    // Smoothed minus lowpassed: a negated ~150 Hz highpass of the band-limited input.
    float f = b - a;

    for (auto& diffuser : diffusers) {
        diffuser.process(f);
        f = diffuser.output();
    }
    const float d = f;

    // Both early lines are written before they are read: delays of exactly L.
    preDelayLine.write(d * earlyLevel);
    const float m = preDelayLine.read();
    earlyLine.write(m);
    const float q = earlyLine.read();
    const float eL = m + q * kWidth;
    const float eR = m - q * kWidth;

    const float n = d * kLateGain;

    // Taps are read before this frame's writes; lines 0 and 2 shorten as the
    // phase rises while lines 1 and 3 lengthen.
    const float fs = static_cast<float>(sampleRate);
    const float offA = fs * lfoPhase * kModulationDepth * kModulationScale;
    const float offB = fs * (1.0f - lfoPhase) * kModulationDepth * kModulationScale;
    const float t0 = loopLines[0].readInterpolated(offA);
    const float t1 = loopLines[1].readInterpolated(offB);
    const float t2 = loopLines[2].readInterpolated(offA);
    const float t3 = loopLines[3].readInterpolated(offB);

    // Hadamard rows of length 2; with the 0.5 in the line gains the mix is orthogonal.
    loopAllpasses[0].process(t0 + t1 + t2 + t3);
    loopAllpasses[1].process(-t0 + t1 - t2 + t3);
    loopAllpasses[2].process(-t0 - t1 + t2 + t3 + n);
    loopAllpasses[3].process(t0 - t1 - t2 + t3 + n);

    for (unsigned i = 0; i < kNumLoops; ++i)
        loopLines[i].writeDamped(loopAllpasses[i].output());

    outLeft = ((t0 - t2) * kWidth + t3 + t1 + eL) * (1.0f - kBalance);
    outRight = ((t2 - t0) * kWidth + t3 + t1 + eR) * kBalance;

    lfoPhase += lfoIncrement;
    if (lfoPhase >= 1.0f) {
        lfoPhase = 1.0f;
        lfoIncrement = -lfoIncrement;
    } else if (lfoPhase <= 0.0f) {
        lfoPhase = 0.0f;
        lfoIncrement = -lfoIncrement;
    }
}

void Reverb::processBlock(const float* left, const float* right, float* wetLeft, float* wetRight,
                          int n) {
    // The input filters and the LFO depend on nothing inside the loop, so each
    // stretch's share of them runs inside the previous stretch's damped loop
    // writes, where the recursions overlap.
    float s[kMaxSegment];
    float a[kMaxSegment];
    float d[2][kMaxSegment];
    float m[kMaxSegment];
    float q[kMaxSegment];
    float ph[kMaxSegment];
    float u[kNumLoops][kMaxSegment];
    // The fused mix leaves out the products with these.
    static_assert(kWidth == 1.0f && kLateGain == 1.0f);
    const float fs = static_cast<float>(sampleRate);
    const float k1 = inputLowpass.getCoefficient();
    const float k2 = inputSmoother.getCoefficient();
    float y1 = inputLowpass.output();
    float y2 = inputSmoother.output();
    float phase = lfoPhase;
    float step = lfoIncrement;
    auto stretch = [&](int at) { return std::min({n - at, kMaxSegment, loopSegment}); };
    // Input stage of frame i of a stretch: the band limit, then the LFO.
    auto inputFrame = [&](int i, float* dOut, float* phaseOut) {
        const float x1 = s[i];
        y1 = x1 + (y1 - x1) * k1;
        y2 = y1 + (y2 - y1) * k2;
        // Smoothed minus lowpassed: a negated ~150 Hz highpass of the band-limited input.
        dOut[i] = y2 - y1;
        phaseOut[i] = phase;
        phase += step;
        if (phase >= 1.0f) {
            phase = 1.0f;
            step = -step;
        } else if (phase <= 0.0f) {
            phase = 0.0f;
            step = -step;
        }
    };
    auto levels = [&](int at, int len) {
        for (int i = 0; i < len; ++i)
            s[i] = (left[at + i] + right[at + i]) * level;
    };

    int cur = 0;
    int len = n > 0 ? stretch(0) : 0;
    levels(0, len);
    for (int i = 0; i < len; ++i)
        inputFrame(i, d[0], ph);
    for (int done = 0; done < n;) {
        float* dc = d[cur];
        for (auto& diffuser : diffusers)
            diffuser.processBlock(dc, len);

        for (int i = 0; i < len; ++i)
            a[i] = dc[i] * earlyLevel;
        preDelayLine.writeReadBlock(a, m, len);
        earlyLine.writeReadBlock(m, q, len);

        float* outL = wetLeft + done;
        float* outR = wetRight + done;
        LoopTaps taps{};
        for (int k = 0; k < kNumLoops; ++k) {
            const DelayLine::ReadView view = loopLines[static_cast<unsigned>(k)].readView();
            taps.slots[k] = view.slots;
            taps.length[k] = view.length;
            taps.position[k] = view.position;
            taps.gain[k] = view.gain;
            taps.upper[k] = view.length > 0 ? static_cast<float>(view.length - 1) : 0.0f;
        }
        // The phases of this stretch; the damped writes below overwrite them.
        const MixIo io{
            ph,   fs,   kModulationDepth, kModulationScale, dc, m, q, {u[0], u[1], u[2], u[3]},
            outL, outR, 1.0f - kBalance,  kBalance};
        mixLoops(taps, io, len);
        for (unsigned k = 0; k < kNumLoops; ++k)
            loopAllpasses[k].processBlock(u[k], len);

        // A later stretch is never longer than this one.
        const int next = done + len;
        const int nextLen = next < n ? stretch(next) : 0;
        levels(next, nextLen);
        float* dn = d[cur ^ 1];

        DelayLine* const lines[kNumLoops] = {&loopLines[0], &loopLines[1], &loopLines[2],
                                             &loopLines[3]};
        const float* const written[kNumLoops] = {u[0], u[1], u[2], u[3]};
        DelayLine::writeDampedBlock4With(lines, written, len, [&](int i) {
            if (i < nextLen)
                inputFrame(i, dn, ph);
        });

        done = next;
        len = nextLen;
        cur ^= 1;
    }
    inputLowpass.setOutput(y1);
    inputSmoother.setOutput(y2);
    lfoPhase = phase;
    lfoIncrement = step;
    if (n > 0) {
        outLeft = wetLeft[n - 1];
        outRight = wetRight[n - 1];
    }
}

} // namespace tesvaro
