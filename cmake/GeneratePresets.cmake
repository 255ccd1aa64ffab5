# Writes the factory presets of plugin/presets.json as a C++ header: program
# names and, per program, (parameter id, value) pairs in the file's order.
# Run as: cmake -DINPUT=presets.json -DOUTPUT=FactoryPresetData.h -P
# -DEXTRA=ID=VALUE gives one more parameter that value in every program.
file(READ "${INPUT}" json)
string(JSON count LENGTH "${json}" programs)
math(EXPR last "${count} - 1")
set(names "")
set(rows "")
foreach(p RANGE ${last})
  string(JSON name GET "${json}" programs ${p} name)
  string(REPLACE "\\" "\\\\" name "${name}")
  string(REPLACE "\"" "\\\"" name "${name}")
  # Hosts have always seen the names padded to 23 characters.
  string(LENGTH "${name}" length)
  if(length GREATER 23)
    message(FATAL_ERROR "${INPUT}: program name '${name}' is longer than 23 characters")
  endif()
  while(length LESS 23)
    string(APPEND name " ")
    math(EXPR length "${length} + 1")
  endwhile()
  string(APPEND names "    \"${name}\",\n")
  string(JSON nvalues LENGTH "${json}" programs ${p} values)
  math(EXPR vlast "${nvalues} - 1")
  set(entries "")
  foreach(v RANGE ${vlast})
    string(JSON id MEMBER "${json}" programs ${p} values ${v})
    string(JSON value GET "${json}" programs ${p} values ${id})
    string(JSON type TYPE "${json}" programs ${p} values ${id})
    if(NOT type STREQUAL "NUMBER")
      message(FATAL_ERROR "${INPUT}: program ${p}, ${id} is not a number")
    endif()
    if(NOT id MATCHES "^k[A-Za-z0-9]+$")
      message(FATAL_ERROR "${INPUT}: program ${p}: '${id}' is not a parameter id")
    endif()
    if(NOT value MATCHES "[.eE]")
      string(APPEND value ".0")
    endif()
    string(APPEND entries "{${id}, ${value}f}, ")
  endforeach()
  if(EXTRA MATCHES "^(k[A-Za-z0-9]+)=([0-9.]+)$")
    string(APPEND entries "{${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}f}, ")
  elseif(EXTRA)
    message(FATAL_ERROR "EXTRA=${EXTRA} is not ID=VALUE")
  endif()
  string(APPEND rows "    {${entries}},\n")
endforeach()

set(content "// Generated from plugin/presets.json by cmake/GeneratePresets.cmake; do not edit.
#pragma once

#include \"plugin/Parameters.h\"

namespace tesvaro::presetdata {

struct Entry {
    ParameterId id;
    float value;
};

inline constexpr int kCount = ${count};

inline constexpr const char* kNames[] = {
${names}};

// A program that names fewer than every parameter leaves zero entries,
// which the preset table refuses at compile time.
inline constexpr Entry kValues[][kNumParams] = {
${rows}};

} // namespace tesvaro::presetdata
")
file(WRITE "${OUTPUT}" "${content}")
