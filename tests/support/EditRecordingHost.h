// A host callback for the editor tests that records the edit gestures the
// plug-in reports: begin-edit, automate and end-edit, in order.
#pragma once

#include "vst/AEffect.h"

#include <vector>

namespace tesvaro::test {

struct HostCall {
    vst::Int32 opcode;
    vst::Int32 index;
    float value;
};

inline std::vector<HostCall> calls;

inline vst::IntPtr VST_CALLBACK editRecordingHost(vst::AEffect*, vst::Int32 opcode,
                                                  vst::Int32 index, vst::IntPtr, void*, float opt) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterAutomate:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
        calls.push_back({opcode, index, opt});
        return 1;
    default:
        return 0;
    }
}

} // namespace tesvaro::test
