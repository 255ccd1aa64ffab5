// The root view: owns the pixel buffer the views draw into, the views, the
// background bitmap and the platform window that shows the buffer. Only the
// rectangles of dirty views are redrawn and presented.
#pragma once

#include "gui/CDrawContext.h"
#include "gui/CView.h"
#include "gui/PlatformWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gui {

class CFrame : public CView, public PlatformWindowListener {
  public:
    // Opens a child window of systemWindow, or none for offscreenParent().
    // Check isValid(): the buffer or the window may not have been created.
    CFrame(const CRect& size, void* systemWindow);
    ~CFrame() override;

    bool isValid() const { return valid; }
    // Shows the frame in a window made elsewhere, replacing its own (tests).
    void attachWindow(std::unique_ptr<PlatformWindow> other) { window = std::move(other); }
    // The window's event descriptor (PlatformWindow::eventDescriptor), or -1.
    int eventDescriptor() const { return window ? window->eventDescriptor() : -1; }

    // The frame remembers the bitmap and forgets it when replaced or deleted.
    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    // Takes ownership; false (and the view deleted) if it cannot be kept.
    bool addView(CView* view);
    CView* getView(int index) const;

    // Redraws dirty views (everything the first time), presents what was
    // redrawn, then handles pending window events. UI thread only.
    void idle();
    // Everything is redrawn at the next idle.
    void invalidateAll() { fullRedraw = true; }

    CDrawContext& getDrawContext() { return context; }
    const std::uint32_t* getPixels() const { return pixels.data(); }
    int getStride() const { return size.width(); }

    // Window events, from pumpEvents; tests send them directly.
    void platformMouse(const PlatformMouse& event) override;
    void platformExpose(const PlatformRect& area) override;
    // Keys go to the modal view, and nowhere while there is none.
    void platformKey(const PlatformKey& event) override;

    // The view that received the last press and has not seen its release.
    CView* getMouseView() const { return mouseView; }
    // The view under the pointer, if the pointer is in the window.
    CView* getHoverView() const { return hoverView; }

    // While set, every press, move and wheel turn goes to this view wherever
    // the pointer is, as an open menu needs to close on a press outside it.
    // Null gives the pointer back to the views under it. The window holds
    // the keyboard while a modal view is set.
    void setModalView(CView* view);
    CView* getModalView() const { return modalView; }

  private:
    void redrawDirty();
    void drawArea(const CRect& area);
    void present(const std::vector<CRect>& areas);
    CView* viewAt(const CPoint& where) const;

    std::vector<std::uint32_t> pixels;
    CDrawContext context;
    std::vector<CView*> views;
    std::vector<CRect> areas;
    CBitmap* background = nullptr;
    std::unique_ptr<PlatformWindow> window;
    CView* mouseView = nullptr;
    CView* hoverView = nullptr;
    CView* modalView = nullptr;
    bool valid = false;
    bool fullRedraw = true;
    bool inIdle = false;
};

} // namespace gui
