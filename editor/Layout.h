// The shape of the panel's layout tables. The rows themselves live in
// editor/layout.json, which the build turns into EditorLayout.h and the
// artwork generator paints from, so the two cannot disagree.
#pragma once

namespace tesvaro::layout {

// ValueReadout: the caption and value of the control in use, else the
// program name. KickButton: on while held. ChoiceSwitch: one image per
// choice, the choices side by side.
enum class Kind {
    Meter,
    TrimSlider,
    Button,
    PeakLabel,
    Knob,
    CurvedKnob,
    Lamp,
    ValueReadout,
    KickButton,
    ChoiceSwitch
};

constexpr int kNoParameter = -1;

struct BitmapRow {
    int id;
    int id2x; // the same art drawn at twice the size
    const char* name;
    bool keyed; // knob strips: kKnobKeyColor is left out when drawn
};

// At 1x. The rectangle is left, top and the bitmap's width by its height over
// stripImages; `images` is the image count the control is declared with. A
// row without a bitmap gives its size instead.
struct ControlRow {
    Kind kind;
    int parameter; // kNoParameter for the meters, the readouts and the lamp
    int left;
    int top;
    int bitmapId;
    int stripImages;
    int images;
    int width;
    int height;
    const char* caption; // as the panel prints it
    float curve;         // CurvedKnob: the position is value^curve
    bool fullOnly;       // on the full panel only
};

struct LayoutRect {
    int left;
    int top;
    int width;
    int height;
};

// The full panel's program browser, at 1x.
struct BrowserLayout {
    LayoutRect previous; // the arrows
    LayoutRect name;     // the program name: the readout and its click area
    LayoutRect next;
    struct {
        int left;
        int top;
        int width;
        int rowHeight;
        int padding; // between the border and the rows
        int textIndent;
    } list;
};

} // namespace tesvaro::layout
