#include "dsp/Random.h"

#include "dsp/CpuDispatch.h"
#include "dsp/WideLoops.h"

#include <cstring>

#if defined(TESVARO_WIDE_VERSIONS)
#include <immintrin.h>
#endif

namespace tesvaro {

#if defined(TESVARO_WIDE_VERSIONS)
namespace {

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

// Sixteen states a step apart in four registers, each jumping sixteen steps
// at a time; the jump constants come with the seed, so a short batch costs
// little to set up.
TESVARO_AVX2 void generateWide(Random& random, std::uint32_t* out, int n) {
    if (n < 16) {
        random.generateFour(out, n);
        return;
    }
    const std::uint64_t* mul = random.getJumpMultipliers();
    const std::uint64_t* inc = random.getJumpIncrements();
    const __m256i start = _mm256_set1_epi64x(static_cast<long long>(random.getState()));
    const __m256i startHigh = _mm256_srli_epi64(start, 32);
    __m256i lanes[4];
    for (int r = 0; r < 4; ++r) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mul + 4 * r));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inc + 4 * r));
        lanes[r] = _mm256_add_epi64(multiply64(m, start, startHigh), c);
    }
    const __m256i step = _mm256_set1_epi64x(static_cast<long long>(mul[Random::kJumps]));
    const __m256i stepHigh = _mm256_srli_epi64(step, 32);
    const __m256i add = _mm256_set1_epi64x(static_cast<long long>(inc[Random::kJumps]));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        for (int r = 0; r < 4; ++r) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * r), output4(lanes[r]));
            lanes[r] = _mm256_add_epi64(multiply64(lanes[r], step, stepHigh), add);
        }
    }
    // Through memory: the 64-bit lane extract does not exist on 32-bit x86.
    std::uint64_t next = 0;
    const __m128i low = _mm256_castsi256_si128(lanes[0]);
    std::memcpy(&next, &low, sizeof next);
    random.setState(next);
    random.generateFour(out + i, n - i);
}

} // namespace

void Random::generate(std::uint32_t* out, int n) {
    if (useWideLoops())
        generateWide(*this, out, n);
    else
        generateFour(out, n);
}
#else
void Random::generate(std::uint32_t* out, int n) {
    generateFour(out, n);
}
#endif

} // namespace tesvaro
