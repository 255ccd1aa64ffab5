// Tesvaro as one VST3 object: component, audio processor, edit controller
// and program list in a single instance that owns the plug-in core. Hosts
// find the controller by querying the component (getControllerClassId
// answers false), so no messages pass between two halves.
//
// The processor side is the core: it takes parameter changes from the
// process call's queues and notes from its event list at their sample
// offsets, and the sidechain bus when the host switched it on, and holds
// the state. The
// controller side keeps the values the host told it (setParamNormalized,
// setComponentState) and the editor's edits, which travel to the processor
// through the host; values are atomics, as host and audio threads both
// reach them.
#pragma once

#include "format/FormatAdapter.h"
#include "plugin/PluginCore.h"
#include "vst3/Vst3Buses.h"
#include "vst3/Vst3ClassInfo.h"
#include "vst3/Vst3Interfaces.h"
#include "vst3/Vst3NoteEvents.h"
#include "vst3/Vst3Parameters.h"

#include <array>
#include <atomic>

namespace tesvaro {

inline constexpr vst3::Uid kTesvaroClassId =
    VST3_UID(vst3class::kClassIdWords[0], vst3class::kClassIdWords[1], vst3class::kClassIdWords[2],
             vst3class::kClassIdWords[3]);

// IComponent and IEditController both declare setState and getState for
// different states; these halves give each its own name below.
class Vst3ComponentSide : public vst3::IComponent {
  public:
    vst3::TResult VST3_API setState(vst3::IBStream* state) final { return setComponentBlob(state); }
    vst3::TResult VST3_API getState(vst3::IBStream* state) final { return getComponentBlob(state); }

  protected:
    ~Vst3ComponentSide() = default;
    virtual vst3::TResult setComponentBlob(vst3::IBStream* state) = 0;
    virtual vst3::TResult getComponentBlob(vst3::IBStream* state) = 0;
};

class Vst3ControllerSide : public vst3::IEditController {
  public:
    vst3::TResult VST3_API setState(vst3::IBStream* state) final {
        return setControllerState(state);
    }
    vst3::TResult VST3_API getState(vst3::IBStream* state) final {
        return getControllerState(state);
    }

  protected:
    ~Vst3ControllerSide() = default;
    virtual vst3::TResult setControllerState(vst3::IBStream* state) = 0;
    virtual vst3::TResult getControllerState(vst3::IBStream* state) = 0;
};

class Vst3Plugin final : public Vst3ComponentSide,
                         public vst3::IAudioProcessor,
                         public Vst3ControllerSide,
                         public vst3::IUnitInfo,
                         public vst3::IProcessContextRequirements {
  public:
    Vst3Plugin();
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // FUnknown, one for every base.
    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t VST3_API addRef() override;
    std::uint32_t VST3_API release() override;

    // IPluginBase, shared by the component and the controller.
    vst3::TResult VST3_API initialize(vst3::FUnknown* context) override;
    vst3::TResult VST3_API terminate() override;

    // IComponent
    vst3::TResult VST3_API getControllerClassId(vst3::TUID classId) override;
    vst3::TResult VST3_API setIoMode(vst3::IoMode mode) override;
    std::int32_t VST3_API getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::TResult VST3_API getBusInfo(vst3::MediaType type, vst3::BusDirection dir,
                                      std::int32_t index, vst3::BusInfo* bus) override;
    vst3::TResult VST3_API getRoutingInfo(vst3::RoutingInfo* inInfo,
                                          vst3::RoutingInfo* outInfo) override;
    vst3::TResult VST3_API activateBus(vst3::MediaType type, vst3::BusDirection dir,
                                       std::int32_t index, vst3::TBool state) override;
    vst3::TResult VST3_API setActive(vst3::TBool state) override;

    // IAudioProcessor
    vst3::TResult VST3_API setBusArrangements(vst3::SpeakerArrangement* inputs, std::int32_t numIns,
                                              vst3::SpeakerArrangement* outputs,
                                              std::int32_t numOuts) override;
    vst3::TResult VST3_API getBusArrangement(vst3::BusDirection dir, std::int32_t index,
                                             vst3::SpeakerArrangement* arrangement) override;
    vst3::TResult VST3_API canProcessSampleSize(std::int32_t symbolicSampleSize) override;
    std::uint32_t VST3_API getLatencySamples() override;
    vst3::TResult VST3_API setupProcessing(vst3::ProcessSetup* setup) override;
    vst3::TResult VST3_API setProcessing(vst3::TBool state) override;
    vst3::TResult VST3_API process(vst3::ProcessData* data) override;
    std::uint32_t VST3_API getTailSamples() override;

    // IProcessContextRequirements
    std::uint32_t VST3_API getProcessContextRequirements() override;

    // IEditController
    vst3::TResult VST3_API setComponentState(vst3::IBStream* state) override;
    std::int32_t VST3_API getParameterCount() override;
    vst3::TResult VST3_API getParameterInfo(std::int32_t index, vst3::ParameterInfo* info) override;
    vst3::TResult VST3_API getParamStringByValue(vst3::ParamId id, vst3::ParamValue value,
                                                 vst3::String128 string) override;
    vst3::TResult VST3_API getParamValueByString(vst3::ParamId id, vst3::Char16* string,
                                                 vst3::ParamValue* value) override;
    vst3::ParamValue VST3_API normalizedParamToPlain(vst3::ParamId id,
                                                     vst3::ParamValue value) override;
    vst3::ParamValue VST3_API plainParamToNormalized(vst3::ParamId id,
                                                     vst3::ParamValue plain) override;
    vst3::ParamValue VST3_API getParamNormalized(vst3::ParamId id) override;
    vst3::TResult VST3_API setParamNormalized(vst3::ParamId id, vst3::ParamValue value) override;
    vst3::TResult VST3_API setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* VST3_API createView(const char* name) override;

    // IUnitInfo
    std::int32_t VST3_API getUnitCount() override;
    vst3::TResult VST3_API getUnitInfo(std::int32_t unitIndex, vst3::UnitInfo* info) override;
    std::int32_t VST3_API getProgramListCount() override;
    vst3::TResult VST3_API getProgramListInfo(std::int32_t listIndex,
                                              vst3::ProgramListInfo* info) override;
    vst3::TResult VST3_API getProgramName(vst3::ProgramListId listId, std::int32_t programIndex,
                                          vst3::String128 name) override;
    vst3::TResult VST3_API getProgramInfo(vst3::ProgramListId listId, std::int32_t programIndex,
                                          const char* attributeId,
                                          vst3::String128 attributeValue) override;
    vst3::TResult VST3_API hasProgramPitchNames(vst3::ProgramListId listId,
                                                std::int32_t programIndex) override;
    vst3::TResult VST3_API getProgramPitchName(vst3::ProgramListId listId,
                                               std::int32_t programIndex, std::int16_t midiPitch,
                                               vst3::String128 name) override;
    vst3::UnitId VST3_API getSelectedUnit() override;
    vst3::TResult VST3_API selectUnit(vst3::UnitId unitId) override;
    vst3::TResult VST3_API getUnitByBus(vst3::MediaType type, vst3::BusDirection dir,
                                        std::int32_t busIndex, std::int32_t channel,
                                        vst3::UnitId* unitId) override;
    vst3::TResult VST3_API setUnitProgramData(std::int32_t listOrUnitId, std::int32_t programIndex,
                                              vst3::IBStream* data) override;

    // The editor's view of this instance (for the plug view).
    EditorController& editorController() { return editor; }
    // Main thread: tells the host of values changed behind its back (a
    // program change on the audio thread, a state) and shows them.
    void serviceHost();

  private:
    // The editor's edits go to the host as a gesture, or straight to the
    // core when there is no host handler.
    class HostSink final : public EditSink {
      public:
        explicit HostSink(Vst3Plugin& owner) : owner(owner) {}
        void beginEdit(int index) override;
        void performEdit(int index, float value) override;
        void endEdit(int index) override;
        void selectProgram(int program) override;

      private:
        Vst3Plugin& owner;
    };
    class HostTimer;

    // One parameter-change queue as the process call walks it.
    struct QueueCursor {
        vst3::IParamValueQueue* queue;
        vst3::ParamId id;
        std::int32_t count;
        std::int32_t next;
        std::int32_t offset; // of the next point
        double value;
    };
    // More queues than this in one call are not read: a host sends one per
    // parameter, and this leaves room for rows to come.
    static constexpr int kMaxQueues = 64;
    static_assert(kMaxQueues >= vst3params::kParameterCount);
    static constexpr std::int32_t kMaxPointsPerQueue = 1 << 16;
    static constexpr int kSilenceFrames = 256;

    ~Vst3Plugin();

    vst3::TResult setComponentBlob(vst3::IBStream* state) override;
    vst3::TResult getComponentBlob(vst3::IBStream* state) override;
    vst3::TResult setControllerState(vst3::IBStream* state) override;
    vst3::TResult getControllerState(vst3::IBStream* state) override;

    // The core's state from a stream: kResultOk, or why not (nothing changed).
    vst3::TResult loadBlob(vst3::IBStream* state);
    bool programName(int program, char* text, std::size_t size);
    void followCore();
    void reportValues(vst3::IParameterChanges& changes);
    void startHostTimer();
    void stopHostTimer();
    void applyChange(vst3::ParamId id, double value);
    template <typename Sample>
    void render(vst3::ProcessData& data, int from, int to, Sample* const* side, int sideChannels);
    template <typename Sample> void silence(vst3::ProcessData& data);
    bool loadPoint(QueueCursor& cursor, int frames);

    vst3::RefCount references;
    PluginCore core;
    // The controller's values, apart from the processor's: the host sets
    // them, and the editor shows and edits them.
    ParameterMirror controllerValues;
    std::atomic<double> programValue{0.0};
    CoreStatus status{core};
    HostSink sink{*this};
    EditorBridge editor{controllerValues, status, sink};
    ProgramChanges programs{core};
    vst3buses::BusState buses;
    Vst3NoteEvents noteEvents; // audio thread

    std::atomic<bool> prepared{false};
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    std::atomic<vst3::IComponentHandler*> handler{nullptr};
    // Main thread only: the host's run loop, if it offers one, and the
    // timer on it that calls serviceHost with no editor open.
    vst3::FUnknown* hostContext = nullptr;
    HostTimer* timer = nullptr;
    // serviceHost calls the notice waited for the processor's report.
    static constexpr int kMaxDeferredNotices = 5;
    int deferredNotices = 0;
};

} // namespace tesvaro
