// A Windows host for the editor's VST3 plug view (run under Wine with a
// display). Without a module argument the view is linked in and driven with
// a recording controller; with one (a Tesvaro.vst3 module) the view comes
// from the module's edit controller and the edits arrive at a recording
// component handler. Either way: the HWND platform type, bad attachments,
// real mouse input (SendInput) as begin, perform and end in order, the
// window's picture against the offscreen rendering of the same values,
// the last release while attached, and fifty attach and remove cycles
// without windows, GDI objects or heap left behind.
// Usage: tesvaro-win-view-host [Tesvaro.vst3]
#include "tests/vst3-editor/RecordingController.h"
#include "tests/windows/GdiCount.h"
#include "tests/windows/HostWindow.h"
#include "tests/windows/ProcessHeap.h"
#include "tests/windows/WindowCapture.h"
#include "vst3/Vst3Interfaces.h"
#include "vst3/Vst3Parameters.h"
#include "vst3/Vst3View.h"

#include <windows.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Live heap bytes of everything C++ allocates in this program, the view
// and the editor included (they are linked in).
namespace {
std::atomic<long> liveBytes{0};
}

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    liveBytes += long(_msize(p));
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept {
    if (p) {
        liveBytes -= long(_msize(p));
        std::free(p);
    }
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using tesvaro::kAnalog;
using tesvaro::kDryWet;
using tesvaro::kNumParams;
using tesvaro::test::button;
using tesvaro::test::countChildren;
using tesvaro::test::dispatchMessages;
using tesvaro::test::Edit;
using tesvaro::test::kHeight;
using tesvaro::test::kWidth;
using tesvaro::test::mouseTo;
using tesvaro::test::offscreenRendering;
using tesvaro::test::processHeapInUse;
using tesvaro::test::RecordingController;

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    (ok ? passed : failed)++;
}

// One record of edits for both sources: the linked view's controller keeps
// it, and the module's component handler writes to it as well.
RecordingController recorder;
std::vector<Edit>& edits = recorder.edits;
std::function<void()>& onPerform = recorder.onPerform;

std::string describe() {
    return tesvaro::test::describe(edits);
}

class RecordingHandler final : public vst3::IComponentHandler {
  public:
    vst3::TResult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (!obj)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (!vst3::sameUid(iid, vst3::FUnknown::iid) &&
            !vst3::sameUid(iid, vst3::IComponentHandler::iid))
            return vst3::kNoInterface;
        *obj = static_cast<vst3::IComponentHandler*>(this);
        return vst3::kResultOk;
    }
    std::uint32_t VST3_API addRef() override { return 2; }
    std::uint32_t VST3_API release() override { return 1; }
    vst3::TResult VST3_API beginEdit(vst3::ParamId id) override {
        edits.push_back({Edit::Begin, int(id), 0.0f});
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API performEdit(vst3::ParamId id, double value) override {
        edits.push_back({Edit::Perform, int(id), float(value)});
        if (onPerform)
            onPerform();
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API endEdit(vst3::ParamId id) override {
        edits.push_back({Edit::End, int(id), 0.0f});
        return vst3::kResultOk;
    }
    vst3::TResult VST3_API restartComponent(std::int32_t) override { return vst3::kResultOk; }
};

// Where views come from: linked in, or a module's edit controller.
class ViewSource {
  public:
    virtual ~ViewSource() = default;
    virtual vst3::IPlugView* create() = 0;
    virtual std::array<float, kNumParams> values() = 0;
    virtual std::string programName() = 0;
};

class LinkedViews final : public ViewSource {
  public:
    vst3::IPlugView* create() override { return tesvaro::createTesvaroView(recorder, nullptr); }
    std::array<float, kNumParams> values() override { return recorder.values; }
    std::string programName() override { return recorder.programName; }
};

class ModuleViews final : public ViewSource {
  public:
    explicit ModuleViews(const char* path) {
        module = LoadLibraryA(path);
        if (!module)
            return;
        using InitDll = bool (*)();
        using GetFactory = vst3::IPluginFactory*(VST3_API*)();
        auto init =
            reinterpret_cast<InitDll>(reinterpret_cast<void*>(GetProcAddress(module, "InitDll")));
        auto getFactory = reinterpret_cast<GetFactory>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetPluginFactory")));
        if (!init || !getFactory || !init())
            return;
        factory = getFactory();
        vst3::PClassInfo info{};
        void* obj = nullptr;
        if (!factory || factory->getClassInfo(0, &info) != vst3::kResultOk ||
            factory->createInstance(info.cid, vst3::IComponent::iid.bytes, &obj) != vst3::kResultOk)
            return;
        component = static_cast<vst3::IComponent*>(obj);
        component->initialize(nullptr);
        obj = nullptr;
        if (component->queryInterface(vst3::IEditController::iid.bytes, &obj) != vst3::kResultOk)
            return;
        controller = static_cast<vst3::IEditController*>(obj);
        controller->setComponentHandler(&handler);
    }
    ~ModuleViews() override {
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->release();
        }
        if (component) {
            component->terminate();
            component->release();
        }
        if (factory)
            factory->release();
        if (module) {
            using ExitDll = bool (*)();
            if (auto exit = reinterpret_cast<ExitDll>(
                    reinterpret_cast<void*>(GetProcAddress(module, "ExitDll"))))
                exit();
            FreeLibrary(module);
        }
    }
    bool ready() const { return controller != nullptr; }
    vst3::IPlugView* create() override { return controller->createView("editor"); }
    std::array<float, kNumParams> values() override {
        std::array<float, kNumParams> v{};
        for (int i = 0; i < kNumParams; ++i)
            v[i] = float(controller->getParamNormalized(tesvaro::vst3params::paramIdOf(i)));
        return v;
    }

    // The first program's name from the controller's program list.
    std::string programName() override {
        void* obj = nullptr;
        char text[256] = {};
        if (controller->queryInterface(vst3::IUnitInfo::iid.bytes, &obj) == vst3::kResultOk) {
            auto* units = static_cast<vst3::IUnitInfo*>(obj);
            vst3::ProgramListInfo list{};
            vst3::String128 name{};
            if (units->getProgramListInfo(0, &list) == vst3::kResultOk &&
                units->getProgramName(list.id, 0, name) == vst3::kResultOk)
                vst3::fromString16(name, 128, text, sizeof text);
            units->release();
        }
        return text;
    }

  private:
    HMODULE module = nullptr;
    vst3::IPluginFactory* factory = nullptr;
    vst3::IComponent* component = nullptr;
    vst3::IEditController* controller = nullptr;
    RecordingHandler handler;
};

// The host's message loop; the view's timer comes through it.
void run(int milliseconds) {
    const DWORD end = GetTickCount() + DWORD(milliseconds);
    while (int(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        dispatchMessages();
    }
}

HWND createHostWindow() {
    return tesvaro::test::createHostWindow(L"TesvaroViewHost", kWidth, kHeight);
}

bool attach(vst3::IPlugView* view, HWND window) {
    return view->attached(window, vst3::kPlatformTypeHwnd) == vst3::kResultOk;
}

void answersAndRefuses(ViewSource& source, HWND window) {
    vst3::IPlugView* view = source.create();
    check(view != nullptr, "a view is made");
    if (!view)
        return;
    vst3::ViewRect size{};
    check(view->getSize(&size) == vst3::kResultOk && size.right - size.left == kWidth &&
              size.bottom - size.top == kHeight,
          "600 x 400");
    check(view->isPlatformTypeSupported("HWND") == vst3::kResultTrue, "HWND is supported");
    check(view->isPlatformTypeSupported("X11EmbedWindowID") == vst3::kResultFalse,
          "X11 is not, on Windows");
    check(view->removed() == vst3::kResultFalse, "removed without attached is refused");
    check(view->attached(nullptr, vst3::kPlatformTypeHwnd) == vst3::kInvalidArgument,
          "a null parent is refused");
    check(view->attached(reinterpret_cast<void*>(std::uintptr_t(0x7ff0)),
                         vst3::kPlatformTypeHwnd) == vst3::kResultFalse,
          "a window that does not exist is refused");
    check(countChildren(window) == 0, "no window is left by the refusals");
    check(attach(view, window) && countChildren(window) == 1, "attached: one child window");
    check(!attach(view, window) && countChildren(window) == 1, "attached twice: the first stays");
    check(view->removed() == vst3::kResultOk && countChildren(window) == 0, "removed");
    check(view->release() == 0, "the last reference goes");
}

void playsThePanel(ViewSource& source, HWND window) {
    vst3::IPlugView* view = source.create();
    if (!view || !attach(view, window)) {
        check(false, "the view opens for playing");
        return;
    }
    run(500); // new meters fall from full scale by a tenth per redraw
    HWND child = GetWindow(window, GW_CHILD);
    edits.clear();
    const float knob = source.values()[kDryWet];
    mouseTo(child, 117, 150);
    button(true);
    run(150);
    mouseTo(child, 117, 110);
    run(150);
    button(false);
    run(150);
    const bool knobOrder = edits.size() == 3 && edits[0].kind == Edit::Begin &&
                           edits[1].kind == Edit::Perform && edits[2].kind == Edit::End &&
                           edits[1].index == kDryWet &&
                           std::fabs(edits[1].value - std::fmin(1.0, knob + 0.2)) < 1e-5;
    check(knobOrder, "a knob drag: begin, perform, end: " + describe());

    edits.clear();
    const double toggled = source.values()[kAnalog] > 0.5f ? 0.0 : 1.0;
    mouseTo(child, 339, 78);
    button(true);
    button(false);
    run(150);
    check(edits.size() == 3 && edits[1].index == kAnalog && edits[1].value == toggled,
          "a switch click toggles: " + describe());

    // The pointer off the controls, so the readout shows the program name.
    mouseTo(child, 450, 380);
    run(300);
    const auto rendering = offscreenRendering(source.values(), 1, source.programName());
    const auto shown = captureWindow(child, kWidth, kHeight);
    int differing = rendering.size() == shown.size() ? 0 : -1;
    for (std::size_t i = 0; differing >= 0 && i < shown.size(); ++i)
        differing += shown[i] != rendering[i];
    check(!rendering.empty() && differing == 0, "the window shows the offscreen rendering (" +
                                                    std::to_string(differing) + " pixels differ)");

    // The last reference goes while attached.
    check(view->release() == 0 && countChildren(window) == 0,
          "released while attached: the window goes");
    run(100); // no timer of the view may fire now
}

void closesInsideAnEdit(ViewSource& source, HWND window) {
    for (bool removedFirst : {true, false}) {
        vst3::IPlugView* view = source.create();
        if (!view || !attach(view, window)) {
            check(false, "the view opens");
            return;
        }
        run(150);
        bool done = false;
        onPerform = [&] {
            if (done)
                return;
            done = true;
            if (removedFirst)
                view->removed();
            view->release();
        };
        mouseTo(GetWindow(window, GW_CHILD), 339, 78);
        button(true);
        button(false);
        run(300);
        onPerform = nullptr;
        check(done && countChildren(window) == 0,
              removedFirst ? "removed and released inside an edit" : "released inside an edit");
        run(100);
    }
}

void fiftyCycles(ViewSource& source, HWND window, bool linked) {
    tesvaro::test::GdiCounter countGdi = tesvaro::test::findGdiCounter();
    long gdiAfterWarmUp = 0;
    long heapAfterWarmUp = 0;
    long processHeapAfterWarmUp = 0;
    bool each = true;
    for (int i = 0; i < 50; ++i) {
        vst3::IPlugView* view = source.create();
        each = each && view && attach(view, window) && countChildren(window) == 1;
        run(70);
        if (view) {
            view->removed();
            each = each && view->release() == 0 && countChildren(window) == 0;
        }
        if (i == 4) {
            gdiAfterWarmUp = countGdi ? countGdi() : 0;
            heapAfterWarmUp = liveBytes.load();
            processHeapAfterWarmUp = processHeapInUse();
        }
    }
    check(each, "fifty views attached, removed and released, one window each time");
    // The heaps keep no caches of freed blocks, so every busy byte counts:
    // not one more after the warm-up, or a leak of a few bytes an open shows.
    const long processGrown = processHeapInUse() - processHeapAfterWarmUp;
    check(processHeapAfterWarmUp > 0 && processGrown == 0,
          "the process heaps are as after five cycles (" + std::to_string(processGrown) +
              " bytes more, of " + std::to_string(processHeapAfterWarmUp) + ")");
    if (linked) {
        const long heapGrown = liveBytes.load() - heapAfterWarmUp;
        check(heapGrown == 0, "C++ allocations are as after five cycles (" +
                                  std::to_string(heapGrown) + " bytes more)");
    }
    if (countGdi) {
        const long gdi = countGdi();
        check(gdi == gdiAfterWarmUp, "no GDI object left (" + std::to_string(gdiAfterWarmUp) +
                                         " after five cycles, " + std::to_string(gdi) +
                                         " after fifty)");
    } else {
        std::printf("  (no way to count GDI objects here)\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    LinkedViews linked;
    ModuleViews* module = nullptr;
    ViewSource* source = &linked;
    if (argc > 1) {
        module = new ModuleViews(argv[1]);
        if (!module->ready()) {
            std::printf("FAILED: %s gives no edit controller\n", argv[1]);
            return 1;
        }
        source = module;
    }
    HWND window = createHostWindow();
    answersAndRefuses(*source, window);
    playsThePanel(*source, window);
    closesInsideAnEdit(*source, window);
    fiftyCycles(*source, window, module == nullptr);
    DestroyWindow(window);
    delete module;
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
