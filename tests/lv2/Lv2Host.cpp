#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tesvaro::test {
namespace {

// Owns a node made here; lilv's getters return nodes it owns itself.
struct Node {
    explicit Node(LilvNode* node) : node(node) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return node; }
    LilvNode* node;
};

Node uri(LilvWorld* world, const char* text) {
    return Node(lilv_new_uri(world, text));
}

std::string text(const LilvNode* node) {
    return node && lilv_node_as_string(node) ? lilv_node_as_string(node) : "";
}

} // namespace

LV2_URID UridMap::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& self = *static_cast<UridMap*>(handle);
    for (std::size_t i = 0; i < self.uris.size(); ++i)
        if (self.uris[i] == uri)
            return LV2_URID(i + 1);
    self.uris.emplace_back(uri);
    return LV2_URID(self.uris.size());
}

Lv2World::Lv2World() {
    lilvWorld = lilv_world_new();
    // Only our bundle: nothing installed elsewhere can stand in for it.
    LilvNode* bundle = lilv_new_file_uri(lilvWorld, nullptr, TESVARO_LV2_BUNDLE "/");
    lilv_world_load_bundle(lilvWorld, bundle);
    lilv_node_free(bundle);
    Node id = uri(lilvWorld, kTesvaroUri);
    lilvPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), id);
}

Lv2World::~Lv2World() {
    lilv_world_free(lilvWorld);
}

std::vector<Lv2Port> Lv2World::ports() const {
    std::vector<Lv2Port> list;
    if (!lilvPlugin)
        return list;
    Node inputClass = uri(lilvWorld, LV2_CORE__InputPort);
    Node audioClass = uri(lilvWorld, LV2_CORE__AudioPort);
    Node controlClass = uri(lilvWorld, LV2_CORE__ControlPort);
    Node atomClass = uri(lilvWorld, LV2_ATOM__AtomPort);
    // lv2core has it; its header has no name for it.
    Node isSideChain = uri(lilvWorld, LV2_CORE_PREFIX "isSideChain");
    Node toggled = uri(lilvWorld, LV2_CORE__toggled);
    Node integer = uri(lilvWorld, LV2_CORE__integer);
    Node enumeration = uri(lilvWorld, LV2_CORE__enumeration);
    Node unit = uri(lilvWorld, "http://lv2plug.in/ns/extensions/units#unit");
    const std::uint32_t count = lilv_plugin_get_num_ports(lilvPlugin);
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(lilvPlugin, i);
        Lv2Port p;
        p.index = i;
        p.symbol = text(lilv_port_get_symbol(lilvPlugin, port));
        LilvNode* name = lilv_port_get_name(lilvPlugin, port);
        p.name = text(name);
        lilv_node_free(name);
        p.input = lilv_port_is_a(lilvPlugin, port, inputClass);
        p.audio = lilv_port_is_a(lilvPlugin, port, audioClass);
        p.control = lilv_port_is_a(lilvPlugin, port, controlClass);
        p.atom = lilv_port_is_a(lilvPlugin, port, atomClass);
        p.sidechain = lilv_port_has_property(lilvPlugin, port, isSideChain);
        p.toggled = lilv_port_has_property(lilvPlugin, port, toggled);
        p.integer = lilv_port_has_property(lilvPlugin, port, integer);
        p.enumeration = lilv_port_has_property(lilvPlugin, port, enumeration);
        if (LilvScalePoints* points = lilv_port_get_scale_points(lilvPlugin, port)) {
            LILV_FOREACH(scale_points, it, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, it);
                p.scalePoints.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                                           text(lilv_scale_point_get_label(point)));
            }
            lilv_scale_points_free(points);
            std::sort(p.scalePoints.begin(), p.scalePoints.end());
        }
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(lilvPlugin, port, &def, &min, &max);
        p.hasRange = def && min && max;
        if (def)
            p.defaultValue = lilv_node_as_float(def);
        if (min)
            p.minimum = lilv_node_as_float(min);
        if (max)
            p.maximum = lilv_node_as_float(max);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        if (LilvNodes* units = lilv_port_get_value(lilvPlugin, port, unit)) {
            if (lilv_nodes_size(units) > 0)
                p.unit = text(lilv_nodes_get_first(units));
            lilv_nodes_free(units);
        }
        list.push_back(p);
    }
    return list;
}

int Lv2World::portIndex(const std::string& symbol) const {
    Node node(lilv_new_string(lilvWorld, symbol.c_str()));
    const LilvPort* port = lilvPlugin ? lilv_plugin_get_port_by_symbol(lilvPlugin, node) : nullptr;
    return port ? int(lilv_port_get_index(lilvPlugin, port)) : -1;
}

std::vector<Lv2Preset> Lv2World::presets() const {
    std::vector<Lv2Preset> list;
    if (!lilvPlugin)
        return list;
    Node presetClass = uri(lilvWorld, "http://lv2plug.in/ns/ext/presets#Preset");
    Node label = uri(lilvWorld, "http://www.w3.org/2000/01/rdf-schema#label");
    UridMap mapping;
    LV2_URID_Map& map = mapping.feature;
    const LV2_URID floatType = UridMap::map(&mapping, LV2_ATOM__Float);
    LilvNodes* related = lilv_plugin_get_related(lilvPlugin, presetClass);
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // As a host does before showing a preset's name or loading it.
        lilv_world_load_resource(lilvWorld, preset);
        Lv2Preset p;
        p.uri = text(preset);
        if (LilvNodes* labels = lilv_world_find_nodes(lilvWorld, preset, label, nullptr)) {
            if (lilv_nodes_size(labels) > 0)
                p.label = text(lilv_nodes_get_first(labels));
            lilv_nodes_free(labels);
        }
        if (LilvState* state = lilv_state_new_from_world(lilvWorld, &map, preset)) {
            struct Sink {
                Lv2Preset* preset;
                LV2_URID floatType;
            } sink{&p, floatType};
            lilv_state_emit_port_values(
                state,
                [](const char* symbol, void* data, const void* value, std::uint32_t size,
                   std::uint32_t type) {
                    auto& s = *static_cast<Sink*>(data);
                    float v = std::numeric_limits<float>::quiet_NaN();
                    if (type == s.floatType && size == sizeof(float))
                        std::memcpy(&v, value, sizeof v);
                    s.preset->values[symbol] = v;
                },
                &sink);
            lilv_state_free(state);
        }
        list.push_back(p);
    }
    lilv_nodes_free(related);
    return list;
}

Lv2Instance::Lv2Instance(const Lv2World& world, double sampleRate, bool offerMap) : world(world) {
    if (!world.plugin())
        return;
    const std::vector<Lv2Port> ports = world.ports();
    controls.assign(ports.size(), 0.0f);
    isAudio.assign(ports.size(), false);
    isAtom.assign(ports.size(), false);
    events.assign(12000 * 3 + 2, 0);
    midiEvent = urid(LV2_MIDI__MidiEvent);
    sequenceType = urid(LV2_ATOM__Sequence);
    clearEvents();
    LV2_Feature mapFeature{LV2_URID__map, &uridMap.feature};
    const LV2_Feature* features[] = {offerMap ? &mapFeature : nullptr, nullptr};
    instance = lilv_plugin_instantiate(world.plugin(), sampleRate, features);
    if (!instance)
        return;
    int sides = 0;
    for (const Lv2Port& port : ports) {
        isAudio[port.index] = port.audio;
        isAtom[port.index] = port.atom;
        controls[port.index] = port.hasRange ? port.defaultValue : 0.0f;
        if (port.atom)
            lilv_instance_connect_port(instance, port.index, events.data());
        else if (!port.audio)
            lilv_instance_connect_port(instance, port.index, &controls[port.index]);
        if (port.audio && port.input && port.sidechain && sides < 2)
            sidechainPorts[sides++] = port.index;
    }
    hasSidechain = sides == 2;
    lilv_instance_activate(instance);
}

Lv2Instance::~Lv2Instance() {
    if (instance) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

float& Lv2Instance::control(const std::string& symbol) {
    const int index = world.portIndex(symbol);
    EXPECT_GE(index, 0) << "no port " << symbol;
    return controls.at(static_cast<std::size_t>(index < 0 ? 0 : index));
}

void Lv2Instance::applyPreset(const Lv2Preset& preset) {
    for (const auto& [symbol, value] : preset.values)
        control(symbol) = value;
}

void Lv2Instance::disconnect(std::uint32_t port) {
    lilv_instance_connect_port(instance, port, nullptr);
}

void Lv2Instance::connectAgain(std::uint32_t port) {
    if (isAtom.at(port))
        lilv_instance_connect_port(instance, port, events.data());
    else if (!isAudio.at(port))
        lilv_instance_connect_port(instance, port, &controls[port]);
}

void Lv2Instance::connectAudio(std::uint32_t port, const float* data) {
    // LV2 hands out plain pointers; the plug-in only reads an input.
    lilv_instance_connect_port(instance, port, const_cast<float*>(data));
}

void Lv2Instance::run(std::uint32_t frames) {
    lilv_instance_run(instance, frames);
    clearEvents();
}

void Lv2Instance::clearEvents() {
    LV2_Atom_Sequence& seq = sequence();
    seq.atom.type = sequenceType;
    seq.atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq.body.unit = 0;
    seq.body.pad = 0;
}

bool Lv2Instance::queueEvent(std::int64_t frame, LV2_URID type, const void* body,
                             std::uint32_t size) {
    LV2_Atom_Sequence& seq = sequence();
    const std::size_t used = sizeof(LV2_Atom) + seq.atom.size;
    const std::size_t padded = (size + 7u) & ~std::size_t{7};
    if (used + sizeof(LV2_Atom_Event) + padded > sequenceCapacity())
        return false;
    auto* bytes = reinterpret_cast<std::uint8_t*>(events.data());
    auto* event = reinterpret_cast<LV2_Atom_Event*>(bytes + used);
    event->time.frames = frame;
    event->body.size = size;
    event->body.type = type;
    std::memcpy(event + 1, body, size);
    seq.atom.size += static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + padded);
    return true;
}

bool Lv2Instance::queueMidi(std::int64_t frame, const std::uint8_t* bytes, std::uint32_t size) {
    return queueEvent(frame, midiEvent, bytes, size);
}

bool Lv2Instance::queueNote(std::int64_t frame, int channel, int key, bool on) {
    const std::uint8_t msg[3] = {static_cast<std::uint8_t>((on ? 0x90 : 0x80) | (channel & 15)),
                                 static_cast<std::uint8_t>(key & 127),
                                 static_cast<std::uint8_t>(on ? 100 : 0)};
    return queueMidi(frame, msg, 3);
}

Stereo<float> Lv2Instance::process(const Stereo<float>& input, const Blocks& blocks,
                                   const Stereo<float>* sidechain, const BlockHook& before) {
    const std::size_t total = input.frames();
    Stereo<float> output(total, std::numeric_limits<float>::quiet_NaN());
    if (blocks.inPlace)
        output = input;
    Stereo<float> separate = input;
    std::size_t offset = 0;
    for (std::size_t b = 0; offset < total; ++b) {
        const auto frames = std::min<std::size_t>(
            static_cast<std::size_t>(blocks.sizes[b % blocks.sizes.size()]), total - offset);
        float* out[2] = {output.left.data() + offset, output.right.data() + offset};
        float* in[2] = {separate.left.data() + offset, separate.right.data() + offset};
        float** inputs = blocks.inPlace ? out : in;
        connectAudio(0, inputs[0]);
        connectAudio(1, inputs[1]);
        connectAudio(2, out[0]);
        connectAudio(3, out[1]);
        if (sidechain && hasSidechain) {
            connectAudio(sidechainPorts[0], sidechain->left.data() + offset);
            connectAudio(sidechainPorts[1], sidechain->right.data() + offset);
        }
        if (before)
            before(offset, frames);
        run(static_cast<std::uint32_t>(frames));
        offset += frames;
    }
    if (sidechain && hasSidechain) {
        connectAudio(sidechainPorts[0], nullptr);
        connectAudio(sidechainPorts[1], nullptr);
    }
    return output;
}

} // namespace tesvaro::test
