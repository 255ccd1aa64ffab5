#include "Vst3HostObjects.h"

#include <algorithm>
#include <cstring>

namespace tesvaro::test {

using namespace vst3;

namespace {

template <typename Self, typename Interface>
TResult answer(Self* self, const TUID iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (sameUid(iid, FUnknown::iid) || sameUid(iid, Interface::iid)) {
        *obj = static_cast<Interface*>(self);
        self->addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace

// ---- MemoryStream ------------------------------------------------------

TResult MemoryStream::queryInterface(const TUID iid, void** obj) {
    return answer<MemoryStream, IBStream>(this, iid, obj);
}

TResult MemoryStream::read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) {
    if (numBytesRead)
        *numBytesRead = 0;
    if (position >= failAt)
        return kInternalError;
    if (!buffer || numBytes < 0)
        return kInvalidArgument;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numBytes),
                                          bytes.size() - std::min(position, bytes.size()));
    if (chunk)
        n = std::min(n, chunk);
    n = std::min(n, failAt - position);
    if (n > 0)
        std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead)
        *numBytesRead = static_cast<std::int32_t>(n);
    return kResultOk;
}

TResult MemoryStream::write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) {
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (position >= failAt)
        return kInternalError;
    if (!buffer || numBytes < 0)
        return kInvalidArgument;
    std::size_t n = static_cast<std::size_t>(numBytes);
    if (chunk)
        n = std::min(n, chunk);
    n = std::min(n, failAt - position);
    if (bytes.size() < position + n)
        bytes.resize(position + n);
    if (n > 0)
        std::memcpy(bytes.data() + position, buffer, n);
    position += n;
    if (numBytesWritten)
        *numBytesWritten = static_cast<std::int32_t>(n);
    return kResultOk;
}

TResult MemoryStream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) {
    std::int64_t base = mode == kSeekSet   ? 0
                        : mode == kSeekCur ? static_cast<std::int64_t>(position)
                                           : static_cast<std::int64_t>(bytes.size());
    if (base + pos < 0)
        return kInvalidArgument;
    position = static_cast<std::size_t>(base + pos);
    if (result)
        *result = static_cast<std::int64_t>(position);
    return kResultOk;
}

TResult MemoryStream::tell(std::int64_t* pos) {
    if (!pos)
        return kInvalidArgument;
    *pos = static_cast<std::int64_t>(position);
    return kResultOk;
}

// ---- parameter changes -------------------------------------------------

TResult HostParameterChanges::Queue::queryInterface(const TUID iid, void** obj) {
    return answer<Queue, IParamValueQueue>(this, iid, obj);
}

TResult HostParameterChanges::Queue::getPoint(std::int32_t index, std::int32_t* sampleOffset,
                                              ParamValue* value) {
    if (index < 0 || index >= getPointCount() || !sampleOffset || !value)
        return kInvalidArgument;
    *sampleOffset = points[static_cast<std::size_t>(index)].first;
    *value = points[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

TResult HostParameterChanges::Queue::addPoint(std::int32_t sampleOffset, ParamValue value,
                                              std::int32_t* index) {
    points.emplace_back(sampleOffset, value);
    if (index)
        *index = getPointCount() - 1;
    return kResultOk;
}

TResult HostParameterChanges::queryInterface(const TUID iid, void** obj) {
    return answer<HostParameterChanges, IParameterChanges>(this, iid, obj);
}

IParamValueQueue* HostParameterChanges::getParameterData(std::int32_t index) {
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return queues[static_cast<std::size_t>(index)].get();
}

IParamValueQueue* HostParameterChanges::addParameterData(const ParamId* id, std::int32_t* index) {
    if (!id)
        return nullptr;
    for (std::size_t i = 0; i < queues.size(); ++i)
        if (queues[i]->id == *id) {
            if (index)
                *index = static_cast<std::int32_t>(i);
            return queues[i].get();
        }
    queues.push_back(std::make_unique<Queue>(*id));
    if (index)
        *index = getParameterCount() - 1;
    return queues.back().get();
}

void HostParameterChanges::add(ParamId id, std::int32_t offset, double value) {
    std::int32_t index = 0;
    addParameterData(&id, &index)->addPoint(offset, value, &index);
}

// ---- events ------------------------------------------------------------

TResult HostEventList::queryInterface(const TUID iid, void** obj) {
    return answer<HostEventList, IEventList>(this, iid, obj);
}

TResult HostEventList::getEvent(std::int32_t index, Event* e) {
    if (index < 0 || index >= getEventCount() || !e)
        return kInvalidArgument;
    *e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

TResult HostEventList::addEvent(Event* e) {
    if (!e)
        return kInvalidArgument;
    events.push_back(*e);
    return kResultOk;
}

void HostEventList::note(std::int32_t offset, int channel, int pitch, bool on, float velocity,
                         std::int32_t bus) {
    Event e{};
    e.busIndex = bus;
    e.sampleOffset = offset;
    if (on) {
        e.type = Event::kNoteOnEvent;
        e.noteOn = {static_cast<std::int16_t>(channel),
                    static_cast<std::int16_t>(pitch),
                    0.0f,
                    velocity,
                    0,
                    -1};
    } else {
        e.type = Event::kNoteOffEvent;
        e.noteOff = {static_cast<std::int16_t>(channel), static_cast<std::int16_t>(pitch), velocity,
                     -1, 0.0f};
    }
    events.push_back(e);
}

// ---- handler -----------------------------------------------------------

TResult RecordingHandler::queryInterface(const TUID iid, void** obj) {
    return answer<RecordingHandler, IComponentHandler>(this, iid, obj);
}

TResult RecordingHandler::beginEdit(ParamId id) {
    calls.push_back({HandlerCall::Begin, id, 0.0, 0});
    return kResultOk;
}

TResult RecordingHandler::performEdit(ParamId id, ParamValue value) {
    calls.push_back({HandlerCall::Perform, id, value, 0});
    return kResultOk;
}

TResult RecordingHandler::endEdit(ParamId id) {
    calls.push_back({HandlerCall::End, id, 0.0, 0});
    return kResultOk;
}

TResult RecordingHandler::restartComponent(std::int32_t flags) {
    calls.push_back({HandlerCall::Restart, 0, 0.0, flags});
    return kResultOk;
}

} // namespace tesvaro::test
