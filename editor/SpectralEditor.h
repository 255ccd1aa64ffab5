// The plug-in's 600 x 400 editor (1200 x 800 at 2x): knobs, switches and the
// trim slider for the parameters, two output meters with held peaks, a peak
// readout, the onset lamp and a readout of the value in use or the program.
// The format chooses the panel when it creates the editor: the VST2 panel of
// the first release's parameters, or the full one with every parameter and
// arrows and a list to choose the program. It knows the plug-in only as an
// EditorController: host changes are drained from it at every idle, and each
// gesture goes out through it.
#pragma once

#include "editor/EditorController.h"
#include "editor/EditorLayout.h"
#include "editor/EditorOptions.h"
#include "gui/CView.h"
#include "gui/FrameOwner.h"
#include "plugin/Parameters.h"

#include <cstdint>
#include <iterator>

namespace gui {
class CArrowButton;
class CBitmap;
class CClickArea;
class CMovieBitmap;
class CPopupList;
} // namespace gui

namespace tesvaro {

class PeakVuMeter;
class ClickableTextLabel;
class ValueReadout;

// Tags of the controls that show no parameter, outside the parameter range.
constexpr long kPeakResetTag = 101; // the peak readout: a click resets the peaks
constexpr long kOnsetLampTag = 102;
// The program browser of the full panel.
constexpr long kPreviousProgramTag = 103;
constexpr long kNextProgramTag = 104;
constexpr long kProgramNameTag = 105;
constexpr long kProgramListTag = 106;

constexpr gui::CColor kLabelTextColor{160, 160, 160, 0};
constexpr gui::CColor kLabelBackColor{72, 72, 72, 0};
constexpr gui::CColor kKnobKeyColor{232, 225, 207, 0};

class SpectralEditor : public gui::FrameOwner, public gui::CControlListener {
  public:
    SpectralEditor(EditorController& controller, const EditorOptions& options);
    ~SpectralEditor() override;

    // parentWindow: an X11 Window id on Linux, an HWND on Windows, or
    // gui::offscreenParent(). False, with the editor left closed, for a null
    // window, a window the platform refuses, or any allocation that fails.
    bool open(void* parentWindow);
    void close();
    void idle();
    int getWidth() const { return kWidth * scale; }
    int getHeight() const { return kHeight * scale; }

    // Draws at 1x or 2x from the next open; the size follows at once. An
    // open window keeps its scale. Other factors are taken as 1.
    void setScale(int factor);
    int getScale() const { return scale; }
    PanelSet getPanel() const { return options.panel; }

    void beginEdit(gui::CControl* control) override;
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
    void endEdit(gui::CControl* control) override;

    // What the window shows, for tests and snapshots.
    gui::CControl* getParamControl(int index) const;
    PeakVuMeter* getMeter(int channel) const { return channel == 0 ? meterLeft : meterRight; }
    ClickableTextLabel* getPeakLabel() const { return peakLabel; }
    gui::CMovieBitmap* getOnsetLamp() const { return onsetLamp; }
    ValueReadout* getValueReadout() const { return valueReadout; }
    gui::CBitmap* getBackground() const { return background; }
    // The program browser; null on the VST2 panel and while closed.
    gui::CArrowButton* getPreviousProgramArrow() const { return previousArrow; }
    gui::CArrowButton* getNextProgramArrow() const { return nextArrow; }
    gui::CClickArea* getProgramNameArea() const { return programNameArea; }
    gui::CPopupList* getProgramList() const { return programList; }

  private:
    bool build(void* window);
    bool buildBrowser();
    void stepProgram(int step);
    void openProgramList();
    void release();
    void applyHostChanges();
    void updateReadout();

    static constexpr int kWidth = layout::kPanelWidth;
    static constexpr int kHeight = layout::kPanelHeight;

    EditorController& controller;
    const EditorOptions options;
    int scale = 1;
    PeakVuMeter* meterLeft = nullptr;
    PeakVuMeter* meterRight = nullptr;
    gui::CControl* paramControls[kNumParams] = {};
    const layout::ControlRow* controlRows[kNumParams] = {};
    // The panel at the current scale, kept while closed for its size.
    gui::CBitmap* background = nullptr;
    // The other bitmaps of the layout's bitmap table, by row; held while open.
    gui::CBitmap* bitmaps[std::size(layout::kBitmaps)] = {};
    ClickableTextLabel* peakLabel = nullptr;
    gui::CMovieBitmap* onsetLamp = nullptr;
    ValueReadout* valueReadout = nullptr;
    gui::CArrowButton* previousArrow = nullptr;
    gui::CArrowButton* nextArrow = nullptr;
    gui::CClickArea* programNameArea = nullptr;
    gui::CPopupList* programList = nullptr;
    // What the readout shows: a control's row, or the program (nullptr) as of
    // this program generation.
    const layout::ControlRow* shownControl = nullptr;
    std::uint32_t shownGeneration = 0;
};

} // namespace tesvaro
