// The library's entry point. Linux and 64-bit hosts look for VSTPluginMain
// first; older hosts call main. Both are the same function.
#include "vst/TesvaroEffect.h"

#include <new>

namespace {

vst::AEffect* createEffect(vst::HostCallback audioMaster) {
    if (!audioMaster)
        return nullptr;
    if (audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        auto* plugin = new (std::nothrow) tesvaro::TesvaroEffect(audioMaster);
        if (!plugin)
            return nullptr;
        if (!plugin->isComplete()) {
            delete plugin;
            return nullptr;
        }
        return plugin->getAeffect();
    } catch (...) {
        // No exception may cross into the host.
        return nullptr;
    }
}

} // namespace

#if defined(_WIN32)
#include "gui/BitmapResources.h"
#include "gui/platform/Win32Platform.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The editor's bitmaps are resources of this module.
        gui::setResourceModule(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // FreeLibrary, not process exit: no window may keep calling into
        // the code that goes away.
        gui::releasePlatformModule();
    }
    return TRUE;
}

// exports.def publishes both names; "main" is an alias of VSTPluginMain there.
extern "C" vst::AEffect* VST_CALLBACK VSTPluginMain(vst::HostCallback audioMaster) {
    return createEffect(audioMaster);
}
#else
#define TESVARO_EXPORT extern "C" __attribute__((visibility("default")))

// "main" cannot be declared as such in C++; the assembler name gives the
// exported symbol the host asks for.
TESVARO_EXPORT vst::AEffect* VST_CALLBACK vstMainEntry(vst::HostCallback audioMaster) asm("main");
vst::AEffect* VST_CALLBACK vstMainEntry(vst::HostCallback audioMaster) {
    return createEffect(audioMaster);
}

TESVARO_EXPORT vst::AEffect* VST_CALLBACK VSTPluginMain(vst::HostCallback audioMaster)
    __attribute__((alias("main")));
#endif
