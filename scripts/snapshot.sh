#!/usr/bin/env bash
# Regenerates docs/editor.png, the README's picture of the editor (and its 2x
# and full-panel companions, docs/editor-2x.png and docs/editor-full.png): builds
# tesvaro-snapshot (Release, in build-snapshot/) and draws the panel offscreen with
# "Drumloop mangler" selected, after 2.6 seconds of the demo drum loop.
# Extra arguments go to tesvaro-snapshot (for example --set "Dry wet mix=80").
# On a fresh Debian 12 machine it installs the packages it needs first.
# The test EditorPictureIsCurrent draws the same picture and fails when
# docs/editor.png differs from it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-snapshot"
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-deps.sh" cmake g++ make pkg-config libsndfile1-dev libsmf-dev libcli11-dev \
  libx11-dev zlib1g-dev libpng-dev >&2

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTESVARO_BUILD_TESTS=OFF -DTESVARO_BUILD_BENCH=OFF >&2
cmake --build "$build" -j "$jobs" --target tesvaro-snapshot >&2

mkdir -p "$root/docs"
"$build/tesvaro-snapshot" --program "Drumloop mangler" --play 2.6 "$@" -o "$root/docs/editor.png"
"$build/tesvaro-snapshot" --program "Drumloop mangler" --play 2.6 --scale 2 "$@" -o "$root/docs/editor-2x.png"
"$build/tesvaro-snapshot" --program "Drumloop mangler" --play 2.6 --panel full "$@" -o "$root/docs/editor-full.png"
echo "wrote $root/docs/editor.png, $root/docs/editor-2x.png and $root/docs/editor-full.png"
