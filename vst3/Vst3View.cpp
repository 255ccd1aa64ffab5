#include "vst3/Vst3View.h"

#include "editor/EditorController.h"
#include "editor/SpectralEditor.h"
#include "format/FormatAdapter.h"
#include "gui/CFrame.h"
#include "gui/DisplayScale.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#endif

namespace tesvaro {
namespace {

using namespace vst3;

#if defined(_WIN32)
constexpr FIDString kNativeType = kPlatformTypeHwnd;
#else
constexpr FIDString kNativeType = kPlatformTypeX11EmbedWindowId;
#endif

bool sameString(FIDString a, FIDString b) {
    return a && b && std::strcmp(a, b) == 0;
}

class TesvaroView;

#if !defined(_WIN32)
// What the host's run loop holds: an object with a count of its own, so a
// host that keeps it registered, or referenced, past the view's end neither
// keeps the view alive nor calls into a deleted one.
class RunLoopClient final : public linux_ui::IEventHandler, public linux_ui::ITimerHandler {
  public:
    explicit RunLoopClient(TesvaroView* view) : view(view) {}
    RunLoopClient(const RunLoopClient&) = delete;
    RunLoopClient& operator=(const RunLoopClient&) = delete;

    TResult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameUid(iid, FUnknown::iid) || sameUid(iid, linux_ui::IEventHandler::iid))
            *obj = static_cast<linux_ui::IEventHandler*>(this);
        else if (sameUid(iid, linux_ui::ITimerHandler::iid))
            *obj = static_cast<linux_ui::ITimerHandler*>(this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    std::uint32_t VST3_API addRef() override { return refs.add(); }
    std::uint32_t VST3_API release() override {
        const std::uint32_t left = refs.remove();
        if (left == 0)
            delete this;
        return left;
    }

    void VST3_API onFDIsSet(linux_ui::FileDescriptor) override { run(); }
    void VST3_API onTimer() override { run(); }

    // The view is going: calls from now on do nothing.
    void forget() { view = nullptr; }

  private:
    ~RunLoopClient() = default;
    void run();

    RefCount refs;
    TesvaroView* view;
};
#endif

#if defined(_WIN32)
struct ViewTimer {
    UINT_PTR id;
    TesvaroView* view;
};
// UI thread only, like the timers themselves.
std::vector<ViewTimer> viewTimers;
void CALLBACK viewTimerProc(HWND, UINT, UINT_PTR id, DWORD);
#endif

class TesvaroView final : public IPlugView, public IPlugViewContentScaleSupport {
  public:
    TesvaroView(tesvaro::EditorController& controller, FUnknown* owner,
                std::function<void()> onIdle)
        : editor(std::make_unique<tesvaro::SpectralEditor>(controller, tesvaro::kFullEditor)),
          owner(owner), onIdle(std::move(onIdle)) {
        if (owner)
            owner->addRef();
    }
    TesvaroView(const TesvaroView&) = delete;
    TesvaroView& operator=(const TesvaroView&) = delete;

    TResult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameUid(iid, FUnknown::iid) || sameUid(iid, IPlugView::iid))
            *obj = static_cast<IPlugView*>(this);
        else if (sameUid(iid, IPlugViewContentScaleSupport::iid))
            *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    std::uint32_t VST3_API addRef() override { return refs.add(); }
    std::uint32_t VST3_API release() override {
        const std::uint32_t left = refs.remove();
        if (left == 0)
            delete this;
        return left;
    }

    TResult VST3_API isPlatformTypeSupported(FIDString type) override {
        return sameString(type, kNativeType) ? kResultTrue : kResultFalse;
    }

    TResult VST3_API attached(void* parent, FIDString type) override {
        if (isAttached || busy)
            return kResultFalse; // the first window keeps the editor
        if (!parent)
            return kInvalidArgument;
        if (!sameString(type, kNativeType))
            return kResultFalse;
        try {
            chooseScale();
            if (!editor->open(parent))
                return kResultFalse;
            if (!startDriving()) {
                editor->close();
                return kResultFalse;
            }
        } catch (...) {
            stopDriving();
            editor->close();
            return kInternalError;
        }
        isAttached = true;
        return kResultOk;
    }

    TResult VST3_API removed() override {
        if (!isAttached)
            return kResultFalse;
        isAttached = false;
        stopDriving();
        closeEditor();
        return kResultOk;
    }

    // The editor takes its input from its own window.
    TResult VST3_API onWheel(float) override { return kResultFalse; }
    TResult VST3_API onKeyDown(Char16, std::int16_t, std::int16_t) override { return kResultFalse; }
    TResult VST3_API onKeyUp(Char16, std::int16_t, std::int16_t) override { return kResultFalse; }

    TResult VST3_API getSize(ViewRect* size) override {
        if (!size)
            return kInvalidArgument;
        chooseScale();
        *size = ViewRect{0, 0, editor->getWidth(), editor->getHeight()};
        return kResultOk;
    }

    // The panel has one size.
    TResult VST3_API onSize(ViewRect* newSize) override {
        if (!newSize)
            return kInvalidArgument;
        const bool same = newSize->right - newSize->left == editor->getWidth() &&
                          newSize->bottom - newSize->top == editor->getHeight();
        return same ? kResultOk : kResultFalse;
    }
    TResult VST3_API onFocus(TBool) override { return kResultOk; }

    TResult VST3_API setFrame(IPlugFrame* newFrame) override {
        if (newFrame == frame)
            return kResultOk;
#if !defined(_WIN32)
        // The run loop belongs to the frame: follow the host to the new one.
        if (isAttached)
            stopDriving();
        frame = newFrame;
        if (isAttached && frame)
            startDriving();
#else
        frame = newFrame;
#endif
        return kResultOk;
    }
    TResult VST3_API canResize() override {
        return kResultFalse;
    }
    TResult VST3_API checkSizeConstraint(ViewRect* rect) override {
        if (!rect)
            return kInvalidArgument;
        rect->right = rect->left + editor->getWidth();
        rect->bottom = rect->top + editor->getHeight();
        return kResultOk;
    }

    // The panel is drawn at the nearer of its two art scales, from the next
    // attach on: an open window keeps its size.
    TResult VST3_API setContentScaleFactor(ScaleFactor factor) override {
        if (!std::isfinite(factor) || factor <= 0.0f)
            return kInvalidArgument;
        scale = factor;
        hostFactor = factor;
        chooseScale();
        return kResultOk;
    }
    ScaleFactor contentScale() const {
        return scale;
    }

    // The idle: redraws, meters, host changes and the window's events.
    void tick() {
        if (!isAttached || busy)
            return;
        ++busy;
        try {
            if (onIdle)
                onIdle();
            editor->idle();
        } catch (...) {
        }
        --busy;
        if (closePending) {
            closePending = false;
            editor->close();
        }
    }

  private:
    ~TesvaroView() {
        if (isAttached) {
            isAttached = false;
            stopDriving();
        }
        if (editor->isOpen())
            editor->close();
        // The controller may go with the owner: the editor goes first.
        editor.reset();
        releaseAndClear(owner);
    }

    // In the order every format follows; only while no window is open.
    void chooseScale() {
        if (!editor->isOpen() && !busy)
            editor->setScale(tesvaro::chooseArtScale(hostFactor));
    }

    // A host may remove the view from inside a callback the editor made
    // (an edit it forwarded): the editor then closes once its idle returns.
    void closeEditor() {
        if (busy)
            closePending = true;
        else
            editor->close();
    }

#if !defined(_WIN32)
    bool startDriving() {
        if (!frame)
            return false;
        void* found = nullptr;
        if (frame->queryInterface(linux_ui::IRunLoop::iid.bytes, &found) != kResultOk || !found)
            return false;
        auto* loop = static_cast<linux_ui::IRunLoop*>(found);
        auto* handler = new (std::nothrow) RunLoopClient(this);
        if (!handler || loop->registerTimer(handler, kViewIdleMilliseconds) != kResultOk) {
            if (handler) {
                handler->forget();
                handler->release();
            }
            loop->release();
            return false;
        }
        // Without a descriptor the timer alone still reads the events.
        const gui::CFrame* panel = editor->getFrame();
        const int fd = panel ? panel->eventDescriptor() : -1;
        watching = fd >= 0 && loop->registerEventHandler(handler, fd) == kResultOk;
        runLoop = loop;
        client = handler;
        return true;
    }

    void stopDriving() {
        if (runLoop) {
            if (watching)
                runLoop->unregisterEventHandler(client);
            runLoop->unregisterTimer(client);
            watching = false;
            releaseAndClear(runLoop);
        }
        if (client) {
            client->forget();
            releaseAndClear(client);
        }
    }
#else
    bool startDriving() {
        try {
            viewTimers.reserve(viewTimers.size() + 1);
        } catch (...) {
            return false;
        }
        timer = SetTimer(nullptr, 0, kViewIdleMilliseconds, &viewTimerProc);
        if (!timer)
            return false;
        viewTimers.push_back({timer, this});
        return true;
    }

    void stopDriving() {
        if (!timer)
            return;
        for (auto it = viewTimers.begin(); it != viewTimers.end(); ++it)
            if (it->id == timer) {
                KillTimer(nullptr, timer);
                viewTimers.erase(it);
                break;
            }
        timer = 0;
    }
#endif

    RefCount refs;
    std::unique_ptr<tesvaro::SpectralEditor> editor;
    FUnknown* owner;
    std::function<void()> onIdle;
    IPlugFrame* frame = nullptr; // the host's; not counted, as hosts expect
#if !defined(_WIN32)
    linux_ui::IRunLoop* runLoop = nullptr;
    RunLoopClient* client = nullptr;
    bool watching = false;
#else
    UINT_PTR timer = 0;
#endif
    ScaleFactor scale = 1.0f;
    double hostFactor = 0.0; // 0 until the host gives one
    int busy = 0;
    bool isAttached = false;
    bool closePending = false;
};

#if !defined(_WIN32)
// The view and this client both stay alive until the call returns, even if
// the host releases the view from inside it.
void RunLoopClient::run() {
    addRef();
    if (TesvaroView* target = view) {
        target->addRef();
        target->tick();
        target->release();
    }
    release();
}
#else
void CALLBACK viewTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    for (const ViewTimer& entry : viewTimers)
        if (entry.id == id) {
            TesvaroView* target = entry.view;
            target->addRef();
            target->tick();
            target->release();
            return;
        }
}
#endif

} // namespace

vst3::IPlugView* createTesvaroView(EditorController& controller, vst3::FUnknown* owner,
                                   std::function<void()> onIdle) {
    try {
        return new TesvaroView(controller, owner, std::move(onIdle));
    } catch (...) {
        return nullptr;
    }
}

vst3::ScaleFactor viewContentScale(vst3::IPlugView* view) {
    return view ? static_cast<TesvaroView*>(view)->contentScale() : 1.0f;
}

void stopViewTimers() {
#if defined(_WIN32)
    for (const ViewTimer& entry : viewTimers)
        KillTimer(nullptr, entry.id);
    viewTimers.clear();
#endif
}

} // namespace tesvaro
