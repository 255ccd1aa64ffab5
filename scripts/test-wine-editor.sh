#!/usr/bin/env bash
# The editor of both Windows DLLs under Wine on a private X display, at each
# scale: real mouse input (drags, double clicks, the pointer leaving),
# automation order, the window's size, bad windows, fifty opens, an unload
# under an open editor (tests/windows/WinEditorHost.cpp), then the window's
# picture against tesvaro-snapshot's offscreen rendering of the same
# parameters and scale, pixel for pixel; last, the scale the editor takes
# from the display's DPI. Needs build/ (tesvaro-snapshot) and the
# build-win-* directories of scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_LINUX=${BUILD_LINUX:-build}
bash scripts/install-deps.sh xvfb imagemagick
source scripts/wine-arches.sh
arches=$(wine_arches)

work=$(mktemp -d)
prefix="$work/prefix"
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

scales="1 2"
# The display's DPI as Wine reports it (96 is a factor of 1), TESVARO_UI_SCALE
# (- for unset) and the scale the editor must take: factors in between round
# to the nearer of 1 and 2, and the variable wins over the display. Each case asks for the size before the
# process has a window (the system DPI) and with the host's window in front.
dpi_cases=(
  "96 - 1"
  "120 - 1"
  "144 - 2"
  "192 - 2"
  "288 - 2"
  "192 1 1"
)
# One display phase: the prefix's wineserver starts and stops under the
# same X server (one started without a display cannot make windows later).
status=0
HOME="${HOME:-$work}" WINEDEBUG=-all WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" \
  timeout 900 bash tests/support/with-xvfb.sh bash -c '
    work=$1
    scales=$2
    arches=$3
    shift 3
    status=0
    for arch in $arches; do
      loader=/usr/lib/wine/wine
      [ "$arch" = x86_64 ] && loader=/usr/lib/wine/wine64
      # shellcheck disable=SC2086 # one argument per scale
      timeout 300 "$loader" "build-win-$arch/tesvaro-win-editor-host.exe" \
        "build-win-$arch/Tesvaro.dll" "$work/$arch" $scales || status=1
    done
    # A process reads the DPI when it starts; the display server stays.
    for row in "$@"; do
      read -r dpi variable expected <<<"$row"
      /usr/lib/wine/wine64 reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD \
        /d "$dpi" /f >/dev/null 2>&1 || { echo "cannot set the DPI to $dpi" >&2; status=1; }
      setting=(-u TESVARO_UI_SCALE)
      [ "$variable" = - ] || setting=("TESVARO_UI_SCALE=$variable")
      for arch in $arches; do
        loader=/usr/lib/wine/wine
        [ "$arch" = x86_64 ] && loader=/usr/lib/wine/wine64
        env "${setting[@]}" timeout 120 "$loader" "build-win-$arch/tesvaro-win-editor-host.exe" \
          "build-win-$arch/Tesvaro.dll" --expect-scale "$expected" || status=1
      done
    done
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    exit $status' editor-phase "$work" "$scales" "$arches" "${dpi_cases[@]}" || status=$?

for arch in $arches; do
  for scale in $scales; do
    shot=$work/$arch-${scale}x
    if [ ! -s "$shot.txt" ] || [ ! -s "$shot.rgb" ]; then
      echo "no picture from the $arch editor at ${scale}x" >&2
      status=1
      continue
    fi
    settings=()
    while read -r line; do
      settings+=(--set-normalized "${line%$'\r'}") # written with CRLF
    done <"$shot.txt"
    "$BUILD_LINUX/tesvaro-snapshot" "${settings[@]}" --scale "$scale" -o "$shot.png"
    /usr/bin/convert "$shot.png" -depth 8 "rgb:$shot-offscreen.rgb"
    size=$(stat -c %s "$shot.rgb")
    differing=$(cmp -l "$shot.rgb" "$shot-offscreen.rgb" 2>&1 | wc -l || true)
    if [ "$differing" -eq 0 ]; then
      echo "ok: the $arch editor window at ${scale}x shows the offscreen rendering pixel for pixel ($((size / 3)) pixels)"
    else
      echo "FAILED: the $arch editor window at ${scale}x differs from the offscreen rendering ($differing bytes)"
      status=1
    fi
  done
done
exit "$status"
