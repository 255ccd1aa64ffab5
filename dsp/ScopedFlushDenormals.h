// Sets flush-to-zero and denormals-are-zero for the current scope and gives
// the host its floating-point state back on exit. Decaying tails otherwise
// turn into subnormals, which cost many times the normal CPU time on x86.
#pragma once

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TESVARO_HAS_MXCSR 1
#endif

namespace tesvaro {

class ScopedFlushDenormals {
  public:
#ifdef TESVARO_HAS_MXCSR
    ScopedFlushDenormals() : saved(_mm_getcsr()) {
        _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedFlushDenormals() {
        _mm_setcsr(saved);
    }
#else
    ScopedFlushDenormals() = default;
    ~ScopedFlushDenormals() = default;
#endif
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

  private:
#ifdef TESVARO_HAS_MXCSR
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
#endif
};

} // namespace tesvaro
