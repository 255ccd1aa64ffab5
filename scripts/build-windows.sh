#!/usr/bin/env bash
# Cross-builds the 32-bit and 64-bit Windows DLLs with MinGW-w64 (VST2,
# Tesvaro.clap, and the VST3 modules in their bundles), checks that each
# exports exactly its entry points and needs only system DLLs, and runs the host-level test
# suites (tests/plugin, tests/vst3, tests/clap, the conformance suite of
# tests/conformance and the golden renders of tests/golden,
# GoogleTest built from Debian's sources) against each under Wine, then the
# editor window tests under Wine on a private X display. Both VST3 modules
# end up in one bundle, build-win/Tesvaro.vst3, with its moduleinfo.json.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The 32-bit Wine loader comes from Debian's i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -q
fi
bash scripts/install-deps.sh cmake make googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
  libz-mingw-w64-dev wine64 wine32:i386
jobs=$(nproc 2>/dev/null || echo 2)

declare -A loader=([i686]=/usr/lib/wine/wine [x86_64]=/usr/lib/wine/wine64)
source scripts/wine-arches.sh
runnable=" $(wine_arches) "
declare -A vst3_arch_of=([i686]=x86-win [x86_64]=x86_64-win)
rm -rf build-win/Tesvaro.vst3

# The prefix's wineserver lingers and still writes there: stop it first.
drop_prefix() {
  WINEPREFIX="$1" /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX="$1" /usr/lib/wine/wineserver -w 2>/dev/null || true
  rm -rf "$1"
}
for arch in i686 x86_64; do
  dir=build-win-$arch
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTESVARO_WERROR=ON -DTESVARO_SANITIZE= \
    -DTESVARO_BUILD_TESTS=ON -DTESVARO_BUILD_BENCH=OFF
  cmake --build "$dir" --target Tesvaro TesvaroVst3 tesvaro_clap plugin_host_tests vst3_host_tests \
    golden_tests conformance_tests simd_path_tests clap_host_tests clap_vst3_state_tests \
    tesvaro-win-window-test tesvaro-win-editor-host -j "$jobs"
  vst3_arch=${vst3_arch_of[$arch]}
  vst3_module="$dir/Tesvaro.vst3/Contents/$vst3_arch/Tesvaro.vst3"
  for binary in "$dir/Tesvaro.dll" "$dir/Tesvaro.clap" "$vst3_module"; do
    case "$binary" in
      *.dll) expected="VSTPluginMain main " ;;
      *.clap) expected="clap_entry " ;;
      *) expected="ExitDll GetPluginFactory InitDll " ;;
    esac
    dump=$("$arch-w64-mingw32-objdump" -p "$binary")
    exports=$(printf '%s\n' "$dump" | sed -n '/Ordinal\/Name Pointer/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
    if [ "$exports" != "$expected" ]; then
      echo "$binary exports: $exports" >&2
      exit 1
    fi
    deps=$(printf '%s\n' "$dump" | grep 'DLL Name' | awk '{print $3}' | sort | tr '\n' ' ')
    # Only DLLs every Windows has: the kernel, the C runtime, windows and GDI.
    for dll in $deps; do
      case "$dll" in
        KERNEL32.dll | msvcrt.dll | USER32.dll | GDI32.dll) ;;
        *)
          echo "$binary needs $dll (all: $deps)" >&2
          exit 1
          ;;
      esac
    done
    # The panel art is stored compressed: each module stays a small download.
    size=$(stat -c %s "$binary")
    if [ "$size" -gt 3000000 ]; then
      echo "$binary is $size bytes, over 3000000" >&2
      exit 1
    fi
    echo "$binary: exports $exports; needs $deps; $size bytes"
  done
  mkdir -p "build-win/Tesvaro.vst3/Contents/$vst3_arch" build-win/Tesvaro.vst3/Contents/Resources
  cp "$vst3_module" "build-win/Tesvaro.vst3/Contents/$vst3_arch/"
  # Both builds write the same module info: it names no architecture.
  cp "$dir/Tesvaro.vst3/Contents/Resources/moduleinfo.json" build-win/Tesvaro.vst3/Contents/Resources/

  prefix=$(mktemp -d)
  # A fresh prefix, no .NET or HTML engine prompts, no display needed. The
  # tests find Tesvaro.dll, Tesvaro.clap and Tesvaro.vst3 beside the
  # program; Wine passes its exit code on.
  # The golden renders twice: on the path the CPU picks, and with the AVX2
  # copies switched off (Wine hands the variable on to the program).
  for run in plugin_host_tests vst3_host_tests golden_tests golden_tests:sse2 conformance_tests \
    simd_path_tests clap_host_tests clap_vst3_state_tests; do
    [[ "$runnable" == *" $arch "* ]] || continue
    suite=${run%%:*}
    force=""
    [ "$run" = "$suite" ] || force=1
    echo "== $suite against $dir under Wine${force:+, SSE2 forced}"
    status=0
    (cd "$dir" && HOME="${HOME:-$prefix}" WINEDEBUG=-all WINEPREFIX="$prefix" \
      WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= TESVARO_FORCE_SSE2="$force" timeout 600 \
      "${loader[$arch]}" "$suite.exe" --gtest_brief=1) || status=$?
    if [ "$status" -ne 0 ]; then
      drop_prefix "$prefix"
      echo "$suite failed against $dir (exit $status)" >&2
      exit 1
    fi
  done
  drop_prefix "$prefix"
done

# Windows need a display, and a wineserver started without one cannot make
# windows later: one fresh prefix, one X server, the server stopped inside.
echo "== editor window under Wine and Xvfb"
bash scripts/install-deps.sh xvfb
prefix=$(mktemp -d)
status=0
HOME="${HOME:-$prefix}" WINEDEBUG=-all WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" \
  RUNNABLE="$runnable" timeout 900 bash tests/support/with-xvfb.sh bash -c '
    status=0
    if [[ "$RUNNABLE" == *" i686 "* ]]; then
      timeout 300 /usr/lib/wine/wine build-win-i686/tesvaro-win-window-test.exe \
        build-win-i686/Tesvaro.dll editor/resources || status=1
    fi
    timeout 300 /usr/lib/wine/wine64 build-win-x86_64/tesvaro-win-window-test.exe \
      build-win-x86_64/Tesvaro.dll editor/resources || status=1
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    exit $status' || status=$?
WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$prefix"
if [ "$status" -ne 0 ]; then
  echo "editor window tests failed under Wine (exit $status)" >&2
  exit 1
fi
