#!/usr/bin/env bash
# Cross-builds the 32-bit and 64-bit Windows DLLs with MinGW-w64 and checks
# that each exports exactly the two entry points and needs only system DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64
jobs=$(nproc 2>/dev/null || echo 2)

for arch in i686 x86_64; do
  dir=build-win-$arch
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTESVARO_WERROR=ON
  cmake --build "$dir" --target Tesvaro -j "$jobs"
  dump=$("$arch-w64-mingw32-objdump" -p "$dir/Tesvaro.dll")
  exports=$(printf '%s\n' "$dump" | sed -n '/Ordinal\/Name Pointer/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  if [ "$exports" != "VSTPluginMain main " ]; then
    echo "$dir/Tesvaro.dll exports: $exports" >&2
    exit 1
  fi
  deps=$(printf '%s\n' "$dump" | grep 'DLL Name' | awk '{print $3}' | sort | tr '\n' ' ')
  if [ "$deps" != "KERNEL32.dll msvcrt.dll " ]; then
    echo "$dir/Tesvaro.dll needs: $deps" >&2
    exit 1
  fi
  echo "$dir/Tesvaro.dll: exports $exports; needs $deps"
done
