#!/usr/bin/env bash
# The editor's VST3 plug view under Wine on a private X display, for both
# Windows builds (tests/vst3-editor/WinViewHost.cpp): linked in with a
# recording controller, then from each Windows module's edit controller
# when the build made one. Needs the build-win-* directories of
# scripts/build-windows.sh; builds the host program there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb
source scripts/wine-arches.sh
arches=$(wine_arches)

declare -A bundle_arch=([i686]=x86-win [x86_64]=x86_64-win)
for arch in i686 x86_64; do
  cmake --build "build-win-$arch" --target tesvaro-win-view-host -j "$(nproc 2>/dev/null || echo 2)"
done

work=$(mktemp -d)
prefix="$work/prefix"
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

runs=()
for arch in $arches; do
  runs+=("$arch:")
  module="build-win-$arch/Tesvaro.vst3/Contents/${bundle_arch[$arch]}/Tesvaro.vst3"
  if [ -f "$module" ]; then
    runs+=("$arch:$module")
  else
    echo "no $module: its view is tested linked in only" >&2
  fi
done

# One display phase: the prefix's wineserver starts and stops under the
# same X server (one started without a display cannot make windows later).
HOME="${HOME:-$work}" WINEDEBUG=-all WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" \
  timeout 900 bash tests/support/with-xvfb.sh bash -c '
    status=0
    for run in "$@"; do
      arch=${run%%:*}
      module=${run#*:}
      loader=/usr/lib/wine/wine
      [ "$arch" = x86_64 ] && loader=/usr/lib/wine/wine64
      echo "== VST3 view, $arch, ${module:-linked in}"
      timeout 300 "$loader" "build-win-$arch/tesvaro-win-view-host.exe" $module || status=1
    done
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    exit $status' view-phase "${runs[@]}"
