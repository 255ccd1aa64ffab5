#include "editor/CustomControls.h"

#include "gui/CDrawContext.h"
#include "gui/Font.h"

#include "gui/CBitmap.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tesvaro {

float identityMap(float v) {
    return v;
}

PeakVuMeter::PeakVuMeter(const gui::CRect& r, gui::CBitmap* on, gui::CBitmap* off, int leds,
                         int meterStyle)
    : gui::CVuMeter(r, on, off, leds, meterStyle) {}

PeakVuMeter::~PeakVuMeter() = default;

void PeakVuMeter::setValue(float v) {
    value = mapFunction(v);
    setDirty(true);
}

void PeakVuMeter::setPeak(float v) {
    const float x = mapFunction(v);
    if (x > 1.0f)
        peak = 1.0f;
    else if (!(x >= 0.0f))
        peak = 0.0f;
    else
        peak = x;
    setDirty(true);
}

void PeakVuMeter::setMapFunction(MapFunction f) {
    if (f)
        mapFunction = f;
}

void PeakVuMeter::draw(gui::CDrawContext* context) {
    if (!onBitmap)
        return;
    drawMeter(context);
    drawPeak(context);
    setDirty(false);
}

// The marker is one segment of the lit strip. A peak below half a segment
// would put it one segment past the strip; it is kept on the last one.
void PeakVuMeter::drawPeak(gui::CDrawContext* context) {
    if (!onBitmap || !context || peak == 0.0f)
        return;
    const gui::CRect& r = size;
    if (style & gui::kVertical) {
        const int stripH = onBitmap->getHeight();
        const int h = stripH / nbLed;
        int y = int(((1.0f - peak) * float(nbLed) + 0.5f) * float(stripH) / float(nbLed));
        y = std::clamp(y, 0, std::max(stripH - h, 0));
        drawBitmap(onBitmap, context, gui::CRect(r.left, r.top + y, r.right, r.top + y + h),
                   gui::CPoint(0, y));
    } else {
        const int stripW = onBitmap->getWidth();
        const int w = stripW / nbLed;
        int x = int((float(nbLed) * peak + 0.5f) * float(stripW) / float(nbLed));
        x = std::clamp(x, w, std::max(stripW, w));
        drawBitmap(onBitmap, context, gui::CRect(r.left + x - w, r.top, r.left + x, r.bottom),
                   gui::CPoint(x - w, 0));
    }
}

CurvedAnimKnob::CurvedAnimKnob(const gui::CRect& r, gui::CControlListener* l, long t, int images,
                               int imageHeight, gui::CBitmap* bitmap, const gui::CPoint& offset)
    : gui::CAnimKnob(r, l, t, images, imageHeight, bitmap, offset) {}

// A negative value has no real power; it shows as 0.
void CurvedAnimKnob::setValue(float v) {
    value = std::pow(v > 0.0f ? v : 0.0f, exponent);
    exactValue = v > 0.0f ? v : 0.0f;
    exactPosition = value;
    setDirty(true);
}

// Until the knob moves it reports the value it was given, not the value
// back through the power, which rounding would move off a default.
float CurvedAnimKnob::getValue() const {
    return value == exactPosition ? exactValue : std::pow(value, 1.0f / exponent);
}

void CurvedAnimKnob::setExponent(float e) {
    exponent = e;
}

ValueReadout::ValueReadout(const gui::CRect& r, const gui::CColor& c, int scale)
    : gui::CView(r), color(c), fontScale(scale) {
    setMouseEnabled(false);
}

void ValueReadout::setText(const char* t) {
    char next[kMaxText] = {};
    std::snprintf(next, sizeof next, "%s", t ? t : "");
    if (std::strcmp(next, text) == 0)
        return;
    std::memcpy(text, next, sizeof text);
    setDirty(true);
}

void ValueReadout::draw(gui::CDrawContext* context) {
    setDirty(false);
    if (!context || !text[0])
        return;
    namespace font = gui::font;
    char shown[kMaxText + 3];
    const int room = size.width();
    if (font::textWidth(text, fontScale) <= room) {
        std::snprintf(shown, sizeof shown, "%s", text);
    } else {
        const int keep =
            font::fittingLength(text, room - font::textWidth("...", fontScale), fontScale);
        std::snprintf(shown, sizeof shown, "%.*s...", keep, text);
    }
    const int ascent = font::ascent(fontScale);
    const int baseline =
        size.top + (size.height() - ascent - font::descent(fontScale) + 1) / 2 + ascent;
    const int x = size.left + (room - font::textWidth(shown, fontScale)) / 2;
    const gui::CRect keepClip = context->getClipRect();
    context->setClipRect(size.intersection(keepClip));
    font::drawText(*context, x, baseline, shown, color, fontScale);
    context->setClipRect(keepClip);
}

bool SwitchButton::isOn() const {
    return isSwitchOn(getValue());
}

bool MomentaryButton::isOn() const {
    return isSwitchOn(getValue());
}

int ChoiceSwitch::imageIndex() const {
    return std::min(choiceIndex(int(getTag()), getValue()), positions() - 1);
}

ClickableTextLabel::ClickableTextLabel(const gui::CRect& r, const char* text, gui::CBitmap* bitmap,
                                       long labelStyle, gui::CControlListener* l, long t)
    : gui::CTextLabel(r, text, bitmap, labelStyle) {
    setListener(l);
    setTag(t);
}

ClickableTextLabel::~ClickableTextLabel() = default;

void ClickableTextLabel::mouse(gui::CDrawContext* context, gui::CPoint&, long buttons) {
    if (!getMouseEnabled() || !isAttached() || !context || !listener || buttons == 0)
        return;
    setText("");
    listener->valueChanged(context, this);
}

} // namespace tesvaro
