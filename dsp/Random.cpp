#include "dsp/Random.h"

#include "dsp/WideLoops.h"

#if defined(TESVARO_WIDE_VERSIONS)
#include <immintrin.h>
#endif

namespace tesvaro {

#if defined(TESVARO_WIDE_VERSIONS)
namespace {

TESVARO_BASELINE void generateWide(Random& random, std::uint32_t* out, int n) {
    random.generateFour(out, n);
}

// Low 64 bits of a × b in each lane, from 32-bit products.
TESVARO_AVX2 inline __m256i multiply64(__m256i a, __m256i b, __m256i bHigh) {
    const __m256i low = _mm256_mul_epu32(a, b);
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, bHigh));
    return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// The PCG32 output of four states, in the low 32 bits of each lane.
TESVARO_AVX2 inline __m128i output4(__m256i old) {
    const __m256i x = _mm256_srli_epi64(_mm256_xor_si256(_mm256_srli_epi64(old, 18), old), 27);
    const __m256i rotation = _mm256_srli_epi64(old, 59);
    const __m256i left = _mm256_sub_epi32(_mm256_set1_epi64x(32), rotation);
    const __m256i r = _mm256_or_si256(_mm256_srlv_epi32(x, rotation), _mm256_sllv_epi32(x, left));
    const __m256i even = _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_castsi256_si128(even);
}

// Eight states a step apart, each jumping eight steps at a time.
TESVARO_AVX2 void generateWide(Random& random, std::uint32_t* out, int n) {
    if (n < 16) {
        random.generateFour(out, n);
        return;
    }
    const std::uint64_t m = Random::multiplier();
    const std::uint64_t inc = random.getIncrement();
    std::uint64_t m8 = 1;
    std::uint64_t c8 = 0;
    for (int k = 0; k < 8; ++k) {
        c8 = c8 * m + inc;
        m8 *= m;
    }
    alignas(32) std::uint64_t s[8];
    s[0] = random.getState();
    for (int k = 1; k < 8; ++k)
        s[k] = s[k - 1] * m + inc;
    __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(s));
    __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(s + 4));
    const __m256i mul = _mm256_set1_epi64x(static_cast<long long>(m8));
    const __m256i mulHigh = _mm256_srli_epi64(mul, 32);
    const __m256i add = _mm256_set1_epi64x(static_cast<long long>(c8));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), output4(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), output4(b));
        a = _mm256_add_epi64(multiply64(a, mul, mulHigh), add);
        b = _mm256_add_epi64(multiply64(b, mul, mulHigh), add);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), a);
    random.setState(s[0]);
    random.generateFour(out + i, n - i);
}

} // namespace

void Random::generate(std::uint32_t* out, int n) {
    generateWide(*this, out, n);
}
#else
void Random::generate(std::uint32_t* out, int n) {
    generateFour(out, n);
}
#endif

} // namespace tesvaro
