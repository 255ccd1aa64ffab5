# Debian's lv2info reads the bundle as a host's lilv does: it must find the
# plug-in with its class, latency port, UI and presets, and print nothing on
# its error stream. Only the bundle and the LV2 vocabularies it uses are
# on the search path, so nothing installed elsewhere can add or hide a
# warning.
# Run as: cmake -DLV2INFO=... -DBUNDLE=... -DWORK=... -P Lv2Info.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(CREATE_LINK "${BUNDLE}" "${WORK}/Tesvaro.lv2" SYMBOLIC)
foreach(vocabulary core ui units presets port-props atom midi urid)
  if(EXISTS /usr/lib/lv2/${vocabulary}.lv2)
    file(CREATE_LINK /usr/lib/lv2/${vocabulary}.lv2 "${WORK}/${vocabulary}.lv2" SYMBOLIC)
  endif()
endforeach()

set(ENV{LV2_PATH} "${WORK}")
execute_process(COMMAND "${LV2INFO}" urn:ondria:tesvaro
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lv2info failed (${result}):\n${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "lv2info printed to its error stream:\n${err}")
endif()
foreach(expected
    "Name:              Tesvaro"
    "Class:             Spectral Plugin"
    "Has latency:       yes, reported by port 30"
    "Class:  http://lv2plug.in/ns/extensions/ui#X11UI"
    "Optional Features: http://lv2plug.in/ns/ext/urid#map"
    "                   http://lv2plug.in/ns/lv2core#hardRTCapable"
    "Triggered lowpass" "Deep space 10"
    "Symbol:      dry_wet"
    "Symbol:      reverb_room_size"
    "Symbol:      sidechain_l" "Symbol:      sidechain_r" "Symbol:      midi_in"
    "Properties:  http://lv2plug.in/ns/lv2core#isSideChain"
    "Type:        http://lv2plug.in/ns/ext/atom#AtomPort")
  string(FIND "${out}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "lv2info does not show '${expected}':\n${out}")
  endif()
endforeach()
# A host that offers no features, as lv2apply, must still load it.
string(FIND "${out}" "Required Features" at)
if(NOT at LESS 0)
  message(FATAL_ERROR "lv2info shows a required feature:\n${out}")
endif()
message(STATUS "lv2info reads the bundle without a warning")
