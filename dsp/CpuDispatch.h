// Which vector width the hot loops use. Decided once when the library is
// loaded, before any audio: AVX2 where the CPU and the operating system
// support it, SSE2 otherwise or when TESVARO_FORCE_SSE2 is set to a
// non-empty value other than 0. Both paths give the same bits, so the choice
// only changes the speed.
#pragma once

#include <atomic>

namespace tesvaro {

enum class SimdPath { Sse2, Avx2 };

namespace detail {
extern std::atomic<bool> wideLoops;
}

// True when the AVX2 copies run; read on the audio thread, lock-free.
inline bool useWideLoops() {
    return detail::wideLoops.load(std::memory_order_relaxed);
}

// Whether this CPU and operating system can run the AVX2 copies.
bool cpuHasAvx2();
SimdPath activeSimdPath();
// For tests and benches: switch paths while no audio runs. Asking for AVX2
// on a CPU without it keeps SSE2; returns the path now in use.
SimdPath forceSimdPath(SimdPath path);

} // namespace tesvaro
