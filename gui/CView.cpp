/*
 * Supplies do-nothing input handlers for views and, for controls, the gesture and range handling
 * that their subclasses share. A drag runs from beginDrag, which opens an edit and stores an
 * anchor, through followShift and changeValue on the moves, to endDrag, which closes the edit.
 * Wheel turns and double clicks open and close their edit within one call and are refused during a
 * drag. The listener hears of values through reportChange; setValue alone tells it nothing.
 */
#include "gui/CView.h"

#include "gui/CBitmap.h"
#include "gui/CFrame.h"

namespace gui {

CView::CView(const CRect& r) : size(r) {}

void CView::draw(CDrawContext*) {}

void CView::setVisible(bool state) {
    if (state != visible) {
        visible = state;
        setDirty(true);
    }
}
void CView::mouse(CDrawContext*, CPoint&, long) {}
void CView::mouseMoved(CDrawContext*, CPoint&, long) {}
void CView::mouseUp(CDrawContext*, CPoint&, long) {}
bool CView::onWheel(CDrawContext*, const CPoint&, float, long) {
    return false;
}

bool CView::onKey(CDrawContext*, Key) {
    return false;
}

CControl::CControl(const CRect& r, CControlListener* l, long t, CBitmap* bitmap)
    : CView(r), listener(l), tag(t), background(bitmap) {
    if (background)
        background->remember();
}

CControl::~CControl() {
    if (background)
        background->forget();
}

void CControl::setValue(float v) {
    if (v != value) {
        value = v;
        setDirty(true);
    }
}

void CControl::bounceValue() {
    if (value > vmax)
        value = vmax;
    else if (!(value >= vmin)) // also a value that is not a number
        value = vmin;
}

void CControl::setBackground(CBitmap* bitmap) {
    // Remembered before the old one is forgotten, so setting the same bitmap again cannot drop its
    // last reference in between.
    if (bitmap)
        bitmap->remember();
    if (background)
        background->forget();
    background = bitmap;
    setDirty(true);
}

void CControl::beginEdit() {
    if (listener)
        listener->beginEdit(this);
}

void CControl::endEdit() {
    if (listener)
        listener->endEdit(this);
}

void CControl::reportChange(CDrawContext* context) {
    if (listener)
        listener->valueChanged(context, this);
}

float CControl::clampToRange(float v) const {
    if (!(v >= vmin)) // also a value that is not a number
        return vmin;
    return v > vmax ? vmax : v;
}

void CControl::changeValue(CDrawContext* context, float v) {
    v = clampToRange(v);
    // Compared after clamping, so a drag held beyond the end of the range reports that end once
    // and then stays silent.
    if (v == value)
        return;
    value = v;
    setDirty(true);
    reportChange(context);
}

void CControl::beginDrag(const CPoint& where, long buttons) {
    beginEdit();
    dragging = true;
    fine = (buttons & kShift) != 0;
    anchorY = where.y;
    anchorValue = value;
}

// Moving the anchor keeps the new speed from applying to the distance already covered. With 200
// pixels for a range of 0..1, 100 pixels up from 0 give 0.5; with shift then pressed, 10 more add
// 0.005, where the old anchor would throw the value back to 0.055.
bool CControl::followShift(const CPoint& where, long buttons) {
    const bool nowFine = (buttons & kShift) != 0;
    if (nowFine == fine)
        return false;
    fine = nowFine;
    anchorY = where.y;
    anchorValue = value;
    return true;
}

void CControl::endDrag() {
    if (!dragging)
        return;
    // Cleared before the listener is called, so a second release cannot send another endEdit.
    dragging = false;
    endEdit();
}

bool CControl::wheelStep(CDrawContext* context, float distance, long buttons) {
    if (distance == 0.0f || dragging)
        return false;
    const float step = (buttons & kShift) ? wheelInc / kFineFactor : wheelInc;
    // A turn at the end of the range is no gesture at all.
    const float v = clampToRange(value + distance * step * (vmax - vmin));
    if (v != value) {
        beginEdit();
        changeValue(context, v);
        endEdit();
    }
    // Still handled when the value already stood at the end of the range and the listener heard
    // nothing.
    return true;
}

bool CControl::resetOnDoubleClick(CDrawContext* context, long buttons) {
    if (!hasDefault || !(buttons & kDoubleClick) || !(buttons & kLButton) || dragging)
        return false;
    beginEdit();
    setValue(defaultValue);
    // setValue leaves the mark alone when the control already stands at its default, but the
    // gesture redraws and reports even then.
    setDirty(true);
    reportChange(context);
    endEdit();
    return true;
}

void CControl::drawBitmap(CBitmap* bitmap, CDrawContext* context, const CRect& rect,
                          const CPoint& offset) {
    if (!bitmap)
        return;
    if (getTransparency())
        bitmap->drawTransparent(context, rect, offset);
    else
        bitmap->draw(context, rect, offset);
}

} // namespace gui
