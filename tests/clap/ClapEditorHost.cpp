/*
 * Runs one plug-in instance through an editor session and reads back what it told its host. The
 * constructor loads the module, fixes which extensions the host offers and creates the instance;
 * the accessors then read the counters and lists that the plug-in's calls leave in the host. Edits
 * arrive by request: run() gives the plug-in the chance to ask for a flush, and takeEdits()
 * performs it and decodes the events.
 */
#include "ClapEditorHost.h"

#include "ClapHost.h"

#include <cstring>

namespace tesvaro::test {

using namespace clap;

std::string describe(const std::vector<ClapEdit>& edits) {
    std::string text;
    for (const ClapEdit& e : edits) {
        text += e.type == kParamGestureBegin ? "begin("
                : e.type == kParamGestureEnd ? "end("
                                             : "value(";
        text += std::to_string(e.id);
        if (e.type == kParamValue)
            text += ", " + std::to_string(e.value);
        text += ") ";
    }
    return text;
}

struct ClapEditorHost::Parts {
    explicit Parts(Offer offer) {
        // Set before the instance exists, because the plug-in may ask for host extensions as early
        // as its creation or init.
        host.offerTimers = offer.timers;
        host.offerFds = offer.fds;
        instance = std::make_unique<ClapInstance>(module, host);
    }
    // Members go in reverse order: the instance first, while the host record it calls into and the
    // module holding its code still exist.
    ClapModule module;
    ClapTestHost host;
    std::unique_ptr<ClapInstance> instance;
    int flushesTaken = 0;
};

ClapEditorHost::ClapEditorHost(Offer offer) : parts(std::make_unique<Parts>(offer)) {}
ClapEditorHost::~ClapEditorHost() = default;

bool ClapEditorHost::valid() const {
    return parts->instance && parts->instance->valid() && parts->instance->gui;
}
const Plugin* ClapEditorHost::plugin() const {
    return parts->instance ? parts->instance->plugin : nullptr;
}
const PluginGui* ClapEditorHost::gui() const {
    return parts->instance ? parts->instance->gui : nullptr;
}

void ClapEditorHost::run(int milliseconds) {
    if (plugin())
        parts->host.run(plugin(), milliseconds);
}

void ClapEditorHost::set(Id id, double value) {
    parts->instance->flush({paramEvent(0, id, value)});
}

std::vector<ClapEdit> ClapEditorHost::takeEdits() {
    std::vector<std::vector<std::uint8_t>> sent;
    // Several requests are met by one flush: with flushRequests at 5 and flushesTaken at 3, the
    // plug-in is flushed once. Without a new request the result is empty.
    if (parts->host.flushRequests > parts->flushesTaken) {
        // Noted before the flush, so that a request made during it counts as new.
        parts->flushesTaken = parts->host.flushRequests;
        parts->instance->flush({}, &sent);
    }
    std::vector<ClapEdit> edits;
    for (const SentEvent& e : decode(sent))
        edits.push_back({e.type, e.id, e.value});
    return edits;
}

int ClapEditorHost::flushRequests() const {
    return parts->host.flushRequests;
}

std::vector<float> ClapEditorHost::values() const {
    std::vector<float> values;
    for (int i = 0; i < kNumParams; ++i)
        values.push_back(static_cast<float>(parts->instance->value(static_cast<Id>(i))));
    return values;
}

std::string ClapEditorHost::programName(int program) const {
    const std::vector<std::string> names = presetNames(parts->module);
    return program >= 0 && std::size_t(program) < names.size() ? names[program] : std::string();
}

std::size_t ClapEditorHost::timersHeld() const {
    return parts->host.timers.size();
}
std::size_t ClapEditorHost::fdsHeld() const {
    return parts->host.fds.size();
}
int ClapEditorHost::rescans() const {
    return parts->host.rescans;
}
int ClapEditorHost::dirtyMarks() const {
    return parts->host.dirtyMarks;
}
std::vector<std::string> ClapEditorHost::presetsLoaded() const {
    return parts->host.presetsLoaded;
}
int ClapEditorHost::registrations() const {
    return parts->host.registrations;
}
std::vector<std::string> ClapEditorHost::violations() const {
    return parts->host.violations;
}

void ClapEditorHost::destroyPlugin() {
    parts->instance.reset();
}

} // namespace tesvaro::test
