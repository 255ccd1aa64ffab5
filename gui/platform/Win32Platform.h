// What the Windows backend needs from the library's DllMain.
#pragma once

namespace gui {

// The module the editor's resources and window class belong to (the
// HINSTANCE given to setResourceModule, else the module holding this code).
void* platformModule();

// DllMain, DLL_PROCESS_DETACH from FreeLibrary: closes editor windows the
// host left open and unregisters the window class, so nothing of the
// unloaded code can still be called.
void releasePlatformModule();

} // namespace gui
