/*
 * Opens the library at a given path, looks up its functions and lists what it exports, using the
 * dl functions for the first two jobs and the external nm tool for the last. The listing starts
 * from the stored path, not the handle, so it does not depend on a successful load.
 * exportReaderMissing() tells beforehand whether the shell can find nm.
 */
#include "PluginModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tesvaro::test {

const std::string& pluginPath() {
    static const std::string path = TESVARO_PLUGIN_PATH;
    return path;
}

PluginModule::PluginModule(const std::string& path) : location(path) {
    // RTLD_NOW resolves function references here, so an undefined one fails the load and not a
    // later call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        failure = std::string("dlopen failed: ") + (why != nullptr ? why : "?");
    }
}

PluginModule::~PluginModule() {
    if (handle != nullptr)
        dlclose(handle);
}

void* PluginModule::symbol(const char* name) {
    void* address = handle != nullptr ? dlsym(handle, name) : nullptr;
    if (address == nullptr)
        failure = std::string("no symbol ") + name;
    return address;
}

namespace {
std::string quoted(const std::string& path) {
    std::string out = "'";
    // A quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
} // namespace

std::string exportReaderMissing() {
    return std::system("command -v nm >/dev/null 2>&1") == 0 ? "" : "nm is not installed";
}

// The dynamic symbol table as nm shows it, version suffixes dropped.
std::set<std::string> exportedNames(const PluginModule& module, std::string& problem) {
    std::string command = "nm -D --defined-only " + quoted(module.path()) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        problem = "cannot run nm";
        return {};
    }
    std::string output;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    // Because of 2>&1, nm's own complaint is already in output.
    if (pclose(pipe) != 0) {
        problem = "nm failed: " + output;
        return {};
    }
    std::set<std::string> names;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // init@@V1 is stored as init; without an @, find gives npos and substr keeps the whole
        // name.
        if (!name.empty())
            names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

} // namespace tesvaro::test
