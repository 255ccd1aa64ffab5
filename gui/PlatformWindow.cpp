/*
 * Yields a parent value told apart by address alone.
 */
#include "gui/PlatformWindow.h"

namespace gui {

void* offscreenParent() {
    // Static, so every call returns the same address.
    static char marker;
    return &marker;
}

} // namespace gui
