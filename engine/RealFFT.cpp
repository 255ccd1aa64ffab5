#include "engine/RealFFT.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tesvaro {

namespace {

// One decimation-in-time pass merging, in every group of 2n values, the
// packed n-point spectra of the even (A) and odd (B) sub-sequences. M is n/2
// when fixed at compile time, else 0.
template <int M>
void forwardPass(const float* __restrict src, float* __restrict dst, int length, int n,
                 const float* __restrict co, const float* __restrict si) {
    const int m = M > 0 ? M : n / 2;
    const int step = 4 * m;
    for (int g = 0; g < length; g += step) {
        const float* __restrict a = src + g;
        const float* __restrict b = src + g + 2 * m;
        float* __restrict p = dst + g;
        float* __restrict q = dst + g + 2 * m;
        p[0] = a[0] + b[0];
        q[0] = a[0] - b[0];
        p[m] = a[m];
        q[m] = b[m];
        for (int i = 1; i < m; ++i) {
            const float v = b[i] * co[i] - b[m + i] * si[i];
            const float w = b[i] * si[i] + b[m + i] * co[i];
            p[i] = a[i] + v;
            p[2 * m - i] = a[i] - v;
            q[i] = w + a[m + i];
            q[2 * m - i] = w - a[m + i];
        }
    }
}

// Undoes forwardPass, leaving twice the sub-spectra (the inverse is unscaled).
template <int M>
void inversePass(const float* __restrict src, float* __restrict dst, int length, int n,
                 const float* __restrict co, const float* __restrict si) {
    const int m = M > 0 ? M : n / 2;
    const int step = 4 * m;
    for (int g = 0; g < length; g += step) {
        const float* __restrict a = src + g;
        const float* __restrict b = src + g + 2 * m;
        float* __restrict p = dst + g;
        float* __restrict q = dst + g + 2 * m;
        p[0] = a[0] + b[0];
        q[0] = a[0] - b[0];
        p[m] = 2.0f * a[m];
        q[m] = 2.0f * b[m];
        for (int i = 1; i < m; ++i) {
            const float vr = a[i] - a[2 * m - i];
            const float vi = b[i] + b[2 * m - i];
            p[i] = a[i] + a[2 * m - i];
            p[m + i] = b[i] - b[2 * m - i];
            q[i] = vr * co[i] + vi * si[i];
            q[m + i] = vi * co[i] - vr * si[i];
        }
    }
}

using Pass = void (*)(const float*, float*, int, int, const float*, const float*);

// Only the first twiddled pass (three butterflies per group) gains from a
// fixed length; unrolling longer ones measured slower.
Pass pickForward(int n) {
    return n == 8 ? forwardPass<4> : forwardPass<0>;
}
Pass pickInverse(int n) {
    return n == 8 ? inversePass<4> : inversePass<0>;
}

} // namespace

RealFFT::RealFFT(int requestedLength) : length(std::max(requestedLength, 1)) {
    bitCount = static_cast<std::int32_t>(
        std::floor(std::log(static_cast<double>(length)) / std::log(2.0) + 0.5));

    bitReverse = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(length));
    std::int32_t r = 0;
    for (std::int32_t i = 1; i < length; ++i) {
        std::int32_t m = length / 2;
        r ^= m;
        while ((r & m) == 0) {
            m >>= 1;
            r ^= m;
        }
        bitReverse[static_cast<std::size_t>(i)] = r;
    }

    if (bitCount > 3) {
        const std::size_t entries = (std::size_t{1} << (bitCount - 1)) - 4;
        cosTable = std::make_unique<float[]>(entries);
        sinTable = std::make_unique<float[]>(entries);
        const double pi = 4.0 * std::atan2(1.0, 1.0);
        for (int level = 3; level < bitCount; ++level) {
            const int count = 1 << (level - 1);
            float* c = cosTable.get() + (count - 4);
            float* s = sinTable.get() + (count - 4);
            for (int j = 0; j < count; ++j)
                c[j] = static_cast<float>(std::cos(j * pi / static_cast<double>(1 << level)));
            s[0] = 0.0f; // never read: the butterflies start at j = 1
            for (int j = 1; j < count; ++j)
                s[j] = c[count - j];
        }
    }
    if (bitCount > 2)
        scratch = std::make_unique<float[]>(static_cast<std::size_t>(length));
}

RealFFT::~RealFFT() = default;

void RealFFT::forwardSmall(float* out, const float* x) const {
    switch (length) {
    case 1:
        out[0] = x[0];
        break;
    case 2:
        out[0] = x[0] + x[1];
        out[1] = x[0] - x[1];
        break;
    default: // 4
        out[0] = (x[0] + x[2]) + (x[1] + x[3]);
        out[1] = x[0] - x[2];
        out[2] = (x[0] + x[2]) - (x[1] + x[3]);
        out[3] = x[1] - x[3];
        break;
    }
}

void RealFFT::inverseSmall(const float* f, float* out) const {
    switch (length) {
    case 1:
        out[0] = f[0];
        break;
    case 2:
        out[0] = f[0] + f[1];
        out[1] = f[0] - f[1];
        break;
    default: // 4
        out[0] = (f[0] + f[2]) + 2.0f * f[1];
        out[1] = (f[0] - f[2]) + 2.0f * f[3];
        out[2] = (f[0] + f[2]) - 2.0f * f[1];
        out[3] = (f[0] - f[2]) - 2.0f * f[3];
        break;
    }
}

void RealFFT::forward(float* spectrum, const float* frame) {
    if (bitCount <= 2) {
        forwardSmall(spectrum, frame);
        return;
    }
    const std::int32_t* rev = bitReverse.get();
    // Pick the first target so that the last pass lands in spectrum.
    float* d = (bitCount & 1) ? scratch.get() : spectrum;
    float* s = (bitCount & 1) ? spectrum : scratch.get();

    // First two passes fused: 4-point spectra straight from the bit-reversed input.
    for (int g = 0; g < length; g += 4) {
        const float x0 = frame[rev[g]];
        const float x1 = frame[rev[g + 1]];
        const float x2 = frame[rev[g + 2]];
        const float x3 = frame[rev[g + 3]];
        d[g + 1] = x0 - x1;
        d[g + 3] = x2 - x3;
        const float s0 = x0 + x1;
        const float s2 = x2 + x3;
        d[g] = s0 + s2;
        d[g + 2] = s0 - s2;
    }

    // 8-point groups: the only twiddle is √2/2.
    const float h = halfSqrt2;
    for (int g = 0; g < length; g += 8) {
        const float* a = d + g;
        float* o = s + g;
        o[0] = a[0] + a[4];
        o[4] = a[0] - a[4];
        o[2] = a[2];
        o[6] = a[6];
        float v = (a[5] - a[7]) * h;
        o[1] = a[1] + v;
        o[3] = a[1] - v;
        v = (a[5] + a[7]) * h;
        o[5] = v + a[3];
        o[7] = v - a[3];
    }
    std::swap(d, s);

    for (int p = 3; p < bitCount; ++p) {
        const int n = 1 << p;
        const int offset = n / 2 - 4;
        pickForward(n)(d, s, length, n, cosTable.get() + offset, sinTable.get() + offset);
        std::swap(d, s);
    }
}

void RealFFT::inverse(const float* spectrum, float* frame) {
    if (bitCount <= 2) {
        inverseSmall(spectrum, frame);
        return;
    }
    float* t = scratch.get();
    // Pick the first target so that the 8-point pass always writes scratch.
    float* d = (bitCount & 1) ? t : frame;
    float* o = (bitCount & 1) ? frame : t;
    const float* src = spectrum;

    for (int p = bitCount - 1; p >= 3; --p) {
        const int n = 1 << p;
        const int offset = n / 2 - 4;
        pickInverse(n)(src, d, length, n, cosTable.get() + offset, sinTable.get() + offset);
        src = d;
        std::swap(d, o);
    }

    const float h = halfSqrt2;
    for (int g = 0; g < length; g += 8) {
        const float* a = src + g;
        float* w = t + g;
        const float vr = a[1] - a[3];
        const float vi = a[5] + a[7];
        w[0] = a[0] + a[4];
        w[4] = a[0] - a[4];
        w[2] = 2.0f * a[2];
        w[6] = 2.0f * a[6];
        w[1] = a[1] + a[3];
        w[3] = a[5] - a[7];
        w[5] = (vr + vi) * h;
        w[7] = (vi - vr) * h;
    }

    // Last two passes fused, scattering through the bit-reversal table.
    const std::int32_t* rev = bitReverse.get();
    for (int g = 0; g < length; g += 4) {
        const float b0 = t[g] + t[g + 2];
        const float b2 = t[g] - t[g + 2];
        const float b1 = 2.0f * t[g + 1];
        const float b3 = 2.0f * t[g + 3];
        frame[rev[g]] = b0 + b1;
        frame[rev[g + 1]] = b0 - b1;
        frame[rev[g + 2]] = b2 + b3;
        frame[rev[g + 3]] = b2 - b3;
    }
}

void RealFFT::rescale(float* frame) const {
    const double factor = 1.0 / static_cast<double>(length);
    for (int i = 0; i < length; ++i)
        frame[i] = static_cast<float>(frame[i] * factor);
}

} // namespace tesvaro
