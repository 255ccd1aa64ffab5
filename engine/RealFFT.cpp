#include "engine/RealFFT.h"

#include "dsp/CpuDispatch.h"
#include "dsp/WideLoops.h"

#include <emmintrin.h>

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

// The vector path. Every value is formed by the same operations as in
// forwardPass / inversePass and the fixed first and last passes; only the
// order in which the values are computed differs.

using V = __m128;

inline V add(V a, V b) {
    return _mm_add_ps(a, b);
}
inline V sub(V a, V b) {
    return _mm_sub_ps(a, b);
}
inline V mul(V a, V b) {
    return _mm_mul_ps(a, b);
}
inline V load(const float* p) {
    return _mm_loadu_ps(p);
}
inline void store(float* p, V v) {
    _mm_storeu_ps(p, v);
}
// Four values at descending indices top, top−1, top−2, top−3.
inline V loadDown(const float* top) {
    const V v = _mm_loadu_ps(top - 3);
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}
inline void storeDown(float* top, V v) {
    _mm_storeu_ps(top - 3, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)));
}

// Forward passes p and p+1 in one sweep (m = 2^(p−1); c1/s1 the level-p
// table, c2/s2 level p+1). Iteration i of pass p yields, in both halves of
// an 8m-group, exactly the inputs of iterations i and 2m−i of pass p+1, and
// level p+1's cosine at 2m−i is its sine at i.
void forwardPair(const float* __restrict src, float* __restrict dst, int length, int m,
                 const float* __restrict c1, const float* __restrict s1, const float* __restrict c2,
                 const float* __restrict s2) {
    for (int g = 0; g < length; g += 8 * m) {
        const float* a0 = src + g;
        const float* b0 = a0 + 2 * m;
        const float* a1 = a0 + 4 * m;
        const float* b1 = a0 + 6 * m;
        float* p = dst + g;
        float* q = dst + g + 4 * m;
        {
            // Pass p at i = 0 and m, then pass p+1 at 0 and m.
            const float lowA0 = a0[0] + b0[0];
            const float highA0 = a0[0] - b0[0];
            const float lowAm = a0[m];
            const float highAm = b0[m];
            const float lowB0 = a1[0] + b1[0];
            const float highB0 = a1[0] - b1[0];
            const float lowBm = a1[m];
            const float highBm = b1[m];
            p[0] = lowA0 + lowB0;
            q[0] = lowA0 - lowB0;
            p[2 * m] = highA0;
            q[2 * m] = highB0;
            const float v = lowBm * c2[m] - highBm * s2[m];
            const float w = lowBm * s2[m] + highBm * c2[m];
            p[m] = lowAm + v;
            p[3 * m] = lowAm - v;
            q[m] = w + highAm;
            q[3 * m] = w - highAm;
        }
        const auto body = [&](int i) {
            const V co = load(c1 + i);
            const V si = load(s1 + i);
            // Pass p on the first half: A'[i], A'[2m−i], A'[2m+i], A'[4m−i].
            V br = load(b0 + i);
            V bi = load(b0 + m + i);
            V v = sub(mul(br, co), mul(bi, si));
            V w = add(mul(br, si), mul(bi, co));
            V ar = load(a0 + i);
            V ai = load(a0 + m + i);
            const V aI = add(ar, v);
            const V a2mMinusI = sub(ar, v);
            const V a2mPlusI = add(w, ai);
            const V a4mMinusI = sub(w, ai);
            // The same on the second half: B'[…].
            br = load(b1 + i);
            bi = load(b1 + m + i);
            v = sub(mul(br, co), mul(bi, si));
            w = add(mul(br, si), mul(bi, co));
            ar = load(a1 + i);
            ai = load(a1 + m + i);
            const V bI = add(ar, v);
            const V b2mMinusI = sub(ar, v);
            const V b2mPlusI = add(w, ai);
            const V b4mMinusI = sub(w, ai);
            // Pass p+1 at i.
            const V co2 = load(c2 + i);
            const V si2 = load(s2 + i);
            v = sub(mul(bI, co2), mul(b2mPlusI, si2));
            w = add(mul(bI, si2), mul(b2mPlusI, co2));
            store(p + i, add(aI, v));
            storeDown(p + 4 * m - i, sub(aI, v));
            store(q + i, add(w, a2mPlusI));
            storeDown(q + 4 * m - i, sub(w, a2mPlusI));
            // Pass p+1 at 2m−i: cosine s2[i], sine c2[i].
            v = sub(mul(b2mMinusI, si2), mul(b4mMinusI, co2));
            w = add(mul(b2mMinusI, co2), mul(b4mMinusI, si2));
            storeDown(p + 2 * m - i, add(a2mMinusI, v));
            store(p + 2 * m + i, sub(a2mMinusI, v));
            storeDown(q + 2 * m - i, add(w, a4mMinusI));
            store(q + 2 * m + i, sub(w, a4mMinusI));
        };
        int i = 1;
        for (; i + 3 < m; i += 4)
            body(i);
        body(m - 4); // the last three, recomputing m−4 to the same values
    }
}

// Inverse passes p+1 and p in one sweep, the mirror of forwardPair.
void inversePair(const float* __restrict src, float* __restrict dst, int length, int m,
                 const float* __restrict c1, const float* __restrict s1, const float* __restrict c2,
                 const float* __restrict s2) {
    for (int g = 0; g < length; g += 8 * m) {
        const float* a = src + g;
        const float* b = src + g + 4 * m;
        float* p0 = dst + g;
        float* p1 = dst + g + 4 * m;
        {
            // Pass p+1 at i = 0 and m, then pass p at 0 and m on both halves.
            const float low0 = a[0] + b[0];
            const float high0 = a[0] - b[0];
            const float low2m = 2.0f * a[2 * m];
            const float high2m = 2.0f * b[2 * m];
            const float lowM = a[m] + a[3 * m];
            const float low3m = b[m] - b[3 * m];
            const float vr = a[m] - a[3 * m];
            const float vi = b[m] + b[3 * m];
            const float highM = vr * c2[m] + vi * s2[m];
            const float high3m = vi * c2[m] - vr * s2[m];
            p0[0] = low0 + low2m;
            p0[2 * m] = low0 - low2m;
            p0[m] = 2.0f * lowM;
            p0[3 * m] = 2.0f * low3m;
            p1[0] = high0 + high2m;
            p1[2 * m] = high0 - high2m;
            p1[m] = 2.0f * highM;
            p1[3 * m] = 2.0f * high3m;
        }
        const auto body = [&](int i) {
            const V co2 = load(c2 + i);
            const V si2 = load(s2 + i);
            // Pass p+1 at i: P'[i], P'[2m+i], Q'[i], Q'[2m+i].
            V x = load(a + i);
            V y = loadDown(a + 4 * m - i);
            V u = load(b + i);
            V z = loadDown(b + 4 * m - i);
            const V lowI = add(x, y);
            const V low2mPlusI = sub(u, z);
            V vr = sub(x, y);
            V vi = add(u, z);
            const V highI = add(mul(vr, co2), mul(vi, si2));
            const V high2mPlusI = sub(mul(vi, co2), mul(vr, si2));
            // Pass p+1 at 2m−i (cosine s2[i], sine c2[i]).
            x = loadDown(a + 2 * m - i);
            y = load(a + 2 * m + i);
            u = loadDown(b + 2 * m - i);
            z = load(b + 2 * m + i);
            const V low2mMinusI = add(x, y);
            const V low4mMinusI = sub(u, z);
            vr = sub(x, y);
            vi = add(u, z);
            const V high2mMinusI = add(mul(vr, si2), mul(vi, co2));
            const V high4mMinusI = sub(mul(vi, si2), mul(vr, co2));
            // Pass p at i on both halves.
            const V co = load(c1 + i);
            const V si = load(s1 + i);
            vr = sub(lowI, low2mMinusI);
            vi = add(low2mPlusI, low4mMinusI);
            store(p0 + i, add(lowI, low2mMinusI));
            store(p0 + m + i, sub(low2mPlusI, low4mMinusI));
            store(p0 + 2 * m + i, add(mul(vr, co), mul(vi, si)));
            store(p0 + 3 * m + i, sub(mul(vi, co), mul(vr, si)));
            vr = sub(highI, high2mMinusI);
            vi = add(high2mPlusI, high4mMinusI);
            store(p1 + i, add(highI, high2mMinusI));
            store(p1 + m + i, sub(high2mPlusI, high4mMinusI));
            store(p1 + 2 * m + i, add(mul(vr, co), mul(vi, si)));
            store(p1 + 3 * m + i, sub(mul(vi, co), mul(vr, si)));
        };
        int i = 1;
        for (; i + 3 < m; i += 4)
            body(i);
        body(m - 4);
    }
}

// Tiles hold four sub-transforms side by side: element e of every lane is
// the vector at 4e. The twiddles come splatted, row `cos` then row `sin`
// of M vectors each.
inline V at(const float* base, int e) {
    return _mm_load_ps(base + 4 * e);
}
inline void put(float* base, int e, V v) {
    _mm_store_ps(base + 4 * e, v);
}

// One forward pass on the tiles (M = 2^(p−1)).
template <int M>
void forwardTileLevel(const float* __restrict src, float* __restrict dst, int count,
                      const float* __restrict tw) {
    for (int g = 0; g < count; g += 4 * M) {
        const float* a = src + 4 * g;
        const float* b = src + 4 * (g + 2 * M);
        float* p = dst + 4 * g;
        float* q = dst + 4 * (g + 2 * M);
        put(p, 0, add(at(a, 0), at(b, 0)));
        put(q, 0, sub(at(a, 0), at(b, 0)));
        put(p, M, at(a, M));
        put(q, M, at(b, M));
        for (int i = 1; i < M; ++i) {
            const V c = at(tw, i);
            const V s = at(tw, M + i);
            const V bi = at(b, i);
            const V bm = at(b, M + i);
            const V v = sub(mul(bi, c), mul(bm, s));
            const V w = add(mul(bi, s), mul(bm, c));
            put(p, i, add(at(a, i), v));
            put(p, 2 * M - i, sub(at(a, i), v));
            put(q, i, add(w, at(a, M + i)));
            put(q, 2 * M - i, sub(w, at(a, M + i)));
        }
    }
}

template <int M>
void inverseTileLevel(const float* __restrict src, float* __restrict dst, int count,
                      const float* __restrict tw) {
    const V two = _mm_set1_ps(2.0f);
    for (int g = 0; g < count; g += 4 * M) {
        const float* a = src + 4 * g;
        const float* b = src + 4 * (g + 2 * M);
        float* p = dst + 4 * g;
        float* q = dst + 4 * (g + 2 * M);
        put(p, 0, add(at(a, 0), at(b, 0)));
        put(q, 0, sub(at(a, 0), at(b, 0)));
        put(p, M, mul(two, at(a, M)));
        put(q, M, mul(two, at(b, M)));
        for (int i = 1; i < M; ++i) {
            const V c = at(tw, i);
            const V s = at(tw, M + i);
            const V ai = at(a, i);
            const V aj = at(a, 2 * M - i);
            const V bi = at(b, i);
            const V bj = at(b, 2 * M - i);
            const V vr = sub(ai, aj);
            const V vi = add(bi, bj);
            put(p, i, add(ai, aj));
            put(p, M + i, sub(bi, bj));
            put(q, i, add(mul(vr, c), mul(vi, s)));
            put(q, M + i, sub(mul(vi, c), mul(vr, s)));
        }
    }
}

// Forward passes p and p+1 (M = 2^(p−1)) fused on the tiles, as in forwardPair.
template <int M>
void forwardTilePair(const float* __restrict src, float* __restrict dst, int count,
                     const float* __restrict tw1, const float* __restrict tw2) {
    for (int g = 0; g < count; g += 8 * M) {
        const float* a0 = src + 4 * g;
        const float* b0 = a0 + 4 * 2 * M;
        const float* a1 = a0 + 4 * 4 * M;
        const float* b1 = a0 + 4 * 6 * M;
        float* p = dst + 4 * g;
        float* q = dst + 4 * (g + 4 * M);
        {
            const V lowA0 = add(at(a0, 0), at(b0, 0));
            const V highA0 = sub(at(a0, 0), at(b0, 0));
            const V lowAm = at(a0, M);
            const V highAm = at(b0, M);
            const V lowB0 = add(at(a1, 0), at(b1, 0));
            const V highB0 = sub(at(a1, 0), at(b1, 0));
            const V lowBm = at(a1, M);
            const V highBm = at(b1, M);
            put(p, 0, add(lowA0, lowB0));
            put(q, 0, sub(lowA0, lowB0));
            put(p, 2 * M, highA0);
            put(q, 2 * M, highB0);
            const V c = at(tw2, M);
            const V s = at(tw2, 2 * M + M);
            const V v = sub(mul(lowBm, c), mul(highBm, s));
            const V w = add(mul(lowBm, s), mul(highBm, c));
            put(p, M, add(lowAm, v));
            put(p, 3 * M, sub(lowAm, v));
            put(q, M, add(w, highAm));
            put(q, 3 * M, sub(w, highAm));
        }
        for (int i = 1; i < M; ++i) {
            const V co = at(tw1, i);
            const V si = at(tw1, M + i);
            V br = at(b0, i);
            V bi = at(b0, M + i);
            V v = sub(mul(br, co), mul(bi, si));
            V w = add(mul(br, si), mul(bi, co));
            V ar = at(a0, i);
            V ai = at(a0, M + i);
            const V aI = add(ar, v);
            const V a2mMinusI = sub(ar, v);
            const V a2mPlusI = add(w, ai);
            const V a4mMinusI = sub(w, ai);
            br = at(b1, i);
            bi = at(b1, M + i);
            v = sub(mul(br, co), mul(bi, si));
            w = add(mul(br, si), mul(bi, co));
            ar = at(a1, i);
            ai = at(a1, M + i);
            const V bI = add(ar, v);
            const V b2mMinusI = sub(ar, v);
            const V b2mPlusI = add(w, ai);
            const V b4mMinusI = sub(w, ai);
            const V co2 = at(tw2, i);
            const V si2 = at(tw2, 2 * M + i);
            v = sub(mul(bI, co2), mul(b2mPlusI, si2));
            w = add(mul(bI, si2), mul(b2mPlusI, co2));
            put(p, i, add(aI, v));
            put(p, 4 * M - i, sub(aI, v));
            put(q, i, add(w, a2mPlusI));
            put(q, 4 * M - i, sub(w, a2mPlusI));
            v = sub(mul(b2mMinusI, si2), mul(b4mMinusI, co2));
            w = add(mul(b2mMinusI, co2), mul(b4mMinusI, si2));
            put(p, 2 * M - i, add(a2mMinusI, v));
            put(p, 2 * M + i, sub(a2mMinusI, v));
            put(q, 2 * M - i, add(w, a4mMinusI));
            put(q, 2 * M + i, sub(w, a4mMinusI));
        }
    }
}

// Inverse passes p+1 and p fused on the tiles, as in inversePair.
template <int M>
void inverseTilePair(const float* __restrict src, float* __restrict dst, int count,
                     const float* __restrict tw1, const float* __restrict tw2) {
    const V two = _mm_set1_ps(2.0f);
    for (int g = 0; g < count; g += 8 * M) {
        const float* a = src + 4 * g;
        const float* b = src + 4 * (g + 4 * M);
        float* p0 = dst + 4 * g;
        float* p1 = dst + 4 * (g + 4 * M);
        {
            const V low0 = add(at(a, 0), at(b, 0));
            const V high0 = sub(at(a, 0), at(b, 0));
            const V low2m = mul(two, at(a, 2 * M));
            const V high2m = mul(two, at(b, 2 * M));
            const V lowM = add(at(a, M), at(a, 3 * M));
            const V low3m = sub(at(b, M), at(b, 3 * M));
            const V vr = sub(at(a, M), at(a, 3 * M));
            const V vi = add(at(b, M), at(b, 3 * M));
            const V c = at(tw2, M);
            const V s = at(tw2, 2 * M + M);
            const V highM = add(mul(vr, c), mul(vi, s));
            const V high3m = sub(mul(vi, c), mul(vr, s));
            put(p0, 0, add(low0, low2m));
            put(p0, 2 * M, sub(low0, low2m));
            put(p0, M, mul(two, lowM));
            put(p0, 3 * M, mul(two, low3m));
            put(p1, 0, add(high0, high2m));
            put(p1, 2 * M, sub(high0, high2m));
            put(p1, M, mul(two, highM));
            put(p1, 3 * M, mul(two, high3m));
        }
        for (int i = 1; i < M; ++i) {
            const V co2 = at(tw2, i);
            const V si2 = at(tw2, 2 * M + i);
            V x = at(a, i);
            V y = at(a, 4 * M - i);
            V u = at(b, i);
            V z = at(b, 4 * M - i);
            const V lowI = add(x, y);
            const V low2mPlusI = sub(u, z);
            V vr = sub(x, y);
            V vi = add(u, z);
            const V highI = add(mul(vr, co2), mul(vi, si2));
            const V high2mPlusI = sub(mul(vi, co2), mul(vr, si2));
            x = at(a, 2 * M - i);
            y = at(a, 2 * M + i);
            u = at(b, 2 * M - i);
            z = at(b, 2 * M + i);
            const V low2mMinusI = add(x, y);
            const V low4mMinusI = sub(u, z);
            vr = sub(x, y);
            vi = add(u, z);
            const V high2mMinusI = add(mul(vr, si2), mul(vi, co2));
            const V high4mMinusI = sub(mul(vi, si2), mul(vr, co2));
            const V co = at(tw1, i);
            const V si = at(tw1, M + i);
            vr = sub(lowI, low2mMinusI);
            vi = add(low2mPlusI, low4mMinusI);
            put(p0, i, add(lowI, low2mMinusI));
            put(p0, M + i, sub(low2mPlusI, low4mMinusI));
            put(p0, 2 * M + i, add(mul(vr, co), mul(vi, si)));
            put(p0, 3 * M + i, sub(mul(vi, co), mul(vr, si)));
            vr = sub(highI, high2mMinusI);
            vi = add(high2mPlusI, high4mMinusI);
            put(p1, i, add(highI, high2mMinusI));
            put(p1, M + i, sub(high2mPlusI, high4mMinusI));
            put(p1, 2 * M + i, add(mul(vr, co), mul(vi, si)));
            put(p1, 3 * M + i, sub(mul(vi, co), mul(vr, si)));
        }
    }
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

    // The vector path needs four sub-transforms per tile and an even number
    // of passes after the tiles.
    if (bitCount >= 7) {
        tileBits = (bitCount & 1) ? (bitCount >= 9 ? 7 : 5) : 6;
        const int count = 1 << tileBits;
        const int blocks = length >> tileBits;
        const int highBits = bitCount - tileBits;
        const auto reverse = [](int value, int bits) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                r |= ((value >> b) & 1) << (bits - 1 - b);
            return r;
        };
        tileInput = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(count));
        for (int e = 0; e < count; ++e)
            tileInput[static_cast<std::size_t>(e)] = blocks * reverse(e, tileBits);
        tileBlock = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(blocks));
        for (int r = 0; r < blocks; ++r)
            tileBlock[static_cast<std::size_t>(r)] = count * reverse(r, highBits);
        const std::size_t tileFloats = 4 * static_cast<std::size_t>(count);
        tileStorage = std::make_unique<float[]>(2 * tileFloats + kTileTwiddleFloats + 4);
        const auto misalignment = reinterpret_cast<std::uintptr_t>(tileStorage.get()) % 16;
        tileA = tileStorage.get() + (misalignment == 0 ? 0 : (16 - misalignment) / sizeof(float));
        tileB = tileA + tileFloats;
        // Levels 3 … 6: cos row, sin row, each entry four times.
        tileTwiddles = tileB + tileFloats;
        float* splat = tileTwiddles;
        for (int level = 3; level <= 6; ++level) {
            const int entries = 1 << (level - 1);
            for (const float* row : {cosTable.get(), sinTable.get()})
                for (int j = 0; j < entries; ++j)
                    for (int lane = 0; lane < 4; ++lane)
                        *splat++ = row[entries - 4 + j];
        }
    }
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

void RealFFT::forwardScalar(float* spectrum, const float* frame) {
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

void RealFFT::inverseScalar(const float* spectrum, float* frame) {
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

void RealFFT::forwardTiles(const float* frame, float* out) {
    const int count = 1 << tileBits;
    const int tiles = (length >> tileBits) / 4;
    const std::int32_t* input = tileInput.get();
    const V h = _mm_set1_ps(halfSqrt2);
    for (int u = 0; u < tiles; ++u) {
        const float* x = frame + 4 * u;
        float* t = tileA;
        // Passes 0 and 1 fused as in the scalar form, then the 8-point pass.
        for (int k = 0; k < count; k += 8) {
            const V x0 = load(x + input[k]);
            const V x1 = load(x + input[k + 1]);
            const V x2 = load(x + input[k + 2]);
            const V x3 = load(x + input[k + 3]);
            const V x4 = load(x + input[k + 4]);
            const V x5 = load(x + input[k + 5]);
            const V x6 = load(x + input[k + 6]);
            const V x7 = load(x + input[k + 7]);
            const V d1 = sub(x0, x1);
            const V d3 = sub(x2, x3);
            const V s0 = add(x0, x1);
            const V s2 = add(x2, x3);
            const V d0 = add(s0, s2);
            const V d2 = sub(s0, s2);
            const V d5 = sub(x4, x5);
            const V d7 = sub(x6, x7);
            const V s4 = add(x4, x5);
            const V s6 = add(x6, x7);
            const V d4 = add(s4, s6);
            const V d6 = sub(s4, s6);
            float* o = t + 4 * k;
            _mm_store_ps(o, add(d0, d4));
            _mm_store_ps(o + 16, sub(d0, d4));
            _mm_store_ps(o + 8, d2);
            _mm_store_ps(o + 24, d6);
            V v = mul(sub(d5, d7), h);
            _mm_store_ps(o + 4, add(d1, v));
            _mm_store_ps(o + 12, sub(d1, v));
            v = mul(add(d5, d7), h);
            _mm_store_ps(o + 20, add(v, d3));
            _mm_store_ps(o + 28, sub(v, d3));
        }
        float* other = tileB;
        forwardTilePair<4>(t, other, count, splatLevel(3), splatLevel(4));
        std::swap(t, other);
        if (tileBits == 6) {
            forwardTileLevel<16>(t, other, count, splatLevel(5));
            std::swap(t, other);
        } else if (tileBits == 7) {
            forwardTilePair<16>(t, other, count, splatLevel(5), splatLevel(6));
            std::swap(t, other);
        }
        // Back to one sub-transform per block: four lanes of four elements
        // at a time.
        const std::int32_t* block = tileBlock.get() + 4 * u;
        for (int e = 0; e < count; e += 4) {
            V r0 = _mm_load_ps(t + 4 * e);
            V r1 = _mm_load_ps(t + 4 * e + 4);
            V r2 = _mm_load_ps(t + 4 * e + 8);
            V r3 = _mm_load_ps(t + 4 * e + 12);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            store(out + block[0] + e, r0);
            store(out + block[1] + e, r1);
            store(out + block[2] + e, r2);
            store(out + block[3] + e, r3);
        }
    }
}

void RealFFT::inverseTiles(const float* in, float* frame) {
    const int count = 1 << tileBits;
    const int tiles = (length >> tileBits) / 4;
    const std::int32_t* output = tileInput.get();
    const V h = _mm_set1_ps(halfSqrt2);
    const V two = _mm_set1_ps(2.0f);
    for (int u = 0; u < tiles; ++u) {
        float* t = tileA;
        const std::int32_t* block = tileBlock.get() + 4 * u;
        for (int e = 0; e < count; e += 4) {
            V r0 = load(in + block[0] + e);
            V r1 = load(in + block[1] + e);
            V r2 = load(in + block[2] + e);
            V r3 = load(in + block[3] + e);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(t + 4 * e, r0);
            _mm_store_ps(t + 4 * e + 4, r1);
            _mm_store_ps(t + 4 * e + 8, r2);
            _mm_store_ps(t + 4 * e + 12, r3);
        }
        float* other = tileB;
        if (tileBits == 6) {
            inverseTileLevel<16>(t, other, count, splatLevel(5));
            std::swap(t, other);
        } else if (tileBits == 7) {
            inverseTilePair<16>(t, other, count, splatLevel(5), splatLevel(6));
            std::swap(t, other);
        }
        inverseTilePair<4>(t, other, count, splatLevel(3), splatLevel(4));
        std::swap(t, other);
        // The 8-point pass, then the last two fused, written through the
        // bit reversal.
        float* x = frame + 4 * u;
        for (int k = 0; k < count; k += 8) {
            const float* a = t + 4 * k;
            const V s0 = _mm_load_ps(a);
            const V s1 = _mm_load_ps(a + 4);
            const V s2 = _mm_load_ps(a + 8);
            const V s3 = _mm_load_ps(a + 12);
            const V s4 = _mm_load_ps(a + 16);
            const V s5 = _mm_load_ps(a + 20);
            const V s6 = _mm_load_ps(a + 24);
            const V s7 = _mm_load_ps(a + 28);
            const V vr = sub(s1, s3);
            const V vi = add(s5, s7);
            const V w0 = add(s0, s4);
            const V w4 = sub(s0, s4);
            const V w2 = mul(two, s2);
            const V w6 = mul(two, s6);
            const V w1 = add(s1, s3);
            const V w3 = sub(s5, s7);
            const V w5 = mul(add(vr, vi), h);
            const V w7 = mul(sub(vi, vr), h);
            V b0 = add(w0, w2);
            V b2 = sub(w0, w2);
            V b1 = mul(two, w1);
            V b3 = mul(two, w3);
            store(x + output[k], add(b0, b1));
            store(x + output[k + 1], sub(b0, b1));
            store(x + output[k + 2], add(b2, b3));
            store(x + output[k + 3], sub(b2, b3));
            b0 = add(w4, w6);
            b2 = sub(w4, w6);
            b1 = mul(two, w5);
            b3 = mul(two, w7);
            store(x + output[k + 4], add(b0, b1));
            store(x + output[k + 5], sub(b0, b1));
            store(x + output[k + 6], add(b2, b3));
            store(x + output[k + 7], sub(b2, b3));
        }
    }
}

void RealFFT::forward(float* spectrum, const float* frame) {
    if (bitCount <= 2) {
        forwardSmall(spectrum, frame);
        return;
    }
    if (tileBits == 0) {
        forwardScalar(spectrum, frame);
        return;
    }
    const int sweeps = (bitCount - tileBits) / 2;
    // Pick the tiles' target so that the last sweep lands in spectrum.
    float* d = (sweeps & 1) ? scratch.get() : spectrum;
    float* s = (sweeps & 1) ? spectrum : scratch.get();
    forwardTiles(frame, d);
    for (int j = 0; j < sweeps; ++j) {
        const int m = 1 << (tileBits + 2 * j - 1);
        forwardPair(d, s, length, m, cosTable.get() + (m - 4), sinTable.get() + (m - 4),
                    cosTable.get() + (2 * m - 4), sinTable.get() + (2 * m - 4));
        std::swap(d, s);
    }
}

void RealFFT::inverse(const float* spectrum, float* frame) {
    if (bitCount <= 2) {
        inverseSmall(spectrum, frame);
        return;
    }
    if (tileBits == 0) {
        inverseScalar(spectrum, frame);
        return;
    }
    const int sweeps = (bitCount - tileBits) / 2;
    // The last sweep writes scratch: the tiles scatter into frame.
    float* d = (sweeps & 1) ? scratch.get() : frame;
    float* o = (sweeps & 1) ? frame : scratch.get();
    const float* src = spectrum;
    for (int j = sweeps - 1; j >= 0; --j) {
        const int m = 1 << (tileBits + 2 * j - 1);
        inversePair(src, d, length, m, cosTable.get() + (m - 4), sinTable.get() + (m - 4),
                    cosTable.get() + (2 * m - 4), sinTable.get() + (2 * m - 4));
        src = d;
        std::swap(d, o);
    }
    inverseTiles(src, frame);
}

namespace {
#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_LOOP_BODY
#endif
void scaleBody(float* __restrict frame, double factor, int n) {
    for (int i = 0; i < n; ++i)
        frame[i] = static_cast<float>(frame[i] * factor);
}

#if defined(TESVARO_WIDE_VERSIONS)
TESVARO_AVX2 void scaleAvx2(float* __restrict frame, double factor, int n) {
    scaleBody(frame, factor, n);
}
#endif
} // namespace

void RealFFT::rescale(float* frame) const {
    const double factor = 1.0 / static_cast<double>(length);
#if defined(TESVARO_WIDE_VERSIONS)
    if (useWideLoops())
        return scaleAvx2(frame, factor, length);
#endif
    scaleBody(frame, factor, length);
}

} // namespace tesvaro
