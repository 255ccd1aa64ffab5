// The embedded text face: measuring and drawing a line of ASCII text, at 1x
// or at twice the size for a 2x window. Characters outside printable ASCII
// draw as '?'. The pen moves in quarter pixels as the font's advances say;
// each glyph lands on the nearest whole pixel.
#pragma once

#include "gui/GuiTypes.h"

namespace gui {

class CDrawContext;

namespace font {

// Faces exist for scales 1 and 2; any other scale uses the nearer of them.
int ascent(int scale = 1);
int descent(int scale = 1);
int textWidth(const char* text, int scale = 1);
// The longest start of text, in whole characters, that is at most width wide.
int fittingLength(const char* text, int width, int scale = 1);
// Draws text with its pen starting at x on the baseline y, blending the
// glyph coverage over what is there; stays inside the context's clip.
void drawText(CDrawContext& context, int x, int baseline, const char* text, const CColor& color,
              int scale = 1);

} // namespace font
} // namespace gui
