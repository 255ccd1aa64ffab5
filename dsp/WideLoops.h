// SSE2 is the baseline of both targets and is used everywhere. Loops that
// gain from wider vectors also get an AVX2 copy, picked when the library is
// loaded on a CPU that has it (where the toolchain supports the dispatch).
// Without FMA the wider copy rounds exactly as the baseline does.
#pragma once

// ThreadSanitizer cannot start before the loader resolves the copies.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define TESVARO_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
// Hand-written AVX2 versions beside the baseline, chosen the same way.
#define TESVARO_WIDE_VERSIONS 1
#define TESVARO_BASELINE __attribute__((target("default")))
#define TESVARO_AVX2 __attribute__((target("avx2")))
#else
#define TESVARO_WIDE_LOOP
#endif
