#!/usr/bin/env bash
# Tracktion's validator, pluginval, at its strictest (10) on the VST3 and LV2
# bundles of a build (default: build/). It hosts them as JUCE hosts do, with
# its editor tests on a private X display. The validator itself sits in
# ../shared/tools beside the repository (or at $PLUGINVAL); its README says
# what it needs.
# Usage: scripts/test-pluginval.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pluginval=$(realpath -m "${PLUGINVAL:-../shared/tools/pluginval}")
[ -x "$pluginval" ] || { echo "no validator at $pluginval" >&2; exit 1; }
# Named with the architecture: where i386 copies are installed too, a bare
# name is ambiguous to dpkg.
arch=$(dpkg --print-architecture)
bash scripts/install-deps.sh "libasound2:$arch" "libfontconfig1:$arch" "libfreetype6:$arch" xvfb

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for bundle in "$build/Tesvaro.vst3" "$build/Tesvaro.lv2"; do
  name=$(basename "$bundle")
  [ -d "$bundle" ] || { echo "FAILED: $name (not built)"; status=1; continue; }
  log="$work/$name.log"
  # A private HOME: a copy installed in ~/.lv2 or ~/.vst3 must not answer
  # instead of the bundle under test.
  mkdir -p "$work/home" "$work/$name"
  if HOME="$work/home" timeout 900 xvfb-run -a "$pluginval" --strictness-level 10 \
    --output-dir "$work/$name" --timeout-ms 600000 "$(realpath "$bundle")" >"$log" 2>&1 &&
    grep -qx 'SUCCESS' "$log"; then
    echo "ok: $name"
  else
    cat "$log"
    echo "FAILED: $name"
    status=1
  fi
done
exit "$status"
