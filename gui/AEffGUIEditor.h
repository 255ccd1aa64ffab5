// The editor base the host's editor opcodes reach: the rectangle the host
// sizes its window by, the frame while the window is open, the gestures
// reported to the effect, and the idle call that redraws and handles events.
#pragma once

#include "vst/AudioEffect.h"

#include <atomic>

namespace gui {

class CFrame;

enum { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

class AEffGUIEditor : public vst::AEffEditor {
  public:
    // Registers itself as the effect's editor.
    explicit AEffGUIEditor(vst::AudioEffect* effect);
    ~AEffGUIEditor() override;

    bool getRect(vst::ERect** rect) override;
    bool open(void* window) override;
    void close() override;
    void idle() override;
    bool setKnobMode(vst::Int32 mode) override;
    static int getKnobMode() { return knobMode.load(std::memory_order_relaxed); }

    vst::AudioEffect* getEffect() const { return effect; }
    CFrame* getFrame() const { return frame; }
    bool isOpen() const { return frame != nullptr; }

    // Around every gesture on a parameter's control.
    virtual void beginEdit(vst::Int32 index);
    virtual void endEdit(vst::Int32 index);

  protected:
    void deleteFrame();

    vst::AudioEffect* effect;
    void* systemWindow = nullptr;
    vst::ERect rect{};
    CFrame* frame = nullptr;

  private:
    CFrame* busyFrame = nullptr;
    bool closedWhileBusy = false;
    static std::atomic<int> knobMode;
};

} // namespace gui
