// Tesvaro.clap as a host drives it: values as parameter events at the start
// of the next process call and notes at their frames, in one list in time
// order, the sidechain through the second input port; programs through preset-load with the keys
// preset discovery gives, the state through the state extension. The id of a parameter is its row.
#include "AllocationWatch.h"
#include "ClapHost.h"
#include "Driver.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace tesvaro::conformance {
namespace {

using test::AudioThreadScope;
using test::ClapInstance;
using test::ClapModule;
using test::ClapTestHost;

std::string trimmedCopy(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class ClapDriver final : public Driver {
  public:
    ClapDriver() : instance(std::make_unique<ClapInstance>(module, host)) {
        pending.reserve(256);
        sent.reserve(256);
        notes.reserve(kNoteRoom);
        order.reserve(kNoteRoom);
        block.reserve(kNoteRoom + 256);
    }

    std::string problem() const override {
        return instance->valid() && instance->presets
                   ? ""
                   : "Tesvaro.clap gave no instance: " + module.error();
    }
    std::string watchAllocations() override { return test::watchAllocations(module.module()); }
    void start(double sampleRate, int maxBlock) override {
        // The host's event queue takes its room before the first block: the
        // plug-in refuses a block while inactive, and renders nothing.
        float silence[2][1] = {};
        float* io[2] = {silence[0], silence[1]};
        instance->process(io, io, 1);
        instance->activate(sampleRate, static_cast<std::uint32_t>(maxBlock));
    }

    int hostParameterCount() override {
        return static_cast<int>(instance->params->count(instance->plugin));
    }

    ParameterView describe(int row) override {
        ParameterView view;
        clap::ParamInfo info{};
        for (std::uint32_t i = 0; i < instance->params->count(instance->plugin); ++i)
            if (instance->params->getInfo(instance->plugin, i, &info) &&
                info.id == static_cast<clap::Id>(row)) {
                view.found = true;
                break;
            }
        if (!view.found)
            return view;
        view.name = info.name;
        view.defaultNormalised = toNormalised(info, info.defaultValue);
        view.stepCount = (info.flags & clap::kParamIsStepped)
                             ? static_cast<int>(info.maxValue - info.minValue)
                             : 0;
        return view;
    }

    std::string expectedName(int row) const override { return kParameters[row].title; }

    // CLAP has no units field: the text carries the unit after the value.
    bool displayText(int row, float normalised, std::string& text) override {
        char shown[256] = {};
        if (!instance->params->valueToText(instance->plugin, static_cast<clap::Id>(row),
                                           fromNormalised(row, normalised), shown, sizeof shown))
            return false;
        text = shown;
        const std::string unit = trimmedCopy(kParameters[row].label);
        const std::size_t at = text.size() > unit.size() ? text.size() - unit.size() : 0;
        if (!unit.empty() && at > 0 && text[at - 1] == ' ' &&
            text.compare(at, unit.size(), unit) == 0)
            text.resize(at - 1);
        return true;
    }

    void setParameter(int row, double normalised) override {
        pending.push_back(
            test::paramEvent(0, static_cast<clap::Id>(row), fromNormalised(row, normalised)));
    }
    double hostValue(int row) override {
        return toNormalised(info(row), instance->value(static_cast<clap::Id>(row)));
    }

    void process(float* const* inputs, float* const* outputs, int frames) override {
        send(inputs, outputs, frames, nullptr);
    }

    bool takesNotes() const override { return true; }
    // A CLAP host has a frame as an unsigned number and channels and keys as
    // 16-bit ones: a frame before the block comes as one far past it.
    void queueNote(int frame, int channel, int key, bool on) override {
        if (notes.size() < kNoteRoom)
            notes.push_back(test::noteEvent(
                static_cast<std::uint32_t>(frame), on ? clap::kNoteOn : clap::kNoteOff,
                static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key)));
    }

    bool hasSidechain() const override { return true; }
    void processSidechained(float* const* inputs, const float* const* sidechain,
                            float* const* outputs, int frames) override {
        const test::SidechainPort port{sidechain, 2};
        send(inputs, outputs, frames, &port);
    }

    int programCount() override { return static_cast<int>(test::presetNames(module).size()); }

    std::vector<ProgramRoute> programRoutes() override {
        return {{"preset-load", true, false}, {"state", true, false}};
    }

    void selectProgram(std::size_t route, int program) override {
        // Values sent before come first, as they would in a block.
        if (!pending.empty()) {
            AudioThreadScope audio;
            instance->flush(pending, &sent);
            pending.clear();
        }
        sent.clear();
        rescansBefore = host.rescans;
        if (route == 0) {
            const std::string key = std::to_string(program);
            instance->presets->fromLocation(instance->plugin, clap::kPresetLocationPlugin, nullptr,
                                            key.c_str());
            return;
        }
        // The state of another instance at that program, as a host loads a
        // saved session.
        ClapTestHost otherHost;
        ClapInstance other(module, otherHost);
        const std::string key = std::to_string(program);
        other.presets->fromLocation(other.plugin, clap::kPresetLocationPlugin, nullptr,
                                    key.c_str());
        loadState(other.save());
    }

    ProgramNotice takeNotice() override {
        ProgramNotice notice;
        notice.valuesChanged = host.rescans > rescansBefore;
        for (const test::SentEvent& e : test::decode(sent))
            notice.edits += e.type == clap::kParamValue;
        sent.clear();
        rescansBefore = host.rescans;
        return notice;
    }

    // CLAP keeps no current program.
    int currentProgram() override { return -1; }

    std::vector<std::uint8_t> saveState() override { return instance->save(); }
    bool loadState(const std::vector<std::uint8_t>& bytes) override {
        return instance->load(bytes);
    }
    bool stateIsPluginData() const override { return true; }

    // The state is the VST3 component's blob, so its sessions load here.
    std::string oldStateFixture() const override { return "vst3-component-v1"; }
    bool loadFixture(const std::string& base) override {
        std::ifstream file(base + ".bin", std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        return file.is_open() && !bytes.empty() && loadState(bytes);
    }

    std::optional<std::string> programName(int program) override {
        const std::vector<std::string> names = test::presetNames(module);
        if (program < 0 || static_cast<std::size_t>(program) >= names.size())
            return std::nullopt;
        return names[static_cast<std::size_t>(program)];
    }

  private:
    static constexpr std::size_t kNoteRoom = 16384;

    // The values first, then the notes by frame, in the order queued where
    // frames are equal: a host's list is in time order.
    void send(float* const* inputs, float* const* outputs, int frames,
              const test::SidechainPort* sidechain) {
        block.clear();
        for (const clap::ParamValueEvent& e : pending)
            block.push_back(test::anyEvent(e));
        order.clear();
        for (std::size_t i = 0; i < notes.size(); ++i)
            order.push_back((std::uint64_t{notes[i].header.time} << 32) | i);
        std::sort(order.begin(), order.end());
        for (std::uint64_t key : order)
            block.push_back(notes[key & 0xffffffffu]);
        instance->process(const_cast<float**>(inputs), const_cast<float**>(outputs),
                          static_cast<std::uint32_t>(frames), block, sidechain, &sent);
        pending.clear();
        notes.clear();
    }

    clap::ParamInfo info(int row) {
        clap::ParamInfo info{};
        instance->params->getInfo(instance->plugin, static_cast<std::uint32_t>(row), &info);
        return info;
    }
    // A range of whole steps is normalised as other formats do: step over
    // steps, and a normalised value picks the step of its equal share.
    static double toNormalised(const clap::ParamInfo& info, double value) {
        const double span = info.maxValue - info.minValue;
        return span > 0.0 ? (value - info.minValue) / span : value;
    }
    double fromNormalised(int row, double normalised) {
        const clap::ParamInfo range = info(row);
        const double span = range.maxValue - range.minValue;
        if (!(range.flags & clap::kParamIsStepped) || span <= 1.0 || !std::isfinite(normalised))
            return normalised;
        const double v = std::clamp(normalised, 0.0, 1.0);
        return range.minValue + std::min(span, std::floor(v * (span + 1.0)));
    }

    ClapModule module;
    ClapTestHost host;
    std::unique_ptr<ClapInstance> instance;
    std::vector<clap::ParamValueEvent> pending;
    std::vector<test::HostEvent> notes;
    std::vector<std::uint64_t> order;
    std::vector<test::HostEvent> block;
    std::vector<std::vector<std::uint8_t>> sent;
    int rescansBefore = 0;
};

} // namespace

TESVARO_CONFORMANCE_DRIVER("clap", ClapDriver);

} // namespace tesvaro::conformance
