#!/usr/bin/env bash
# Builds the Windows installer, build-win/Tesvaro-<version>-setup.exe, with
# Debian's makensis from the cross-builds scripts/build-windows.sh leaves in
# build-win-x86_64/ and build-win-i686/ (VST2 DLLs, VST3 bundles, and the
# CLAP files when both builds have them).
#   scripts/windows-installer.sh [--builds DIR] [--out FILE] [--target NSIS_TARGET]
# DIR holds the build-win-* folders (default: the repository). A missing
# build is refused and no installer is written. The target is amd64-unicode
# (x86-unicode gives an installer 32-bit Windows starts, to refuse there).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builds=$root
out=""
target=amd64-unicode

fail() {
  echo "windows-installer.sh: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    --builds)
      [ $# -ge 2 ] || fail "--builds needs a folder"
      builds=$2
      shift
      ;;
    --out)
      [ $# -ge 2 ] || fail "--out needs a file name"
      out=$2
      shift
      ;;
    --target)
      [ $# -ge 2 ] || fail "--target needs a name"
      target=$2
      shift
      ;;
    *) fail "unknown argument $1" ;;
  esac
  shift
done

bash "$root/scripts/install-deps.sh" nsis >&2

win64="$builds/build-win-x86_64"
win32="$builds/build-win-i686"
missing=()
for item in "$win64/Tesvaro.dll" "$win64/Tesvaro.vst3/Contents/x86_64-win/Tesvaro.vst3" \
  "$win32/Tesvaro.dll" "$win32/Tesvaro.vst3/Contents/x86-win/Tesvaro.vst3"; do
  [ -s "$item" ] || missing+=("$item")
done
[ ${#missing[@]} -eq 0 ] ||
  fail "missing ${missing[*]}: build them first (bash scripts/build-windows.sh); no installer was written"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win64/CMakeCache.txt" 2>/dev/null)
version32=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win32/CMakeCache.txt" 2>/dev/null)
[ -n "$version" ] || fail "no version in $win64/CMakeCache.txt"
[ "$version" = "$version32" ] || fail "the 64-bit build is $version, the 32-bit one ${version32:-unknown}"

clap=()
if [ -s "$win64/Tesvaro.clap" ] && [ -s "$win32/Tesvaro.clap" ]; then
  clap=(-DCLAP)
fi
[ -n "$out" ] || out="$root/build-win/Tesvaro-$version-setup.exe"
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
partial="$out.partial-$$"
trap 'rm -f "$partial"' EXIT
log=$(mktemp)
trap 'rm -f "$partial" "$log"' EXIT
makensis -V2 -NOCD -DTARGET="$target" -DVERSION="$version" -DBUILD64="$win64" -DBUILD32="$win32" -DOUTFILE="$partial" \
  "${clap[@]}" "$root/packaging/windows/tesvaro.nsi" >"$log" 2>&1 || {
  cat "$log" >&2
  fail "makensis failed"
}
mv -f "$partial" "$out"
echo "$out"
