// Views and controls. A view owns nothing but its own state; the frame owns
// the views. Mouse input comes as a press (mouse), then moves and a release
// while the frame tracks the pressed view, and wheel turns; keys reach only
// the frame's modal view.
#pragma once

#include "gui/GuiTypes.h"

namespace gui {

class CBitmap;
class CControl;
class CDrawContext;
class CFrame;

class CView {
  public:
    explicit CView(const CRect& size);
    virtual ~CView() = default;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext* context);
    // A button went down over the view.
    virtual void mouse(CDrawContext* context, CPoint& where, long buttons = -1);
    // While the frame tracks the view after mouse(): pointer moves, release.
    virtual void mouseMoved(CDrawContext* context, CPoint& where, long buttons);
    virtual void mouseUp(CDrawContext* context, CPoint& where, long buttons);
    // distance: notches, positive away from the user. True when handled.
    virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance, long buttons);
    // A key went down while the view is the frame's modal view. True when handled.
    virtual bool onKey(CDrawContext* context, Key key);

    virtual void setDirty(bool state = true) { dirty = state; }
    virtual bool isDirty() const { return dirty; }

    void setTransparency(bool state) { transparent = state; }
    bool getTransparency() const { return transparent; }
    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    // A hidden view is neither drawn nor hit; showing or hiding redraws its
    // area at the next idle.
    void setVisible(bool state);
    bool isVisible() const { return visible; }

    const CRect& getViewSize() const { return size; }
    CFrame* getFrame() const { return frame; }
    bool isAttached() const { return frame != nullptr; }
    // Called by the frame when it takes the view.
    void attached(CFrame* parent) { frame = parent; }

  protected:
    CRect size;

  private:
    CFrame* frame = nullptr;
    bool dirty = false;
    bool transparent = false;
    bool mouseEnabled = true;
    bool visible = true;
};

// Hears every user gesture on a control: beginEdit, the values as they
// change, then endEdit.
class CControlListener {
  public:
    virtual ~CControlListener() = default;
    virtual void beginEdit(CControl*) {}
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    virtual void endEdit(CControl*) {}
};

class CControl : public CView {
  public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);
    ~CControl() override;

    // Stores the value; a changed value marks the control dirty.
    virtual void setValue(float value);
    virtual float getValue() const { return value; }
    float getMax() const { return vmax; }
    // Clamps the value into min..max.
    virtual void bounceValue();

    void setListener(CControlListener* l) { listener = l; }
    void setTag(long t) { tag = t; }
    long getTag() const { return tag; }
    // Where a double click puts the control (knobs and sliders), given as
    // setValue takes it; none until set.
    void setDefaultValue(float v) {
        defaultValue = v;
        hasDefault = true;
    }

    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    // The listener hears of a gesture on this control.
    void beginEdit();
    void endEdit();

    // How many times slower a drag or a wheel turn moves with shift.
    static constexpr float kFineFactor = 10.0f;

  protected:
    // Tells the listener after a user change.
    void reportChange(CDrawContext* context);
    // min..max; a value that is not a number becomes min.
    float clampToRange(float v) const;
    // Clamps v into min..max; a change marks the control dirty and reports.
    void changeValue(CDrawContext* context, float v);

    // A vertical drag is one edit gesture, anchored where the press was.
    void beginDrag(const CPoint& where, long buttons);
    // True when shift went down or up since the anchor; the drag then goes
    // on from where the value stands instead of jumping.
    bool followShift(const CPoint& where, long buttons);
    void endDrag();
    // A double click with a default set is a gesture of its own: begin, the
    // default as one change, end. True when it was one.
    bool resetOnDoubleClick(CDrawContext* context, long buttons);
    // A wheel turn outside a drag is a gesture of its own: wheelInc of the
    // range per notch, kFineFactor times less with shift.
    bool wheelStep(CDrawContext* context, float distance, long buttons);
    // Draws a bitmap the way the view's transparency says.
    void drawBitmap(CBitmap* bitmap, CDrawContext* context, const CRect& rect,
                    const CPoint& offset);

    CControlListener* listener;
    long tag;
    float value = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float wheelInc = 0.05f;
    CBitmap* background;
    float defaultValue = 0.0f;
    bool hasDefault = false;
    bool dragging = false;
    bool fine = false;
    int anchorY = 0;
    float anchorValue = 0.0f;
};

} // namespace gui
