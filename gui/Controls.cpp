/*
 * Draws the meter, slider, buttons, switch, knob, picture and label, and turns mouse input into
 * edits on those that take it. A left press opens an edit, moves or the press itself report
 * values, and the release closes it; the dragging or pressed flag pairs each begin with one end.
 * Drawing goes the other way, from the value to a strip split, a handle row or an image of the
 * film strip, and then clears the dirty mark. The slider and the meter hold references to their
 * extra bitmaps, while CControl holds the one to the background.
 */
#include "gui/Controls.h"

#include "gui/CBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gui {

namespace {

void rememberBitmap(CBitmap* b) {
    if (b)
        b->remember();
}
void forgetBitmap(CBitmap* b) {
    if (b)
        b->forget();
}

// A value that is not a number ends up at lo.
float clampTo(float v, float lo, float hi) {
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

} // namespace

// ---- CVuMeter

CVuMeter::CVuMeter(const CRect& r, CBitmap* on, CBitmap* off, int leds, int meterStyle)
    : CControl(r), onBitmap(on), offBitmap(off), nbLed(std::max(leds, 1)), style(meterStyle) {
    rememberBitmap(onBitmap);
    rememberBitmap(offBitmap);
}

CVuMeter::~CVuMeter() {
    forgetBitmap(onBitmap);
    forgetBitmap(offBitmap);
}

void CVuMeter::draw(CDrawContext* context) {
    drawMeter(context);
    setDirty(false);
}

void CVuMeter::drawMeter(CDrawContext* context) {
    if (!onBitmap || !context)
        return;
    // Clamped first, because the comparisons and the split below need a real number within the
    // range.
    bounceValue();
    // With a step of 0.1 and 1.0 shown, a value of 0.3 is approached as 0.9, 0.8 and so on, while
    // a higher value shows at once. A negative step turns this round: the rise is gradual and the
    // fall immediate.
    float n = oldValue - decreaseValue;
    if (decreaseValue >= 0.0f)
        n = std::max(n, value);
    else
        n = std::min(n, value);
    oldValue = n;

    const int w = size.width();
    const int h = size.height();
    // Built at the first draw and kept for later ones; after a failure the next draw tries again.
    if (!offscreen) {
        try {
            offscreen = std::make_unique<COffscreenContext>(w, h, kBlackCColor);
        } catch (...) {
            // Without memory for the buffer the meter draws in place.
        }
    }
    const bool off = offscreen != nullptr;
    // The buffer has its own origin at 0,0, while drawing in place uses the window coordinates of
    // size. That is why t is shifted below only when there is no buffer.
    rectOn = off ? CRect(0, 0, w, h) : size;
    rectOff = rectOn;
    CPoint onOffset;
    CPoint offOffset;
    // The split is rounded to whole leds, then scaled to the bitmap. With 8 leds, a height of 80,
    // a maximum of 1 and 0.75 shown, 8 * 0.25 + 0.5 is cut to 2, so t is 20 and the lit strip
    // starts at row 20. The constructor keeps nbLed at 1 or more because it is a divisor here.
    if (style & kVertical) {
        int t = int(float(int(float(nbLed) * (getMax() - n) + 0.5f)) / float(nbLed) *
                    float(onBitmap->getHeight()));
        // Taken before t moves to window coordinates, since the offset counts rows within the
        // bitmap. It keeps the lit image in place while the split moves over it.
        onOffset = CPoint(0, t);
        if (!off)
            t += size.top;
        rectOff.bottom = t;
        rectOn.top = t;
    } else {
        // Here the lit part grows from the left: 8 leds, a width of 80 and 0.75 shown give t = 60,
        // with the unlit strip starting at that column.
        int t =
            int(float(int(float(nbLed) * n + 0.5f)) / float(nbLed) * float(onBitmap->getWidth()));
        offOffset = CPoint(t, 0);
        if (!off)
            t += size.left;
        rectOff.left = t;
        rectOn.right = t;
    }
    CDrawContext* target = off ? offscreen.get() : context;
    if (offBitmap)
        drawBitmap(offBitmap, target, rectOff, offOffset);
    drawBitmap(onBitmap, target, rectOn, onOffset);
    if (off)
        offscreen->copyFrom(context, size);
}

// ---- CVerticalSlider

CVerticalSlider::CVerticalSlider(const CRect& r, CControlListener* l, long t, int minTop,
                                 int maxTop, CBitmap* handleBitmap, CBitmap* track,
                                 const CPoint& trackOffset, int sliderStyle)
    : CControl(r, l, t, track), minPos(minTop), maxPos(std::max(maxTop, minTop)),
      handle(handleBitmap), offset(trackOffset), style(sliderStyle) {
    rememberBitmap(handle);
}

CVerticalSlider::~CVerticalSlider() {
    forgetBitmap(handle);
}

// Rows grow downward, so kBottom flips the fraction. With minPos 20, maxPos 120 and a range of
// 0..1, a value of 0.25 becomes 0.75 and the top lands on row 95. An empty range counts as
// fraction 0 before the flip.
CRect CVerticalSlider::handleRect() const {
    const float span = vmax - vmin;
    float v = span != 0.0f ? (value - vmin) / span : 0.0f;
    v = clampTo(v, 0.0f, 1.0f);
    if (style & kBottom)
        v = 1.0f - v;
    const int top = minPos + int(std::lround(v * float(maxPos - minPos)));
    const int w = handle ? handle->getWidth() : size.width();
    const int h = handle ? handle->getHeight() : 0;
    const int left = size.left;
    return {left, top, left + w, top + h};
}

// The inverse of handleRect: in the same example row 95 gives 0.75, flipped back to 0.25. Callers
// clamp the row to minPos..maxPos first.
float CVerticalSlider::valueAt(int handleTop) const {
    const int range = maxPos - minPos;
    float v = range > 0 ? float(handleTop - minPos) / float(range) : 0.0f;
    if (style & kBottom)
        v = 1.0f - v;
    return vmin + v * (vmax - vmin);
}

void CVerticalSlider::draw(CDrawContext* context) {
    drawBitmap(background, context, size, offset);
    // The handle is drawn transparently whatever the view's own setting, which governs just the
    // track.
    if (handle)
        handle->drawTransparent(context, handleRect());
    setDirty(false);
}

void CVerticalSlider::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!(buttons & kLButton) || dragging)
        return;
    // A reset has already closed its own edit, so no drag may start from the same press.
    if (resetOnDoubleClick(context, buttons))
        return;
    const CRect h = handleRect();
    const bool onHandle = h.pointInside(where);
    if (!onHandle && !freeClick)
        return;
    beginDrag(where, buttons);
    if (onHandle) {
        grab = where.y - h.top;
    } else {
        // A free click centres the handle on the pointer.
        grab = h.height() / 2;
        changeValue(context, valueAt(std::clamp(where.y - grab, minPos, maxPos)));
        // beginDrag stored the value from before the jump; without this a drag with shift would
        // start from there and pull the handle back.
        anchorValue = value;
    }
}

void CVerticalSlider::mouseMoved(CDrawContext* context, CPoint& where, long buttons) {
    if (!dragging)
        return;
    // A fine drag leaves the handle behind the pointer. Measuring the grab point anew when shift
    // changes lets the normal drag go on without a jump.
    if (followShift(where, buttons))
        grab = where.y - handleRect().top;
    if (fine) {
        const int range = std::max(maxPos - minPos, 1);
        // Fine movement is relative to the anchor, unlike the absolute row used below. With 100
        // rows of travel and a range of 0..1, 10 rows up change the value by 0.01, upward for
        // kBottom and downward for kTop.
        float delta = float(anchorY - where.y) / float(range) / kFineFactor * (vmax - vmin);
        if (!(style & kBottom))
            delta = -delta;
        changeValue(context, anchorValue + delta);
    } else {
        changeValue(context, valueAt(std::clamp(where.y - grab, minPos, maxPos)));
    }
}

void CVerticalSlider::mouseUp(CDrawContext*, CPoint&, long) {
    endDrag();
}

bool CVerticalSlider::onWheel(CDrawContext* context, const CPoint&, float distance, long buttons) {
    return wheelStep(context, distance, buttons);
}

// ---- CMovieButton

CMovieButton::CMovieButton(const CRect& r, CControlListener* l, long t, int imageHeight,
                           CBitmap* bitmap, const CPoint& bitmapOffset)
    : CControl(r, l, t, bitmap), heightOfOneImage(imageHeight), offset(bitmapOffset) {}

void CMovieButton::draw(CDrawContext* context) {
    // The image for on lies directly below the one for off, so its height is added to the row
    // offset.
    const int y = isOn() ? heightOfOneImage : 0;
    drawBitmap(background, context, size, CPoint(offset.x, offset.y + y));
    setDirty(false);
}

void CMovieButton::mouse(CDrawContext* context, CPoint&, long buttons) {
    // A press while the button is already held would open a second edit that the single release
    // could not close.
    if (!(buttons & kLButton) || pressed)
        return;
    pressed = true;
    beginEdit();
    // isOn is virtual, so a subclass can decide what counts as on and thereby which end of the
    // range a click goes to.
    value = isOn() ? vmin : vmax;
    setDirty(true);
    reportChange(context);
}

void CMovieButton::mouseUp(CDrawContext*, CPoint&, long) {
    if (!pressed)
        return;
    pressed = false;
    endEdit();
}

// ---- CKickButton

// Each press of a double click is a press of its own, as on CMovieButton.
void CKickButton::mouse(CDrawContext* context, CPoint&, long buttons) {
    if (!(buttons & kLButton) || pressed)
        return;
    pressed = true;
    beginEdit();
    value = vmax;
    setDirty(true);
    reportChange(context);
}

void CKickButton::mouseUp(CDrawContext* context, CPoint&, long) {
    letGo(context);
}

void CKickButton::letGo(CDrawContext* context) {
    if (!pressed)
        return;
    // Cleared before the listener is called, so a letGo made from within the report finds nothing
    // held and the release is not sent twice.
    pressed = false;
    value = vmin;
    setDirty(true);
    reportChange(context);
    endEdit();
}

// ---- CSegmentSwitch

CSegmentSwitch::CSegmentSwitch(const CRect& r, CControlListener* l, long t, int images,
                               int imageHeight, CBitmap* bitmap, const CPoint& bitmapOffset,
                               int switchStyle)
    : CControl(r, l, t, bitmap), subPixmaps(std::max(images, 2)), heightOfOneImage(imageHeight),
      offset(bitmapOffset), style(switchStyle) {}

// Rounds to the nearest image: with 3 images and a range of 0..1, 0.4 gives 0.4 * 2 + 0.5 = 1.3,
// which is image 1. An empty range shows the first image.
int CSegmentSwitch::imageIndex() const {
    const float span = vmax - vmin;
    const float v = clampTo(span != 0.0f ? (value - vmin) / span : 0.0f, 0.0f, 1.0f);
    return std::min(int(v * float(subPixmaps - 1) + 0.5f), subPixmaps - 1);
}

int CSegmentSwitch::positionAt(const CPoint& where) const {
    const bool vertical = style == kVertical;
    const int length = vertical ? size.height() : size.width();
    if (length <= 0)
        return 0;
    const int along = vertical ? where.y - size.top : where.x - size.left;
    // Multiplied before dividing to keep integer precision: 50 pixels into a strip of 90 with 3
    // positions is 150 / 90 = 1. A drag beyond either end stays on the outermost position.
    return std::clamp(along * subPixmaps / length, 0, subPixmaps - 1);
}

// The constructor raises the count to at least 2, so the divisor is never 0. Position 1 of 3 in a
// range of 0..1 is 0.5, which imageIndex turns back into image 1.
float CSegmentSwitch::valueOfPosition(int position) const {
    return vmin + (vmax - vmin) * float(position) / float(subPixmaps - 1);
}

void CSegmentSwitch::draw(CDrawContext* context) {
    drawBitmap(background, context, size,
               CPoint(offset.x, offset.y + imageIndex() * heightOfOneImage));
    setDirty(false);
}

void CSegmentSwitch::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!(buttons & kLButton) || dragging || resetOnDoubleClick(context, buttons))
        return;
    beginDrag(where, buttons);
    // A press on the position already chosen still reports it, so the
    // gesture always carries its value.
    const float v = valueOfPosition(positionAt(where));
    if (v == value)
        reportChange(context);
    else
        changeValue(context, v);
}

void CSegmentSwitch::mouseMoved(CDrawContext* context, CPoint& where, long) {
    // Moves within one position yield the same value, which changeValue drops, so the listener
    // hears just the crossings.
    if (dragging)
        changeValue(context, valueOfPosition(positionAt(where)));
}

void CSegmentSwitch::mouseUp(CDrawContext*, CPoint&, long) {
    endDrag();
}

// ---- CAnimKnob

CAnimKnob::CAnimKnob(const CRect& r, CControlListener* l, long t, int images, int imageHeight,
                     CBitmap* bitmap, const CPoint& bitmapOffset)
    : CControl(r, l, t, bitmap), subPixmaps(std::max(images, 1)), heightOfOneImage(imageHeight),
      offset(bitmapOffset) {}

int CAnimKnob::imageIndex() const {
    const float span = vmax - vmin;
    const float v = clampTo(span != 0.0f ? (value - vmin) / span : 0.0f, 0.0f, 1.0f);
    return std::min(int(v * float(subPixmaps - 1) + 0.5f), subPixmaps - 1);
}

void CAnimKnob::draw(CDrawContext* context) {
    drawBitmap(background, context, size,
               CPoint(offset.x, offset.y + imageIndex() * heightOfOneImage));
    setDirty(false);
}

void CAnimKnob::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!(buttons & kLButton) || dragging || resetOnDoubleClick(context, buttons))
        return;
    // The press alone leaves the value as it is; only moves turn the knob.
    beginDrag(where, buttons);
}

void CAnimKnob::mouseMoved(CDrawContext* context, CPoint& where, long buttons) {
    if (!dragging)
        return;
    // The result is not needed, as the value below depends on nothing but the anchor and the
    // current speed.
    followShift(where, buttons);
    float perPixel = (vmax - vmin) / float(dragPixels);
    if (fine)
        perPixel /= kFineFactor;
    // With 200 pixels for a range of 0..1, 40 pixels up add 0.2, or 0.02 with shift. Counting from
    // the anchor means that a pointer beyond the end of the range must come back over that
    // distance before the value moves again.
    changeValue(context, anchorValue + float(anchorY - where.y) * perPixel);
}

void CAnimKnob::mouseUp(CDrawContext*, CPoint&, long) {
    endDrag();
}

bool CAnimKnob::onWheel(CDrawContext* context, const CPoint&, float distance, long buttons) {
    return wheelStep(context, distance, buttons);
}

// ---- CMovieBitmap

CMovieBitmap::CMovieBitmap(const CRect& r, CControlListener* l, long t, int images, int imageHeight,
                           CBitmap* bitmap, const CPoint& bitmapOffset)
    : CControl(r, l, t, bitmap), subPixmaps(std::max(images, 1)), heightOfOneImage(imageHeight),
      offset(bitmapOffset) {
    setMouseEnabled(false);
}

int CMovieBitmap::imageIndex() const {
    // The negated test also sends a value that is not a number to the first image. The image is
    // chosen from the raw value and not from its place in vmin..vmax: with 5 images, 0.6 gives 4 *
    // 0.6 + 0.5 = 2.9, which is image 2.
    if (!(value > 0.0f))
        return 0;
    const float v = std::min(value, 1.0f);
    return int(float(subPixmaps - 1) * v + 0.5f);
}

void CMovieBitmap::draw(CDrawContext* context) {
    drawBitmap(background, context, size,
               CPoint(offset.x, offset.y + imageIndex() * heightOfOneImage));
    setDirty(false);
}

// ---- CTextLabel

CTextLabel::CTextLabel(const CRect& r, const char* initial, CBitmap* bitmap, long labelStyle)
    : CControl(r, nullptr, 0, bitmap), style(labelStyle) {
    setText(initial);
}

void CTextLabel::setText(const char* t) {
    if (!t)
        t = "";
    std::size_t n = std::strlen(t);
    // One place is kept for the terminator, so a text of 300 characters keeps its first 255.
    if (n > kMaxText - 1)
        n = kMaxText - 1;
    std::memcpy(text, t, n);
    text[n] = 0;
}

void CTextLabel::draw(CDrawContext* context) {
    // Returns before the dirty mark is cleared, so the label still counts as due for a redraw.
    if (!context)
        return;
    // A bitmap takes precedence over the fill, and transparency then only decides how the bitmap
    // is drawn.
    if (background) {
        drawBitmap(background, context, size, CPoint());
    } else if (!getTransparency()) {
        context->setFillColor(backColor);
        context->fillRect(size);
    }
    if (!(style & kNoFrame)) {
        context->setFrameColor(frameColor);
        context->drawRect(size);
    }
    context->setFont(font, txtFace);
    context->setFontScale(fontScale);
    context->setFontColor(fontColor);
    context->drawString(text, size, false, kCenterText);
    // The scale belongs to the context, so it is put back to 1 for whatever is drawn there next;
    // the font and the colours stay as set here.
    context->setFontScale(1);
    setDirty(false);
}

} // namespace gui
