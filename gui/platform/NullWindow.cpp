// Platforms without a backend: no native window can be opened.
#include "gui/DisplayScale.h"
#include "gui/PlatformWindow.h"

namespace gui {

double systemScaleFactor() {
    return 1.0;
}

std::unique_ptr<PlatformWindow> createPlatformWindow(void*, int, int, PlatformWindowListener&) {
    return nullptr;
}

} // namespace gui
