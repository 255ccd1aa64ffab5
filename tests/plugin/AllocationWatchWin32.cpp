// The DLL carries its own C++ runtime and calls the C runtime's and the
// system's allocators through its import table. Pointing those table slots
// at counting wrappers sees every allocation it makes, operator new included.
#include "AllocationWatch.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace tesvaro::test {
namespace {

// Id of the thread being counted, with 0 meaning disarmed. There is one slot for the whole
// process, so watches must not overlap: a second one restarts the count, and whichever ends first
// disarms both.
std::atomic<DWORD> armedThread{0};
std::atomic<std::size_t> calls{0};

// Called by every wrapper before it forwards, so it must not allocate itself. Only the armed
// thread adds to the counter, which is why relaxed ordering is enough when that same thread reads
// the count.
void noteAllocation() {
    DWORD armed = armedThread.load(std::memory_order_relaxed);
    if (armed != 0 && armed == GetCurrentThreadId())
        calls.fetch_add(1, std::memory_order_relaxed);
}

// The real functions the wrappers forward to: this program's own imports of
// the same system DLLs.
void* CDECL countedMalloc(std::size_t size) {
    // Noted before the real call, so a request that fails is counted too.
    noteAllocation();
    return std::malloc(size);
}
void* CDECL countedCalloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return std::calloc(count, size);
}
// Every call counts, even one that shrinks a block or resizes it in place.
void* CDECL countedRealloc(void* p, std::size_t size) {
    noteAllocation();
    return std::realloc(p, size);
}
// Needs its own wrapper because the allocation happens inside the C runtime, where the plug-in's
// import table plays no part.
char* CDECL countedStrdup(const char* text) {
    noteAllocation();
    return _strdup(text);
}
// The size comes first here and the alignment second, the reverse of the standard aligned_alloc.
void* CDECL countedAlignedMalloc(std::size_t size, std::size_t alignment) {
    noteAllocation();
    return _aligned_malloc(size, alignment);
}
void* CDECL countedAlignedRealloc(void* p, std::size_t size, std::size_t alignment) {
    noteAllocation();
    return _aligned_realloc(p, size, alignment);
}
// The system functions use WINAPI where the C runtime ones use CDECL. A wrapper is called exactly
// as the original would be, so its convention and parameters must match or the stack is corrupted
// on 32-bit builds.
LPVOID WINAPI countedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    noteAllocation();
    return HeapAlloc(heap, flags, size);
}
LPVOID WINAPI countedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T size) {
    noteAllocation();
    return HeapReAlloc(heap, flags, p, size);
}
HLOCAL WINAPI countedLocalAlloc(UINT flags, SIZE_T size) {
    noteAllocation();
    return LocalAlloc(flags, size);
}
LPVOID WINAPI countedVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    noteAllocation();
    return VirtualAlloc(address, size, type, protect);
}

// One import to redirect: the DLL it comes from, its exported name, and the function that takes
// its place.
struct Wrapper {
    const char* dll;
    const char* name;
    void* replacement;
};

// A new entry needs a wrapper with the same signature as the function it replaces; imports not
// listed here keep their original address.
const Wrapper kWrappers[] = {
    {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&countedMalloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&countedCalloc)},
    {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&countedRealloc)},
    {"msvcrt.dll", "_strdup", reinterpret_cast<void*>(&countedStrdup)},
    {"msvcrt.dll", "_aligned_malloc", reinterpret_cast<void*>(&countedAlignedMalloc)},
    {"msvcrt.dll", "_aligned_realloc", reinterpret_cast<void*>(&countedAlignedRealloc)},
    {"KERNEL32.dll", "HeapAlloc", reinterpret_cast<void*>(&countedHeapAlloc)},
    {"KERNEL32.dll", "HeapReAlloc", reinterpret_cast<void*>(&countedHeapReAlloc)},
    {"KERNEL32.dll", "LocalAlloc", reinterpret_cast<void*>(&countedLocalAlloc)},
    {"KERNEL32.dll", "VirtualAlloc", reinterpret_cast<void*>(&countedVirtualAlloc)},
};

// DLL names are compared without regard to case, because import tables spell them differently:
// "kernel32.dll" finds the "KERNEL32.dll" rows. Exported names are case-sensitive and must match
// exactly. Returns null for an import that is not counted.
const Wrapper* wrapperFor(const char* dll, const char* name) {
    for (const Wrapper& w : kWrappers)
        if (_stricmp(w.dll, dll) == 0 && std::strcmp(w.name, name) == 0)
            return &w;
    return nullptr;
}

// Offsets in the headers of a loaded image are relative to its base address, so adding the two
// gives a usable pointer.
template <typename T> T at(HMODULE base, DWORD offset) {
    return reinterpret_cast<T>(reinterpret_cast<std::uint8_t*>(base) + offset);
}

} // namespace

// Walks the import descriptors of the loaded module and overwrites the matching address slots. The
// slots are not restored afterwards; the wrappers simply stop counting while no watch is armed. If
// a slot cannot be made writable, the function returns at once and those already changed stay
// redirected.
std::string watchAllocations(PluginModule& module) {
    auto base = static_cast<HMODULE>(module.nativeHandle());
    if (base == nullptr)
        return "the module is not loaded";
    // A module handle is the address at which the image is mapped, so the DOS header sits right
    // there and leads to the NT headers.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = at<const IMAGE_NT_HEADERS*>(base, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (entry.Size == 0)
        return "the module imports nothing";
    bool mallocSeen = false;
    // The descriptor array carries no count; an entry whose name offset is zero ends it.
    for (auto* d = at<const IMAGE_IMPORT_DESCRIPTOR*>(base, entry.VirtualAddress); d->Name != 0;
         ++d) {
        const char* dll = at<const char*>(base, d->Name);
        // The names come from the lookup table; the address table holds the
        // bound addresses, and those are what calls go through.
        auto* names = at<const IMAGE_THUNK_DATA*>(
            base, d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk);
        auto* slots = at<IMAGE_THUNK_DATA*>(base, d->FirstThunk);
        // Both arrays run in step: the name at position n belongs to the address at position n, so
        // they must always advance together, also past skipped entries.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to look up.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                at<const IMAGE_IMPORT_BY_NAME*>(base, static_cast<DWORD>(names->u1.AddressOfData));
            const char* name = reinterpret_cast<const char*>(byName->Name);
            const Wrapper* wrapper = wrapperFor(dll, name);
            if (wrapper == nullptr)
                continue;
            // Recorded before the check for an already redirected slot, so that a repeated call on
            // the same module still reports success.
            mallocSeen = mallocSeen || std::strcmp(name, "malloc") == 0;
            auto target = reinterpret_cast<ULONG_PTR>(wrapper->replacement);
            if (slots->u1.Function == target)
                continue; // this copy of the module is watched already
            // The page holding the import addresses may be read-only, so it is opened just for
            // this write and then given back its former protection.
            DWORD previous = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &previous))
                return std::string("cannot unprotect the import of ") + name;
            slots->u1.Function = target;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, previous, &previous);
        }
    }
    // Finding malloc is the proof that the watch can see the C runtime's allocations; without it a
    // count of zero would say nothing.
    return mallocSeen ? "" : "the module does not import malloc";
}

AllocationWatch::AllocationWatch() {
    // The count is cleared before arming, so that no allocation of the new watch is lost.
    calls.store(0, std::memory_order_relaxed);
    armedThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
}

AllocationWatch::~AllocationWatch() {
    armedThread.store(0, std::memory_order_relaxed);
}

std::size_t AllocationWatch::count() const {
    return calls.load(std::memory_order_relaxed);
}

} // namespace tesvaro::test
