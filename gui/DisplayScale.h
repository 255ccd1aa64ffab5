// Which of the two art scales a window is drawn at. Systems report other
// factors too (1.25, 1.5, 3); the art exists at 1x and 2x only.
#pragma once

namespace gui {

// The nearer of 1 and 2; halfway and above goes to 2. Nothing usable: 1.
int nearestArtScale(double factor);

// A factor written as text ("2", "1.25"); 0 for empty or unreadable text.
double parseScaleFactor(const char* text);

// The factor an X server's resource database asks for: Xft.dpi over 96
// (192 -> 2). 0 when the database does not set Xft.dpi.
double xftScaleFactor(const char* resourceDatabase);

// The factor the system asks windows to be drawn at, read before any window
// exists: on X11 Xft.dpi, else GDK_SCALE; on Windows the system DPI over 96.
// 1 where the system says nothing.
double systemScaleFactor();

} // namespace gui
