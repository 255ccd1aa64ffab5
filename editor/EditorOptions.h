// What a format asks of the editor it creates.
#pragma once

namespace tesvaro {

// Which set of controls the panel shows. The VST2 panel is the first
// release's, pinned for its hosts and saved sessions; the full panel adds the
// controls of the parameters appended since and the program browser.
enum class PanelSet { Vst2, Full };

struct EditorOptions {
    PanelSet panel = PanelSet::Vst2;
};

} // namespace tesvaro
