// The editor's own controls: a meter with a held-peak marker, a knob whose
// position is a power of its value, switch buttons held or toggled, a choice
// strip, and a text label that reports clicks.
#pragma once

#include "gui/Controls.h"

namespace tesvaro {

float identityMap(float v);

class PeakVuMeter : public gui::CVuMeter {
  public:
    using MapFunction = float (*)(float);

    PeakVuMeter(const gui::CRect& size, gui::CBitmap* onBitmap, gui::CBitmap* offBitmap, int nbLed,
                int style);
    ~PeakVuMeter() override;

    void draw(gui::CDrawContext* context) override;
    void setValue(float v) override;
    virtual void setPeak(float v);
    virtual void drawPeak(gui::CDrawContext* context);
    virtual void setMapFunction(MapFunction f);

    float getPeak() const { return peak; }

  protected:
    float peak = 0.0f;
    MapFunction mapFunction = identityMap;
};

// Shows value^exponent as its position; reports position^(1/exponent).
class CurvedAnimKnob : public gui::CAnimKnob {
  public:
    CurvedAnimKnob(const gui::CRect& size, gui::CControlListener* listener, long tag,
                   int subPixmaps, int heightOfOneImage, gui::CBitmap* bitmap,
                   const gui::CPoint& offset = {});

    void setValue(float v) override;
    float getValue() const override;
    virtual void setExponent(float e);

  protected:
    float exponent = 1.0f;
    float exactValue = 0.0f;
    float exactPosition = -1.0f;
};

// Lit exactly when the effect treats the switch as on.
class SwitchButton : public gui::CMovieButton {
  public:
    using gui::CMovieButton::CMovieButton;
    bool isOn() const override;
};

// Held on while pressed; lit as SwitchButton is, so automation shows too.
class MomentaryButton : public gui::CKickButton {
  public:
    using gui::CKickButton::CKickButton;
    bool isOn() const override;
};

// A choice parameter's steps side by side; its tag is the parameter, and the
// step shown is the one the effect takes from the value.
class ChoiceSwitch : public gui::CSegmentSwitch {
  public:
    using gui::CSegmentSwitch::CSegmentSwitch;
    int imageIndex() const override;
};

class ClickableTextLabel : public gui::CTextLabel {
  public:
    ClickableTextLabel(const gui::CRect& size, const char* text, gui::CBitmap* background,
                       long style, gui::CControlListener* listener, long tag);
    ~ClickableTextLabel() override;

    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;
};

// One line of text centred in its rectangle over whatever is drawn below it
// (the panel); text too long for the rectangle ends in "..." instead.
class ValueReadout : public gui::CView {
  public:
    ValueReadout(const gui::CRect& size, const gui::CColor& color, int fontScale);

    void draw(gui::CDrawContext* context) override;
    // Marks the readout dirty only when the text changes.
    void setText(const char* text);
    const char* getText() const { return text; }

    static constexpr int kMaxText = 128;

  private:
    char text[kMaxText] = {};
    gui::CColor color;
    int fontScale;
};

} // namespace tesvaro
