// The plug-in as the entry point builds it, with its editor: every parameter
// change is also shown by the editor.
#pragma once

#include "plugin/SpectralPlugin.h"

namespace tesvaro {

class SpectralPluginEdit : public SpectralPlugin {
  public:
    explicit SpectralPluginEdit(vst::HostCallback audioMaster);
    ~SpectralPluginEdit() override;

    void setParameter(vst::Int32 index, float value) override;

    // False when the editor could not be created; the entry point then
    // hands the host nothing rather than a plug-in without its editor.
    bool isComplete() const { return complete; }

  private:
    bool complete = true;
};

} // namespace tesvaro
