// Our declarations of the CLAP 1.2 binary interface: plain C structures of
// function pointers, as much of it as a stereo effect with a sidechain, a
// note input, an editor and factory presets needs. Names are ours; layouts,
// ids and numbers are the interface's, and the static_asserts at the end
// hold the layouts to it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define CLAP_CALL __cdecl
#else
#define CLAP_CALL
#endif

namespace tesvaro::clap {

// ---- versions, ids, common sizes ------------------------------------------

struct Version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
inline constexpr Version kVersion{1, 2, 0};
// A host or plug-in of major version 1 speaks this interface.
constexpr bool isCompatible(const Version& v) {
    return v.major >= 1;
}

using Id = std::uint32_t;
inline constexpr Id kInvalidId = UINT32_MAX;
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kPathSize = 1024;

// ---- events ----------------------------------------------------------------

inline constexpr std::uint16_t kCoreEventSpace = 0;

enum EventType : std::uint16_t {
    kNoteOn = 0,
    kNoteOff = 1,
    kNoteChoke = 2,
    kNoteEnd = 3,
    kNoteExpression = 4,
    kParamValue = 5,
    kParamMod = 6,
    kParamGestureBegin = 7,
    kParamGestureEnd = 8,
    kTransport = 9,
    kMidi = 10,
    kMidiSysex = 11,
    kMidi2 = 12,
};

enum EventFlags : std::uint32_t {
    kEventIsLive = 1u << 0,
    kEventDontRecord = 1u << 1,
};

struct EventHeader {
    std::uint32_t size; // of the whole event, header included
    std::uint32_t time; // frame within the block
    std::uint16_t spaceId;
    std::uint16_t type;
    std::uint32_t flags;
};

struct NoteEvent {
    EventHeader header;
    std::int32_t noteId; // -1: any
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};

struct ParamValueEvent {
    EventHeader header;
    Id paramId;
    void* cookie;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

struct ParamModEvent {
    EventHeader header;
    Id paramId;
    void* cookie;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double amount;
};

struct ParamGestureEvent {
    EventHeader header;
    Id paramId;
};

struct MidiEvent {
    EventHeader header;
    std::uint16_t portIndex;
    std::uint8_t data[3];
};

struct InputEvents {
    void* context;
    std::uint32_t(CLAP_CALL* size)(const InputEvents* list);
    const EventHeader*(CLAP_CALL* get)(const InputEvents* list, std::uint32_t index);
};

struct OutputEvents {
    void* context;
    bool(CLAP_CALL* tryPush)(const OutputEvents* list, const EventHeader* event);
};

// ---- streams ---------------------------------------------------------------

// read: bytes read, 0 at the end, negative on error.
struct InputStream {
    void* context;
    std::int64_t(CLAP_CALL* read)(const InputStream* stream, void* buffer, std::uint64_t size);
};

// write: bytes written, negative on error.
struct OutputStream {
    void* context;
    std::int64_t(CLAP_CALL* write)(const OutputStream* stream, const void* buffer,
                                   std::uint64_t size);
};

// ---- host ------------------------------------------------------------------

struct Host {
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void*(CLAP_CALL* getExtension)(const Host* host, const char* id);
    void(CLAP_CALL* requestRestart)(const Host* host);
    void(CLAP_CALL* requestProcess)(const Host* host);
    void(CLAP_CALL* requestCallback)(const Host* host);
};

// ---- plug-in ---------------------------------------------------------------

struct PluginDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
};

struct AudioBuffer {
    float** data32;
    double** data64;
    std::uint32_t channelCount;
    std::uint32_t latency;
    std::uint64_t constantMask; // bit per channel: every sample equals the first
};

struct TransportEvent; // only passed through

struct Process {
    std::int64_t steadyTime; // -1 when unknown
    std::uint32_t framesCount;
    const TransportEvent* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    std::uint32_t audioInputsCount;
    std::uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

enum ProcessStatus : std::int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

struct Plugin {
    const PluginDescriptor* descriptor;
    void* pluginData;
    bool(CLAP_CALL* init)(const Plugin* plugin);
    void(CLAP_CALL* destroy)(const Plugin* plugin);
    bool(CLAP_CALL* activate)(const Plugin* plugin, double sampleRate, std::uint32_t minFrames,
                              std::uint32_t maxFrames);
    void(CLAP_CALL* deactivate)(const Plugin* plugin);
    bool(CLAP_CALL* startProcessing)(const Plugin* plugin);
    void(CLAP_CALL* stopProcessing)(const Plugin* plugin);
    void(CLAP_CALL* reset)(const Plugin* plugin);
    std::int32_t(CLAP_CALL* process)(const Plugin* plugin, const Process* process);
    const void*(CLAP_CALL* getExtension)(const Plugin* plugin, const char* id);
    void(CLAP_CALL* onMainThread)(const Plugin* plugin);
};

// ---- entry and factories ---------------------------------------------------

struct PluginEntry {
    Version clapVersion;
    bool(CLAP_CALL* init)(const char* pluginPath);
    void(CLAP_CALL* deinit)();
    const void*(CLAP_CALL* getFactory)(const char* factoryId);
};

inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

struct PluginFactory {
    std::uint32_t(CLAP_CALL* getPluginCount)(const PluginFactory* factory);
    const PluginDescriptor*(CLAP_CALL* getPluginDescriptor)(const PluginFactory* factory,
                                                            std::uint32_t index);
    const Plugin*(CLAP_CALL* createPlugin)(const PluginFactory* factory, const Host* host,
                                           const char* pluginId);
};

inline constexpr char kPresetDiscoveryFactoryId[] = "clap.preset-discovery-factory/2";
inline constexpr char kPresetDiscoveryFactoryIdCompat[] = "clap.preset-discovery-factory/draft-2";

enum PresetLocationKind : std::uint32_t {
    kPresetLocationFile = 0,
    kPresetLocationPlugin = 1, // inside the binary; the location is null
};

enum PresetFlags : std::uint32_t {
    kPresetIsFactoryContent = 1u << 0,
    kPresetIsUserContent = 1u << 1,
    kPresetIsDemoContent = 1u << 2,
    kPresetIsFavorite = 1u << 3,
};

using Timestamp = std::uint64_t; // seconds since 1970; 0 unknown

struct UniversalPluginId {
    const char* abi; // "clap"
    const char* id;
};

struct PresetMetadataReceiver {
    void* receiverData;
    void(CLAP_CALL* onError)(const PresetMetadataReceiver* receiver, std::int32_t osError,
                             const char* message);
    bool(CLAP_CALL* beginPreset)(const PresetMetadataReceiver* receiver, const char* name,
                                 const char* loadKey);
    void(CLAP_CALL* addPluginId)(const PresetMetadataReceiver* receiver,
                                 const UniversalPluginId* pluginId);
    void(CLAP_CALL* setSoundpackId)(const PresetMetadataReceiver* receiver, const char* id);
    void(CLAP_CALL* setFlags)(const PresetMetadataReceiver* receiver, std::uint32_t flags);
    void(CLAP_CALL* addCreator)(const PresetMetadataReceiver* receiver, const char* creator);
    void(CLAP_CALL* setDescription)(const PresetMetadataReceiver* receiver,
                                    const char* description);
    void(CLAP_CALL* setTimestamps)(const PresetMetadataReceiver* receiver, Timestamp created,
                                   Timestamp modified);
    void(CLAP_CALL* addFeature)(const PresetMetadataReceiver* receiver, const char* feature);
    void(CLAP_CALL* addExtraInfo)(const PresetMetadataReceiver* receiver, const char* key,
                                  const char* value);
};

struct PresetFiletype {
    const char* name;
    const char* description;
    const char* fileExtension;
};

struct PresetLocation {
    std::uint32_t flags;
    const char* name;
    std::uint32_t kind;
    const char* location;
};

struct PresetSoundpack {
    std::uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepageUrl;
    const char* vendor;
    const char* imagePath;
    Timestamp releaseTimestamp;
};

struct PresetProviderDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
};

struct PresetProvider {
    const PresetProviderDescriptor* descriptor;
    void* providerData;
    bool(CLAP_CALL* init)(const PresetProvider* provider);
    void(CLAP_CALL* destroy)(const PresetProvider* provider);
    bool(CLAP_CALL* getMetadata)(const PresetProvider* provider, std::uint32_t locationKind,
                                 const char* location, const PresetMetadataReceiver* receiver);
    const void*(CLAP_CALL* getExtension)(const PresetProvider* provider, const char* id);
};

struct PresetIndexer {
    Version clapVersion;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexerData;
    bool(CLAP_CALL* declareFiletype)(const PresetIndexer* indexer, const PresetFiletype* type);
    bool(CLAP_CALL* declareLocation)(const PresetIndexer* indexer, const PresetLocation* location);
    bool(CLAP_CALL* declareSoundpack)(const PresetIndexer* indexer, const PresetSoundpack* pack);
    const void*(CLAP_CALL* getExtension)(const PresetIndexer* indexer, const char* id);
};

struct PresetDiscoveryFactory {
    std::uint32_t(CLAP_CALL* count)(const PresetDiscoveryFactory* factory);
    const PresetProviderDescriptor*(CLAP_CALL* getDescriptor)(const PresetDiscoveryFactory* factory,
                                                              std::uint32_t index);
    const PresetProvider*(CLAP_CALL* create)(const PresetDiscoveryFactory* factory,
                                             const PresetIndexer* indexer, const char* providerId);
};

// ---- extensions: plug-in side ---------------------------------------------

inline constexpr char kExtAudioPorts[] = "clap.audio-ports";
inline constexpr char kExtNotePorts[] = "clap.note-ports";
inline constexpr char kExtParams[] = "clap.params";
inline constexpr char kExtState[] = "clap.state";
inline constexpr char kExtLatency[] = "clap.latency";
inline constexpr char kExtTail[] = "clap.tail";
inline constexpr char kExtRender[] = "clap.render";
inline constexpr char kExtGui[] = "clap.gui";
inline constexpr char kExtTimerSupport[] = "clap.timer-support";
inline constexpr char kExtPosixFdSupport[] = "clap.posix-fd-support";
inline constexpr char kExtThreadCheck[] = "clap.thread-check";
inline constexpr char kExtLog[] = "clap.log";
inline constexpr char kExtPresetLoad[] = "clap.preset-load/2";
inline constexpr char kExtPresetLoadCompat[] = "clap.preset-load.draft/2";

inline constexpr char kPortStereo[] = "stereo";

enum AudioPortFlags : std::uint32_t {
    kAudioPortIsMain = 1u << 0,
    kAudioPortSupports64Bits = 1u << 1,
    kAudioPortPrefers64Bits = 1u << 2,
    kAudioPortRequiresCommonSampleSize = 1u << 3,
};

struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    std::uint32_t flags;
    std::uint32_t channelCount;
    const char* portType;
    Id inPlacePair;
};

struct PluginAudioPorts {
    std::uint32_t(CLAP_CALL* count)(const Plugin* plugin, bool isInput);
    bool(CLAP_CALL* get)(const Plugin* plugin, std::uint32_t index, bool isInput,
                         AudioPortInfo* info);
};

enum NoteDialect : std::uint32_t {
    kNoteDialectClap = 1u << 0, // note events
    kNoteDialectMidi = 1u << 1, // MIDI 1.0 events
    kNoteDialectMidiMpe = 1u << 2,
    kNoteDialectMidi2 = 1u << 3,
};

struct NotePortInfo {
    Id id;
    std::uint32_t supportedDialects;
    std::uint32_t preferredDialect;
    char name[kNameSize];
};

struct PluginNotePorts {
    std::uint32_t(CLAP_CALL* count)(const Plugin* plugin, bool isInput);
    bool(CLAP_CALL* get)(const Plugin* plugin, std::uint32_t index, bool isInput,
                         NotePortInfo* info);
};

enum ParamInfoFlags : std::uint32_t {
    kParamIsStepped = 1u << 0,
    kParamIsPeriodic = 1u << 1,
    kParamIsHidden = 1u << 2,
    kParamIsReadonly = 1u << 3,
    kParamIsBypass = 1u << 4,
    kParamIsAutomatable = 1u << 5,
    kParamRequiresProcess = 1u << 15,
    kParamIsEnum = 1u << 16,
};

struct ParamInfo {
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

struct PluginParams {
    std::uint32_t(CLAP_CALL* count)(const Plugin* plugin);
    bool(CLAP_CALL* getInfo)(const Plugin* plugin, std::uint32_t index, ParamInfo* info);
    bool(CLAP_CALL* getValue)(const Plugin* plugin, Id id, double* value);
    bool(CLAP_CALL* valueToText)(const Plugin* plugin, Id id, double value, char* text,
                                 std::uint32_t capacity);
    bool(CLAP_CALL* textToValue)(const Plugin* plugin, Id id, const char* text, double* value);
    void(CLAP_CALL* flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

struct PluginState {
    bool(CLAP_CALL* save)(const Plugin* plugin, const OutputStream* stream);
    bool(CLAP_CALL* load)(const Plugin* plugin, const InputStream* stream);
};

struct PluginLatency {
    std::uint32_t(CLAP_CALL* get)(const Plugin* plugin);
};

struct PluginTail {
    std::uint32_t(CLAP_CALL* get)(const Plugin* plugin);
};

enum RenderMode : std::int32_t {
    kRenderRealtime = 0,
    kRenderOffline = 1,
};

struct PluginRender {
    bool(CLAP_CALL* hasHardRealtimeRequirement)(const Plugin* plugin);
    bool(CLAP_CALL* set)(const Plugin* plugin, std::int32_t mode);
};

inline constexpr char kWindowApiX11[] = "x11";
inline constexpr char kWindowApiWin32[] = "win32";
inline constexpr char kWindowApiCocoa[] = "cocoa";
inline constexpr char kWindowApiWayland[] = "wayland";

struct Window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints {
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    std::uint32_t aspectRatioWidth;
    std::uint32_t aspectRatioHeight;
};

struct PluginGui {
    bool(CLAP_CALL* isApiSupported)(const Plugin* plugin, const char* api, bool isFloating);
    bool(CLAP_CALL* getPreferredApi)(const Plugin* plugin, const char** api, bool* isFloating);
    bool(CLAP_CALL* create)(const Plugin* plugin, const char* api, bool isFloating);
    void(CLAP_CALL* destroy)(const Plugin* plugin);
    bool(CLAP_CALL* setScale)(const Plugin* plugin, double scale);
    bool(CLAP_CALL* getSize)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool(CLAP_CALL* canResize)(const Plugin* plugin);
    bool(CLAP_CALL* getResizeHints)(const Plugin* plugin, GuiResizeHints* hints);
    bool(CLAP_CALL* adjustSize)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool(CLAP_CALL* setSize)(const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool(CLAP_CALL* setParent)(const Plugin* plugin, const Window* window);
    bool(CLAP_CALL* setTransient)(const Plugin* plugin, const Window* window);
    void(CLAP_CALL* suggestTitle)(const Plugin* plugin, const char* title);
    bool(CLAP_CALL* show)(const Plugin* plugin);
    bool(CLAP_CALL* hide)(const Plugin* plugin);
};

struct PluginTimerSupport {
    void(CLAP_CALL* onTimer)(const Plugin* plugin, Id timerId);
};

enum PosixFdFlags : std::uint32_t {
    kFdRead = 1u << 0,
    kFdWrite = 1u << 1,
    kFdError = 1u << 2,
};

struct PluginPosixFdSupport {
    void(CLAP_CALL* onFd)(const Plugin* plugin, int fd, std::uint32_t flags);
};

struct PluginPresetLoad {
    bool(CLAP_CALL* fromLocation)(const Plugin* plugin, std::uint32_t locationKind,
                                  const char* location, const char* loadKey);
};

// ---- extensions: host side -------------------------------------------------

enum ParamRescanFlags : std::uint32_t {
    kRescanValues = 1u << 0,
    kRescanText = 1u << 1,
    kRescanInfo = 1u << 2,
    kRescanAll = 1u << 3,
};

struct HostParams {
    void(CLAP_CALL* rescan)(const Host* host, std::uint32_t flags);
    void(CLAP_CALL* clear)(const Host* host, Id id, std::uint32_t flags);
    void(CLAP_CALL* requestFlush)(const Host* host);
};

struct HostState {
    void(CLAP_CALL* markDirty)(const Host* host);
};

struct HostLatency {
    void(CLAP_CALL* changed)(const Host* host);
};

struct HostTail {
    void(CLAP_CALL* changed)(const Host* host);
};

struct HostGui {
    void(CLAP_CALL* resizeHintsChanged)(const Host* host);
    bool(CLAP_CALL* requestResize)(const Host* host, std::uint32_t width, std::uint32_t height);
    bool(CLAP_CALL* requestShow)(const Host* host);
    bool(CLAP_CALL* requestHide)(const Host* host);
    void(CLAP_CALL* closed)(const Host* host, bool wasDestroyed);
};

struct HostTimerSupport {
    bool(CLAP_CALL* registerTimer)(const Host* host, std::uint32_t periodMs, Id* timerId);
    bool(CLAP_CALL* unregisterTimer)(const Host* host, Id timerId);
};

struct HostPosixFdSupport {
    bool(CLAP_CALL* registerFd)(const Host* host, int fd, std::uint32_t flags);
    bool(CLAP_CALL* modifyFd)(const Host* host, int fd, std::uint32_t flags);
    bool(CLAP_CALL* unregisterFd)(const Host* host, int fd);
};

struct HostThreadCheck {
    bool(CLAP_CALL* isMainThread)(const Host* host);
    bool(CLAP_CALL* isAudioThread)(const Host* host);
};

enum LogSeverity : std::int32_t {
    kLogDebug = 0,
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
    kLogFatal = 4,
    kLogHostMisbehaving = 5,
    kLogPluginMisbehaving = 6,
};

struct HostLog {
    void(CLAP_CALL* log)(const Host* host, std::int32_t severity, const char* message);
};

struct HostPresetLoad {
    void(CLAP_CALL* onError)(const Host* host, std::uint32_t locationKind, const char* location,
                             const char* loadKey, std::int32_t osError, const char* message);
    void(CLAP_CALL* loaded)(const Host* host, std::uint32_t locationKind, const char* location,
                            const char* loadKey);
};

// ---- layouts ---------------------------------------------------------------

static_assert(sizeof(Version) == 12);
static_assert(sizeof(EventHeader) == 16);
static_assert(sizeof(ParamGestureEvent) == 20);
static_assert(offsetof(NoteEvent, velocity) == 32);
static_assert(sizeof(MidiEvent) == 24 && offsetof(MidiEvent, data) == 18);
static_assert(offsetof(NoteEvent, key) == 24 && sizeof(NoteEvent) == 40);
static_assert(sizeof(NotePortInfo) == 268);
static_assert(sizeof(GuiResizeHints) == 12);
static_assert(offsetof(ParamInfo, minValue) == 1296 && sizeof(ParamInfo) == 1320);
static_assert(sizeof(Plugin) == 12 * sizeof(void*));
static_assert(sizeof(PluginGui) == 15 * sizeof(void*));
#if INTPTR_MAX == INT64_MAX
static_assert(offsetof(Host, hostData) == 16 && sizeof(Host) == 88);
static_assert(sizeof(PluginDescriptor) == 88);
static_assert(sizeof(PluginEntry) == 40);
static_assert(offsetof(ParamValueEvent, cookie) == 24 && offsetof(ParamValueEvent, value) == 48);
static_assert(sizeof(ParamValueEvent) == 56);
static_assert(offsetof(AudioBuffer, constantMask) == 24 && sizeof(AudioBuffer) == 32);
static_assert(offsetof(Process, transport) == 16 && offsetof(Process, audioInputsCount) == 40);
static_assert(sizeof(Process) == 64);
static_assert(offsetof(AudioPortInfo, portType) == 272 && sizeof(AudioPortInfo) == 288);
static_assert(offsetof(ParamInfo, name) == 16);
static_assert(sizeof(Window) == 16);
static_assert(sizeof(PresetLocation) == 32);
static_assert(offsetof(PresetIndexer, indexerData) == 48);
#else
static_assert(offsetof(Host, hostData) == 12 && sizeof(Host) == 48);
static_assert(sizeof(PluginDescriptor) == 48);
static_assert(sizeof(PluginEntry) == 24);
static_assert(offsetof(ParamValueEvent, cookie) == 20 && offsetof(ParamValueEvent, value) == 40);
static_assert(sizeof(ParamValueEvent) == 48);
static_assert(offsetof(AudioBuffer, constantMask) == 16 && sizeof(AudioBuffer) == 24);
static_assert(offsetof(Process, transport) == 12 && offsetof(Process, audioInputsCount) == 24);
static_assert(sizeof(Process) == 40);
static_assert(offsetof(AudioPortInfo, portType) == 268 && sizeof(AudioPortInfo) == 276);
static_assert(offsetof(ParamInfo, name) == 12);
static_assert(sizeof(Window) == 8);
static_assert(sizeof(PresetLocation) == 16);
static_assert(offsetof(PresetIndexer, indexerData) == 28);
#endif

} // namespace tesvaro::clap
