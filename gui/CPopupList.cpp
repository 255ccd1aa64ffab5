#include "gui/CPopupList.h"

#include "gui/CDrawContext.h"
#include "gui/CFrame.h"
#include "gui/Font.h"

#include <cstdio>

namespace gui {

namespace {

// A triangle as columns of pixels narrowing to its point: full height at
// its base, two pixels shorter per column, so the edges step evenly.
void fillTriangle(CDrawContext& context, const CRect& box, bool pointsRight) {
    const int height = box.height();
    const int width = (height + 1) / 2;
    const int left = box.left + (box.width() - width) / 2;
    for (int c = 0; c < width; ++c) {
        const int column = pointsRight ? left + c : left + width - 1 - c;
        context.fillRect({column, box.top + c, column + 1, box.bottom - c});
    }
}

} // namespace

CPopupList::CPopupList(const CRect& r, CControlListener* l, long t, const Style& s, int factor)
    : CControl(r, l, t), style(s), scale(factor < 1 ? 1 : factor) {
    setVisible(false);
}

CRect CPopupList::sizeFor(int left, int top, int width, int rows, const Style& s, int factor) {
    const int height = 2 * (s.padding + 1) + rows * s.rowHeight;
    return CRect::fromSize(left * factor, top * factor, width * factor, height * factor);
}

void CPopupList::setItemCount(int n) {
    count = n < 0 ? 0 : n > kMaxItems ? kMaxItems : n;
    setDirty(true);
}

void CPopupList::setItem(int index, const char* text) {
    if (index < 0 || index >= kMaxItems)
        return;
    std::snprintf(items[index], kMaxText, "%s", text ? text : "");
    setDirty(true);
}

const char* CPopupList::getItem(int index) const {
    return index >= 0 && index < count ? items[index] : "";
}

CRect CPopupList::rowRect(int index) const {
    const int inset = (style.padding + 1) * scale;
    const int top = size.top + inset + index * style.rowHeight * scale;
    return {size.left + inset, top, size.right - inset, top + style.rowHeight * scale};
}

int CPopupList::rowAt(const CPoint& where) const {
    for (int i = 0; i < count; ++i)
        if (rowRect(i).pointInside(where))
            return i;
    return -1;
}

void CPopupList::open(int mark) {
    marked = mark >= 0 && mark < count ? mark : -1;
    highlighted = marked;
    pressed = -1;
    setVisible(true);
    setDirty(true);
    if (CFrame* f = getFrame())
        f->setModalView(this);
}

void CPopupList::setMarked(int row) {
    const int next = row >= 0 && row < count ? row : -1;
    if (next != marked) {
        marked = next;
        setDirty(true);
    }
}

void CPopupList::close() {
    pressed = -1;
    if (CFrame* f = getFrame(); f && f->getModalView() == this)
        f->setModalView(nullptr);
    setVisible(false);
}

void CPopupList::highlight(int row) {
    if (row != highlighted) {
        highlighted = row;
        setDirty(true);
    }
}

void CPopupList::mouse(CDrawContext*, CPoint& where, long buttons) {
    if (!isOpen())
        return;
    if (!size.pointInside(where)) {
        close();
        return;
    }
    if (!(buttons & kLButton))
        return;
    pressed = rowAt(where);
    highlight(pressed);
}

void CPopupList::mouseMoved(CDrawContext*, CPoint& where, long) {
    if (isOpen())
        highlight(rowAt(where));
}

void CPopupList::mouseUp(CDrawContext* context, CPoint& where, long) {
    const int row = rowAt(where);
    const bool chosen = isOpen() && pressed >= 0 && row == pressed;
    pressed = -1;
    if (chosen)
        choose(context, row);
}

void CPopupList::choose(CDrawContext* context, int row) {
    choice = row;
    // Closed first, so that a listener that opens it again finds it closed.
    close();
    if (listener)
        listener->valueChanged(context, this);
}

void CPopupList::step(int rows) {
    const int from = highlighted < 0 ? (marked < 0 ? 0 : marked) : highlighted;
    const int next = from + rows;
    highlight(next < 0 ? 0 : next >= count ? count - 1 : next);
}

bool CPopupList::onWheel(CDrawContext*, const CPoint&, float distance, long) {
    if (!isOpen() || count == 0 || distance == 0.0f)
        return false;
    step(distance > 0.0f ? -1 : 1);
    return true;
}

bool CPopupList::onKey(CDrawContext* context, Key key) {
    if (!isOpen())
        return false;
    switch (key) {
    case Key::Escape:
        close();
        return true;
    case Key::Up:
    case Key::Down:
        if (count > 0)
            step(key == Key::Up ? -1 : 1);
        return true;
    case Key::Return:
        // A press still held on a row is the mouse's choice, not the key's.
        if (highlighted >= 0 && highlighted < count && pressed < 0)
            choose(context, highlighted);
        return true;
    }
    return false;
}

void CPopupList::drawMark(CDrawContext* context, const CRect& row) const {
    // A small triangle pointing at the name, centred in the indent.
    const int h = (row.height() / 2) | 1;
    const int top = row.top + (row.height() - h) / 2;
    const int indent = style.textIndent * scale;
    context->setFillColor(style.mark);
    fillTriangle(*context, {row.left + 2 * scale, top, row.left + indent - 2 * scale, top + h},
                 true);
}

void CPopupList::draw(CDrawContext* context) {
    setDirty(false);
    if (!context)
        return;
    const CRect keepClip = context->getClipRect();
    context->setClipRect(size.intersection(keepClip));
    context->setFillColor(style.back);
    context->fillRect(size);
    context->setFrameColor(style.border);
    for (int i = 0; i < scale; ++i)
        context->drawRect({size.left + i, size.top + i, size.right - i, size.bottom - i});
    const int ascent = font::ascent(scale);
    for (int i = 0; i < count; ++i) {
        const CRect row = rowRect(i);
        const bool lit = i == highlighted;
        if (lit) {
            context->setFillColor(style.highlight);
            context->fillRect(row);
        }
        if (i == marked)
            drawMark(context, row);
        const int baseline =
            row.top + (row.height() - ascent - font::descent(scale) + 1) / 2 + ascent;
        context->setClipRect(row.intersection(keepClip));
        font::drawText(*context, row.left + style.textIndent * scale, baseline, items[i],
                       lit ? style.highlightText : style.text, scale);
        context->setClipRect(size.intersection(keepClip));
    }
    context->setClipRect(keepClip);
}

// ---- CArrowButton ----------------------------------------------------------

CArrowButton::CArrowButton(const CRect& r, CControlListener* l, long t, Direction d,
                           const CColor& c, const CColor& p)
    : CControl(r, l, t), direction(d), color(c), pressedColor(p) {}

void CArrowButton::draw(CDrawContext* context) {
    setDirty(false);
    if (!context)
        return;
    const CRect keepClip = context->getClipRect();
    context->setClipRect(size.intersection(keepClip));
    context->setFillColor(isPressed() ? pressedColor : color);
    fillTriangle(*context, size, direction == Direction::Right);
    context->setClipRect(keepClip);
}

void CArrowButton::mouse(CDrawContext*, CPoint& where, long buttons) {
    if (!(buttons & kLButton))
        return;
    down = true;
    over = size.pointInside(where);
    setDirty(true);
}

void CArrowButton::mouseMoved(CDrawContext*, CPoint& where, long) {
    const bool now = size.pointInside(where);
    if (down && now != over) {
        over = now;
        setDirty(true);
    }
}

void CArrowButton::mouseUp(CDrawContext* context, CPoint& where, long) {
    const bool clicked = down && size.pointInside(where);
    down = false;
    over = false;
    setDirty(true);
    if (clicked)
        reportChange(context);
}

// ---- CClickArea ------------------------------------------------------------

void CClickArea::mouse(CDrawContext*, CPoint&, long buttons) {
    down = (buttons & kLButton) != 0;
}

void CClickArea::mouseUp(CDrawContext* context, CPoint& where, long) {
    const bool clicked = down && size.pointInside(where);
    down = false;
    if (clicked)
        reportChange(context);
}

} // namespace gui
