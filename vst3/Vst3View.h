// The editor as a VST3 plug view: the 600 x 400 panel (1200 x 800 at 2x) in
// the host's window
// (X11EmbedWindowID on Linux, HWND on Windows). On Linux the host's run loop,
// found on the plug frame, drives it: a timer for idle and a handler on the
// editor's display connection. On Windows a thread timer in the host's
// message loop does. The view never starts a thread.
//
// tesvaro::createTesvaroView (vst3/Vst3ViewFactory.h) makes one.
#pragma once

#include "vst3/Vst3GuiInterfaces.h"
#include "vst3/Vst3ViewFactory.h"

namespace tesvaro {

// Idle period of the editor, about 30 redraws a second.
inline constexpr unsigned kViewIdleMilliseconds = 33;

// The content scale a host last announced to the view (1 until then); the
// panel is drawn at the nearer of 1 and 2. `view` must come from
// createTesvaroView.
vst3::ScaleFactor viewContentScale(vst3::IPlugView* view);

// Windows: stops the idle timers of views a host left attached, before the
// module is unloaded (DllMain, DLL_PROCESS_DETACH). Elsewhere it does nothing.
void stopViewTimers();

} // namespace tesvaro
