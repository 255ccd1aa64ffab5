// The fuzzing host's VST3 leg: random sequences of hostile calls, arguments,
// parameter queues and state blobs against the built VST3 module, loaded
// with dlopen as a DAW loads it, with checks after every call. It speaks the
// same Source of choices as the VST2 host.
#pragma once

#include "FuzzHost.h"
#include "Vst3HostObjects.h"

#include <memory>
#include <string>
#include <vector>

namespace tesvaro::fuzz {

struct Vst3Instance;

class Vst3Session : public SessionRecord {
  public:
    Vst3Session(const std::string& modulePath, Options options);
    ~Vst3Session();
    Vst3Session(const Vst3Session&) = delete;
    Vst3Session& operator=(const Vst3Session&) = delete;

    bool loaded() const { return factory != nullptr; }
    bool run(Source& source, long calls);

  private:
    bool step(Source& source);
    bool createInstance(Source& source);
    bool closeInstance(std::size_t which);

    // The checks after every call; empty when all hold.
    std::string checkInstance(Vst3Instance& in, Source& source);

    void* library = nullptr;
    bool entered = false;
    vst3::IPluginFactory* factory = nullptr;
    char classId[16] = {};
    std::vector<std::unique_ptr<Vst3Instance>> instances;
};

} // namespace tesvaro::fuzz
