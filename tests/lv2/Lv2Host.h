// A small LV2 host for tests, built on lilv as Linux hosts are: it loads the
// bundle from the build folder, reads the plug-in's description and presets
// and runs instances with every port connected to buffers of its own.
#pragma once

#include "TestHost.h"

#include <lilv/lilv.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tesvaro::test {

// Hosts store sessions by this URI; it must never change.
inline constexpr const char* kTesvaroUri = "urn:ondria:tesvaro";

struct Lv2Port {
    std::uint32_t index = 0;
    std::string symbol;
    std::string name;
    bool input = false;
    bool audio = false;
    bool control = false;
    bool atom = false;
    bool sidechain = false; // lv2:isSideChain
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    bool hasRange = false;
    bool toggled = false;
    bool integer = false;
    bool enumeration = false;
    std::vector<std::pair<float, std::string>> scalePoints; // value and label, by value
    std::string unit;                                       // the unit's URI, empty for none
};

struct Lv2Preset {
    std::string uri;
    std::string label;
    std::map<std::string, float> values; // by port symbol
};

// The world with the bundle loaded; one per test is enough.
class Lv2World {
  public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    // Null when the bundle does not describe the plug-in.
    const LilvPlugin* plugin() const { return lilvPlugin; }
    std::vector<Lv2Port> ports() const;
    std::vector<Lv2Preset> presets() const;
    // The index of the port with this symbol, or -1.
    int portIndex(const std::string& symbol) const;

  private:
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
};

// The URID map a host gives the plug-in and lilv; the same URI always
// maps to the same number.
struct UridMap {
    std::vector<std::string> uris;
    LV2_URID_Map feature{this, &UridMap::map};
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
};

// One instance, activated, every control port connected to its own buffer
// and starting at its default, the MIDI port to an event sequence that
// each run empties again; the sidechain stays unconnected.
class Lv2Instance {
  public:
    // Without the map, as lv2apply offers no features at all.
    Lv2Instance(const Lv2World& world, double sampleRate, bool offerMap = true);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return instance != nullptr; }
    float& control(std::uint32_t port) { return controls[port]; }
    float& control(const std::string& symbol);
    void applyPreset(const Lv2Preset& preset);
    // Leaves a port unconnected (null) until connectAgain.
    void disconnect(std::uint32_t port);
    void connectAgain(std::uint32_t port);

    // Called before each block's run with the block's first frame and size.
    using BlockHook = std::function<void(std::size_t at, std::size_t frames)>;
    // Runs a whole signal in host blocks, like TestHost::process: outputs
    // start as NaN, so a sample the plug-in does not write shows up. With
    // a sidechain, both sidechain ports read it.
    Stereo<float> process(const Stereo<float>& input, const Blocks& blocks,
                          const Stereo<float>* sidechain = nullptr, const BlockHook& before = {});
    // One block through buffers the caller connected with connectAudio; the
    // events queued for it are gone afterwards.
    void run(std::uint32_t frames);
    void connectAudio(std::uint32_t port, const float* data);

    // Events for the next run, in the order queued, at any frame, without
    // allocating; false once the sequence is full. The sequence itself is
    // open to tests that write what no sane host would.
    bool queueMidi(std::int64_t frame, const std::uint8_t* bytes, std::uint32_t size);
    bool queueNote(std::int64_t frame, int channel, int key, bool on);
    bool queueEvent(std::int64_t frame, LV2_URID type, const void* body, std::uint32_t size);
    LV2_Atom_Sequence& sequence() { return *reinterpret_cast<LV2_Atom_Sequence*>(events.data()); }
    std::size_t sequenceCapacity() const { return events.size() * sizeof(std::uint64_t); }
    LV2_URID urid(const char* uri) { return UridMap::map(&uridMap, uri); }
    void clearEvents();

  private:
    const Lv2World& world;
    UridMap uridMap;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<bool> isAudio;
    std::vector<bool> isAtom;
    // 8-byte words, as atoms are aligned; room for 12000 MIDI events.
    std::vector<std::uint64_t> events;
    LV2_URID midiEvent = 0;
    LV2_URID sequenceType = 0;
    std::uint32_t sidechainPorts[2] = {};
    bool hasSidechain = false;
};

} // namespace tesvaro::test
