// SSE2 is the baseline of both targets and is used everywhere. Loops that
// gain from wider vectors also get an AVX2 copy, compiled beside the
// baseline with a target attribute and picked at run time (see
// CpuDispatch.h). Without FMA the wider copy rounds exactly as the baseline
// does; -ffp-contract=off keeps the compiler from fusing either.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TESVARO_WIDE_VERSIONS 1
#define TESVARO_AVX2 __attribute__((target("avx2")))
// A loop body shared by both copies, compiled for the copy it lands in.
#define TESVARO_LOOP_BODY __attribute__((always_inline)) inline
#endif
