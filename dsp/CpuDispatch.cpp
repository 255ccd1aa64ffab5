#include "dsp/CpuDispatch.h"

#include <cstdlib>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define TESVARO_HAS_CPUID 1
#endif

namespace tesvaro {

namespace {

#if defined(TESVARO_HAS_CPUID)
// The operating system must save the YMM registers too (XCR0 bits 1 and 2).
unsigned long long extendedControlRegister() {
    unsigned lo = 0;
    unsigned hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}
#endif

bool detectAvx2() {
#if defined(TESVARO_HAS_CPUID)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    constexpr unsigned kOsXsave = 1u << 27;
    constexpr unsigned kAvx = 1u << 28;
    if ((c & kOsXsave) == 0 || (c & kAvx) == 0)
        return false;
    if ((extendedControlRegister() & 0x6) != 0x6)
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    constexpr unsigned kAvx2 = 1u << 5;
    return (b & kAvx2) != 0;
#else
    return false;
#endif
}

bool forcedToBaseline() {
    const char* value = std::getenv("TESVARO_FORCE_SSE2");
    return value && value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
}

const bool kCpuHasAvx2 = detectAvx2();

} // namespace

// Dynamic initialisation when the library loads; a loop run before it (from
// another unit's static initialiser) takes SSE2, which gives the same bits.
std::atomic<bool> detail::wideLoops{kCpuHasAvx2 && !forcedToBaseline()};

bool cpuHasAvx2() {
    return kCpuHasAvx2;
}

SimdPath activeSimdPath() {
    return useWideLoops() ? SimdPath::Avx2 : SimdPath::Sse2;
}

SimdPath forceSimdPath(SimdPath path) {
    detail::wideLoops.store(path == SimdPath::Avx2 && kCpuHasAvx2, std::memory_order_relaxed);
    return activeSimdPath();
}

} // namespace tesvaro
