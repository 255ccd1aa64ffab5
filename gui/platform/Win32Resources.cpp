// Editor bitmaps on Windows: RCDATA resources of this DLL under the bitmap
// ids, each the same compressed .bmp file that other builds embed.
#include "gui/BitmapResources.h"
#include "gui/platform/Win32Platform.h"

#include <windows.h>

namespace gui {
namespace {

const LPCWSTR kDataType = MAKEINTRESOURCEW(10); // RT_RCDATA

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

CompressedBitmap findCompressedBitmap(int resourceId) {
    auto module = static_cast<HMODULE>(platformModule());
    if (!module || resourceId <= 0 || resourceId > 0xffff)
        return {nullptr, 0, nullptr};
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), kDataType);
    if (!found)
        return {nullptr, 0, nullptr};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!data || size == 0)
        return {nullptr, 0, nullptr};
    return {static_cast<const unsigned char*>(data), size, module};
}

} // namespace gui
