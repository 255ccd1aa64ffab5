// Where a bitmap loaded by resource id gets its bytes. The build stores each
// editor/resources/<id>-<name>.bmp compressed (a gzip stream of the file):
// embedded as byte arrays, or as RCDATA resources of a Windows module under
// the same id. CBitmap inflates and parses each once per process and shares
// the pixels, so only the first editor pays for it.
#pragma once

#include <cstddef>
#include <vector>

namespace gui {

// The stored bytes of a bitmap, and what holds them (a module, or nullptr
// for the embedded art).
struct CompressedBitmap {
    const unsigned char* data; // nullptr: no such resource
    std::size_t size;
    const void* owner;
};
CompressedBitmap findCompressedBitmap(int resourceId);

// The .bmp file of a resource, inflated into file; false, with file empty,
// when there is no such resource or it is damaged.
bool loadBitmapFile(int resourceId, std::vector<unsigned char>& file);

// Windows: the HINSTANCE recorded in DllMain; ignored where resources are
// embedded.
void setResourceModule(void* moduleHandle);

// A whole gzip stream inflated into out, its length and checksum checked.
// False, with out empty, for a stream that is damaged, cut short, followed
// by other bytes or would inflate past maxSize.
bool inflateGzip(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out,
                 std::size_t maxSize);

} // namespace gui
