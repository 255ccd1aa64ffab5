// Tesvaro as a CLAP plug-in: one record over one PluginCore, with the
// extensions a stereo effect with a sidechain, a note input, an editor and
// factory presets answers.
//
// Threads, as CLAP has them: the main thread creates, activates, saves and
// loads, and runs the editor; the audio thread processes. The editor is the
// format layer's bridge over the core; its edits reach the host as output
// events, through a lock-free queue that process or flush drains.
#pragma once

#include "clap/ClapAbi.h"
#include "format/FormatAdapter.h"
#include "plugin/PluginCore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace tesvaro {

inline constexpr char kClapPluginId[] = "com.ondria.tesvaro";

const clap::PluginDescriptor& clapDescriptor();

// The display text of a parameter with its unit, and back; false for an
// unknown id or text without a number.
bool clapValueText(clap::Id id, double value, char* text, std::size_t size);
bool clapTextValue(clap::Id id, const char* text, double& value);
// The program name without the padding VST2 hosts see.
void clapProgramName(const char* padded, char* text, std::size_t size);

class ClapGui;

class ClapPlugin final : private EditSink {
  public:
    explicit ClapPlugin(const clap::Host* host);
    ~ClapPlugin() override;
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    const clap::Plugin* record() const { return &plugin; }
    static ClapPlugin* from(const clap::Plugin* plugin);

    const clap::Host* host() const { return hostRecord; }
    // Host extensions, found at init; null where the host has none.
    const clap::HostTimerSupport* hostTimers() const { return timers; }
    const clap::HostPosixFdSupport* hostFds() const { return fds; }
    const clap::HostGui* hostGui() const { return gui; }
    // The editor's side, from init on.
    ClapGui* editorGui() const { return editor.get(); }
    // True unless the host's thread-check says otherwise; logs the misuse.
    bool onMainThread(const char* call) const;
    bool onAudioThread(const char* call) const;

    EditorController& editorController() { return bridge; }

  private:
    // One editor edit on its way to the host.
    struct Edit {
        std::uint16_t type; // gesture begin, value or gesture end
        clap::Id id;
        double value;
    };
    static constexpr std::uint32_t kEditSlots = 1024;

    bool init();
    bool activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    std::int32_t process(const clap::Process& data);
    const void* extension(const char* id) const;

    void applyEvents(const clap::InputEvents* in, std::uint32_t frames, const clap::Process* data);
    void render(const clap::Process& data, std::uint32_t from, std::uint32_t to);
    void applyParamEvent(const clap::EventHeader* event);
    static bool isNoteEvent(std::uint16_t type);
    void applyNoteEvent(const clap::EventHeader* event, int offset);
    static int sidechainOf(const clap::Process& data, const float* channels[2]);
    void sendEdits(const clap::OutputEvents* out);
    void queueEdit(std::uint16_t type, int index, double value);
    void beginEdit(int index) override;
    void performEdit(int index, float value) override;
    void endEdit(int index) override;
    void selectProgram(int program) override;

    bool saveState(const clap::OutputStream* stream);
    bool loadState(const clap::InputStream* stream);
    bool loadPreset(std::uint32_t kind, const char* location, const char* key);
    void tellValuesChanged(bool dirty);
    void log(std::int32_t severity, const char* message) const;

    static const clap::PluginAudioPorts kAudioPorts;
    static const clap::PluginNotePorts kNotePorts;
    static const clap::PluginParams kParams;
    static const clap::PluginState kState;
    static const clap::PluginLatency kLatency;
    static const clap::PluginTail kTail;
    static const clap::PluginRender kRender;
    static const clap::PluginPresetLoad kPresetLoad;
    friend struct ClapCalls;

    clap::Plugin plugin;
    const clap::Host* hostRecord;
    const clap::HostParams* params = nullptr;
    const clap::HostThreadCheck* threads = nullptr;
    const clap::HostLog* logger = nullptr;
    const clap::HostTimerSupport* timers = nullptr;
    const clap::HostPosixFdSupport* fds = nullptr;
    const clap::HostGui* gui = nullptr;
    const clap::HostState* hostState = nullptr;
    const clap::HostPresetLoad* hostPresets = nullptr;

    PluginCore core;
    CoreParameters parameters{core};
    CoreStatus status{core};
    EditorBridge bridge{parameters, status, *this};
    ProgramChanges programs{core};
    std::unique_ptr<ClapGui> editor;
    bool initialised = false;
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};

    // Main thread writes, process or flush reads.
    std::array<Edit, kEditSlots> edits{};
    std::atomic<std::uint32_t> editHead{0};
    std::atomic<std::uint32_t> editTail{0};

    friend class ClapGui;
};

} // namespace tesvaro
