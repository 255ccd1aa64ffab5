// The host's side of a plug view on Linux, for the view tests: a plug frame
// that also answers the run loop, the way Linux hosts offer it. The loop
// polls the registered descriptors and fires the timers on the calling
// thread, as a host's UI loop does. It counts references and calls so that
// tests can check the view's bookkeeping.
#pragma once

#include "vst3/Vst3GuiInterfaces.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tesvaro::test {

class TestPlugFrame final : public vst3::IPlugFrame, public vst3::linux_ui::IRunLoop {
  public:
    using IEventHandler = vst3::linux_ui::IEventHandler;
    using ITimerHandler = vst3::linux_ui::ITimerHandler;
    using Clock = std::chrono::steady_clock;

    // A frame without a run loop, for hosts that offer none.
    explicit TestPlugFrame(bool offerRunLoop = true) : offerRunLoop(offerRunLoop) {}
    TestPlugFrame(const TestPlugFrame&) = delete;
    TestPlugFrame& operator=(const TestPlugFrame&) = delete;
    ~TestPlugFrame() {
        // Whatever the view left registered is released like a host would.
        for (auto& h : handlers)
            h.handler->release();
        for (auto& t : timers)
            t.handler->release();
    }

    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (!obj)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (vst3::sameUid(iid, vst3::FUnknown::iid) || vst3::sameUid(iid, vst3::IPlugFrame::iid))
            *obj = static_cast<vst3::IPlugFrame*>(this);
        else if (offerRunLoop && vst3::sameUid(iid, vst3::linux_ui::IRunLoop::iid))
            *obj = static_cast<vst3::linux_ui::IRunLoop*>(this);
        else
            return vst3::kNoInterface;
        addRef();
        return vst3::kResultOk;
    }
    // Owned by the test; the count only shows whether the view balances.
    std::uint32_t VST3_API addRef() override { return ++refs; }
    std::uint32_t VST3_API release() override { return --refs; }

    vst3::TResult VST3_API resizeView(vst3::IPlugView*, vst3::ViewRect*) override {
        ++resizeRequests;
        return vst3::kResultFalse;
    }

    vst3::TResult VST3_API registerEventHandler(IEventHandler* handler, int fd) override {
        if (!handler || fd < 0)
            return vst3::kInvalidArgument;
        handler->addRef();
        handlers.push_back({handler, fd});
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API unregisterEventHandler(IEventHandler* handler) override {
        return drop(handlers, handler);
    }
    vst3::TResult VST3_API registerTimer(ITimerHandler* handler, std::uint64_t ms) override {
        if (!handler || ms == 0)
            return vst3::kInvalidArgument;
        handler->addRef();
        timers.push_back({handler, ms, Clock::now() + std::chrono::milliseconds(ms)});
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API unregisterTimer(ITimerHandler* handler) override {
        return drop(timers, handler);
    }

    // Runs the loop for about `milliseconds`: waits in poll until a
    // descriptor is readable or the next timer is due, then calls it. A
    // handler may unregister anything, itself included, while it runs.
    void run(int milliseconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            auto wake = end;
            for (const auto& t : timers)
                wake = std::min(wake, t.due);
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back({h.fd, POLLIN, 0});
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
            const int ready = poll(fds.data(), fds.size(), int(std::max<long>(0, wait.count())));
            if (ready > 0)
                for (const pollfd& entry : fds)
                    if (entry.revents & (POLLIN | POLLHUP | POLLERR))
                        for (IEventHandler* handler : handlersOn(entry.fd))
                            if (isRegistered(handlers, handler)) {
                                ++descriptorCalls;
                                handler->onFDIsSet(entry.fd);
                            }
            now = Clock::now();
            std::vector<ITimerHandler*> due;
            for (auto& t : timers)
                if (t.due <= now) {
                    due.push_back(t.handler);
                    t.due = now + std::chrono::milliseconds(t.interval);
                }
            for (ITimerHandler* handler : due)
                if (isRegistered(timers, handler)) {
                    ++timerCalls;
                    handler->onTimer();
                }
        }
    }

    struct Handler {
        IEventHandler* handler;
        int fd;
        bool operator==(const IEventHandler* other) const { return handler == other; }
    };
    struct Timer {
        ITimerHandler* handler;
        std::uint64_t interval;
        Clock::time_point due;
        bool operator==(const ITimerHandler* other) const { return handler == other; }
    };

    const bool offerRunLoop;
    int refs = 0;
    int resizeRequests = 0;
    int descriptorCalls = 0;
    int timerCalls = 0;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;

  private:
    template <class List, class Interface> vst3::TResult drop(List& list, Interface* handler) {
        auto it = std::find(list.begin(), list.end(), handler);
        if (it == list.end())
            return vst3::kInvalidArgument;
        list.erase(it);
        handler->release();
        return vst3::kResultOk;
    }
    template <class List, class Interface> static bool isRegistered(List& list, Interface* h) {
        return std::find(list.begin(), list.end(), h) != list.end();
    }
    std::vector<IEventHandler*> handlersOn(int fd) {
        std::vector<IEventHandler*> found;
        for (const auto& h : handlers)
            if (h.fd == fd)
                found.push_back(h.handler);
        return found;
    }
};

} // namespace tesvaro::test
