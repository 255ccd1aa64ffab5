// The bundle as an LV2 host sees it: loaded with lilv from the build folder,
// described, its presets read, and instances run beside the VST2 library.
#include "Lv2Host.h"
#include "AllocationWatch.h"
#include "TestHost.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace tesvaro::test {
namespace {

constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";
// What hosts and saved sessions see, written out on purpose: the symbols
// are the parameter ids in snake case, the units those of the VST2 display.
struct ControlRow {
    const char* symbol;
    const char* unit; // in the units extension, or empty
    bool toggled;
};

// The first release's parameter ports, from index 4 on; they never move.
constexpr ControlRow kControlRows[] = {
    {"output_trim", "db", false},
    {"bypass", "", true},
    {"dry_wet", "pc", false},
    {"threshold", "coef", false},
    {"env_attack", "s", false},
    {"env_decay", "s", false},
    {"env_sustain", "s", false},
    {"env_sus_level", "db", false},
    {"env_release", "s", false},
    {"randomize", "pc", false},
    {"filter_freq", "hz", false},
    {"f_env_attack", "s", false},
    {"f_env_decay", "s", false},
    {"f_env_sustain", "s", false},
    {"f_env_sus_level", "pc", false},
    {"f_env_release", "s", false},
    {"f_envelope", "pc", false},
    {"stereo_width", "pc", false},
    {"filter_resonance", "pc", false},
    {"analog", "", true},
    {"mono", "", true},
    {"reverb_level", "pc", false},
    {"reverb_time", "s", false},
    {"reverb_room_size", "pc", false},
    {"reverb", "", true},
};
constexpr std::uint32_t kShippedRows = std::size(kControlRows);
static_assert(kShippedRows <= kNumParams, "rows are never removed");

// The first release's ports, where it put them; a parameter added later
// gets a port after all of them.
constexpr std::uint32_t kFirstControl = 4;
constexpr std::uint32_t kPeakReset = kFirstControl + kShippedRows;
constexpr std::uint32_t kLatencyPort = kPeakReset + 1;
constexpr std::uint32_t kLevelL = kLatencyPort + 1;
constexpr std::uint32_t kPeakL = kLevelL + 2;
constexpr std::uint32_t kOnset = kPeakL + 2;
// The host's bypass came after the first release's ports, before any
// parameter added later; Trigger, Freeze and Hold came next, then their
// sidechain and MIDI inputs, and a row added later comes after those.
constexpr std::uint32_t kEnabled = kOnset + 1;
constexpr std::uint32_t kTriggerRows = 3;
constexpr std::uint32_t kSidechainL = kEnabled + 1 + kTriggerRows;
constexpr std::uint32_t kSidechainR = kSidechainL + 1;
constexpr std::uint32_t kMidiIn = kSidechainR + 1;
constexpr std::uint32_t kPortCount = kMidiIn + 1 + (kNumParams - kShippedRows - kTriggerRows);
static_assert(kShippedRows + kTriggerRows <= kNumParams);

constexpr std::uint32_t portOfRow(int p) {
    const auto row = std::uint32_t(p);
    if (row < kShippedRows)
        return kFirstControl + row;
    if (row < kShippedRows + kTriggerRows)
        return kEnabled + 1 + (row - kShippedRows);
    return kMidiIn + 1 + (row - kShippedRows - kTriggerRows);
}
static_assert(portOfRow(kTrigger) == 37 && portOfRow(kHold) == 39 && kMidiIn == 42);

// Later rows are pinned by the parameter table alone.
const char* symbolOf(int p) {
    return std::uint32_t(p) < kShippedRows ? kControlRows[p].symbol : kParameters[p].symbol;
}

struct OtherPortRow {
    std::uint32_t index;
    const char* symbol;
    bool input;
    bool audio;
    bool atom = false;
};

const OtherPortRow kOtherPorts[] = {
    {0, "in_l", true, true},
    {1, "in_r", true, true},
    {2, "out_l", false, true},
    {3, "out_r", false, true},
    {kPeakReset, "peak_reset", true, false},
    {kLatencyPort, "latency", false, false},
    {kLevelL, "level_l", false, false},
    {kLevelL + 1, "level_r", false, false},
    {kPeakL, "peak_l", false, false},
    {kPeakL + 1, "peak_r", false, false},
    {kOnset, "onset", false, false},
    {kEnabled, "enabled", true, false},
    {kSidechainL, "sidechain_l", true, true},
    {kSidechainR, "sidechain_r", true, true},
    {kMidiIn, "midi_in", true, false, true},
};

std::string presetUri(int program) {
    char text[64];
    std::snprintf(text, sizeof text, "%s#preset-%02d", kTesvaroUri, program);
    return text;
}

const Lv2Preset* findPreset(const std::vector<Lv2Preset>& presets, int program) {
    for (const Lv2Preset& p : presets)
        if (p.uri == presetUri(program))
            return &p;
    return nullptr;
}

std::string trimmed(const char* text) {
    std::string s = text;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool allFinite(const Stereo<float>& s) {
    for (int c = 0; c < 2; ++c)
        for (float x : s.channel(c))
            if (!std::isfinite(x))
                return false;
    return true;
}

class Lv2HostTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(world.plugin(), nullptr) << "no " << kTesvaroUri; }
    Lv2World world;
};

TEST_F(Lv2HostTest, PluginIsFoundUnderItsUriAsARealTimeSpectralEffectWithAnX11Ui) {
    const LilvPlugin* plugin = world.plugin();
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Tesvaro");
    lilv_node_free(name);
    LilvNode* rdfType = lilv_new_uri(world.world(), LILV_NS_RDF "type");
    LilvNode* spectral = lilv_new_uri(world.world(), LV2_CORE__SpectralPlugin);
    EXPECT_TRUE(lilv_world_ask(world.world(), lilv_plugin_get_uri(plugin), rdfType, spectral));
    lilv_node_free(spectral);
    lilv_node_free(rdfType);
    EXPECT_TRUE(lilv_plugin_verify(plugin));

    // Nothing required, so that any host can load it, lv2apply too; the map
    // only opens the MIDI port.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNode* hardRt = lilv_new_uri(world.world(), LV2_CORE__hardRTCapable);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_TRUE(lilv_nodes_contains(optional, hardRt));
    LilvNode* map = lilv_new_uri(world.world(), LV2_URID__map);
    EXPECT_TRUE(lilv_nodes_contains(optional, map));
    lilv_node_free(map);
    lilv_nodes_free(optional);
    lilv_node_free(hardRt);

    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    LilvNode* x11 = lilv_new_uri(world.world(), LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    EXPECT_NE(lilv_node_as_string(lilv_ui_get_binary_uri(ui)), nullptr);
    lilv_node_free(x11);
    lilv_uis_free(uis);

    ASSERT_TRUE(lilv_plugin_has_latency(plugin));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), kLatencyPort);
}

TEST_F(Lv2HostTest, PortsCarryTheirSymbolsRangesDefaultsAndUnitsFromTheParameterTable) {
    const std::vector<Lv2Port> ports = world.ports();
    ASSERT_EQ(ports.size(), kPortCount);
    for (int p = 0; p < kNumParams; ++p) {
        const ParameterInfo& info = kParameters[p];
        const bool shipped = std::uint32_t(p) < kShippedRows;
        const ControlRow row =
            shipped ? kControlRows[p]
                    : ControlRow{info.symbol, nullptr, info.kind == ParameterKind::Switch};
        const Lv2Port& port = ports[portOfRow(p)];
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(port.symbol, row.symbol);
        EXPECT_EQ(port.name, info.title);
        EXPECT_TRUE(port.input && port.control && !port.audio);
        ASSERT_TRUE(port.hasRange);
        EXPECT_EQ(port.minimum, info.minimum);
        EXPECT_EQ(port.maximum, info.maximum);
        EXPECT_GE(port.defaultValue, port.minimum);
        EXPECT_LE(port.defaultValue, port.maximum);
        // The default is program 0's value, exactly, once mapped back.
        EXPECT_EQ(fromDisplayValue(p, port.defaultValue), factoryProgramValues(0)[p]);
        EXPECT_EQ(port.toggled, row.toggled);
        // A choice is a list of its names at whole display values.
        const bool choice = info.kind == ParameterKind::Choice;
        EXPECT_EQ(port.enumeration, choice);
        EXPECT_EQ(port.integer, choice);
        std::vector<std::pair<float, std::string>> points;
        for (int step = 0; choice && step <= stepCount(p); ++step)
            points.emplace_back(info.minimum + static_cast<float>(step), choiceName(p, step));
        EXPECT_EQ(port.scalePoints, points);
        if (row.unit) {
            EXPECT_EQ(port.unit, *row.unit ? std::string(kUnits) + row.unit : std::string());
        }
    }
    const std::vector<std::pair<float, std::string>> trigger = {
        {0.0f, "Input"}, {1.0f, "Sidechain"}, {2.0f, "MIDI"}};
    EXPECT_EQ(ports[portOfRow(kTrigger)].scalePoints, trigger);
    for (const OtherPortRow& row : kOtherPorts) {
        const Lv2Port& port = ports[row.index];
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(port.symbol, row.symbol);
        EXPECT_EQ(port.input, row.input);
        EXPECT_EQ(port.audio, row.audio);
        EXPECT_EQ(port.atom, row.atom);
        EXPECT_EQ(int(port.audio) + int(port.control) + int(port.atom), 1);
    }
}

TEST_F(Lv2HostTest, PresetsAreTheElevenFactoryProgramsWithEveryParameterPort) {
    const std::vector<Lv2Preset> presets = world.presets();
    int exact = 0;
    // Programs 11 to 20 are copies of the first and are not exported.
    ASSERT_EQ(presets.size(), std::size_t(kNumFactoryPresets));
    for (int program = 0; program < kNumFactoryPresets; ++program) {
        SCOPED_TRACE(program);
        const Lv2Preset* preset = findPreset(presets, program);
        ASSERT_NE(preset, nullptr) << presetUri(program);
        EXPECT_EQ(preset->label, trimmed(factoryProgramName(program)));
        ASSERT_EQ(preset->values.size(), std::size_t(kNumParams)) << "only the parameters";
        for (int p = 0; p < kNumParams; ++p) {
            const auto found = preset->values.find(symbolOf(p));
            ASSERT_NE(found, preset->values.end()) << symbolOf(p);
            const float table = factoryProgramValues(program)[p];
            const float mapped = fromDisplayValue(p, found->second);
            // Where the display range is wider than the normalised one, no
            // float in display units may map back exactly (reverb time 0.1
            // is 0.59 s); the value is then the neighbouring float.
            const float ulp = std::nextafter(table, 2.0f) - table;
            EXPECT_LE(std::fabs(mapped - table), ulp) << symbolOf(p) << " = " << found->second;
            exact += mapped == table;
        }
    }
    // The generator picks the port value that maps back exactly wherever
    // there is one: all but a handful.
    EXPECT_GE(exact, kNumFactoryPresets * kNumParams - 5) << exact;
}

// One render beside the VST2 library: the same program, the same input and
// the same block boundaries.
struct RenderRow {
    const char* name;
    int program;
    bool randomizeOff;
    double rate;
    std::vector<int> blocks;
    bool inPlace;
};

class Lv2RenderTest : public Lv2HostTest, public ::testing::WithParamInterface<RenderRow> {};

TEST_P(Lv2RenderTest, EqualsTheVst2RenderBitForBit) {
    const RenderRow& row = GetParam();
    const Stereo<float> input = onsetBursts(std::size_t(row.rate * 1.5), float(row.rate));
    const Blocks blocks{row.blocks, row.inPlace};

    const std::vector<Lv2Preset> presets = world.presets();
    const Lv2Preset* preset = findPreset(presets, row.program);
    ASSERT_NE(preset, nullptr);

    // The program, with the few values that display units cannot carry
    // exactly as the LV2 ports carry them.
    TestHost vst2;
    ASSERT_NE(vst2.effect(), nullptr) << vst2.error();
    vst2.start(float(row.rate));
    vst2.setProgram(row.program);
    for (int p = 0; p < kNumParams; ++p)
        vst2.setParameter(p, fromDisplayValue(p, preset->values.at(symbolOf(p))));
    if (row.randomizeOff)
        vst2.setParameter(kRandomize, 0.0f);
    const Stereo<float> expected = vst2.process(input, blocks);

    Lv2Instance lv2(world, row.rate);
    ASSERT_TRUE(lv2.ok());
    lv2.applyPreset(*preset);
    if (row.randomizeOff)
        lv2.control("randomize") = 0.0f;
    const Stereo<float> rendered = lv2.process(input, blocks);

    EXPECT_GT(peak(expected.left) + peak(expected.right), 1e-4) << "a silent render proves nothing";
    EXPECT_TRUE(sameBits(rendered, expected));
    EXPECT_EQ(lv2.control(kLatencyPort), 2048.0f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Programs, Lv2RenderTest, ::testing::Values(
    RenderRow{"DefaultRandomized",        0, false, 44100.0, {512}, false},
    RenderRow{"DefaultNoRandomize",       0, true,  44100.0, {512}, false},
    RenderRow{"TriggeredLowpass",         1, false, 44100.0, {37, 1024, 256, 3}, false},
    RenderRow{"SampleAndHoldMono",        3, true,  44100.0, {37, 1024, 256, 3}, false},
    RenderRow{"ReverseFilteredInPlace",   6, false, 44100.0, {512}, true},
    RenderRow{"DrumloopManglerNoRandom",  8, true,  44100.0, {64}, true},
    RenderRow{"DeepSpace9At48k",          9, false, 48000.0, {480}, false},
    RenderRow{"DeepSpace10At96kNoRandom", 10, true, 96000.0, {1000, 24}, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The host's bypass is a port of its own, designated lv2:enabled, toggled,
// on by default and optional: lv2:enabled is 1 for processing, the opposite
// sense of Bypass, which keeps its port.
TEST_F(Lv2HostTest, TheEnabledPortIsTheHostsBypass) {
    LilvNode* input = lilv_new_uri(world.world(), LV2_CORE__InputPort);
    LilvNode* enabled = lilv_new_uri(world.world(), LV2_CORE__enabled);
    LilvNode* optional = lilv_new_uri(world.world(), LV2_CORE__connectionOptional);
    const LilvPort* port = lilv_plugin_get_port_by_designation(world.plugin(), input, enabled);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(lilv_port_get_index(world.plugin(), port), kEnabled);
    EXPECT_TRUE(lilv_port_has_property(world.plugin(), port, optional));
    lilv_node_free(optional);
    lilv_node_free(enabled);
    lilv_node_free(input);
    const Lv2Port described = world.ports()[kEnabled];
    EXPECT_TRUE(described.control && described.toggled);
    ASSERT_TRUE(described.hasRange);
    EXPECT_EQ(described.defaultValue, 1.0f);
    EXPECT_EQ(described.minimum, 0.0f);
    EXPECT_EQ(described.maximum, 1.0f);
}

// Disabled is Bypass on, bit for bit, also when it changes during a render;
// enabled (or unconnected) leaves Bypass in charge. Each row: the enabled
// and bypass port values in the first and second half of the render, and
// the bypass values of the reference render with enabled left at 1.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct EnabledRow {
    const char* name;
    float enabled[2];
    float bypass[2];
    float sameAsBypass[2];
    bool connected;
};

class Lv2EnabledTest : public Lv2HostTest, public ::testing::WithParamInterface<EnabledRow> {};

TEST_P(Lv2EnabledTest, DisabledRendersAsBypassOn) {
    const EnabledRow& row = GetParam();
    const Stereo<float> input = onsetBursts(44100);
    const std::size_t half = 22050 - 700; // not on a block boundary
    Stereo<float> first(half), second(input.frames() - half);
    for (int c = 0; c < 2; ++c) {
        std::copy(input.channel(c).begin(), input.channel(c).begin() + half,
                  first.channel(c).begin());
        std::copy(input.channel(c).begin() + half, input.channel(c).end(),
                  second.channel(c).begin());
    }
    Lv2Instance tested(world, 44100.0), reference(world, 44100.0);
    ASSERT_TRUE(tested.ok() && reference.ok());
    if (!row.connected)
        tested.disconnect(kEnabled);
    const Blocks blocks{{512}, false};
    Stereo<float> out[2], expected[2];
    for (int h = 0; h < 2; ++h) {
        tested.control(kEnabled) = row.enabled[h];
        tested.control("bypass") = row.bypass[h];
        reference.control("bypass") = row.sameAsBypass[h];
        out[h] = tested.process(h == 0 ? first : second, blocks);
        expected[h] = reference.process(h == 0 ? first : second, blocks);
        SCOPED_TRACE(h);
        EXPECT_GT(peak(expected[h].left) + peak(expected[h].right), 1e-4);
        EXPECT_TRUE(sameBits(out[h], expected[h]));
    }
    // Bypassed and processing differ, so each row tells them apart.
    Lv2Instance processing(world, 44100.0);
    ASSERT_TRUE(processing.ok());
    const Stereo<float> plain = processing.process(first, blocks);
    EXPECT_EQ(sameBits(out[0], plain), row.sameAsBypass[0] == 0.0f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, Lv2EnabledTest, ::testing::Values(
    EnabledRow{"DisabledIsBypass",          {0.0f, 0.0f},  {0.0f, 0.0f}, {1.0f, 1.0f}, true},
    EnabledRow{"NegativeIsDisabled",        {-1.0f, -1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, true},
    EnabledRow{"DisabledAndBypassed",       {0.0f, 0.0f},  {1.0f, 1.0f}, {1.0f, 1.0f}, true},
    EnabledRow{"EnabledLeavesBypassOff",    {1.0f, 1.0f},  {0.0f, 0.0f}, {0.0f, 0.0f}, true},
    EnabledRow{"EnabledLeavesBypassOn",     {1.0f, 1.0f},  {1.0f, 1.0f}, {1.0f, 1.0f}, true},
    EnabledRow{"DisabledThenEnabled",       {0.0f, 1.0f},  {0.0f, 0.0f}, {1.0f, 0.0f}, true},
    EnabledRow{"EnabledThenDisabled",       {1.0f, 0.0f},  {0.0f, 0.0f}, {0.0f, 1.0f}, true},
    EnabledRow{"DisabledWhileBypassEnds",   {0.0f, 0.0f},  {1.0f, 0.0f}, {1.0f, 1.0f}, true},
    EnabledRow{"UnconnectedIsEnabled",      {0.0f, 0.0f},  {0.0f, 1.0f}, {0.0f, 1.0f}, false},
    // A Bypass port left at NaN keeps its default after a disabled spell.
    EnabledRow{"NaNBypassAfterDisabled",    {0.0f, 1.0f},  {kNaN, kNaN}, {1.0f, 0.0f}, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A sample-rate change is a new instance, as LV2 has it: each renders as
// the VST2 library does at its rate, and none carries anything over.
TEST_F(Lv2HostTest, SampleRateChangesByReinstantiation) {
    for (const double rate : {44100.0, 96000.0, 22050.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const Stereo<float> input = onsetBursts(std::size_t(rate), float(rate));
        TestHost vst2;
        ASSERT_NE(vst2.effect(), nullptr) << vst2.error();
        vst2.start(float(rate));
        const Stereo<float> expected = vst2.process(input);
        Lv2Instance lv2(world, rate);
        ASSERT_TRUE(lv2.ok());
        EXPECT_TRUE(sameBits(lv2.process(input, Blocks{}), expected));
    }
}

// A value the host should not send: out of range is bounded as the core
// bounds it, a NaN or an infinity is ignored. Either way the render is one
// that a sane value gives.
struct BadValueRow {
    const char* name;
    const char* symbol;
    float value;
    float sameAs; // the sane value it renders like; NaN: the default, unchanged
};

class Lv2BadValueTest : public Lv2HostTest, public ::testing::WithParamInterface<BadValueRow> {};

TEST_P(Lv2BadValueTest, RendersFiniteLikeTheBoundedOrPreviousValue) {
    const BadValueRow& row = GetParam();
    const Stereo<float> input = onsetBursts(30000);
    Lv2Instance bad(world, 44100.0);
    Lv2Instance sane(world, 44100.0);
    ASSERT_TRUE(bad.ok() && sane.ok());
    bad.control(row.symbol) = row.value;
    if (!std::isnan(row.sameAs))
        sane.control(row.symbol) = row.sameAs;
    const Stereo<float> rendered = bad.process(input, Blocks{});
    EXPECT_TRUE(allFinite(rendered));
    EXPECT_TRUE(sameBits(rendered, sane.process(input, Blocks{})));
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ports, Lv2BadValueTest, ::testing::Values(
    BadValueRow{"TrimFarAbove",       "output_trim",  1e30f,   0.0f},
    BadValueRow{"TrimFarBelow",       "output_trim", -1e30f, -72.0f},
    BadValueRow{"DryWetAbove",        "dry_wet",      250.0f, 100.0f},
    BadValueRow{"ThresholdBelow",     "threshold",   -5.0f,    1.1f},
    BadValueRow{"FilterFreqHuge",     "filter_freq",  3e38f, 20000.0f},
    BadValueRow{"ReverbTimeBelow",    "reverb_time", -1e9f,    0.1f},
    BadValueRow{"SwitchAboveOne",     "mono",         7.0f,    1.0f},
    BadValueRow{"NaNIgnored",         "dry_wet",      kNaN,    kNaN},
    BadValueRow{"InfinityIgnored",    "reverb_level", kInf,    kNaN},
    BadValueRow{"MinusInfIgnored",    "output_trim", -kInf,    kNaN},
    BadValueRow{"NaNResetIgnored",    "peak_reset",   kNaN,    kNaN}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A port the host never connects, or connects late: run touches nothing
// until all are there and keeps what outputs it has silent; once connected
// the instance renders as a fresh one.
class Lv2UnconnectedTest : public Lv2HostTest,
                           public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(Lv2UnconnectedTest, RunsSilentUntilConnectedThenRendersAsFresh) {
    const std::uint32_t missing = GetParam();
    const Stereo<float> input = onsetBursts(20000);
    Lv2Instance lv2(world, 44100.0);
    ASSERT_TRUE(lv2.ok());
    std::vector<float> inL(input.left), inR(input.right), outL(512, 1.0f), outR(512, 1.0f);
    float* buffers[] = {inL.data(), inR.data(), outL.data(), outR.data()};
    for (std::uint32_t port = 0; port < 4; ++port)
        lv2.connectAudio(port, port == missing ? nullptr : buffers[port]);
    if (missing >= 4)
        lv2.disconnect(missing);
    for (int block = 0; block < 8; ++block)
        lv2.run(512);
    for (std::uint32_t out : {2u, 3u}) {
        if (out == missing)
            continue;
        for (float x : out == 2 ? outL : outR)
            ASSERT_EQ(x, 0.0f) << "output " << out;
    }

    if (missing >= 4)
        lv2.connectAgain(missing);
    Lv2Instance fresh(world, 44100.0);
    ASSERT_TRUE(fresh.ok());
    EXPECT_TRUE(sameBits(lv2.process(input, Blocks{}), fresh.process(input, Blocks{})));
}

INSTANTIATE_TEST_SUITE_P(Ports, Lv2UnconnectedTest,
                         ::testing::Values(0u, 1u, 2u, 3u, kFirstControl, kFirstControl + kDryWet,
                                           kPeakReset, kLatencyPort, kLevelL, kPeakL + 1, kOnset));

TEST_F(Lv2HostTest, RunNeverAllocatesEvenWhenEveryPortChanges) {
    PluginModule dsp(TESVARO_LV2_BUNDLE "/tesvaro.so");
    ASSERT_TRUE(dsp.isLoaded()) << dsp.error();
    ASSERT_EQ(watchAllocations(dsp), "");
    const Stereo<float> input = onsetBursts(44100);
    Lv2Instance lv2(world, 44100.0);
    ASSERT_TRUE(lv2.ok());
    std::vector<float> inL(input.left), inR(input.right), outL(input.frames()),
        outR(input.frames());
    const std::vector<Lv2Preset> presets = world.presets();
    std::size_t allocations = 0;
    std::size_t offset = 0;
    for (int block = 0; offset + 512 <= input.frames(); ++block, offset += 512) {
        // A preset every few blocks moves most ports at once.
        if (block % 7 == 0)
            lv2.applyPreset(presets[std::size_t(block / 7) % presets.size()]);
        lv2.control(kPeakReset) = float(block / 5);
        lv2.connectAudio(0, inL.data() + offset);
        lv2.connectAudio(1, inR.data() + offset);
        lv2.connectAudio(2, outL.data() + offset);
        lv2.connectAudio(3, outR.data() + offset);
        AllocationWatch watch;
        lv2.run(512);
        allocations += watch.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(peak(outL), 0.01);
}

// The UI reads the DSP through these ports only.
class Lv2OutputPortsTest : public Lv2HostTest {
  protected:
    // Runs the signal in 512-frame blocks; returns the onset count after
    // each block.
    static std::vector<float> play(Lv2Instance& lv2, const Stereo<float>& input) {
        std::vector<float> inL(input.left), inR(input.right), outL(512), outR(512), counts;
        for (std::size_t offset = 0; offset + 512 <= input.frames(); offset += 512) {
            lv2.connectAudio(0, inL.data() + offset);
            lv2.connectAudio(1, inR.data() + offset);
            lv2.connectAudio(2, outL.data());
            lv2.connectAudio(3, outR.data());
            lv2.run(512);
            counts.push_back(lv2.control(kOnset));
        }
        return counts;
    }
};

TEST_F(Lv2OutputPortsTest, EveryOnsetStepsTheOnsetCount) {
    Lv2Instance lv2(world, 44100.0);
    ASSERT_TRUE(lv2.ok());
    const std::vector<float> counts = play(lv2, onsetBursts(44100 * 2));
    // Bursts every 5200 to 12000 frames, each an onset: the count moves by
    // at most one per 512-frame block and ends at the number of bursts seen.
    int steps = 0;
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_LE(counts[i] - counts[i - 1], 1.0f) << i;
        EXPECT_GE(counts[i] - counts[i - 1], 0.0f) << i;
        steps += counts[i] != counts[i - 1];
    }
    EXPECT_GE(steps + (counts[0] > 0.0f ? 1 : 0), 9);
}

TEST_F(Lv2OutputPortsTest, LevelsAndHeldPeaksFollowTheOutputUntilTheResetPortMoves) {
    Lv2Instance lv2(world, 44100.0);
    ASSERT_TRUE(lv2.ok());
    lv2.control("bypass") = 1.0f; // the dry signal, 2048 frames late
    play(lv2, onsetBursts(44100));
    EXPECT_GT(lv2.control(kLevelL), 1e-4f);
    EXPECT_GT(lv2.control(kLevelL + 1), 1e-4f);
    // Past the latency the output is silent; the peaks are held.
    play(lv2, Stereo<float>(8192));
    EXPECT_NEAR(lv2.control(kPeakL), 0.5f, 0.05f);
    EXPECT_NEAR(lv2.control(kPeakL + 1), 0.4f, 0.05f);

    lv2.control(kPeakReset) += 1.0f;
    play(lv2, Stereo<float>(1024));
    EXPECT_LT(lv2.control(kPeakL), 1e-6f);
    EXPECT_LT(lv2.control(kPeakL + 1), 1e-6f);
}

} // namespace
} // namespace tesvaro::test
