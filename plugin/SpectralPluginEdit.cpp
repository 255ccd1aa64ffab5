#include "plugin/SpectralPluginEdit.h"

namespace tesvaro {

SpectralPluginEdit::SpectralPluginEdit(vst::HostCallback audioMaster)
    : SpectralPlugin(audioMaster) {}

void SpectralPluginEdit::setParameter(vst::Int32 index, float value) {
    SpectralPlugin::setParameter(index, value);
    if (editor)
        editor->setParameter(index, value);
}

} // namespace tesvaro
