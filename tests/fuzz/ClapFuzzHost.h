// The fuzzing host's CLAP leg: random sequences of hostile calls and
// arguments against the built Tesvaro.clap, loaded with dlopen as a host
// loads it: calls out of order, events with bad ids, times and values,
// blocks of every size and hostile state streams, with checks after every
// call. It speaks the same Source of choices as the other legs.
#pragma once

#include "FuzzHost.h"
#include "clap/ClapAbi.h"

#include <memory>
#include <string>
#include <vector>

namespace tesvaro::fuzz {

struct ClapInstance;

class ClapSession : public SessionRecord {
  public:
    ClapSession(const std::string& path, Options options);
    ~ClapSession();
    ClapSession(const ClapSession&) = delete;
    ClapSession& operator=(const ClapSession&) = delete;

    bool loaded() const { return factory != nullptr; }
    bool run(Source& source, long calls);

  private:
    bool step(Source& source);
    std::string checkInstance(ClapInstance& in);

    void* library = nullptr;
    const clap::PluginEntry* entry = nullptr;
    const clap::PluginFactory* factory = nullptr;
    clap::Host host{};
    std::vector<std::unique_ptr<ClapInstance>> instances;
};

} // namespace tesvaro::fuzz
