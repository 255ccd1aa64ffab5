#!/usr/bin/env bash
# The editor of both Windows DLLs under Wine on a private X display: real
# mouse input, automation order, bad windows, fifty opens, an unload under an
# open editor (tests/windows/WinEditorHost.cpp), then the window's picture
# against tesvaro-snapshot's offscreen rendering of the same parameters,
# pixel for pixel. Needs build/ (tesvaro-snapshot) and the build-win-*
# directories of scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_LINUX=${BUILD_LINUX:-build}
bash scripts/install-deps.sh xvfb imagemagick

work=$(mktemp -d)
prefix="$work/prefix"
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

declare -A loader=([i686]=/usr/lib/wine/wine [x86_64]=/usr/lib/wine/wine64)
# One display phase: the prefix's wineserver starts and stops under the
# same X server (one started without a display cannot make windows later).
status=0
HOME="${HOME:-$work}" WINEDEBUG=-all WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" \
  timeout 900 bash tests/support/with-xvfb.sh bash -c '
    status=0
    for arch in i686 x86_64; do
      loader=/usr/lib/wine/wine
      [ "$arch" = x86_64 ] && loader=/usr/lib/wine/wine64
      timeout 300 "$loader" "build-win-$arch/tesvaro-win-editor-host.exe" \
        "build-win-$arch/Tesvaro.dll" "$1/$arch.rgb" "$1/$arch.txt" || status=1
    done
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    exit $status' editor-phase "$work" || status=$?

for arch in i686 x86_64; do
  if [ ! -s "$work/$arch.txt" ] || [ ! -s "$work/$arch.rgb" ]; then
    echo "no picture from the $arch editor" >&2
    status=1
    continue
  fi
  settings=()
  while read -r line; do
    settings+=(--set-normalized "${line%$'\r'}") # written with CRLF
  done < "$work/$arch.txt"
  "$BUILD_LINUX/tesvaro-snapshot" "${settings[@]}" -o "$work/$arch.png"
  /usr/bin/convert "$work/$arch.png" -depth 8 "rgb:$work/$arch-offscreen.rgb"
  differing=$(cmp -l "$work/$arch.rgb" "$work/$arch-offscreen.rgb" 2>&1 | wc -l || true)
  if [ "$differing" -eq 0 ]; then
    echo "ok: the $arch editor window shows the offscreen rendering pixel for pixel"
  else
    echo "FAILED: the $arch editor window differs from the offscreen rendering ($differing bytes)"
    status=1
  fi
done
exit "$status"
