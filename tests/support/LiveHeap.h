// The heap bytes this process holds right now, exactly as asked for: every block handed
// out by the malloc family (the C++ runtime, Xlib, a loaded module) and not
// yet freed. For leak checks that must see a leak of a few bytes a cycle.
// mallinfo2 cannot: it counts freed blocks waiting in malloc's per-thread
// caches as in use, and how many wait there changes from run to run.
// Only in executables that link tesvaro_live_heap (glibc, or a sanitizer).
// Under valgrind, whose malloc replaces this one, it stays 0.
#pragma once

namespace tesvaro::test {

long liveHeapBytes();

} // namespace tesvaro::test
