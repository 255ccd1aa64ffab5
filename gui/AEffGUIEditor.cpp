#include "gui/AEffGUIEditor.h"

#include "gui/CFrame.h"

namespace gui {

std::atomic<int> AEffGUIEditor::knobMode{kCircularMode};

AEffGUIEditor::AEffGUIEditor(vst::AudioEffect* e) : effect(e) {
    if (effect)
        effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
    frame = nullptr;
}

// A host may close the editor from inside a callback that the frame's event
// handling made (an automation message); the frame then goes once its idle
// has returned.
void AEffGUIEditor::deleteFrame() {
    CFrame* f = frame;
    frame = nullptr;
    if (f && f == busyFrame)
        closedWhileBusy = true;
    else
        delete f;
}

bool AEffGUIEditor::getRect(vst::ERect** out) {
    if (!out)
        return false;
    *out = &rect;
    return true;
}

bool AEffGUIEditor::open(void* window) {
    systemWindow = window;
    return false;
}

void AEffGUIEditor::close() {
    deleteFrame();
    systemWindow = nullptr;
}

void AEffGUIEditor::idle() {
    if (!frame || busyFrame)
        return;
    busyFrame = frame;
    busyFrame->idle();
    if (closedWhileBusy)
        delete busyFrame;
    closedWhileBusy = false;
    busyFrame = nullptr;
}

bool AEffGUIEditor::setKnobMode(vst::Int32 mode) {
    knobMode.store(int(mode), std::memory_order_relaxed);
    return true;
}

void AEffGUIEditor::beginEdit(vst::Int32 index) {
    if (auto* fx = dynamic_cast<vst::AudioEffectX*>(effect))
        fx->beginEdit(index);
}

void AEffGUIEditor::endEdit(vst::Int32 index) {
    if (auto* fx = dynamic_cast<vst::AudioEffectX*>(effect))
        fx->endEdit(index);
}

} // namespace gui
