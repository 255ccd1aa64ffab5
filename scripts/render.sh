#!/usr/bin/env bash
# Builds Tesvaro and tesvaro-render (Release, in build/) and runs
#   build/tesvaro-render "$@"
# With no arguments it renders the built-in demo to ./tesvaro-demo.wav.
# On a fresh Debian 12 machine it installs the packages it needs first.
# Build messages go to standard error; the tool's own output is unchanged.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake g++ make pkg-config libsndfile1-dev libcli11-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >&2
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTESVARO_BUILD_TESTS=OFF -DTESVARO_BUILD_BENCH=OFF >&2
cmake --build "$build" -j "$jobs" --target Tesvaro tesvaro-render >&2

exec "$build/tesvaro-render" "$@"
