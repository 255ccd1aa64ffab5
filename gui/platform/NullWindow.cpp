// Platforms without a backend: no native window can be opened.
#include "gui/PlatformWindow.h"

namespace gui {

std::unique_ptr<PlatformWindow> createPlatformWindow(void*, int, int, PlatformWindowListener&) {
    return nullptr;
}

} // namespace gui
