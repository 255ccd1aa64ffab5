// A CLAP host for tests: loads the built Tesvaro.clap as hosts do (dlopen,
// or LoadLibraryW under Wine, through the VST2 suite's loader), calls
// clap_entry, and offers the host extensions the plug-in looks for. Each
// host callback checks it was called on a thread CLAP allows and records a
// violation if not; the thread-check answers by the thread the test marks
// as the audio thread.
#pragma once

#include "PluginModule.h"
#include "TestHost.h"
#include "clap/ClapAbi.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesvaro::test {

const std::string& clapModulePath();

inline constexpr char kTesvaroClapId[] = "com.ondria.tesvaro";

class ClapModule {
  public:
    explicit ClapModule(const std::string& path = clapModulePath());
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap::PluginEntry* entry() const { return entryRecord; }
    const clap::PluginFactory* factory() const { return pluginFactory; }
    const std::string& error() const { return failure; }
    PluginModule& module() { return library; }

  private:
    PluginModule library;
    const clap::PluginEntry* entryRecord = nullptr;
    const clap::PluginFactory* pluginFactory = nullptr;
    bool entered = false;
    std::string failure;
};

// The calling thread is the host's audio thread while one lives.
class AudioThreadScope {
  public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

class ClapTestHost {
  public:
    ClapTestHost();
    ClapTestHost(const ClapTestHost&) = delete;
    ClapTestHost& operator=(const ClapTestHost&) = delete;

    const clap::Host* record() const { return &host; }

    // Which host extensions are offered; set before creating a plug-in.
    bool offerThreadCheck = true;
    bool offerTimers = true;
    bool offerFds = true;

    // What the plug-in did to the host.
    std::vector<std::string> violations; // callbacks from the wrong thread
    std::vector<std::pair<std::int32_t, std::string>> logs;
    int flushRequests = 0;
    int rescans = 0;
    int dirtyMarks = 0;
    std::vector<std::string> presetsLoaded;
    std::vector<std::string> presetErrors;
    std::vector<std::string> extensionQueries;
    // Timers and descriptors the plug-in holds now.
    std::map<clap::Id, std::uint32_t> timers;
    std::vector<int> fds;
    int registrations = 0;

    // Turns the host's UI loop for about `milliseconds`: polls the
    // descriptors and fires the timers on this thread, as a host does.
    void run(const clap::Plugin* plugin, int milliseconds);

  private:
    friend struct ClapHostCalls;
    void requireMain(const char* call);
    void requireNotAudio(const char* call);

    clap::Host host;
    std::thread::id mainThread;
    std::mutex lock; // callbacks from any thread
    clap::Id nextTimer = 1;
};

// Any event a host may send, by value.
union HostEvent {
    clap::EventHeader header;
    clap::NoteEvent note;
    clap::MidiEvent midi;
    clap::ParamValueEvent param;
};

HostEvent noteEvent(std::uint32_t time, std::uint16_t type, int channel, int key,
                    int portIndex = 0);
HostEvent midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t data1,
                    std::uint8_t data2);
HostEvent anyEvent(const clap::ParamValueEvent& param);

// A sidechain as the host hands its port: `channelCount` buffers of which
// any may be null, or no buffers at all; 64-bit ones where given.
struct SidechainPort {
    const float* const* channels = nullptr;
    std::uint32_t channelCount = 0;
    double* const* channels64 = nullptr;
};

// One instance with its extensions.
class ClapInstance {
  public:
    ClapInstance(ClapModule& module, ClapTestHost& host);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    bool valid() const { return plugin && params && state && ports; }

    bool activate(double rate = 44100.0, std::uint32_t maxFrames = 4096);
    void deactivate();

    // One block on the audio thread; events are the block's.
    std::int32_t process(float** inputs, float** outputs, std::uint32_t frames,
                         const std::vector<clap::ParamValueEvent>& events = {},
                         std::vector<std::vector<std::uint8_t>>* sent = nullptr);
    // The same with any events, sent in the order given, and a second input
    // port for the sidechain where one is given.
    std::int32_t process(float** inputs, float** outputs, std::uint32_t frames,
                         const std::vector<HostEvent>& events,
                         const SidechainPort* sidechain = nullptr,
                         std::vector<std::vector<std::uint8_t>>* sent = nullptr);
    // A whole signal in host blocks with events at absolute frames, each sent
    // in the block it falls in in the order given, and the sidechain, where
    // given, through the second input port.
    Stereo<float> render(const Stereo<float>& input, int blockSize,
                         const std::vector<HostEvent>& events,
                         const Stereo<float>* sidechain = nullptr);
    // A whole signal in host blocks, with parameter events at absolute frames.
    Stereo<float> render(const Stereo<float>& input, int blockSize,
                         const std::vector<clap::ParamValueEvent>& events = {},
                         bool inPlace = false);

    std::vector<std::uint8_t> save();
    // Delivered `chunk` bytes per read; a read fails after `failAfter` bytes.
    bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunk = SIZE_MAX,
              std::size_t failAfter = SIZE_MAX);
    double value(clap::Id id);
    void flush(const std::vector<clap::ParamValueEvent>& events,
               std::vector<std::vector<std::uint8_t>>* sent = nullptr);

    ClapTestHost& host;
    const clap::Plugin* plugin = nullptr;
    const clap::PluginParams* params = nullptr;
    const clap::PluginState* state = nullptr;
    const clap::PluginAudioPorts* ports = nullptr;
    const clap::PluginLatency* latency = nullptr;
    const clap::PluginTail* tail = nullptr;
    const clap::PluginGui* gui = nullptr;
    const clap::PluginPresetLoad* presets = nullptr;

  private:
    bool active = false;
};

// The names preset discovery lists inside the plug-in, in its order.
std::vector<std::string> presetNames(ClapModule& module);

clap::ParamValueEvent paramEvent(std::uint32_t time, clap::Id id, double value);

// Events as the plug-in sent them, in order: (type, param id, value).
struct SentEvent {
    std::uint16_t type;
    clap::Id id;
    double value;
};
std::vector<SentEvent> decode(const std::vector<std::vector<std::uint8_t>>& sent);

// The same render through the VST2 binary, each block split at the events.
Stereo<float> renderVst2(TestHost& vst2, const Stereo<float>& input, int blockSize,
                         const std::vector<clap::ParamValueEvent>& events = {});

} // namespace tesvaro::test
