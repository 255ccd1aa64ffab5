# Writes a C++ source holding every given <id>-<name>.bmp as a byte array and
# a lookup by id. Run as: cmake -DOUTPUT=file.cpp -DINPUTS="a.bmp;b.bmp" -P
set(arrays "")
set(entries "")
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  if(NOT name MATCHES "^([0-9]+)-.*\\.bmp$")
    continue()
  endif()
  set(id "${CMAKE_MATCH_1}")
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kBitmap${id}[] = {${bytes}};\n")
  string(APPEND entries "    {${id}, kBitmap${id}, sizeof kBitmap${id}},\n")
endforeach()

set(content "// Generated from editor/resources by cmake/EmbedBitmaps.cmake; do not edit.
#include \"gui/BitmapResources.h\"

namespace gui {
namespace {

struct Entry {
    int id;
    const unsigned char* data;
    std::size_t size;
};

${arrays}
const Entry kEntries[] = {
${entries}    {0, nullptr, 0},
};

} // namespace

BitmapResource findBitmapResource(int resourceId) {
    for (const Entry& e : kEntries)
        if (e.data && e.id == resourceId)
            return {e.data, e.size, true};
    return {nullptr, 0, false};
}

void setResourceModule(void*) {}

} // namespace gui
")

# Rewriting an unchanged file would rebuild its object every time.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
