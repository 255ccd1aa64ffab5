// The CLAP host test's editor side: Tesvaro.clap with its gui extension, in a
// host that drives it by timers and descriptors. Kept apart from the host
// test's own header so that the X11 view tests' helpers can sit beside it.
#pragma once

#include "clap/ClapAbi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesvaro::test {

struct ClapEdit {
    std::uint16_t type; // clap::kParamGestureBegin, kParamValue or kParamGestureEnd
    clap::Id id;
    double value;
};

std::string describe(const std::vector<ClapEdit>& edits);

class ClapEditorHost {
  public:
    struct Offer {
        bool timers = true;
        bool fds = true;
    };
    explicit ClapEditorHost(Offer offer);
    ClapEditorHost() : ClapEditorHost(Offer{}) {}
    ~ClapEditorHost();
    ClapEditorHost(const ClapEditorHost&) = delete;
    ClapEditorHost& operator=(const ClapEditorHost&) = delete;

    bool valid() const;
    const clap::Plugin* plugin() const;
    const clap::PluginGui* gui() const;

    // The host's UI loop for about that long.
    void run(int milliseconds);
    // A host move, given through flush as an inactive host does.
    void set(clap::Id id, double value);
    // What the plug-in sent since the last call, flushed as asked.
    std::vector<ClapEdit> takeEdits();
    int flushRequests() const;
    std::vector<float> values() const;
    std::string programName(int program) const; // as preset discovery names it
    // How the plug-in told the host of values it changed itself.
    int rescans() const;
    int dirtyMarks() const;
    std::vector<std::string> presetsLoaded() const; // their load keys

    std::size_t timersHeld() const;
    std::size_t fdsHeld() const;
    int registrations() const;
    std::vector<std::string> violations() const;
    // Destroys the plug-in now, whatever its editor is doing.
    void destroyPlugin();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace tesvaro::test
