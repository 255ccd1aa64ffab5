// Where a bitmap loaded by resource id gets its bytes. By default the build
// embeds editor/resources/<id>-<name>.bmp as byte arrays (full .bmp files);
// a Windows build may instead read BITMAP resources of the module, which
// come as a bare DIB (40-byte header and pixels). The parser takes both.
#pragma once

#include <cstddef>

namespace gui {

struct BitmapResource {
    const unsigned char* data; // nullptr: no such resource
    std::size_t size;
    bool hasFileHeader; // true: starts with the 14-byte "BM" file header
};

BitmapResource findBitmapResource(int resourceId);

// Windows: the HINSTANCE recorded in DllMain; ignored where resources are
// embedded.
void setResourceModule(void* moduleHandle);

} // namespace gui
