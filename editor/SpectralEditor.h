// The plug-in's 600 x 400 editor: knobs, switches and the trim slider for
// the parameters, two output meters with held peaks, a peak readout and the
// onset lamp. It knows the plug-in only as an EditorController: host changes
// are drained from it at every idle, and each gesture goes out through it.
#pragma once

#include "editor/EditorController.h"
#include "gui/CView.h"
#include "gui/FrameOwner.h"
#include "plugin/Parameters.h"

namespace gui {
class CBitmap;
class CMovieBitmap;
} // namespace gui

namespace tesvaro {

class PeakVuMeter;
class ClickableTextLabel;

// Tags of the controls that show no parameter, outside the parameter range.
constexpr long kPeakResetTag = 101; // the peak readout: a click resets the peaks
constexpr long kOnsetLampTag = 102;

constexpr gui::CColor kLabelTextColor{160, 160, 160, 0};
constexpr gui::CColor kLabelBackColor{72, 72, 72, 0};
constexpr gui::CColor kKnobKeyColor{232, 225, 207, 0};

class SpectralEditor : public gui::FrameOwner, public gui::CControlListener {
  public:
    explicit SpectralEditor(EditorController& controller);
    ~SpectralEditor() override;

    // parentWindow: an X11 Window id on Linux, an HWND on Windows, or
    // gui::offscreenParent(). False, with the editor left closed, for a null
    // window, a window the platform refuses, or any allocation that fails.
    bool open(void* parentWindow);
    void close();
    void idle();
    int getWidth() const { return width; }
    int getHeight() const { return height; }

    void beginEdit(gui::CControl* control) override;
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
    void endEdit(gui::CControl* control) override;

    // What the window shows, for tests and snapshots.
    gui::CControl* getParamControl(int index) const;
    PeakVuMeter* getMeter(int channel) const { return channel == 0 ? meterLeft : meterRight; }
    ClickableTextLabel* getPeakLabel() const { return peakLabel; }
    gui::CMovieBitmap* getOnsetLamp() const { return onsetLamp; }
    gui::CBitmap* getBackground() const { return background; }

  private:
    bool build(void* window);
    void release();
    void applyHostChanges();

    EditorController& controller;
    int width;
    int height;
    PeakVuMeter* meterLeft = nullptr;
    PeakVuMeter* meterRight = nullptr;
    gui::CControl* paramControls[kNumParams] = {};
    gui::CBitmap* background = nullptr;
    gui::CBitmap* sliderTrackBitmap = nullptr;
    gui::CBitmap* sliderHandleBitmap = nullptr;
    gui::CBitmap* meterOffBitmap = nullptr;
    gui::CBitmap* meterOnBitmap = nullptr;
    gui::CBitmap* switchBitmap = nullptr;
    gui::CBitmap* knobBitmap = nullptr;
    gui::CBitmap* bipolarKnobBitmap = nullptr;
    gui::CBitmap* largeKnobBitmap = nullptr;
    gui::CBitmap* lampBitmap = nullptr;
    ClickableTextLabel* peakLabel = nullptr;
    gui::CMovieBitmap* onsetLamp = nullptr;
};

} // namespace tesvaro
