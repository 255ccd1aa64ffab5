// The plug-in's 600 x 400 editor: knobs, switches and the trim slider for
// the parameters, two output meters with held peaks, a peak readout and the
// onset lamp. Parameter changes from any thread land in atomic slots that
// the UI thread applies to the controls at its next idle.
#pragma once

#include "gui/AEffGUIEditor.h"
#include "gui/CView.h"
#include "plugin/Parameters.h"

#include <atomic>
#include <cstdint>

namespace gui {
class CBitmap;
class CMovieBitmap;
} // namespace gui

namespace tesvaro {

class SpectralPlugin;
class PeakVuMeter;
class ClickableTextLabel;

// Tag of the peak readout and the onset lamp, outside the parameter range.
constexpr long kPeakResetTag = 101;

constexpr gui::CColor kLabelTextColor{160, 160, 160, 0};
constexpr gui::CColor kLabelBackColor{72, 72, 72, 0};
constexpr gui::CColor kKnobKeyColor{232, 225, 207, 0};

class SpectralEditor : public gui::AEffGUIEditor, public gui::CControlListener {
  public:
    explicit SpectralEditor(SpectralPlugin* plugin);
    ~SpectralEditor() override;

    // False, with the editor left closed, for a null window, a window the
    // platform refuses, or any allocation that fails.
    bool open(void* window) override;
    void close() override;
    void idle() override;
    // Any thread: only stores the value for the next idle.
    void setParameter(vst::Int32 index, float value) override;
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;

    // What the window shows, for tests and snapshots.
    gui::CControl* getParamControl(int index) const;
    PeakVuMeter* getMeter(int channel) const { return channel == 0 ? meterLeft : meterRight; }
    ClickableTextLabel* getPeakLabel() const { return peakLabel; }
    gui::CMovieBitmap* getTriggerLed() const { return triggerLed; }
    gui::CBitmap* getBackground() const { return background; }

  private:
    bool build(void* window);
    void release();
    void applyPendingParameters();

    SpectralPlugin* plugin;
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
    gui::CBitmap* ledBitmap = nullptr;
    ClickableTextLabel* peakLabel = nullptr;
    gui::CMovieBitmap* triggerLed = nullptr;

    // Host parameter changes waiting for the UI thread.
    std::atomic<bool> accepting{false};
    std::atomic<std::uint32_t> pendingMask{0};
    std::atomic<float> pendingValues[kNumParams] = {};
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    static_assert(kNumParams <= 32);
};

} // namespace tesvaro
