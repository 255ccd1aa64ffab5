// A minimal VST3 host for tests: loads the built module as hosts do
// (dlopen on Linux, LoadLibraryW on Windows, through the same loader as the
// VST2 host suite), calls its entry points, creates instances from its
// factory and drives them through the interfaces, with host-side streams,
// parameter-change queues and a recording component handler.
#pragma once

#include "PluginModule.h"
#include "TestHost.h"
#include "vst3/Vst3Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesvaro::test {

// The module inside the bundle the build made.
const std::string& vst3ModulePath();

inline constexpr vst3::ParamId kProgramParam = 25;
inline constexpr std::int32_t kVst3ParameterCount = 26;

// Host objects live on the test's stack; their counts show what the
// plug-in kept.
class HostObject {
  protected:
    std::uint32_t countUp() { return ++references; }
    std::uint32_t countDown() { return --references; }

  public:
    std::uint32_t references = 1;
};

// A stream over bytes in memory. It can hand out at most `chunk` bytes per
// call, and fail every call once `failAt` bytes have passed.
class MemoryStream final : public vst3::IBStream, public HostObject {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}

    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t VST3_API addRef() override { return countUp(); }
    std::uint32_t VST3_API release() override { return countDown(); }
    vst3::TResult VST3_API read(void* buffer, std::int32_t numBytes,
                                std::int32_t* numBytesRead) override;
    vst3::TResult VST3_API write(void* buffer, std::int32_t numBytes,
                                 std::int32_t* numBytesWritten) override;
    vst3::TResult VST3_API seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) override;
    vst3::TResult VST3_API tell(std::int64_t* pos) override;

    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::size_t chunk = 0; // 0: no limit
    std::size_t failAt = static_cast<std::size_t>(-1);
};

// The parameter changes of one process call: a queue per parameter id.
class HostParameterChanges final : public vst3::IParameterChanges, public HostObject {
  public:
    class Queue final : public vst3::IParamValueQueue, public HostObject {
      public:
        explicit Queue(vst3::ParamId id) : id(id) {}
        vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
        std::uint32_t VST3_API addRef() override { return countUp(); }
        std::uint32_t VST3_API release() override { return countDown(); }
        vst3::ParamId VST3_API getParameterId() override { return id; }
        std::int32_t VST3_API getPointCount() override {
            return static_cast<std::int32_t>(points.size());
        }
        vst3::TResult VST3_API getPoint(std::int32_t index, std::int32_t* sampleOffset,
                                        vst3::ParamValue* value) override;
        vst3::TResult VST3_API addPoint(std::int32_t sampleOffset, vst3::ParamValue value,
                                        std::int32_t* index) override;

        vst3::ParamId id;
        std::vector<std::pair<std::int32_t, double>> points;
    };

    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t VST3_API addRef() override { return countUp(); }
    std::uint32_t VST3_API release() override { return countDown(); }
    std::int32_t VST3_API getParameterCount() override {
        return static_cast<std::int32_t>(queues.size());
    }
    vst3::IParamValueQueue* VST3_API getParameterData(std::int32_t index) override;
    vst3::IParamValueQueue* VST3_API addParameterData(const vst3::ParamId* id,
                                                      std::int32_t* index) override;

    // Appends a point to the queue of `id`, which it makes when needed.
    void add(vst3::ParamId id, std::int32_t offset, double value);
    void clear() { queues.clear(); }

    std::vector<std::unique_ptr<Queue>> queues;
};

struct HandlerCall {
    enum Kind { Begin, Perform, End, Restart } kind;
    vst3::ParamId id;
    double value;
    std::int32_t flags;
};

class RecordingHandler final : public vst3::IComponentHandler, public HostObject {
  public:
    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t VST3_API addRef() override { return countUp(); }
    std::uint32_t VST3_API release() override { return countDown(); }
    vst3::TResult VST3_API beginEdit(vst3::ParamId id) override;
    vst3::TResult VST3_API performEdit(vst3::ParamId id, vst3::ParamValue value) override;
    vst3::TResult VST3_API endEdit(vst3::ParamId id) override;
    vst3::TResult VST3_API restartComponent(std::int32_t flags) override;

    std::vector<HandlerCall> calls;
};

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

    template <typename Sample>
    vst3::TResult processBlock(Sample** inputs, Sample** outputs, std::int32_t frames,
                               vst3::IParameterChanges* changes = nullptr);
    // Runs a whole signal in host blocks of `blockSize`, the points queued
    // in the blocks they fall in at their offsets. Outputs start as NaN.
    template <typename Sample>
    Stereo<Sample> render(const Stereo<Sample>& input, int blockSize,
                          const std::vector<ParamPoint>& points = {});

    std::vector<std::uint8_t> state();
    vst3::TResult setState(const std::vector<std::uint8_t>& bytes);
    // The controller's values, program parameter last.
    std::vector<double> controllerValues();

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    vst3::IUnitInfo* units = nullptr;
    RecordingHandler handler;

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

// Success when both signals hold the same bits.
template <typename Sample>
::testing::AssertionResult sameBits(const Stereo<Sample>& a, const Stereo<Sample>& b);

} // namespace tesvaro::test
