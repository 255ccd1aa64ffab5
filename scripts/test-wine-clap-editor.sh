#!/usr/bin/env bash
# Tesvaro.clap's editor under Wine on a private X display, for the Windows
# builds Wine can run here (tests/clap/WinClapGuiHost.cpp). Needs the
# build-win-* directories of scripts/build-windows.sh; builds the host
# program there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb
source scripts/wine-arches.sh
arches=$(wine_arches)

for arch in i686 x86_64; do
  cmake --build "build-win-$arch" --target tesvaro_clap tesvaro-win-clap-gui-host \
    -j "$(nproc 2>/dev/null || echo 2)"
done

work=$(mktemp -d)
prefix="$work/prefix"
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One display phase: the prefix's wineserver starts and stops under the
# same X server (one started without a display cannot make windows later).
HOME="${HOME:-$work}" WINEDEBUG=-all WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" \
  timeout 900 bash tests/support/with-xvfb.sh bash -c '
    status=0
    for arch in "$@"; do
      loader=/usr/lib/wine/wine
      [ "$arch" = x86_64 ] && loader=/usr/lib/wine/wine64
      echo "== CLAP editor, $arch"
      timeout 300 "$loader" "build-win-$arch/tesvaro-win-clap-gui-host.exe" || status=1
    done
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    exit $status' clap-editor-phase $arches
