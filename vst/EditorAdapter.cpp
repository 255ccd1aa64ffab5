#include "vst/EditorAdapter.h"

#include "format/FormatAdapter.h"

#include <cstdint>

namespace tesvaro {

// VST2 hosts announce no scale factor.
constexpr double kNoHostFactor = 0.0;

EditorAdapter::EditorAdapter(EditorController& controller) : editor(controller, kVst2Editor) {}

EditorAdapter::~EditorAdapter() = default;

// The scale is chosen here, before the host sizes its window, and the window
// opened next has the size given last, even if the display changed between.
bool EditorAdapter::getRect(vst::ERect** out) {
    if (!out)
        return false;
    if (!editor.isOpen()) {
        editor.setScale(chooseArtScale(kNoHostFactor));
        sized = true;
    }
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<std::int16_t>(editor.getHeight());
    rect.right = static_cast<std::int16_t>(editor.getWidth());
    *out = &rect;
    return true;
}

bool EditorAdapter::open(void* window) {
    // A host that never asked for the size gets the scale of now.
    if (!sized && !editor.isOpen())
        editor.setScale(chooseArtScale(kNoHostFactor));
    sized = false;
    return editor.open(window);
}

void EditorAdapter::close() {
    editor.close();
}

void EditorAdapter::idle() {
    editor.idle();
}

} // namespace tesvaro
