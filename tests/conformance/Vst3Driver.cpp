// The VST3 module as a host drives it: values go to the controller and, in
// the next process call's parameter queues, to the processor; the program
// is the parameter flagged as the program change.
#include "AllocationWatch.h"
#include "Driver.h"
#include "Vst3Host.h"
#include "plugin/Parameters.h"
#include "vst3/Vst3Parameters.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace tesvaro::conformance {
namespace {

using test::HandlerCall;
using test::HostEventList;
using test::HostParameterChanges;
using test::Vst3Instance;
using test::Vst3Module;
using vst3::kParamValuesChanged;
using vst3::kResultOk;
using vst3::ParamId;
using vst3::ProgramListInfo;
using vst3::String128;

class Vst3Driver final : public Driver {
  public:
    Vst3Driver() : instance(module) {
        // A queue for every row before any process call, so that a report
        // costs the host no allocation there.
        for (int row = 0; row < kNumParams; ++row) {
            const ParamId id = idOf(row);
            std::int32_t index = 0;
            reported.addParameterData(&id, &index);
            reported.queues.back()->points.reserve(4);
        }
        notes.events.reserve(kNoteRoom);
        if (!instance.valid())
            return;
        // A host switches the sidechain on once something is routed to it;
        // unfed, it leaves renders as they were.
        instance.component->activateBus(vst3::kAudio, vst3::kInput, 1, 1);
        for (std::int32_t i = 0; i < instance.controller->getParameterCount(); ++i) {
            vst3::ParameterInfo info{};
            if (instance.controller->getParameterInfo(i, &info) != kResultOk)
                continue;
            infos.push_back(info);
            if (info.flags & vst3::ParameterInfo::kIsProgramChange)
                programParam = info.id;
        }
    }

    std::string problem() const override {
        if (!instance.valid())
            return "the VST3 module gave no instance: " + module.error();
        if (programParam == kNoParam)
            return "the VST3 module has no program-change parameter";
        return "";
    }
    std::string watchAllocations() override { return test::watchAllocations(module.module()); }
    void start(double sampleRate, int maxBlock) override { instance.start(sampleRate, maxBlock); }

    int hostParameterCount() override { return instance.controller->getParameterCount(); }
    // Programs are picked through a parameter of their own.
    int formatParameterCount() const override { return 1; }

    ParameterView describe(int row) override {
        ParameterView view;
        const vst3::ParameterInfo* info = find(idOf(row));
        view.found = info != nullptr;
        if (!info)
            return view;
        view.name = test::narrow(info->title);
        view.units = test::narrow(info->units);
        view.defaultNormalised = info->defaultNormalizedValue;
        view.minimum = instance.controller->normalizedParamToPlain(info->id, 0.0);
        view.maximum = instance.controller->normalizedParamToPlain(info->id, 1.0);
        view.stepCount = info->stepCount;
        return view;
    }

    std::string expectedName(int row) const override { return kParameters[row].title; }

    bool displayText(int row, float normalised, std::string& text) override {
        String128 shown{};
        if (instance.controller->getParamStringByValue(idOf(row), normalised, shown) != kResultOk)
            return false;
        text = test::narrow(shown);
        return true;
    }

    void setParameter(int row, double normalised) override { send(idOf(row), normalised); }
    double hostValue(int row) override {
        return instance.controller->getParamNormalized(idOf(row));
    }

    void process(float* const* inputs, float* const* outputs, int frames) override {
        // Stale flags, all or none set by turns, as a host may leave them.
        silenceFlags = (++blocks & 1) ? ~std::uint64_t{0} : 0;
        // Points are delivered once; later blocks get an empty list.
        instance.events = &notes;
        instance.processBlock(const_cast<float**>(inputs), const_cast<float**>(outputs), frames,
                              delivered ? &none : &changes, &reported, &silenceFlags);
        instance.events = nullptr;
        notes.clear();
        delivered = true;
        bool everyRow = true;
        for (auto& queue : reported.queues) {
            everyRow = everyRow && !queue->points.empty();
            queue->points.clear(); // keeps its room: no allocation in the next call
        }
        heardReport = heardReport || everyRow;
    }
    bool takesNotes() const override { return true; }
    // The note bus has 16 channels, and MIDI 128 keys.
    void queueNote(int frame, int channel, int key, bool on) override {
        notes.note(frame, std::clamp(channel, 0, 15), std::clamp(key, 0, 127), on);
    }
    bool hasSidechain() const override { return true; }
    void processSidechained(float* const* inputs, const float* const* sidechain,
                            float* const* outputs, int frames) override {
        float* side[2] = {const_cast<float*>(sidechain[0]), const_cast<float*>(sidechain[1])};
        vst3::AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = side;
        instance.sidechain = &bus;
        process(inputs, outputs, frames);
        instance.sidechain = nullptr;
    }

    std::optional<std::uint64_t> reportedSilence() const override { return silenceFlags; }
    std::optional<std::uint32_t> contextNeeded() override {
        void* obj = nullptr;
        if (instance.processor->queryInterface(vst3::IProcessContextRequirements::iid.bytes,
                                               &obj) != kResultOk ||
            !obj)
            return ~std::uint32_t{0}; // without the answer a host must assume all
        auto* requirements = static_cast<vst3::IProcessContextRequirements*>(obj);
        const std::uint32_t needed = requirements->getProcessContextRequirements();
        requirements->release();
        return needed;
    }

    int programCount() override {
        ProgramListInfo list{};
        return instance.units->getProgramListInfo(0, &list) == kResultOk ? list.programCount : 0;
    }

    std::vector<ProgramRoute> programRoutes() override {
        return {{"program parameter", true, false}, {"setState", true, false}};
    }

    void selectProgram(std::size_t route, int program) override {
        instance.handler.calls.clear();
        if (route == 0) {
            send(programParam, normalisedProgram(program));
            return;
        }
        // The state of another instance at that program, as a host loads a
        // saved session or a preset file.
        Vst3Instance other(module);
        other.controller->setParamNormalized(programParam, normalisedProgram(program));
        HostParameterChanges change;
        change.add(programParam, 0, normalisedProgram(program));
        other.start();
        float silence[2][1] = {};
        float* io[2] = {silence[0], silence[1]};
        other.processBlock(io, io, 1, &change);
        loadState(other.state());
    }

    ProgramNotice takeNotice() override {
        ProgramNotice notice;
        // The processor's report of every row tells the host as a restart does.
        notice.valuesChanged = heardReport;
        heardReport = false;
        for (const HandlerCall& call : instance.handler.calls) {
            if (call.kind == HandlerCall::Restart && (call.flags & kParamValuesChanged))
                notice.valuesChanged = true;
            if (call.kind == HandlerCall::Perform)
                ++notice.edits;
        }
        instance.handler.calls.clear();
        return notice;
    }

    int currentProgram() override {
        const double v = instance.controller->getParamNormalized(programParam);
        return static_cast<int>(std::lround(v * (programCount() - 1)));
    }

    std::vector<std::uint8_t> saveState() override { return instance.state(); }
    bool loadState(const std::vector<std::uint8_t>& bytes) override {
        // Hosts give the controller the component's state after the component.
        if (instance.setState(bytes) != kResultOk)
            return false;
        test::MemoryStream stream(bytes);
        return instance.controller->setComponentState(&stream) == kResultOk;
    }
    bool stateIsPluginData() const override { return true; }

    // A session of the first release keeps the component's state.
    std::string oldStateFixture() const override { return "vst3-component-v1"; }
    bool loadFixture(const std::string& base) override {
        std::ifstream file(base + ".bin", std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        return file.is_open() && !bytes.empty() && loadState(bytes);
    }
    std::optional<std::string> programName(int program) override {
        ProgramListInfo list{};
        String128 name{};
        if (instance.units->getProgramListInfo(0, &list) != kResultOk ||
            instance.units->getProgramName(list.id, program, name) != kResultOk)
            return std::nullopt;
        return test::narrow(name);
    }

  private:
    static constexpr ParamId kNoParam = std::numeric_limits<ParamId>::max();
    static constexpr std::size_t kNoteRoom = 16384;

    static ParamId idOf(int row) { return vst3params::paramIdOf(row); }

    const vst3::ParameterInfo* find(ParamId id) const {
        for (const vst3::ParameterInfo& info : infos)
            if (info.id == id)
                return &info;
        return nullptr;
    }

    double normalisedProgram(int program) {
        const int count = programCount();
        return count > 1 ? static_cast<double>(program) / (count - 1) : 0.0;
    }

    // The controller hears it now, the processor at the next block's start.
    void send(ParamId id, double normalised) {
        if (delivered) {
            changes.clear(); // outside process, where freeing the queues is allowed
            delivered = false;
        }
        instance.controller->setParamNormalized(id, normalised);
        changes.add(id, 0, normalised);
    }

    Vst3Module module;
    Vst3Instance instance;
    std::vector<vst3::ParameterInfo> infos;
    ParamId programParam = kNoParam;
    HostParameterChanges changes;
    HostParameterChanges none;
    HostParameterChanges reported; // the processor's, a queue per row
    HostEventList notes;           // for the next block
    bool heardReport = false;
    bool delivered = false;
    std::uint64_t silenceFlags = 0;
    std::uint64_t blocks = 0;
};

} // namespace

TESVARO_CONFORMANCE_DRIVER("vst3", Vst3Driver);

} // namespace tesvaro::conformance
