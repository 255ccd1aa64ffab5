#include "vst/EditorAdapter.h"

#include <cstdint>

namespace tesvaro {

EditorAdapter::EditorAdapter(EditorController& controller) : editor(controller) {
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<std::int16_t>(editor.getHeight());
    rect.right = static_cast<std::int16_t>(editor.getWidth());
}

EditorAdapter::~EditorAdapter() = default;

bool EditorAdapter::getRect(vst::ERect** out) {
    if (!out)
        return false;
    *out = &rect;
    return true;
}

bool EditorAdapter::open(void* window) {
    return editor.open(window);
}

void EditorAdapter::close() {
    editor.close();
}

void EditorAdapter::idle() {
    editor.idle();
}

} // namespace tesvaro
