// The pieces that read or drive a PluginCore, apart from the rest so that a
// binary without a core (the LV2 UI) links none.
#include "format/FormatAdapter.h"

namespace tesvaro {

// ---- ParameterMirror -----------------------------------------------------

void ParameterMirror::follow(const PluginCore& core) {
    for (int i = 0; i < kNumParams; ++i) {
        const double now = core.getParameter(i);
        if (values[i].exchange(now, std::memory_order_relaxed) != now)
            tracker.mark(i);
    }
}

// ---- CoreStatus ----------------------------------------------------------

void CoreStatus::getProgramName(char* text, std::size_t size) const {
    core.getProgramName(core.getProgram(), text, size);
}

void CoreStatus::getProgramNameAt(int program, char* text, std::size_t size) const {
    core.getProgramName(program, text, size);
}

// ---- ProgramChanges ------------------------------------------------------

bool ProgramChanges::select(int program) {
    if (program < 0 || program >= kNumPrograms || program == core.getProgram())
        return false;
    core.setProgram(program);
    raise();
    return true;
}

} // namespace tesvaro
