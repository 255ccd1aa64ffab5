# The Debian package, tesvaro_<version>_amd64.deb, from the install rules:
#   cpack --config build/CPackConfig.cmake -B build/package
if(NOT UNIX OR APPLE OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesvaro)
set(CPACK_PACKAGE_VENDOR Ondria)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(formats "LV2, VST3, VST2")
set(bundles "the LV2 bundle, the VST3 bundle and the VST 2.4 library")
if(TARGET tesvaro_clap)
  set(formats "LV2, VST3, CLAP, VST2")
  set(bundles "the LV2 bundle, the VST3 bundle, the CLAP plug-in and the VST 2.4 library")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "onset-triggered spectral freeze audio effect (${formats})")
set(CPACK_PACKAGE_DESCRIPTION
    "Tesvaro listens for transients in its input, captures the spectrum at each
onset and keeps it sounding as a frozen, slowly turning spectrum, shaped by
amplitude and filter envelopes, widened into stereo and sent through a
reverb.
This package holds ${bundles}
in the folders hosts search by default, and the command-line tools
tesvaro-render (renders audio files through the plug-in) and
tesvaro-snapshot (draws the editor panel to a PNG).")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER Ondria)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends is what the binaries link, as dpkg-shlibdeps finds it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The tests and benchmarks install nothing; only these go in.
set(CPACK_COMPONENTS_ALL plugins tools doc)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
