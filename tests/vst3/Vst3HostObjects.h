// The host's side of the VST3 interfaces, for the host tests and the
// fuzzing host: a memory stream, parameter-change queues and a recording
// component handler. No test framework here.
#pragma once

#include "vst3/Vst3Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tesvaro::test {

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

// The events of one process call, in the order added (a host should sort
// them; a test may not).
class HostEventList final : public vst3::IEventList, public HostObject {
  public:
    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t VST3_API addRef() override { return countUp(); }
    std::uint32_t VST3_API release() override { return countDown(); }
    std::int32_t VST3_API getEventCount() override {
        return static_cast<std::int32_t>(events.size());
    }
    vst3::TResult VST3_API getEvent(std::int32_t index, vst3::Event* e) override;
    vst3::TResult VST3_API addEvent(vst3::Event* e) override;

    // A note-on, or a note-off, on the note bus.
    void note(std::int32_t offset, int channel, int pitch, bool on, float velocity = 1.0f,
              std::int32_t bus = 0);
    void clear() { events.clear(); } // keeps its room

    std::vector<vst3::Event> events;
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

} // namespace tesvaro::test
