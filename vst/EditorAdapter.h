// The VST2 editor opcodes on the format-neutral panel: the rectangle the
// host sizes its window by, open, close and idle.
#pragma once

#include "editor/SpectralEditor.h"
#include "vst/AudioEffect.h"

namespace tesvaro {

class EditorAdapter : public vst::AEffEditor {
  public:
    explicit EditorAdapter(EditorController& controller);
    ~EditorAdapter() override;

    bool getRect(vst::ERect** rect) override;
    bool open(void* window) override;
    void close() override;
    void idle() override;
    // Accepted and ignored: the knobs always follow a straight drag.
    bool setKnobMode(vst::Int32) override { return true; }

    SpectralEditor& getEditor() { return editor; }

  private:
    SpectralEditor editor;
    vst::ERect rect{};
    bool sized = false; // getRect chose the scale for the next open
};

} // namespace tesvaro
