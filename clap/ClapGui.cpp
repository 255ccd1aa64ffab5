#include "clap/ClapGui.h"

#include "clap/ClapPlugin.h"
#include "editor/SpectralEditor.h"
#include "format/FormatAdapter.h"
#include "gui/CFrame.h"

#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tesvaro {

using namespace clap;

namespace {

#if defined(_WIN32)
constexpr const char* kNativeApi = kWindowApiWin32;
#else
constexpr const char* kNativeApi = kWindowApiX11;
#endif

ClapGui* guiOf(const Plugin* p) {
    ClapPlugin* plugin = ClapPlugin::from(p);
    return plugin ? plugin->editorGui() : nullptr;
}

#if defined(_WIN32)
struct WinTimer {
    UINT_PTR id;
    ClapGui* gui;
};
// UI thread only, like the timers themselves.
std::vector<WinTimer> winTimers;

void CALLBACK winTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    for (const WinTimer& entry : winTimers)
        if (entry.id == id) {
            entry.gui->tick();
            return;
        }
}
#endif

struct GuiCalls {
    static bool CLAP_CALL isApiSupported(const Plugin* p, const char* api, bool floating) {
        ClapGui* g = guiOf(p);
        return g && g->isApiSupported(api, floating);
    }
    static bool CLAP_CALL preferredApi(const Plugin* p, const char** api, bool* floating) {
        if (!guiOf(p) || !api || !floating)
            return false;
        *api = kNativeApi;
        *floating = false;
        return true;
    }
    static bool CLAP_CALL create(const Plugin* p, const char* api, bool floating) {
        ClapGui* g = guiOf(p);
        try {
            return g && g->create(api, floating);
        } catch (...) {
            return false;
        }
    }
    static void CLAP_CALL destroy(const Plugin* p) {
        if (ClapGui* g = guiOf(p))
            g->destroy();
    }
    static bool CLAP_CALL setScale(const Plugin* p, double scale) {
        ClapGui* g = guiOf(p);
        return g && g->setScale(scale);
    }
    static bool CLAP_CALL getSize(const Plugin* p, std::uint32_t* w, std::uint32_t* h) {
        ClapGui* g = guiOf(p);
        return g && g->getSize(w, h);
    }
    static bool CLAP_CALL canResize(const Plugin*) { return false; }
    static bool CLAP_CALL resizeHints(const Plugin*, GuiResizeHints*) { return false; }
    // One size: whatever the host proposes, the panel's.
    static bool CLAP_CALL adjustSize(const Plugin* p, std::uint32_t* w, std::uint32_t* h) {
        ClapGui* g = guiOf(p);
        return g && g->getSize(w, h);
    }
    static bool CLAP_CALL setSize(const Plugin* p, std::uint32_t w, std::uint32_t h) {
        ClapGui* g = guiOf(p);
        return g && g->setSize(w, h);
    }
    static bool CLAP_CALL setParent(const Plugin* p, const Window* window) {
        ClapGui* g = guiOf(p);
        try {
            return g && g->setParent(window);
        } catch (...) {
            return false;
        }
    }
    static bool CLAP_CALL setTransient(const Plugin*, const Window*) { return false; }
    static void CLAP_CALL suggestTitle(const Plugin*, const char*) {}
    // Embedded: the host's window shows and hides it.
    static bool CLAP_CALL show(const Plugin* p) { return guiOf(p) != nullptr; }
    static bool CLAP_CALL hide(const Plugin* p) { return guiOf(p) != nullptr; }

    static void CLAP_CALL onTimer(const Plugin* p, Id id) {
        if (ClapGui* g = guiOf(p))
            g->onTimer(id);
    }
    static void CLAP_CALL onFd(const Plugin* p, int fd, std::uint32_t) {
        if (ClapGui* g = guiOf(p))
            g->onFd(fd);
    }
};

const PluginGui kGui{GuiCalls::isApiSupported, GuiCalls::preferredApi, GuiCalls::create,
                     GuiCalls::destroy,        GuiCalls::setScale,     GuiCalls::getSize,
                     GuiCalls::canResize,      GuiCalls::resizeHints,  GuiCalls::adjustSize,
                     GuiCalls::setSize,        GuiCalls::setParent,    GuiCalls::setTransient,
                     GuiCalls::suggestTitle,   GuiCalls::show,         GuiCalls::hide};
const PluginTimerSupport kTimers{GuiCalls::onTimer};
const PluginPosixFdSupport kFds{GuiCalls::onFd};

} // namespace

ClapGui::ClapGui(ClapPlugin& owner) : owner(owner) {}

ClapGui::~ClapGui() {
    destroy();
}

const void* ClapGui::extension(const char* id) {
    if (std::strcmp(id, kExtGui) == 0)
        return &kGui;
#if !defined(_WIN32)
    if (std::strcmp(id, kExtTimerSupport) == 0)
        return &kTimers;
    if (std::strcmp(id, kExtPosixFdSupport) == 0)
        return &kFds;
#endif
    return nullptr;
}

bool ClapGui::isApiSupported(const char* api, bool floating) const {
    return api && !floating && std::strcmp(api, kNativeApi) == 0;
}

bool ClapGui::create(const char* api, bool floating) {
    if (created || !isApiSupported(api, floating) ||
        !owner.onMainThread("gui create off the main thread"))
        return false;
    editor = std::make_unique<SpectralEditor>(owner.editorController(), kFullEditor);
    created = true;
    chooseScale();
    return true;
}

void ClapGui::destroy() {
    if (!created || !owner.onMainThread("gui destroy off the main thread"))
        return;
    stopDriving();
    open = false;
    if (busy) {
        closePending = true; // the editor goes once its idle returns
        return;
    }
    editor.reset();
    created = false;
}

// Taken in the layer's order (forced, host, system) from the next parent
// on: an open window keeps its size.
bool ClapGui::setScale(double scale) {
    if (!created || !(scale > 0.0))
        return false;
    hostScale = scale;
    chooseScale();
    return true;
}

void ClapGui::chooseScale() {
    if (editor && !editor->isOpen())
        editor->setScale(chooseArtScale(hostScale));
}

bool ClapGui::getSize(std::uint32_t* width, std::uint32_t* height) {
    if (!created || !width || !height)
        return false;
    *width = static_cast<std::uint32_t>(editor->getWidth());
    *height = static_cast<std::uint32_t>(editor->getHeight());
    return true;
}

bool ClapGui::setSize(std::uint32_t width, std::uint32_t height) {
    return created && width == static_cast<std::uint32_t>(editor->getWidth()) &&
           height == static_cast<std::uint32_t>(editor->getHeight());
}

bool ClapGui::setParent(const Window* window) {
    if (!created || open || !window || !window->api || std::strcmp(window->api, kNativeApi) != 0 ||
        !owner.onMainThread("gui set_parent off the main thread"))
        return false;
#if defined(_WIN32)
    void* parent = window->win32;
#else
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
#endif
    if (!parent)
        return false;
    chooseScale();
    if (!editor->open(parent))
        return false;
    if (!startDriving()) {
        editor->close();
        return false;
    }
    open = true;
    return true;
}

void ClapGui::onTimer(Id id) {
    if (id == timer)
        tick();
}

void ClapGui::onFd(int fd) {
    if (fd == watchedFd)
        tick();
}

// The idle: redraws, meters, host changes and the window's events.
void ClapGui::tick() {
    if (!open || busy)
        return;
    ++busy;
    try {
        editor->idle();
    } catch (...) {
    }
    --busy;
    if (closePending) {
        closePending = false;
        editor.reset();
        created = false;
    }
}

#if !defined(_WIN32)
bool ClapGui::startDriving() {
    const HostTimerSupport* timers = owner.hostTimers();
    if (!timers || !timers->registerTimer ||
        !timers->registerTimer(owner.host(), kClapIdleMilliseconds, &timer)) {
        timer = kInvalidId;
        return false;
    }
    // Without a descriptor the timer alone still reads the events.
    const HostPosixFdSupport* fds = owner.hostFds();
    const gui::CFrame* panel = editor->getFrame();
    const int fd = panel ? panel->eventDescriptor() : -1;
    if (fd >= 0 && fds && fds->registerFd && fds->registerFd(owner.host(), fd, kFdRead))
        watchedFd = fd;
    return true;
}

void ClapGui::stopDriving() {
    if (watchedFd >= 0) {
        const HostPosixFdSupport* fds = owner.hostFds();
        if (fds && fds->unregisterFd)
            fds->unregisterFd(owner.host(), watchedFd);
        watchedFd = -1;
    }
    if (timer != kInvalidId) {
        const HostTimerSupport* timers = owner.hostTimers();
        if (timers && timers->unregisterTimer)
            timers->unregisterTimer(owner.host(), timer);
        timer = kInvalidId;
    }
    if (editor && editor->isOpen() && !busy)
        editor->close();
}
#else
bool ClapGui::startDriving() {
    try {
        winTimers.reserve(winTimers.size() + 1);
    } catch (...) {
        return false;
    }
    const UINT_PTR id = SetTimer(nullptr, 0, kClapIdleMilliseconds, &winTimerProc);
    if (!id)
        return false;
    winTimers.push_back({id, this});
    winTimer = id;
    return true;
}

void ClapGui::stopDriving() {
    if (winTimer) {
        for (auto it = winTimers.begin(); it != winTimers.end(); ++it)
            if (it->id == winTimer) {
                KillTimer(nullptr, winTimer);
                winTimers.erase(it);
                break;
            }
        winTimer = 0;
    }
    if (editor && editor->isOpen() && !busy)
        editor->close();
}
#endif

} // namespace tesvaro
