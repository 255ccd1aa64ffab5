// Where a bitmap loaded by resource id gets its bytes. The build stores each
// editor/resources/<id>-<name>.bmp compressed (a gzip stream of the file):
// embedded as byte arrays, or as RCDATA resources of a Windows module under
// the same id. The first request for an id inflates it; the decoded file is
// kept for the life of the process, so later editors open without that cost.
#pragma once

#include <cstddef>
#include <vector>

namespace gui {

struct BitmapResource {
    const unsigned char* data; // nullptr: no such resource, or damaged
    std::size_t size;
    bool hasFileHeader; // true: starts with the 14-byte "BM" file header
};

// Thread-safe; not for an audio thread (it may allocate on a first call).
BitmapResource findBitmapResource(int resourceId);

// Windows: the HINSTANCE recorded in DllMain; ignored where resources are
// embedded.
void setResourceModule(void* moduleHandle);

// The stored bytes of a bitmap, and what holds them (a module, or nullptr
// for the embedded art): each backend's half of findBitmapResource.
struct CompressedBitmap {
    const unsigned char* data; // nullptr: no such resource
    std::size_t size;
    const void* owner;
};
CompressedBitmap findCompressedBitmap(int resourceId);

// A whole gzip stream inflated into out, its length and checksum checked.
// False, with out empty, for a stream that is damaged, cut short, followed
// by other bytes or would inflate past maxSize.
bool inflateGzip(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out,
                 std::size_t maxSize);

} // namespace gui
