// Bytes in use in every heap of the process: the C runtime's heap serves
// malloc for a test program and for a plug-in module alike.
#pragma once

#include <windows.h>

namespace tesvaro::test {

inline long processHeapInUse() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    long total = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += long(entry.cbData);
        HeapUnlock(heaps[i]);
    }
    return total;
}

} // namespace tesvaro::test
