#include "PluginModule.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace tesvaro::test {

namespace {

std::wstring widened(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string narrowed(const std::wstring& text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

std::string lastErrorText(const char* what) {
    DWORD code = GetLastError();
    char message[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   message, sizeof message, nullptr);
    return std::string(what) + " failed (error " + std::to_string(code) + "): " + message;
}

template <typename T> T at(HMODULE base, DWORD offset) {
    return reinterpret_cast<T>(reinterpret_cast<const std::uint8_t*>(base) + offset);
}

} // namespace

// Hosts are given a full path; a bare name would search the system folders.
// TESVARO_PLUGIN names an installed DLL instead of the one beside the program.
const std::string& pluginPath() {
    static const std::string path = [] {
        if (const wchar_t* installed = _wgetenv(L"TESVARO_PLUGIN"); installed && *installed)
            return narrowed(installed);
        std::wstring self(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = GetModuleFileNameW(nullptr, self.data(),
                                            static_cast<DWORD>(self.size()))) == self.size())
            self.resize(self.size() * 2);
        self.resize(length);
        self.erase(self.find_last_of(L"\\/") + 1);
        return narrowed(self + L"Tesvaro.dll");
    }();
    return path;
}

PluginModule::PluginModule(const std::string& path) : location(path) {
    handle = LoadLibraryW(widened(path).c_str());
    if (handle == nullptr)
        failure = lastErrorText("LoadLibraryW");
}

PluginModule::~PluginModule() {
    if (handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(handle));
}

void* PluginModule::symbol(const char* name) {
    void* address = nullptr;
    if (handle != nullptr)
        address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
    if (address == nullptr)
        failure = std::string("no symbol ") + name;
    return address;
}

std::string exportReaderMissing() {
    return "";
}

// Read from the loaded image, as GetProcAddress does.
std::set<std::string> exportedNames(const PluginModule& module, std::string& problem) {
    auto base = static_cast<HMODULE>(module.nativeHandle());
    if (base == nullptr) {
        problem = "the module is not loaded";
        return {};
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = at<const IMAGE_NT_HEADERS*>(base, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (entry.Size == 0)
        return names;
    const auto* exports = at<const IMAGE_EXPORT_DIRECTORY*>(base, entry.VirtualAddress);
    const auto* nameOffsets = at<const DWORD*>(base, exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(at<const char*>(base, nameOffsets[i]));
    // Exports by ordinal only would escape the names above.
    if (exports->NumberOfFunctions != exports->NumberOfNames)
        problem = std::to_string(exports->NumberOfFunctions) + " exported functions but " +
                  std::to_string(exports->NumberOfNames) + " names";
    return names;
}

} // namespace tesvaro::test
