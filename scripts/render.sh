#!/usr/bin/env bash
# Builds Tesvaro and tesvaro-render (Release, in build-render/) and runs
#   build-render/tesvaro-render "$@"
# Its own build folder keeps it from changing what scripts/test.sh builds in
# build/, and the other way round (TESVARO_RENDER_BUILD names another).
# With no arguments it renders the built-in demo to ./tesvaro-demo.wav.
# On a fresh Debian 12 machine it installs the packages it needs first.
# The build's messages go to standard error, and only when something was
# built or the build failed: on a built tree the tool's output is all there is.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESVARO_RENDER_BUILD:-$root/build-render}"
jobs=$(nproc 2>/dev/null || echo 2)

# libX11 for the editor window, zlib for its compressed art, libpng for the
# snapshot tool configured beside it.
bash "$root/scripts/install-deps.sh" cmake g++ make pkg-config libsndfile1-dev libsmf-dev libcli11-dev \
  libx11-dev zlib1g-dev libpng-dev >&2

# Configured once with these options; later builds re-run CMake themselves
# when a CMakeLists.txt changes.
configured() {
  local cache="$build/CMakeCache.txt"
  [ -f "$cache" ] && { [ -f "$build/Makefile" ] || [ -f "$build/build.ninja" ]; } &&
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" &&
    grep -qx 'TESVARO_BUILD_TOOLS:BOOL=ON' "$cache" &&
    grep -qx 'TESVARO_BUILD_VST3:BOOL=OFF' "$cache"
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
if ! configured; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESVARO_SANITIZE= \
    -DTESVARO_BUILD_TESTS=OFF -DTESVARO_BUILD_BENCH=OFF -DTESVARO_BUILD_TOOLS=ON \
    -DTESVARO_BUILD_LV2=OFF -DTESVARO_BUILD_VST3=OFF >>"$log" 2>&1 || status=$?
fi
# Empty bundle folders (CMake makes them for targets not built) are
# nothing to copy into a host's folder.
if [ -d "$build/Tesvaro.vst3" ]; then
  find "$build/Tesvaro.vst3" -depth -type d -empty -delete
fi
if [ "$status" -eq 0 ]; then
  cmake --build "$build" -j "$jobs" --target Tesvaro tesvaro-render >>"$log" 2>&1 || status=$?
fi
# An up-to-date tree says only which targets are built.
if [ "$status" -ne 0 ] ||
  grep -qvE '^\[ *[0-9]+%\] Built target |^g?make(\[[0-9]+\])?: (Entering|Leaving) directory|^ninja: no work to do' "$log"; then
  cat "$log" >&2
fi
[ "$status" -eq 0 ] || exit "$status"

rm -f "$log"
trap - EXIT
exec "$build/tesvaro-render" "$@"
