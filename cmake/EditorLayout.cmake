# Writes EditorLayout.h, the editor's bitmap and control tables, from
# editor/layout.json. Run as: cmake -DINPUT=layout.json -DOUTPUT=EditorLayout.h -P
file(READ "${INPUT}" json)

function(member out object key fallback)
  string(JSON type ERROR_VARIABLE missing TYPE "${object}" "${key}")
  if(missing OR type STREQUAL "NULL")
    set(${out} "${fallback}" PARENT_SCOPE)
  else()
    string(JSON value GET "${object}" "${key}")
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

string(JSON panelWidth GET "${json}" panel width)
string(JSON panelHeight GET "${json}" panel height)
string(JSON panelBitmap GET "${json}" panel bitmap)
string(JSON fullPanelBitmap GET "${json}" panel fullBitmap)

# The browser's rectangles, each as {left, top, width, height}.
set(browserRects "")
foreach(part previous name next)
  set(fields "")
  foreach(key left top width height)
    string(JSON value GET "${json}" browser ${part} ${key})
    list(APPEND fields ${value})
  endforeach()
  list(JOIN fields ", " fields)
  string(APPEND browserRects "{${fields}}, ")
endforeach()
set(listFields "")
foreach(key left top width rowHeight padding textIndent)
  string(JSON value GET "${json}" browser list ${key})
  list(APPEND listFields ${value})
endforeach()
list(JOIN listFields ", " listFields)

set(bitmapRows "")
string(JSON count LENGTH "${json}" bitmaps)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON row GET "${json}" bitmaps ${i})
  string(JSON id GET "${row}" id)
  string(JSON id2x GET "${row}" id2x)
  string(JSON name GET "${row}" name)
  string(JSON keyed GET "${row}" keyed)
  if(keyed)
    set(keyed true)
  else()
    set(keyed false)
  endif()
  string(APPEND bitmapRows "    {${id}, ${id2x}, \"${name}\", ${keyed}},\n")
endforeach()

set(controlRows "")
string(JSON count LENGTH "${json}" controls)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON row GET "${json}" controls ${i})
  string(JSON kind GET "${row}" kind)
  member(parameter "${row}" parameter kNoParameter)
  set(fields "")
  foreach(key left top bitmap stripImages images width height)
    string(JSON value GET "${row}" ${key})
    string(APPEND fields "${value}, ")
  endforeach()
  member(caption "${row}" caption "")
  if(caption STREQUAL "")
    set(caption nullptr)
  else()
    set(caption "\"${caption}\"")
  endif()
  member(curve "${row}" curve 1.0)
  member(panels "${row}" panels "")
  if(panels STREQUAL "full")
    set(fullOnly true)
  elseif(panels STREQUAL "")
    set(fullOnly false)
  else()
    message(FATAL_ERROR "control ${i}: panels is \"full\" or left out, not \"${panels}\"")
  endif()
  string(APPEND controlRows "    {Kind::${kind}, ${parameter}, ${fields}${caption}, ${curve}f, ${fullOnly}},\n")
endforeach()

set(content "// Generated from editor/layout.json by cmake/EditorLayout.cmake; do not edit.
#pragma once

#include \"editor/Layout.h\"
#include \"plugin/Parameters.h\"

namespace tesvaro::layout {

inline constexpr int kPanelWidth = ${panelWidth};
inline constexpr int kPanelHeight = ${panelHeight};
inline constexpr int kPanelBitmap = ${panelBitmap};
inline constexpr int kFullPanelBitmap = ${fullPanelBitmap};

inline constexpr BrowserLayout kBrowser = {${browserRects}{${listFields}}};

inline constexpr BitmapRow kBitmaps[] = {
${bitmapRows}};

// clang-format off
inline constexpr ControlRow kControls[] = {
${controlRows}};
// clang-format on

} // namespace tesvaro::layout
")

# Rewriting an unchanged file would rebuild everything that includes it.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
