// A list of choices drawn over the other views: its owner fills the items,
// opens it with one of them marked, and hears the row chosen. A press on a
// row and its release there choose it; a press outside the list closes it
// with nothing chosen, as Escape does; the arrow keys and Return choose too.
// While open it holds the pointer and the keys (CFrame::setModalView). Sizes are given at 1x and
// drawn at the list's scale.
#pragma once

#include "gui/CView.h"

namespace gui {

class CPopupList : public CControl {
  public:
    static constexpr int kMaxItems = 64;
    static constexpr int kMaxText = 48; // with the terminator; longer items are cut

    struct Style {
        CColor back;
        CColor border;
        CColor text;
        CColor highlight; // the row under the pointer
        CColor highlightText;
        CColor mark; // beside the marked row
        int rowHeight = 12;
        int padding = 3; // between the border and the rows
        int textIndent = 14;
    };

    // size: where the list shows when open, scaled already. Hidden until opened.
    CPopupList(const CRect& size, CControlListener* listener, long tag, const Style& style,
               int scale);

    // The rectangle a list of `count` rows `width` wide (both at 1x) takes
    // with its top left at (left, top), at this scale.
    static CRect sizeFor(int left, int top, int width, int count, const Style& style, int scale);

    // Items beyond kMaxItems are not kept.
    void setItemCount(int count);
    int getItemCount() const { return count; }
    void setItem(int index, const char* text);
    const char* getItem(int index) const;

    // Shows the list over the frame's other views with `marked` marked and
    // under the pointer first; -1 marks none.
    void open(int marked);
    void close();
    bool isOpen() const { return isVisible(); }
    int getMarked() const { return marked; }
    // Moves the mark, open or not; -1 marks none.
    void setMarked(int row);
    int getHighlighted() const { return highlighted; }
    // The row last chosen, for the listener's valueChanged.
    int getChoice() const { return choice; }
    // The row at a point, or -1.
    int rowAt(const CPoint& where) const;
    CRect rowRect(int index) const;

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    // Moves the highlight one row per notch, up for a turn away.
    bool onWheel(CDrawContext* context, const CPoint& where, float distance, long buttons) override;
    // Escape closes with nothing chosen; up and down move the highlight;
    // Return chooses the highlighted row, as a click on it would.
    bool onKey(CDrawContext* context, Key key) override;

  private:
    void highlight(int row);
    void step(int rows);
    void choose(CDrawContext* context, int row);
    void drawMark(CDrawContext* context, const CRect& row) const;

    Style style;
    int scale;
    char items[kMaxItems][kMaxText] = {};
    int count = 0;
    int marked = -1;
    int highlighted = -1;
    int pressed = -1; // the row the press went down on, until its release
    int choice = -1;
};

// A small button that draws a filled triangle pointing left or right and
// reports one change per click: a press, then its release over it.
class CArrowButton : public CControl {
  public:
    enum class Direction { Left, Right };

    CArrowButton(const CRect& size, CControlListener* listener, long tag, Direction direction,
                 const CColor& color, const CColor& pressedColor);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    bool isPressed() const { return down && over; }

  private:
    Direction direction;
    CColor color;
    CColor pressedColor;
    bool down = false;
    bool over = false;
};

// An area that draws nothing and reports one change per click, as CArrowButton.
class CClickArea : public CControl {
  public:
    using CControl::CControl;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;

  private:
    bool down = false;
};

} // namespace gui
