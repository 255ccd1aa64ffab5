// Where the edit controller gets its plug view. The view lives in its own
// unit (Vst3View.cpp); a build without it links Vst3ViewStub.cpp instead.
#pragma once

#include "vst3/Vst3Base.h"

#include <functional>

namespace vst3 {
class IPlugView;
}

namespace tesvaro {

class EditorController;

// The 600 x 400 editor as a plug view, holding one reference for the caller;
// null when this build has no editor. The view keeps a reference to `owner`
// (the edit controller) while it lives, so that `controller` outlives it
// even when the host releases the controller first. onIdle, when given, runs
// on the host's UI thread at every idle of the open view, before the editor's.
vst3::IPlugView* createTesvaroView(EditorController& controller, vst3::FUnknown* owner,
                                   std::function<void()> onIdle = {});

} // namespace tesvaro
