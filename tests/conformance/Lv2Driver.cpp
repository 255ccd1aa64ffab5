// The LV2 bundle as a lilv host drives it: control ports in display units,
// read before each run, and presets that the host applies to those ports.
// A parameter's port is found by its symbol, as hosts store it.
#include "Driver.h"
#include "Lv2Host.h"
#include "lv2/Ports.h"
#include "plugin/Parameters.h"

#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tesvaro::conformance {
namespace {

using test::Lv2Port;
using test::Lv2Preset;

class Lv2Driver final : public Driver {
  public:
    Lv2Driver() {
        if (!world.plugin())
            return;
        ports = world.ports();
        for (const Lv2Port& port : ports)
            if (port.audio && port.sidechain)
                sidechainIn.push_back(port.index);
            else if (port.audio)
                (port.input ? audioIn : audioOut).push_back(port.index);
        for (int row = 0; row < kNumParams; ++row)
            rowPorts.push_back(world.portIndex(kParameters[row].symbol));
        presets = world.presets();
        // Hosts list presets by name; their URIs number them in program order.
        std::sort(presets.begin(), presets.end(),
                  [](const Lv2Preset& a, const Lv2Preset& b) { return a.uri < b.uri; });
        instance = std::make_unique<test::Lv2Instance>(world, 44100.0);
    }

    std::string problem() const override {
        if (!world.plugin() || !instance || !instance->ok())
            return "the LV2 bundle gave no instance";
        if (audioIn.size() != 2 || audioOut.size() != 2)
            return "the LV2 plug-in is not stereo in and out";
        if (!sidechainIn.empty() && sidechainIn.size() != 2)
            return "the LV2 sidechain is not stereo";
        return "";
    }
    // Every allocation of the process already passes the counter here.
    std::string watchAllocations() override { return ""; }

    void start(double sampleRate, int) override {
        // The rate is fixed at instantiation; the ports keep what was sent.
        std::vector<float> kept;
        for (const Lv2Port& port : ports)
            kept.push_back(port.audio ? 0.0f : instance->control(port.index));
        instance.reset();
        instance = std::make_unique<test::Lv2Instance>(world, sampleRate);
        for (const Lv2Port& port : ports)
            if (!port.audio && port.input)
                instance->control(port.index) = kept[port.index];
    }

    // What a host offers for automation: the control inputs that do not
    // say otherwise and have no designated role (as lv2:enabled), which the
    // host drives itself.
    int hostParameterCount() override {
        int count = 0;
        LilvNode* notAutomatic =
            lilv_new_uri(world.world(), "http://lv2plug.in/ns/ext/port-props#notAutomatic");
        LilvNode* designation =
            lilv_new_uri(world.world(), "http://lv2plug.in/ns/lv2core#designation");
        for (const Lv2Port& port : ports) {
            const LilvPort* p = lilv_plugin_get_port_by_index(world.plugin(), port.index);
            if (!port.control || !port.input ||
                lilv_port_has_property(world.plugin(), p, notAutomatic))
                continue;
            LilvNodes* role = lilv_port_get_value(world.plugin(), p, designation);
            count += role == nullptr || lilv_nodes_size(role) == 0;
            lilv_nodes_free(role);
        }
        lilv_node_free(designation);
        lilv_node_free(notAutomatic);
        return count;
    }

    ParameterView describe(int row) override {
        ParameterView view;
        const int index = portOf(row);
        view.found = index >= 0 && ports[static_cast<std::size_t>(index)].control &&
                     ports[static_cast<std::size_t>(index)].input;
        if (!view.found)
            return view;
        const Lv2Port& port = ports[static_cast<std::size_t>(index)];
        view.name = port.name;
        if (port.hasRange) {
            view.defaultNormalised = fromDisplayValue(row, port.defaultValue);
            view.minimum = port.minimum;
            view.maximum = port.maximum;
        }
        // A host steps through an enumeration's scale points.
        if (port.toggled)
            view.stepCount = 1;
        else
            view.stepCount = port.enumeration && port.integer && !port.scalePoints.empty()
                                 ? static_cast<int>(port.scalePoints.size()) - 1
                                 : 0;
        return view;
    }

    std::string expectedName(int row) const override { return kParameters[row].title; }
    // The host prints the port value itself, or for an enumeration the label
    // of the scale point at the value.
    bool displayText(int row, float normalised, std::string& text) override {
        const int index = portOf(row);
        if (index < 0)
            return false;
        const Lv2Port& port = ports[static_cast<std::size_t>(index)];
        if (!port.enumeration)
            return false;
        const float value = portFor(row, normalised);
        for (const auto& [at, label] : port.scalePoints)
            if (at == value) {
                text = label;
                return true;
            }
        text = "(no scale point)";
        return true;
    }

    void setParameter(int row, double normalised) override {
        instance->control(static_cast<std::uint32_t>(portOf(row))) = portFor(row, normalised);
    }

    bool readsBackWhatThePluginKept() const override { return false; }
    double hostValue(int row) override {
        return fromDisplayValue(row, instance->control(static_cast<std::uint32_t>(portOf(row))));
    }

    void process(float* const* inputs, float* const* outputs, int frames) override {
        instance->connectAudio(audioIn[0], inputs[0]);
        instance->connectAudio(audioIn[1], inputs[1]);
        instance->connectAudio(audioOut[0], outputs[0]);
        instance->connectAudio(audioOut[1], outputs[1]);
        instance->run(static_cast<std::uint32_t>(frames));
    }

    // MIDI events in the atom sequence the instance keeps, emptied by each
    // run; a channel or key past MIDI's is cut to it, a frame is kept as is.
    bool takesNotes() const override { return true; }
    void queueNote(int frame, int channel, int key, bool on) override {
        instance->queueNote(frame, channel, key, on);
    }

    // The sidechain ports connected for one block, then left unconnected
    // again, as a host does when the routing goes.
    bool hasSidechain() const override { return sidechainIn.size() == 2; }
    void processSidechained(float* const* inputs, const float* const* sidechain,
                            float* const* outputs, int frames) override {
        instance->connectAudio(sidechainIn[0], sidechain[0]);
        instance->connectAudio(sidechainIn[1], sidechain[1]);
        process(inputs, outputs, frames);
        instance->connectAudio(sidechainIn[0], nullptr);
        instance->connectAudio(sidechainIn[1], nullptr);
    }

    int programCount() override { return static_cast<int>(presets.size()); }
    std::vector<ProgramRoute> programRoutes() override { return {{"preset", false, true}}; }
    void selectProgram(std::size_t, int program) override {
        instance->applyPreset(presets.at(static_cast<std::size_t>(program)));
    }
    // The host wrote the ports itself; nothing comes back.
    ProgramNotice takeNotice() override { return {}; }
    int currentProgram() override { return -1; }

    // A host keeps the control inputs' values by symbol.
    std::vector<std::uint8_t> saveState() override {
        std::vector<std::uint8_t> bytes(4 * rowPorts.size());
        for (std::size_t row = 0; row < rowPorts.size(); ++row) {
            const float v = instance->control(static_cast<std::uint32_t>(rowPorts[row]));
            std::memcpy(bytes.data() + 4 * row, &v, 4);
        }
        return bytes;
    }
    bool loadState(const std::vector<std::uint8_t>& bytes) override {
        if (bytes.size() != 4 * rowPorts.size())
            return false;
        for (std::size_t row = 0; row < rowPorts.size(); ++row)
            std::memcpy(&instance->control(static_cast<std::uint32_t>(rowPorts[row])),
                        bytes.data() + 4 * row, 4);
        return true;
    }
    bool stateIsPluginData() const override { return false; }

    // A host saves a session as a state file of port values by symbol.
    std::string oldStateFixture() const override { return "lv2-v1"; }
    bool loadFixture(const std::string& base) override {
        const std::string path = base + ".lv2/state.ttl";
        LilvState* state = lilv_state_new_from_file(world.world(), &map, nullptr, path.c_str());
        if (!state)
            return false;
        failed = false;
        lilv_state_emit_port_values(state, &Lv2Driver::portValue, this);
        lilv_state_free(state);
        return !failed;
    }

  private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<Lv2Driver*>(handle)->uris;
        const auto at = std::find(uris.begin(), uris.end(), uri);
        if (at == uris.end())
            uris.emplace_back(uri);
        return static_cast<LV2_URID>(std::find(uris.begin(), uris.end(), uri) - uris.begin()) + 1;
    }

    static void portValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                          std::uint32_t type) {
        auto& driver = *static_cast<Lv2Driver*>(self);
        const int index = driver.world.portIndex(symbol);
        if (index < 0 || size != sizeof(float) ||
            type != mapUri(&driver, "http://lv2plug.in/ns/ext/atom#Float")) {
            driver.failed = true;
            return;
        }
        std::memcpy(&driver.instance->control(static_cast<std::uint32_t>(index)), value,
                    sizeof(float));
    }

    int portOf(int row) const {
        return row >= 0 && row < static_cast<int>(rowPorts.size())
                   ? rowPorts[static_cast<std::size_t>(row)]
                   : -1;
    }

    // The port value a host writes for a normalised value. Hostile values
    // stay hostile: non-finite ones as they are, out-of-range ones a whole
    // range beyond the declared end.
    float portFor(int row, double normalised) const {
        if (!std::isfinite(normalised))
            return static_cast<float>(normalised);
        if (normalised >= 0.0 && normalised <= 1.0)
            return lv2::portValue(row, static_cast<float>(normalised));
        const ParameterInfo& info = kParameters[row];
        const float span = info.maximum - info.minimum;
        return normalised < 0.0 ? info.minimum - span : info.maximum + span;
    }

    test::Lv2World world;
    std::vector<Lv2Port> ports;
    std::vector<std::uint32_t> audioIn, audioOut, sidechainIn;
    std::vector<int> rowPorts;
    std::vector<Lv2Preset> presets;
    std::unique_ptr<test::Lv2Instance> instance;
    std::vector<std::string> uris;
    LV2_URID_Map map{this, &Lv2Driver::mapUri};
    bool failed = false;
};

} // namespace

TESVARO_CONFORMANCE_DRIVER("lv2", Lv2Driver);

} // namespace tesvaro::conformance
