// The embedded text face: measuring and drawing a line of ASCII text.
// Characters outside printable ASCII draw as '?'.
#pragma once

#include "gui/GuiTypes.h"

namespace gui {

class CDrawContext;

namespace font {

extern const int kAscent;
extern const int kDescent;

int textWidth(const char* text);
// Draws text with its pen starting at x on the baseline y, blending the
// glyph coverage over what is there; stays inside the context's clip.
void drawText(CDrawContext& context, int x, int baseline, const char* text, const CColor& color);

} // namespace font
} // namespace gui
