#!/usr/bin/env bash
# Checks the built plug-in in a real third-party host: Ardour's VST 2 scanner
# must index it, and an Ardour session on the dummy backend must run a live
# signal through it. Runs in a throw-away home folder, so the user's Ardour
# settings are not touched. Installs Ardour from Debian when missing (large;
# not part of the test command). Usage: scripts/check-in-ardour.sh [Tesvaro.so]
set -euo pipefail
cd "$(dirname "$0")/.."
plugin=$(realpath "${1:-build/Tesvaro.so}")
bash scripts/install-deps.sh ardour

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vstdir="$work/home/.vst"
mkdir -p "$vstdir" "$work/home/.config/ardour7"
cp "$plugin" "$vstdir/Tesvaro.so"
cat > "$work/home/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="use-lxvst" value="1"/>
    <Option name="discover-plugins-on-start" value="1"/>
    <Option name="plugin-path-lxvst" value="$vstdir"/>
  </Config>
</Ardour>
XML
export HOME="$work/home" LD_LIBRARY_PATH=/usr/lib/ardour7 TESVARO_SESSION="$work/session"

# Ardour trusts a scan only when its cache file is newer than the plug-in.
touch -d "@$(($(date +%s) - 60))" "$vstdir/Tesvaro.so"
scan=$(/usr/lib/ardour7/ardour-vst-scanner -f -v "$vstdir/Tesvaro.so" 2>&1)
printf '%s\n' "$scan" | grep -E '<VST2Info' || { printf '%s\n' "$scan"; exit 1; }
touch "$work"/home/.cache/ardour7/vst/*.v2i

run=$(timeout 120 ardour7-lua scripts/ardour/process-live-input.lua 2>&1) || true
printf '%s\n' "$run" | grep -E '^(listed|plugin|meter|Error)' || true
# The sine must come through at a real level, not just the plug-in's -160 dB floor.
printf '%s\n' "$run" | awk '/^meter/ { if ($2 > -60 && $3 > -60) ok = 1 } END { exit ok ? 0 : 1 }' ||
  { echo "no signal came through Tesvaro in Ardour" >&2; exit 1; }
echo "Ardour loads Tesvaro and processes audio through it"
