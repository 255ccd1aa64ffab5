# Writes a C++ source holding every given <id>-<name>.bmp.gz (a bitmap file,
# compressed by CompressBitmap.cmake) and a lookup by id. The assembler
# includes the files' bytes itself (.incbin), so the art costs no compile
# time; the object must depend on the files (the source names them only).
# Run as: cmake -DOUTPUT=file.cpp -DINPUTS="a.bmp.gz;b.bmp.gz" -P
set(declarations "")
set(assembly "")
set(entries "")
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  if(NOT name MATCHES "^([0-9]+)-.*\\.bmp\\.gz$")
    continue()
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(symbol "tesvaro_bitmap_${id}")
  string(APPEND declarations
         "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char ${symbol}[], ${symbol}_end[];\n")
  string(APPEND assembly
         "    \".globl ${symbol}\\n.hidden ${symbol}\\n${symbol}:\\n.incbin \\\"${input}\\\"\\n\"\n"
         "    \".globl ${symbol}_end\\n.hidden ${symbol}_end\\n${symbol}_end:\\n\"\n")
  string(APPEND entries "    {${id}, ${symbol}, ${symbol}_end},\n")
endforeach()

set(content "// Generated from editor/resources by cmake/EmbedBitmaps.cmake; do not edit.
#include \"gui/BitmapResources.h\"

__asm__(\".pushsection .rodata\\n.balign 4\\n\"
${assembly}    \".popsection\\n\");

${declarations}
namespace gui {
namespace {

struct Entry {
    int id;
    const unsigned char* begin;
    const unsigned char* end;
};

const Entry kEntries[] = {
${entries}};

} // namespace

CompressedBitmap findCompressedBitmap(int resourceId) {
    for (const Entry& e : kEntries)
        if (e.id == resourceId)
            return {e.begin, std::size_t(e.end - e.begin), nullptr};
    return {nullptr, 0, nullptr};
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
