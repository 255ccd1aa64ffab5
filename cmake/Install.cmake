# Install rules: each format where Linux hosts look by default, the tools,
# their manual pages and the README. The plug-in folders are lib/<format>
# under the prefix, not the multiarch library folder: hosts search
# /usr/lib/lv2, /usr/lib/vst3, /usr/lib/clap and /usr/lib/vst.
include(GNUInstallDirs)

if(NOT UNIX OR APPLE OR CMAKE_CROSSCOMPILING)
  return() # the Windows installer takes its files from the build folders
endif()

set(TESVARO_INSTALL_LV2DIR lib/lv2 CACHE STRING "Folder of the LV2 bundle, under the prefix")
set(TESVARO_INSTALL_VST3DIR lib/vst3 CACHE STRING "Folder of the VST3 bundle, under the prefix")
set(TESVARO_INSTALL_CLAPDIR lib/clap CACHE STRING "Folder of the CLAP plug-in, under the prefix")
set(TESVARO_INSTALL_VSTDIR lib/vst CACHE STRING "Folder of the VST2 library, under the prefix")
set(TESVARO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tesvaro CACHE STRING
    "Folder of the README, under the prefix")

if(TARGET Tesvaro)
  install(TARGETS Tesvaro LIBRARY DESTINATION ${TESVARO_INSTALL_VSTDIR} COMPONENT plugins)
endif()
# Whole bundle folders, so whatever the build puts in them goes along.
if(TARGET TesvaroVst3)
  install(DIRECTORY ${TESVARO_VST3_BUNDLE} DESTINATION ${TESVARO_INSTALL_VST3DIR}
          USE_SOURCE_PERMISSIONS COMPONENT plugins)
endif()
if(TARGET tesvaro_lv2_bundle)
  install(DIRECTORY ${TESVARO_LV2_BUNDLE} DESTINATION ${TESVARO_INSTALL_LV2DIR}
          USE_SOURCE_PERMISSIONS COMPONENT plugins)
endif()
if(TARGET tesvaro_clap)
  install(TARGETS tesvaro_clap LIBRARY DESTINATION ${TESVARO_INSTALL_CLAPDIR} COMPONENT plugins)
endif()

if(TARGET tesvaro-render)
  # The installed tool finds the installed library from its own folder.
  set(vst_full ${TESVARO_INSTALL_VSTDIR})
  if(NOT IS_ABSOLUTE ${vst_full})
    set(vst_full ${CMAKE_INSTALL_PREFIX}/${vst_full})
  endif()
  file(RELATIVE_PATH plugin_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${vst_full})
  target_compile_definitions(tesvaro-render PRIVATE TESVARO_PLUGIN_FROM_BIN="${plugin_from_bin}")
  # And the CLAP one, for what only it carries.
  set(clap_full ${TESVARO_INSTALL_CLAPDIR})
  if(NOT IS_ABSOLUTE ${clap_full})
    set(clap_full ${CMAKE_INSTALL_PREFIX}/${clap_full})
  endif()
  file(RELATIVE_PATH clap_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${clap_full})
  target_compile_definitions(tesvaro-render PRIVATE TESVARO_CLAP_FROM_BIN="${clap_from_bin}")
  foreach(tool tesvaro-render tesvaro-snapshot)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
      configure_file(${PROJECT_SOURCE_DIR}/docs/man/${tool}.1.in
                     ${CMAKE_BINARY_DIR}/man/${tool}.1 @ONLY)
      install(FILES ${CMAKE_BINARY_DIR}/man/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
              COMPONENT tools)
    endif()
  endforeach()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TESVARO_INSTALL_DOCDIR} COMPONENT doc)

if(TESVARO_BUILD_TESTS AND TESVARO_SANITIZE STREQUAL "" AND NOT TESVARO_LIBFUZZER)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
