// The film-strip controls, the slider, the meter and the text label.
// Bitmaps handed to a control are remembered by it and forgotten when it goes.
#pragma once

#include "gui/CDrawContext.h"
#include "gui/CView.h"

#include <memory>

namespace gui {

enum CVuMeterStyle { kHorizontal = 1, kVertical = 2 };
enum CSliderStyle { kTop = 8, kBottom = 64 };
enum CTextLabelStyle { kNoFrame = 0x4000 };

// A segmented level meter: the lit strip above the value, the unlit below.
// The shown position falls by at most decreaseValue per redraw (or rises by
// at most that much when it is negative).
class CVuMeter : public CControl {
  public:
    CVuMeter(const CRect& size, CBitmap* onBitmap, CBitmap* offBitmap, int nbLed,
             int style = kVertical);
    ~CVuMeter() override;

    void draw(CDrawContext* context) override;
    void setDecreaseStepValue(float step) { decreaseValue = step; }
    float getShownValue() const { return oldValue; }

  protected:
    // Ballistics and both strips, then the copy onto context.
    void drawMeter(CDrawContext* context);

    CBitmap* onBitmap;
    CBitmap* offBitmap;
    int nbLed;
    int style;
    float decreaseValue = 0.1f;
    float oldValue = 1.0f;
    std::unique_ptr<COffscreenContext> offscreen;
    CRect rectOn;
    CRect rectOff;
};

// A handle over a track, travelling vertically. minPos and maxPos are the
// window rows the handle's top travels between; kBottom puts the minimum at
// the bottom, kTop at the top. Without free click only a press on the handle
// drags it, and the grab point stays under the pointer.
class CVerticalSlider : public CControl {
  public:
    CVerticalSlider(const CRect& size, CControlListener* listener, long tag, int minPos, int maxPos,
                    CBitmap* handle, CBitmap* track, const CPoint& offset = {},
                    int style = kBottom);
    ~CVerticalSlider() override;

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance, long buttons) override;

    void setFreeClick(bool state) { freeClick = state; }
    // Where the handle stands for the current value, in window coordinates.
    CRect handleRect() const;

  protected:
    float valueAt(int handleTop) const;

    int minPos;
    int maxPos;
    CBitmap* handle;
    CPoint offset;
    int style;
    bool freeClick = true;
    int grab = 0; // pointer row minus handle top
};

// Two images: the first while off, the second while on (by default any
// value but 0). A click turns it off if on, else on, and reports.
class CMovieButton : public CControl {
  public:
    CMovieButton(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
                 CBitmap* bitmap, const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    virtual bool isOn() const { return value != 0.0f; }

  protected:
    int heightOfOneImage;
    CPoint offset;
    bool pressed = false;
};

// A momentary button: on (vmax) while the left button holds it down, off
// (vmin) at the release, both in one gesture. The same two images as
// CMovieButton, which draws it.
class CKickButton : public CMovieButton {
  public:
    using CMovieButton::CMovieButton;

    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    // Lets a held button go as a release would; nothing when it is not held.
    void letGo(CDrawContext* context);
};

// Positions in a row (kHorizontal) or a column (kVertical), one image each
// showing that position chosen: a press chooses the position under the
// pointer, a drag along the strip follows it, the release ends the gesture.
// Position i of n is the value vmin + i / (n - 1) of the range, the first at
// the left or the top.
class CSegmentSwitch : public CControl {
  public:
    CSegmentSwitch(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                   int heightOfOneImage, CBitmap* bitmap, const CPoint& offset = {},
                   int style = kHorizontal);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;

    // The position the value shows: the nearest one.
    virtual int imageIndex() const;
    int positions() const { return subPixmaps; }

  protected:
    // The position under a window point, held to the strip.
    int positionAt(const CPoint& where) const;
    float valueOfPosition(int position) const;

    int subPixmaps;
    int heightOfOneImage;
    CPoint offset;
    int style;
};

// A film-strip knob: the image follows the value, 0 the first, 1 the last.
// Dragged straight up or down; a full travel takes kDragPixels pixels (a 2x
// window sets twice as many), with shift kFineFactor times as many.
class CAnimKnob : public CControl {
  public:
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
              int heightOfOneImage, CBitmap* bitmap, const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance, long buttons) override;

    // The image the current value shows.
    int imageIndex() const;
    static constexpr int kDragPixels = 200;
    void setDragPixels(int pixels) { dragPixels = pixels > 0 ? pixels : kDragPixels; }

  protected:
    int dragPixels = kDragPixels;
    int subPixmaps;
    int heightOfOneImage;
    CPoint offset;
};

// A film-strip picture the value selects; it ignores the mouse. Values are
// clamped to 1, the image is the nearest to (subPixmaps - 1) * value.
class CMovieBitmap : public CControl {
  public:
    CMovieBitmap(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                 int heightOfOneImage, CBitmap* bitmap, const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    int imageIndex() const;

  protected:
    int subPixmaps;
    int heightOfOneImage;
    CPoint offset;
};

// A line of text. Without a bitmap or view transparency it fills itself with
// the back colour; the text is drawn centred; kNoFrame leaves out the outline.
class CTextLabel : public CControl {
  public:
    CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr,
               long style = 0);

    void draw(CDrawContext* context) override;
    // Copies at most kMaxText - 1 characters; does not mark the label dirty.
    void setText(const char* text);
    const char* getText() const { return text; }
    void setFont(CFont id) { font = id; }
    void setFontScale(int scale) { fontScale = scale; }
    void setFontColor(const CColor& c) { fontColor = c; }
    void setBackColor(const CColor& c) { backColor = c; }
    void setFrameColor(const CColor& c) { frameColor = c; }
    void setTxtFace(int face) { txtFace = face; }
    void setTextTransparency(bool state) { textTransparency = state; }

    static constexpr int kMaxText = 256;

  protected:
    char text[kMaxText] = {};
    long style;
    CFont font = kSystemFont;
    int txtFace = kNormalFace;
    int fontScale = 1;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    bool textTransparency = false;
};

} // namespace gui
