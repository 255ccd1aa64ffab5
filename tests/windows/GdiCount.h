// Counts the GDI objects of this process, for leak checks. GetGuiResources
// does that on Windows; Wine answers 0 there, so the count falls back to
// probing Wine's handle table, where a handle with an empty upper half names
// whichever object holds that slot. Either way is checked first by creating
// a few brushes; if neither sees them, the count is unavailable (-1).
#pragma once

#include <windows.h>

namespace tesvaro::test {

inline long probeHandleTable() {
    long count = 0;
    for (UINT_PTR slot = 1; slot < 0x10000; ++slot)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(slot)) != 0)
            ++count;
    return count;
}

// Returns the counting function that demonstrably works here, or nullptr.
using GdiCounter = long (*)();

inline long countWithGetGuiResources() {
    return static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
}

inline GdiCounter findGdiCounter() {
    const GdiCounter candidates[] = {countWithGetGuiResources, probeHandleTable};
    for (GdiCounter count : candidates) {
        long before = count();
        HBRUSH brushes[8];
        for (HBRUSH& brush : brushes)
            brush = CreateSolidBrush(RGB(1, 2, 3));
        long during = count();
        for (HBRUSH brush : brushes)
            DeleteObject(brush);
        long after = count();
        if (during - before == 8 && after == before)
            return count;
    }
    return nullptr;
}

} // namespace tesvaro::test
