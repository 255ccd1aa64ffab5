// The module's entry points and its class factory. The factory is one
// static object: hosts release it as often as they ask for it, and it never
// goes away while the module is loaded.
#include "vst3/Vst3Plugin.h"

#include <new>

#ifndef TESVARO_VERSION
// Used when the build defines no version. The macro must expand to a string, quotes included,
// because it is copied as text into the class info.
#define TESVARO_VERSION "0.0.0"
#endif

namespace tesvaro {

namespace {

using namespace vst3;

using namespace vst3class;

// The factory interfaces form one single-inheritance chain, so one object pointer and one vtable
// serve callers of any of the versions.
class Factory final : public IPluginFactory3 {
  public:
    TResult VST3_API queryInterface(const TUID iid, void** obj) override {
        // obj is cleared before the ids are compared, so a refused query leaves the host a null
        // pointer rather than an old value.
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameUid(iid, FUnknown::iid) || sameUid(iid, IPluginFactory::iid) ||
            sameUid(iid, IPluginFactory2::iid) || sameUid(iid, IPluginFactory3::iid)) {
            *obj = static_cast<IPluginFactory3*>(this);
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    std::uint32_t VST3_API addRef() override { return references.add(); }
    // Never below one: the module keeps the factory.
    std::uint32_t VST3_API release() override {
        // With the count at 1, a surplus release changes nothing and answers 1. Nothing is deleted
        // here because the object has static storage.
        return references.current() > 1 ? references.remove() : 1;
    }

    TResult VST3_API getFactoryInfo(PFactoryInfo* info) override {
        if (!info)
            return kInvalidArgument;
        *info = PFactoryInfo{};
        copyText(kVendor, info->vendor);
        copyText(kUrl, info->url);
        copyText(kEmail, info->email);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    // The count fixes the valid index range: with one class, only index 0 passes the getters
    // below. A second class would need changes here, in all three getters and in createInstance.
    std::int32_t VST3_API countClasses() override { return 1; }

    TResult VST3_API getClassInfo(std::int32_t index, PClassInfo* info) override {
        if (!info || index != 0)
            return kInvalidArgument;
        *info = PClassInfo{};
        // The id handed out here is the one createInstance compares against, so both must use the
        // same constant.
        copyUid(kTesvaroClassId, info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(kVstAudioEffectClass, info->category);
        copyText(kName, info->name);
        return kResultOk;
    }

    // cid and iid arrive as char pointers but are 16 raw bytes, not terminated strings, so they
    // must never be printed or compared as text.
    TResult VST3_API createInstance(const char* cid, const char* iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (!sameUid(cid, kTesvaroClassId) || !iid)
            return kNoInterface;
        try {
            // nothrow covers only the allocation of the object itself. A constructor can still
            // throw, which is why the null check and the catch are both needed.
            auto* plugin = new (std::nothrow) Vst3Plugin;
            if (!plugin)
                return kOutOfMemory;
            // The result is kept in a local because the plugin pointer may not be used after
            // release. If iid is refused, that release gives up the reference of new and no other
            // was handed out.
            const TResult result = plugin->queryInterface(iid, obj);
            plugin->release(); // the reference of new; *obj holds its own
            return result;
        } catch (...) {
            // No exception may cross into the host.
            return kOutOfMemory;
        }
    }

    TResult VST3_API getClassInfo2(std::int32_t index, PClassInfo2* info) override {
        if (!info || index != 0)
            return kInvalidArgument;
        *info = PClassInfo2{};
        // These values repeat those of getClassInfo and must stay equal to them, since a host may
        // read either. classFlags is not set and stays zero from the reset above.
        copyUid(kTesvaroClassId, info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(kVstAudioEffectClass, info->category);
        copyText(kName, info->name);
        copyText(kSubCategories, info->subCategories);
        copyText(kVendor, info->vendor);
        copyText(TESVARO_VERSION, info->version);
        copyText(kSdkVersion, info->sdkVersion);
        return kResultOk;
    }

    TResult VST3_API getClassInfoUnicode(std::int32_t index, PClassInfoW* info) override {
        if (!info || index != 0)
            return kInvalidArgument;
        *info = PClassInfoW{};
        copyUid(kTesvaroClassId, info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(kVstAudioEffectClass, info->category);
        // Name, vendor, version and SDK version are 16-bit here and need converting, while the
        // category and subcategories stay 8-bit and are copied as they are.
        toString16(kName, info->name);
        copyText(kSubCategories, info->subCategories);
        toString16(kVendor, info->vendor);
        toString16(TESVARO_VERSION, info->version);
        toString16(kSdkVersion, info->sdkVersion);
        return kResultOk;
    }

    // The context is accepted but not kept, so no reference is taken and none has to be released.
    TResult VST3_API setHostContext(FUnknown*) override { return kResultOk; }

  private:
    RefCount references;
};

// Built on the first call; the language makes that initialisation happen once even if two threads
// arrive together.
Factory& factory() {
    static Factory instance;
    return instance;
}

} // namespace

} // namespace tesvaro

#if defined(_WIN32)
#define TESVARO_EXPORT extern "C"
#else
// Hosts look the entry points up by name, so the names must stay unmangled, and visible even when
// the build hides symbols by default.
#define TESVARO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// One reference for the caller, which releases it.
TESVARO_EXPORT vst3::IPluginFactory* VST3_API GetPluginFactory() {
    tesvaro::factory().addRef();
    return &tesvaro::factory();
}

#if defined(_WIN32)
#include <windows.h>
#if TESVARO_VST3_VIEW
#include "gui/BitmapResources.h"
#include "gui/platform/Win32Platform.h"
#include "vst3/Vst3View.h"
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
#if TESVARO_VST3_VIEW
    if (reason == DLL_PROCESS_ATTACH) {
        // The editor's bitmaps are resources of this module.
        gui::setResourceModule(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // FreeLibrary, not process exit: no timer or window of a view the
        // host left open may call into the code that goes away.
        tesvaro::stopViewTimers();
        gui::releasePlatformModule();
    }
#else
    (void)instance;
    (void)reason;
    (void)reserved;
#endif
    // Windows looks at this value only on process attach, where FALSE would make loading fail.
    // Thread notifications pass through with nothing done.
    return TRUE;
}

TESVARO_EXPORT bool InitDll() {
    return true;
}
TESVARO_EXPORT bool ExitDll() {
    return true;
}
#else
// The host passes the handle of the loaded library. It is not needed, as the factory is built on
// demand.
TESVARO_EXPORT bool ModuleEntry(void*) {
    return true;
}
TESVARO_EXPORT bool ModuleExit() {
    return true;
}
#endif
