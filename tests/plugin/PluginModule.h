// Loads the plug-in binary as a host on this platform does: dlopen and dlsym
// on Linux, LoadLibraryW with a full path and GetProcAddress on Windows.
#pragma once

#include <set>
#include <string>

namespace tesvaro::test {

// The binary under test: the library the build made, or on Windows the DLL
// next to the test program.
const std::string& pluginPath();

class PluginModule {
  public:
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool isLoaded() const { return handle != nullptr; }
    // Why loading or the last lookup failed.
    const std::string& error() const { return failure; }
    // The address of an exported function, null when there is none.
    void* symbol(const char* name);
    // The dlopen handle or the HMODULE.
    void* nativeHandle() const { return handle; }
    // The path it was loaded from.
    const std::string& path() const { return location; }

  private:
    std::string location;
    void* handle = nullptr;
    std::string failure;
};

// Empty when the export table can be read here, else why not.
std::string exportReaderMissing();
// The names in the binary's export table; `problem` is set when reading fails.
std::set<std::string> exportedNames(const PluginModule& module, std::string& problem);

} // namespace tesvaro::test
