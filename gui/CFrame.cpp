#include "gui/CFrame.h"

#include "gui/CBitmap.h"

namespace gui {

namespace {

long buttonsOf(const PlatformMouse& e) {
    long b = 0;
    if (e.buttons & kPlatformButtonLeft)
        b |= kLButton;
    if (e.buttons & kPlatformButtonMiddle)
        b |= kMButton;
    if (e.buttons & kPlatformButtonRight)
        b |= kRButton;
    if (e.shift)
        b |= kShift;
    if (e.control)
        b |= kControl;
    if (e.kind == PlatformMouse::Kind::Down && e.clicks >= 2)
        b |= kDoubleClick;
    if (e.alt)
        b |= kAlt;
    return b;
}

} // namespace

CFrame::CFrame(const CRect& r, void* systemWindow)
    : CView(CRect(0, 0, r.width(), r.height())),
      pixels(std::size_t(std::max(r.width(), 0)) * std::size_t(std::max(r.height(), 0)), 0),
      context(pixels.data(), r.width(), r.height(), r.width()) {
    attached(this);
    if (r.isEmpty() || !systemWindow)
        return;
    if (systemWindow != offscreenParent()) {
        window = createPlatformWindow(systemWindow, r.width(), r.height(), *this);
        if (!window)
            return;
    }
    valid = true;
}

CFrame::~CFrame() {
    // A gesture cut short by closing still ends for the host.
    if (mouseView) {
        CPoint where(-1, -1);
        CView* v = mouseView;
        mouseView = nullptr;
        v->mouseUp(nullptr, where, 0);
    }
    if (modalView && window)
        window->setKeyFocus(false);
    window.reset();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        delete *it;
    views.clear();
    if (background)
        background->forget();
}

void CFrame::setBackground(CBitmap* bitmap) {
    if (bitmap)
        bitmap->remember();
    if (background)
        background->forget();
    background = bitmap;
    fullRedraw = true;
}

bool CFrame::addView(CView* view) {
    if (!view)
        return false;
    try {
        views.push_back(view);
    } catch (...) {
        delete view;
        return false;
    }
    view->attached(this);
    view->setDirty(true);
    return true;
}

CView* CFrame::getView(int index) const {
    return index >= 0 && index < int(views.size()) ? views[std::size_t(index)] : nullptr;
}

void CFrame::idle() {
    if (inIdle)
        return;
    inIdle = true;
    redrawDirty();
    if (window)
        window->pumpEvents();
    inIdle = false;
}

void CFrame::redrawDirty() {
    areas.clear();
    const CRect whole(0, 0, size.width(), size.height());
    if (fullRedraw) {
        areas.push_back(whole);
        fullRedraw = false;
    } else {
        for (CView* v : views) {
            if (!v->isDirty())
                continue;
            CRect r = v->getViewSize().intersection(whole);
            if (r.isEmpty()) {
                v->setDirty(false);
                continue;
            }
            // Overlapping areas merge, so no view is drawn twice.
            for (bool merged = true; merged;) {
                merged = false;
                for (std::size_t i = 0; i < areas.size(); ++i) {
                    if (areas[i].intersects(r)) {
                        r = r.united(areas[i]);
                        areas.erase(areas.begin() + std::ptrdiff_t(i));
                        merged = true;
                        break;
                    }
                }
            }
            areas.push_back(r);
        }
    }
    for (const CRect& a : areas)
        drawArea(a);
    present(areas);
}

void CFrame::drawArea(const CRect& area) {
    context.setClipRect(area);
    if (background) {
        background->draw(&context, area, CPoint(area.left, area.top));
    } else {
        context.setFillColor(kBlackCColor);
        context.fillRect(area);
    }
    for (CView* v : views) {
        if (v->getViewSize().intersects(area)) {
            if (v->isVisible())
                v->draw(&context);
            v->setDirty(false);
        }
    }
    context.resetClipRect();
}

void CFrame::present(const std::vector<CRect>& list) {
    if (!window || list.empty())
        return;
    PlatformRect rects[16];
    int n = 0;
    for (const CRect& a : list) {
        rects[n++] = {a.left, a.top, a.right, a.bottom};
        if (n == 16) {
            window->present(pixels.data(), size.width(), rects, n);
            n = 0;
        }
    }
    if (n)
        window->present(pixels.data(), size.width(), rects, n);
}

CView* CFrame::viewAt(const CPoint& where) const {
    if (modalView)
        return modalView;
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->isVisible() && (*it)->getMouseEnabled() &&
            (*it)->getViewSize().pointInside(where))
            return *it;
    return nullptr;
}

void CFrame::platformMouse(const PlatformMouse& e) {
    CPoint where(e.x, e.y);
    const long buttons = buttonsOf(e);
    switch (e.kind) {
    case PlatformMouse::Kind::Down:
        if (mouseView)
            return; // a second button during a gesture
        hoverView = viewAt(where);
        if (CView* v = hoverView) {
            mouseView = v;
            v->mouse(&context, where, buttons);
        }
        return;
    case PlatformMouse::Kind::Move:
        hoverView = viewAt(where);
        if (mouseView)
            mouseView->mouseMoved(&context, where, buttons);
        else if (modalView)
            modalView->mouseMoved(&context, where, buttons);
        return;
    case PlatformMouse::Kind::Up:
        hoverView = viewAt(where);
        if (CView* v = mouseView) {
            mouseView = nullptr;
            v->mouseUp(&context, where, buttons);
        }
        return;
    case PlatformMouse::Kind::Leave:
        hoverView = nullptr;
        return;
    case PlatformMouse::Kind::Wheel:
        if (mouseView || e.wheel == 0.0f)
            return;
        if (CView* v = viewAt(where))
            v->onWheel(&context, where, e.wheel, buttons);
        return;
    }
}

void CFrame::setModalView(CView* view) {
    if ((view != nullptr) != (modalView != nullptr) && window)
        window->setKeyFocus(view != nullptr);
    modalView = view;
}

void CFrame::platformKey(const PlatformKey& e) {
    if (!modalView)
        return;
    Key key = Key::Escape;
    switch (e.code) {
    case PlatformKey::Code::Escape:
        key = Key::Escape;
        break;
    case PlatformKey::Code::Return:
        key = Key::Return;
        break;
    case PlatformKey::Code::Up:
        key = Key::Up;
        break;
    case PlatformKey::Code::Down:
        key = Key::Down;
        break;
    }
    modalView->onKey(&context, key);
}

void CFrame::platformExpose(const PlatformRect& area) {
    if (!window)
        return;
    if (fullRedraw)
        redrawDirty();
    const CRect whole(0, 0, size.width(), size.height());
    const CRect r = CRect(area.left, area.top, area.right, area.bottom).intersection(whole);
    if (r.isEmpty())
        return;
    PlatformRect clipped{r.left, r.top, r.right, r.bottom};
    window->present(pixels.data(), size.width(), &clipped, 1);
}

} // namespace gui
