// Editor bitmaps on Windows: BITMAP resources of this DLL, compiled by
// windres from the same .bmp files that other builds embed. A BITMAP
// resource is the file without its 14-byte file header.
#include "gui/BitmapResources.h"
#include "gui/platform/Win32Platform.h"

#include <windows.h>

namespace gui {
namespace {

const LPCWSTR kBitmapType = MAKEINTRESOURCEW(2); // RT_BITMAP

HMODULE resourceModule = nullptr;

HMODULE moduleOfThisCode() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleOfThisCode), &module);
    return module;
}

} // namespace

void setResourceModule(void* moduleHandle) {
    resourceModule = static_cast<HMODULE>(moduleHandle);
}

void* platformModule() {
    return resourceModule ? resourceModule : moduleOfThisCode();
}

BitmapResource findBitmapResource(int resourceId) {
    auto module = static_cast<HMODULE>(platformModule());
    if (!module || resourceId <= 0 || resourceId > 0xffff)
        return {nullptr, 0, false};
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), kBitmapType);
    if (!found)
        return {nullptr, 0, false};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!data || size == 0)
        return {nullptr, 0, false};
    return {static_cast<const unsigned char*>(data), size, false};
}

} // namespace gui
