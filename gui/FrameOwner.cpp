#include "gui/FrameOwner.h"

#include "gui/CFrame.h"

namespace gui {

FrameOwner::~FrameOwner() {
    delete frame;
    frame = nullptr;
}

// A host may close the editor from inside a callback that the frame's event
// handling made (an automation message); the frame then goes once its idle
// has returned.
void FrameOwner::deleteFrame() {
    CFrame* f = frame;
    frame = nullptr;
    if (f && f == busyFrame)
        closedWhileBusy = true;
    else
        delete f;
}

void FrameOwner::idleFrame() {
    if (!frame || busyFrame)
        return;
    busyFrame = frame;
    busyFrame->idle();
    if (closedWhileBusy)
        delete busyFrame;
    closedWhileBusy = false;
    busyFrame = nullptr;
}

} // namespace gui
