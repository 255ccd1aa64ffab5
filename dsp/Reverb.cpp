#include "dsp/Reverb.h"

#include "dsp/StableMath.h"

#include <algorithm>
#include <cmath>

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
constexpr std::array<int, Reverb::kNumLoops> kLoopAllpassCapacity = {5759, 4376, 3325, 2526};
constexpr std::array<int, Reverb::kNumLoops> kDiffuserCapacity = {1920, 1458, 1108, 842};
constexpr int kPreDelayCapacity = 9600;
constexpr int kEarlyCapacity = 2879;

constexpr float kEarlySeconds = 0.015f;
constexpr float kDiffuserCoefficient = 0.4f;
constexpr float kLoopAllpassScale = 0.7f;
constexpr float kModulationScale = 0.2f;
constexpr int kMaxSegment = 128;

int samplesFor(int sampleRate, float seconds) {
    return static_cast<int>(static_cast<double>(sampleRate) * static_cast<double>(seconds));
}

} // namespace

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
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    reset();
}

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

void Reverb::setLevel(float value) {
    level = value < kMinLevel ? kMinLevel : value;
}

void Reverb::setTime(float seconds) {
    // The negated test sends NaN to the lower end.
    time = !(seconds >= kMinTime) ? kMinTime : std::min(seconds, kMaxTime);
    update();
}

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
    float offA[2][kMaxSegment];
    float offB[2][kMaxSegment];
    float ph[kMaxSegment];
    float t[kNumLoops][kMaxSegment];
    float u[kNumLoops][kMaxSegment];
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
    // The tap offsets from the phases, apart from the serial recursions so
    // that they run as vectors.
    auto offsets = [&](const float* ph, float* aOut, float* bOut, int len) {
        for (int i = 0; i < len; ++i) {
            aOut[i] = fs * ph[i] * kModulationDepth * kModulationScale;
            bOut[i] = fs * (1.0f - ph[i]) * kModulationDepth * kModulationScale;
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
    offsets(ph, offA[0], offB[0], len);
    for (int done = 0; done < n;) {
        float* dc = d[cur];
        for (auto& diffuser : diffusers)
            diffuser.processBlock(dc, len);

        for (int i = 0; i < len; ++i)
            a[i] = dc[i] * earlyLevel;
        preDelayLine.writeReadBlock(a, m, len);
        earlyLine.writeReadBlock(m, q, len);

        loopLines[0].readInterpolatedBlock(offA[cur], t[0], len);
        loopLines[1].readInterpolatedBlock(offB[cur], t[1], len);
        loopLines[2].readInterpolatedBlock(offA[cur], t[2], len);
        loopLines[3].readInterpolatedBlock(offB[cur], t[3], len);

        for (int i = 0; i < len; ++i) {
            const float t0 = t[0][i];
            const float t1 = t[1][i];
            const float t2 = t[2][i];
            const float t3 = t[3][i];
            const float late = dc[i] * kLateGain;
            u[0][i] = t0 + t1 + t2 + t3;
            u[1][i] = -t0 + t1 - t2 + t3;
            u[2][i] = -t0 - t1 + t2 + t3 + late;
            u[3][i] = t0 - t1 - t2 + t3 + late;
        }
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
        offsets(ph, offA[cur ^ 1], offB[cur ^ 1], nextLen);

        float* outL = wetLeft + done;
        float* outR = wetRight + done;
        for (int i = 0; i < len; ++i) {
            const float t0 = t[0][i];
            const float t1 = t[1][i];
            const float t2 = t[2][i];
            const float t3 = t[3][i];
            const float eL = m[i] + q[i] * kWidth;
            const float eR = m[i] - q[i] * kWidth;
            outL[i] = ((t0 - t2) * kWidth + t3 + t1 + eL) * (1.0f - kBalance);
            outR[i] = ((t2 - t0) * kWidth + t3 + t1 + eR) * kBalance;
        }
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
