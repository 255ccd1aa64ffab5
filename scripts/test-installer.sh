#!/usr/bin/env bash
# Builds the Windows installer from the cross-builds of scripts/build-windows.sh
# and tries it in a fresh 64-bit Wine prefix: a silent install (/S) puts every
# file in place and registers the uninstaller, the host-level suites load the
# installed modules from there, a second install over the first and one with
# another VST2 folder work, a silent uninstall leaves nothing, and a failed
# install or a missing build changes nothing.
# The 32-bit suites run only where scripts/wine-arches.sh says this machine
# can start 32-bit programs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-arches.sh
bash scripts/install-deps.sh nsis wine64 >/dev/null

failures=0
passes=0
ok() {
  echo "ok: $*"
  passes=$((passes + 1))
}
bad() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
check() { # description, command...
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
export HOME="${HOME:-$scratch}"
wine=/usr/lib/wine/wine64 # the installer is a 64-bit program
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# --- building it -------------------------------------------------------------
mkdir -p "$scratch/empty"
if err=$(bash scripts/windows-installer.sh --builds "$scratch/empty" --out "$scratch/none.exe" 2>&1); then
  bad "a missing build is refused: exit 0"
elif ! grep -q "build them first" <<<"$err" || [ -e "$scratch/none.exe" ]; then
  bad "a missing build is refused: said \"$err\", wrote $(ls "$scratch")"
else
  ok "a missing build is refused, no installer written"
fi
setup=$(bash scripts/windows-installer.sh) || {
  echo "FAILED: building the installer"
  exit 1
}
echo "installer: $setup, $(stat -c %s "$setup") bytes"

c="$WINEPREFIX/drive_c"
pf="$c/Program Files"
pf32="$c/Program Files (x86)"
declare -A built=(
  ["$pf/Common Files/VST3/Tesvaro.vst3/Contents/x86_64-win/Tesvaro.vst3"]=build-win-x86_64/Tesvaro.vst3/Contents/x86_64-win/Tesvaro.vst3
  ["$pf32/Common Files/VST3/Tesvaro.vst3/Contents/x86-win/Tesvaro.vst3"]=build-win-i686/Tesvaro.vst3/Contents/x86-win/Tesvaro.vst3
  ["$pf/VSTPlugins/Tesvaro.dll"]=build-win-x86_64/Tesvaro.dll
  ["$pf32/VSTPlugins/Tesvaro.dll"]=build-win-i686/Tesvaro.dll
)
if [ -s build-win-x86_64/Tesvaro.clap ] && [ -s build-win-i686/Tesvaro.clap ]; then
  built["$pf/Common Files/CLAP/Tesvaro.clap"]=build-win-x86_64/Tesvaro.clap
  built["$pf32/Common Files/CLAP/Tesvaro.clap"]=build-win-i686/Tesvaro.clap
fi

run() { # windows program and arguments; waits for everything it started
  local status=0
  timeout 300 "$wine" "$@" || status=$?
  /usr/lib/wine/wineserver -w
  return "$status"
}
# Tesvaro's traces in the prefix: files, staged copies, the registry key.
traces() {
  find "$c" \( -iname '*tesvaro*' -o -iname 'ondria' -o -name '*.partial' -o -name '*.old' \) 2>/dev/null | sort
  grep -h 'Uninstall\\\\Tesvaro\]' "$WINEPREFIX"/*.reg 2>/dev/null || true
}
in_place() {
  local file
  for file in "${!built[@]}"; do
    cmp -s "$file" "${built[$file]}" || {
      echo "not in place: $file"
      return 1
    }
  done
}
registered() {
  local key
  key=$(sed -n '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Tesvaro\]/,/^$/p' \
    "$WINEPREFIX/system.reg")
  grep -qF '"UninstallString"="\"C:\\Program Files\\Ondria\\Tesvaro\\uninstall.exe\""' <<<"$key" &&
    grep -qF "\"DisplayVersion\"=\"$(basename "$setup" | sed 's/^Tesvaro-//; s/-setup.exe$//')\"" <<<"$key" &&
    [ -s "$pf/Ondria/Tesvaro/uninstall.exe" ]
}

# The prefix as Wine makes it, before Tesvaro.
run cmd /c exit 0 >/dev/null 2>&1 || true
before=$(find "$pf" "$pf32" | sort)

# --- a silent install --------------------------------------------------------
check "/S exits 0" run "$setup" /S
check "every file is in place, as built" in_place
check "the uninstaller is registered in Add/Remove Programs" registered

# --- the host-level suites, loading the installed modules --------------------
# Each build's suites against the files for its hosts: 32-bit programs in a
# 64-bit prefix see the 32-bit Program Files.
declare -A loader_of=([i686]=/usr/lib/wine/wine [x86_64]=/usr/lib/wine/wine64)
declare -A files_of=([i686]='C:\Program Files (x86)' [x86_64]='C:\Program Files')
for arch in $(wine_arches 2>/dev/null); do
  loader=${loader_of[$arch]}
  for suite in plugin_host_tests vst3_host_tests; do
    check "$suite ($arch) against the installed modules" \
      env TESVARO_PLUGIN="${files_of[$arch]}\VSTPlugins\Tesvaro.dll" \
      TESVARO_VST3_BUNDLE="${files_of[$arch]}\Common Files\VST3\Tesvaro.vst3" \
      bash -c "cd build-win-$arch && timeout 600 $loader $suite.exe --gtest_brief=1"
  done
  # The same suites told of a folder with nothing in it must fail, or the
  # runs above proved nothing about the installed files.
  if env TESVARO_PLUGIN='C:\nowhere\Tesvaro.dll' TESVARO_VST3_BUNDLE='C:\nowhere\Tesvaro.vst3' \
    bash -c "cd build-win-$arch && timeout 600 $loader vst3_host_tests.exe --gtest_filter='Vst3FactoryTest.*'" \
    >/dev/null 2>&1; then
    bad "the suites ($arch) pass with no module where they were told to look"
  else
    ok "the suites ($arch) load the modules from where they are told"
  fi
done
wine_arches 2>&1 >/dev/null | grep . || true

# --- again over the first, then into a VST2 folder of the user's choice ------
check "a second install over the first exits 0" run "$setup" /S
check "and leaves every file in place" in_place
check "and nothing staged" test -z "$(find "$c" -name '*.partial' -o -name '.*.old')"
run "$pf/Ondria/Tesvaro/uninstall.exe" /S || bad "silent uninstall exits 0"
check "a silent uninstall leaves nothing" test -z "$(traces)"
check "not even an empty folder" test "$(find "$pf" "$pf32" | sort)" = "$before"

check "/S /VST2DIR64=C:\\Hosts\\VST64 exits 0" run "$setup" /S '/VST2DIR64=C:\Hosts\VST64'
check "puts the 64-bit DLL there" cmp -s "$c/Hosts/VST64/Tesvaro.dll" build-win-x86_64/Tesvaro.dll
check "and no 64-bit DLL in the default folder" test ! -e "$pf/VSTPlugins/Tesvaro.dll"
run "$pf/Ondria/Tesvaro/uninstall.exe" /S || bad "silent uninstall of that exits 0"
check "which removes it from there too" test -z "$(traces)"

# --- a failed install: a file where the 64-bit VST2 folder goes --------------
# It is met after both VST3 bundles are copied; none may stay.
: >"$pf/VSTPlugins"
if run "$setup" /S; then
  bad "an install with a file in the way of its folder: exit 0"
else
  ok "an install with a file in the way of its folder fails"
fi
left=$(traces)
check "and leaves no half-installed bundle, no uninstaller, no key" test -z "$left"
[ -z "$left" ] || echo "left: $left"
rm -f "$pf/VSTPlugins"

# The same over an install, with a chosen VST2 folder under a file: what was
# installed stays as it was.
run "$setup" /S >/dev/null 2>&1 || bad "installing before a failed reinstall"
: >"$c/blocker"
if run "$setup" /S '/VST2DIR64=C:\blocker\VST'; then
  bad "a reinstall into a folder under a file: exit 0"
else
  ok "a reinstall into a folder under a file fails"
fi
check "and leaves the earlier install whole and registered" in_place
check "and its uninstaller registered" registered
check "with nothing staged" test -z "$(find "$c" -name '*.partial' -o -name '.*.old')"
rm -f "$c/blocker"
run "$pf/Ondria/Tesvaro/uninstall.exe" /S || bad "the last silent uninstall exits 0"
check "which leaves nothing" test -z "$(traces)"

# --- 32-bit Windows: a 32-bit-only prefix ------------------------------------
# The installer does not start there; one built for x86 starts, says the
# 64-bit files need 64-bit Windows, and stops. Neither leaves a trace.
if [[ " $(wine_arches 2>/dev/null) " == *" i686 "* ]]; then
  x86_setup="$scratch/setup-x86.exe"
  bash scripts/windows-installer.sh --target x86-unicode --out "$x86_setup" >/dev/null ||
    bad "building the x86 installer"
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  export WINEPREFIX="$scratch/prefix32" WINEARCH=win32
  c="$WINEPREFIX/drive_c"
  timeout 300 /usr/lib/wine/wine cmd /c exit 0 >/dev/null 2>&1 || true
  for installer in "$setup" "$x86_setup"; do
    status=0
    timeout 300 /usr/lib/wine/wine "$installer" /S >/dev/null 2>&1 || status=$?
    /usr/lib/wine/wineserver -w
    check "$(basename "$installer") in a 32-bit-only prefix is refused" test "$status" -ne 0
    check "and leaves nothing there" test -z "$(traces)"
  done
  check "the x86 one says so with its own code, 3" test "$status" -eq 3
else
  echo "phase note: no 32-bit-only Wine prefix here, so 32-bit Windows meeting the installer is not tried"
fi
# The suites' own totals would be counted otherwise.
echo "phase count: $passes checks passed, $failures failed"
[ "$failures" -eq 0 ]
