// A build without the plug view: createView answers null, which hosts take
// as "no editor".
#include "vst3/Vst3ViewFactory.h"

namespace tesvaro {

vst3::IPlugView* createTesvaroView(EditorController&, vst3::FUnknown*, std::function<void()>) {
    return nullptr;
}

} // namespace tesvaro
