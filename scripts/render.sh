#!/usr/bin/env bash
# Builds Tesvaro and tesvaro-render (Release, in build-render/) and runs
#   build-render/tesvaro-render "$@"
# Its own build folder keeps it from changing what scripts/test.sh builds in
# build/, and the other way round.
# With no arguments it renders the built-in demo to ./tesvaro-demo.wav.
# On a fresh Debian 12 machine it installs the packages it needs first.
# Build messages go to standard error; the tool's own output is unchanged.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-render"
jobs=$(nproc 2>/dev/null || echo 2)

# libX11 for the editor window, libpng for the snapshot tool configured beside it.
bash "$root/scripts/install-deps.sh" cmake g++ make pkg-config libsndfile1-dev libcli11-dev \
  libx11-dev libpng-dev >&2

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESVARO_SANITIZE= \
  -DTESVARO_BUILD_TESTS=OFF -DTESVARO_BUILD_BENCH=OFF -DTESVARO_BUILD_TOOLS=ON >&2
cmake --build "$build" -j "$jobs" --target Tesvaro tesvaro-render >&2

exec "$build/tesvaro-render" "$@"
