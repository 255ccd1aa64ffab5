// A small LV2 host for tests, built on lilv as Linux hosts are: it loads the
// bundle from the build folder, reads the plug-in's description and presets
// and runs instances with every port connected to buffers of its own.
#pragma once

#include "TestHost.h"

#include <lilv/lilv.h>

#include <cstdint>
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

// One instance, activated, every port connected to its own buffer: control
// ports start at their defaults.
class Lv2Instance {
  public:
    Lv2Instance(const Lv2World& world, double sampleRate);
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

    // Runs a whole signal in host blocks, like TestHost::process: outputs
    // start as NaN, so a sample the plug-in does not write shows up.
    Stereo<float> process(const Stereo<float>& input, const Blocks& blocks);
    // One block through buffers the caller connected with connectAudio.
    void run(std::uint32_t frames) { lilv_instance_run(instance, frames); }
    void connectAudio(std::uint32_t port, float* data);

  private:
    const Lv2World& world;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<bool> isAudio;
};

} // namespace tesvaro::test
