#include "plugin/SpectralPluginEdit.h"

#include "editor/SpectralEditor.h"

#include <new>

namespace tesvaro {

SpectralPluginEdit::SpectralPluginEdit(vst::HostCallback audioMaster)
    : SpectralPlugin(audioMaster) {
    // The editor registers itself with the effect, which then owns it.
    complete = new (std::nothrow) SpectralEditor(this) != nullptr;
}

SpectralPluginEdit::~SpectralPluginEdit() {
    // A host may destroy the plug-in with the window still open; the editor
    // closes while everything it reads is still alive.
    if (editor)
        editor->close();
}

void SpectralPluginEdit::setParameter(vst::Int32 index, float value) {
    SpectralPlugin::setParameter(index, value);
    if (editor)
        editor->setParameter(index, value);
}

} // namespace tesvaro
