# The bundle's binaries load into any host: each exports only its LV2 entry
# point, the DSP binary needs nothing beyond the C library (its C++ runtime
# is linked in) and the UI binary adds only libX11.
# Run as: cmake -DREADELF=... -DDSP=... -DUI=... -P CheckBinaries.cmake
function(check binary entry allowed)
  execute_process(COMMAND "${READELF}" --dyn-syms --wide "${binary}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE symbols)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read ${binary}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(exported "")
  foreach(line IN LISTS lines)
    # Defined (not UND), global or weak, visible: what a host can bind to.
    if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK) +DEFAULT +([0-9]+) +([^ @]+)")
      list(APPEND exported "${CMAKE_MATCH_3}")
    endif()
  endforeach()
  if(NOT exported STREQUAL "${entry}")
    message(FATAL_ERROR "${binary} exports '${exported}', not only ${entry}")
  endif()

  execute_process(COMMAND "${READELF}" --dynamic --wide "${binary}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE dynamic)
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
  set(libraries "")
  foreach(library IN LISTS needed)
    string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" library "${library}")
    if(NOT library MATCHES "${allowed}")
      message(FATAL_ERROR "${binary} needs ${library}")
    endif()
    list(APPEND libraries "${library}")
  endforeach()
  message(STATUS "${binary}: exports ${exported}; needs ${libraries}")
endfunction()

# The C library, its maths library and its own loader (which provides the
# thread-local storage lookup).
set(c_runtime "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux[-a-z0-9_]*\\.so\\.[0-9])$")
check("${DSP}" lv2_descriptor "${c_runtime}")
if(UI)
  check("${UI}" lv2ui_descriptor "${c_runtime}|^libX11\\.so\\.6$")
endif()
