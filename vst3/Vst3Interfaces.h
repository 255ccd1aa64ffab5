// The VST3 interfaces a stereo effect with programs needs, besides the plug
// view: the factory, component, audio processor, edit controller, program
// list, streams and parameter-change queues, with their structures. Written
// from the publicly documented ABI: method order is vtable order, and the
// structure layouts are pinned by static_asserts at the end. Where the
// documented form takes a reference we take a pointer: the same in the
// binary interface, and a null from a faulty host can be checked.
#pragma once

#include "vst3/Vst3Base.h"

namespace vst3 {

class IPlugView; // declared with the view interfaces

VST3_PACK_PUSH

using MediaType = std::int32_t;
using BusDirection = std::int32_t;
using BusType = std::int32_t;
using IoMode = std::int32_t;
using UnitId = std::int32_t;
using ProgramListId = std::int32_t;
using SpeakerArrangement = std::uint64_t;
using SampleRate = double;

inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr std::uint32_t kDefaultActive = 1u << 0;

inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1u << 19;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;

inline constexpr std::int32_t kRealtime = 0;
inline constexpr std::int32_t kPrefetch = 1;
inline constexpr std::int32_t kOffline = 2;
inline constexpr std::int32_t kSample32 = 0;
inline constexpr std::int32_t kSample64 = 1;

inline constexpr std::uint32_t kNoTail = 0;
inline constexpr std::uint32_t kInfiniteTail = 0xffffffffu;

inline constexpr UnitId kRootUnitId = 0;
inline constexpr UnitId kNoParentUnitId = -1;
inline constexpr ProgramListId kNoProgramListId = -1;

inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kEditorViewType = "editor";

// ---- streams ----------------------------------------------------------

inline constexpr std::int32_t kSeekSet = 0;
inline constexpr std::int32_t kSeekCur = 1;
inline constexpr std::int32_t kSeekEnd = 2;

class IBStream : public FUnknown {
  public:
    virtual TResult VST3_API read(void* buffer, std::int32_t numBytes,
                                  std::int32_t* numBytesRead) = 0;
    virtual TResult VST3_API write(void* buffer, std::int32_t numBytes,
                                   std::int32_t* numBytesWritten) = 0;
    virtual TResult VST3_API seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
    virtual TResult VST3_API tell(std::int64_t* pos) = 0;

    static constexpr Uid iid = VST3_UID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

  protected:
    ~IBStream() = default;
};

// ---- plug-in base and factory ------------------------------------------

class IPluginBase : public FUnknown {
  public:
    virtual TResult VST3_API initialize(FUnknown* context) = 0;
    virtual TResult VST3_API terminate() = 0;

    static constexpr Uid iid = VST3_UID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

  protected:
    ~IPluginBase() = default;
};

struct PFactoryInfo {
    static constexpr std::int32_t kClassesDiscardable = 1 << 0;
    static constexpr std::int32_t kComponentNonDiscardable = 1 << 3;
    static constexpr std::int32_t kUnicode = 1 << 4;
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

struct PClassInfo {
    static constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

struct PClassInfoW {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    Char16 name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    Char16 vendor[64];
    Char16 version[64];
    Char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
  public:
    virtual TResult VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t VST3_API countClasses() = 0;
    virtual TResult VST3_API getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    virtual TResult VST3_API createInstance(const char* cid, const char* iid, void** obj) = 0;

    static constexpr Uid iid = VST3_UID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

  protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
  public:
    virtual TResult VST3_API getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;

    static constexpr Uid iid = VST3_UID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

  protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
  public:
    virtual TResult VST3_API getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;
    virtual TResult VST3_API setHostContext(FUnknown* context) = 0;

    static constexpr Uid iid = VST3_UID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

  protected:
    ~IPluginFactory3() = default;
};

// ---- component -----------------------------------------------------------

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    std::int32_t channelCount;
    String128 name;
    BusType busType;
    std::uint32_t flags;
};

struct RoutingInfo {
    MediaType mediaType;
    std::int32_t busIndex;
    std::int32_t channel;
};

class IComponent : public IPluginBase {
  public:
    virtual TResult VST3_API getControllerClassId(TUID classId) = 0;
    virtual TResult VST3_API setIoMode(IoMode mode) = 0;
    virtual std::int32_t VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual TResult VST3_API getBusInfo(MediaType type, BusDirection dir, std::int32_t index,
                                        BusInfo* bus) = 0;
    virtual TResult VST3_API getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
    virtual TResult VST3_API activateBus(MediaType type, BusDirection dir, std::int32_t index,
                                         TBool state) = 0;
    virtual TResult VST3_API setActive(TBool state) = 0;
    virtual TResult VST3_API setState(IBStream* state) = 0;
    virtual TResult VST3_API getState(IBStream* state) = 0;

    static constexpr Uid iid = VST3_UID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

  protected:
    ~IComponent() = default;
};

// ---- processing ------------------------------------------------------------

class IParamValueQueue : public FUnknown {
  public:
    virtual ParamId VST3_API getParameterId() = 0;
    virtual std::int32_t VST3_API getPointCount() = 0;
    virtual TResult VST3_API getPoint(std::int32_t index, std::int32_t* sampleOffset,
                                      ParamValue* value) = 0;
    virtual TResult VST3_API addPoint(std::int32_t sampleOffset, ParamValue value,
                                      std::int32_t* index) = 0;

    static constexpr Uid iid = VST3_UID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

  protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
  public:
    virtual std::int32_t VST3_API getParameterCount() = 0;
    virtual IParamValueQueue* VST3_API getParameterData(std::int32_t index) = 0;
    virtual IParamValueQueue* VST3_API addParameterData(const ParamId* id, std::int32_t* index) = 0;

    static constexpr Uid iid = VST3_UID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

  protected:
    ~IParameterChanges() = default;
};

struct ProcessContext; // not read: only passed through as a pointer

// ---- events ----------------------------------------------------------------

struct NoteOnEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float tuning;
    float velocity;
    std::int32_t length;
    std::int32_t noteId;
};

struct NoteOffEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float velocity;
    std::int32_t noteId;
    float tuning;
};

// The widest members of the union, which set its size and alignment; the
// other kinds are not read.
struct NoteExpressionValueEvent {
    std::uint32_t typeId;
    std::int32_t noteId;
    double value;
};

struct NoteExpressionTextEvent {
    std::uint32_t typeId;
    std::int32_t noteId;
    std::uint32_t textLen;
    const Char16* text;
};

struct Event {
    static constexpr std::uint16_t kNoteOnEvent = 0;
    static constexpr std::uint16_t kNoteOffEvent = 1;

    std::int32_t busIndex;
    std::int32_t sampleOffset;
    double ppqPosition;
    std::uint16_t flags;
    std::uint16_t type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
    };
};

class IEventList : public FUnknown {
  public:
    virtual std::int32_t VST3_API getEventCount() = 0;
    virtual TResult VST3_API getEvent(std::int32_t index, Event* e) = 0;
    virtual TResult VST3_API addEvent(Event* e) = 0;

    static constexpr Uid iid = VST3_UID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

  protected:
    ~IEventList() = default;
};

struct ProcessSetup {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    std::int32_t numChannels;
    std::uint64_t silenceFlags;
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct ProcessData {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t numSamples;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
  public:
    virtual TResult VST3_API setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns,
                                                SpeakerArrangement* outputs,
                                                std::int32_t numOuts) = 0;
    virtual TResult VST3_API getBusArrangement(BusDirection dir, std::int32_t index,
                                               SpeakerArrangement* arrangement) = 0;
    virtual TResult VST3_API canProcessSampleSize(std::int32_t symbolicSampleSize) = 0;
    virtual std::uint32_t VST3_API getLatencySamples() = 0;
    virtual TResult VST3_API setupProcessing(ProcessSetup* setup) = 0;
    virtual TResult VST3_API setProcessing(TBool state) = 0;
    virtual TResult VST3_API process(ProcessData* data) = 0;
    virtual std::uint32_t VST3_API getTailSamples() = 0;

    static constexpr Uid iid = VST3_UID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

  protected:
    ~IAudioProcessor() = default;
};

// Which process-context fields the processor reads, a bit each (SDK 3.7
// and later); hosts may leave out the rest.
class IProcessContextRequirements : public FUnknown {
  public:
    virtual std::uint32_t VST3_API getProcessContextRequirements() = 0;

    static constexpr Uid iid = VST3_UID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

  protected:
    ~IProcessContextRequirements() = default;
};

// ---- edit controller ---------------------------------------------------------

struct ParameterInfo {
    static constexpr std::int32_t kCanAutomate = 1 << 0;
    static constexpr std::int32_t kIsReadOnly = 1 << 1;
    static constexpr std::int32_t kIsWrapAround = 1 << 2;
    static constexpr std::int32_t kIsList = 1 << 3;
    static constexpr std::int32_t kIsHidden = 1 << 4;
    static constexpr std::int32_t kIsProgramChange = 1 << 15;
    static constexpr std::int32_t kIsBypass = 1 << 16;

    ParamId id;
    String128 title;
    String128 shortTitle;
    String128 units;
    std::int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitId unitId;
    std::int32_t flags;
};

inline constexpr std::int32_t kReloadComponent = 1 << 0;
inline constexpr std::int32_t kIoChanged = 1 << 1;
inline constexpr std::int32_t kParamValuesChanged = 1 << 2;
inline constexpr std::int32_t kLatencyChanged = 1 << 3;
inline constexpr std::int32_t kParamTitlesChanged = 1 << 4;

class IComponentHandler : public FUnknown {
  public:
    virtual TResult VST3_API beginEdit(ParamId id) = 0;
    virtual TResult VST3_API performEdit(ParamId id, ParamValue valueNormalized) = 0;
    virtual TResult VST3_API endEdit(ParamId id) = 0;
    virtual TResult VST3_API restartComponent(std::int32_t flags) = 0;

    static constexpr Uid iid = VST3_UID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

  protected:
    ~IComponentHandler() = default;
};

class IEditController : public IPluginBase {
  public:
    virtual TResult VST3_API setComponentState(IBStream* state) = 0;
    virtual TResult VST3_API setState(IBStream* state) = 0;
    virtual TResult VST3_API getState(IBStream* state) = 0;
    virtual std::int32_t VST3_API getParameterCount() = 0;
    virtual TResult VST3_API getParameterInfo(std::int32_t index, ParameterInfo* info) = 0;
    virtual TResult VST3_API getParamStringByValue(ParamId id, ParamValue valueNormalized,
                                                   String128 string) = 0;
    virtual TResult VST3_API getParamValueByString(ParamId id, Char16* string,
                                                   ParamValue* valueNormalized) = 0;
    virtual ParamValue VST3_API normalizedParamToPlain(ParamId id, ParamValue valueNormalized) = 0;
    virtual ParamValue VST3_API plainParamToNormalized(ParamId id, ParamValue plainValue) = 0;
    virtual ParamValue VST3_API getParamNormalized(ParamId id) = 0;
    virtual TResult VST3_API setParamNormalized(ParamId id, ParamValue value) = 0;
    virtual TResult VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* VST3_API createView(const char* name) = 0;

    static constexpr Uid iid = VST3_UID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

  protected:
    ~IEditController() = default;
};

// ---- units and the program list -----------------------------------------------

struct UnitInfo {
    UnitId id;
    UnitId parentUnitId;
    String128 name;
    ProgramListId programListId;
};

struct ProgramListInfo {
    ProgramListId id;
    String128 name;
    std::int32_t programCount;
};

class IUnitInfo : public FUnknown {
  public:
    virtual std::int32_t VST3_API getUnitCount() = 0;
    virtual TResult VST3_API getUnitInfo(std::int32_t unitIndex, UnitInfo* info) = 0;
    virtual std::int32_t VST3_API getProgramListCount() = 0;
    virtual TResult VST3_API getProgramListInfo(std::int32_t listIndex, ProgramListInfo* info) = 0;
    virtual TResult VST3_API getProgramName(ProgramListId listId, std::int32_t programIndex,
                                            String128 name) = 0;
    virtual TResult VST3_API getProgramInfo(ProgramListId listId, std::int32_t programIndex,
                                            const char* attributeId, String128 attributeValue) = 0;
    virtual TResult VST3_API hasProgramPitchNames(ProgramListId listId,
                                                  std::int32_t programIndex) = 0;
    virtual TResult VST3_API getProgramPitchName(ProgramListId listId, std::int32_t programIndex,
                                                 std::int16_t midiPitch, String128 name) = 0;
    virtual UnitId VST3_API getSelectedUnit() = 0;
    virtual TResult VST3_API selectUnit(UnitId unitId) = 0;
    virtual TResult VST3_API getUnitByBus(MediaType type, BusDirection dir, std::int32_t busIndex,
                                          std::int32_t channel, UnitId* unitId) = 0;
    virtual TResult VST3_API setUnitProgramData(std::int32_t listOrUnitId,
                                                std::int32_t programIndex, IBStream* data) = 0;

    static constexpr Uid iid = VST3_UID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

  protected:
    ~IUnitInfo() = default;
};

VST3_PACK_POP

// Layouts as hosts read them.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(ProcessData, inputs) == 20 + (sizeof(void*) == 8 ? 4 : 0));
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16);
static_assert(offsetof(Event, type) == 18);
#if defined(_WIN32) || !defined(__i386__)
// A double aligns to 8 in both Windows layouts and on 64-bit Linux.
static_assert(offsetof(Event, noteOn) == 24 && sizeof(Event) == 48);
#endif
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(sizeof(UnitInfo) == 268);
static_assert(sizeof(ProgramListInfo) == 264);

} // namespace vst3
