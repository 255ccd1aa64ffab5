// A minimal VST3 host for tests: loads the built module as hosts do
// (dlopen on Linux, LoadLibraryW on Windows, through the same loader as the
// VST2 host suite), calls its entry points, creates instances from its
// factory and drives them through the interfaces, with host-side streams,
// parameter-change queues and a recording component handler.
#pragma once

#include "PluginModule.h"
#include "TestHost.h"
#include "Vst3HostObjects.h"
#include "vst3/Vst3Parameters.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesvaro::test {

// The module inside the bundle the build made.
const std::string& vst3ModulePath();

inline constexpr vst3::ParamId kProgramParam = vst3params::kProgramParamId;
inline constexpr std::int32_t kVst3ParameterCount = vst3params::kParameterCount;
using vst3params::paramIdOf;

// The program-change parameter's value that selects program `p`.
constexpr double programValue(int p) {
    return p / double(kNumPrograms - 1);
}

// The loaded module: its entry point called, its factory held.
class Vst3Module {
  public:
    explicit Vst3Module(const std::string& path = vst3ModulePath());
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // Null when loading failed; error() says why.
    vst3::IPluginFactory* factory() const { return pluginFactory; }
    const std::string& error() const { return failure; }
    PluginModule& module() { return library; }
    // The class id of the module's one class.
    const char* classId() const { return cid; }

  private:
    PluginModule library;
    vst3::IPluginFactory* pluginFactory = nullptr;
    bool entered = false;
    char cid[16] = {};
    std::string failure;
};

// A parameter point at an absolute frame of a whole render.
struct ParamPoint {
    std::size_t frame;
    vst3::ParamId id;
    double value;
};

// A note at an absolute frame of a whole render.
struct NotePoint {
    std::size_t frame;
    int channel;
    int key;
    bool on;
};

// One instance as a host holds it: the component and the interfaces it
// answers, initialised, with the recording handler set.
class Vst3Instance {
  public:
    explicit Vst3Instance(Vst3Module& module);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool valid() const { return component && processor && controller && units; }

    // Setup, activation and processing on, as hosts start an effect.
    void start(double sampleRate = 44100.0, std::int32_t maxBlock = 512,
               std::int32_t sampleSize = vst3::kSample32);
    void stop();

    // With silenceFlags, the output bus starts with those flags (what a
    // host left there) and they come back as the plug-in set them.
    template <typename Sample>
    vst3::TResult processBlock(Sample** inputs, Sample** outputs, std::int32_t frames,
                               vst3::IParameterChanges* changes = nullptr,
                               vst3::IParameterChanges* reported = nullptr,
                               std::uint64_t* silenceFlags = nullptr);
    // Runs a whole signal in host blocks of `blockSize`, the points and
    // notes queued in the blocks they fall in at their offsets, and the
    // sidechain, where given, as the second input bus (whether the plug-in
    // hears it is the bus's activation). Outputs start as NaN.
    template <typename Sample>
    Stereo<Sample>
    render(const Stereo<Sample>& input, int blockSize, const std::vector<ParamPoint>& points = {},
           const std::vector<NotePoint>& notes = {}, const Stereo<Sample>* sidechain = nullptr);

    std::vector<std::uint8_t> state();
    vst3::TResult setState(const std::vector<std::uint8_t>& bytes);
    // The controller's values, program parameter last.
    std::vector<double> controllerValues();

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    vst3::IUnitInfo* units = nullptr;
    RecordingHandler handler;
    // What processBlock passes besides the main buses: the events, and a
    // second input bus exactly as given (any width, null buffers).
    vst3::IEventList* events = nullptr;
    vst3::AudioBusBuffers* sidechain = nullptr;

  private:
    bool started = false;
};

// The same render through the VST2 binary, each block split at its points:
// setParameter (program points: effSetProgram) between the pieces.
template <typename Sample>
Stereo<Sample> renderVst2(TestHost& host, const Stereo<Sample>& input, int blockSize,
                          const std::vector<ParamPoint>& points = {});

// The UTF-16 text as UTF-8.
std::string narrow(const vst3::Char16* text, std::size_t limit = 128);

} // namespace tesvaro::test
