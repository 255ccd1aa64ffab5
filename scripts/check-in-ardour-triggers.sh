#!/usr/bin/env bash
# Checks in headless Ardour that Tesvaro's VST3 and LV2 formats freeze on a
# cue from another track: notes of a MIDI region with Trigger on MIDI, fed
# to the plug-in on a pad track through its sidechain, and again with the
# plug-in on the MIDI track itself; hits on a second audio track, fed to its
# sidechain input, with Trigger on Sidechain; and, as the reference, the
# hits in the pad itself with Trigger on Input. Each export must show one
# frozen voice per cue, starting within a hop of where it is due
# (scripts/ardour/freeze-on-cue.lua, scripts/ardour/cues.py). Runs in a
# throw-away home folder (scripts/ardour/setup.sh); about two minutes,
# not part of the test command.
# Usage: scripts/check-in-ardour-triggers.sh [Tesvaro.vst3 [Tesvaro.lv2]]
set -euo pipefail
cd "$(dirname "$0")/.."
bundle=$(realpath "${1:-build/Tesvaro.vst3}")
lv2=$(realpath "${2:-build/Tesvaro.lv2}")
# shellcheck source=scripts/ardour/setup.sh
source scripts/ardour/setup.sh
ardour_scan_vst3 "$bundle" >/dev/null
ardour_use_lv2 "$lv2"

# Notes on quarter notes of the session's 120 bpm; hits anywhere.
declare -A cue_times=([input]="1.3,2.9,4.45,6.1" [midi]="1,2.5,4,5.5" [midi-track]="1,2.5,4,5.5"
  [sidechain]="1.3,2.9,4.45,6.1")
failed=()
for format in ${TESVARO_ARDOUR_FORMATS:-VST3 LV2}; do
  for cue in ${TESVARO_ARDOUR_CUES:-input midi midi-track sidechain}; do
    label="$format $cue"
    times=${cue_times[$cue]}
    status=3
    # Ardour's headless export now and then writes silence, or plays no
    # track but the one feeding the sidechain: render again.
    for attempt in 1 2 3; do
      session="$work/session-$format-$cue-$attempt"
      run=$(TESVARO_SESSION="$session" TESVARO_EXPORT="$session/out" TESVARO_FORMAT="$format" \
        TESVARO_CUE="$cue" TESVARO_CUE_TIMES="$times" \
        TESVARO_FILL="python3 scripts/ardour/cues.py fill --cues $times" \
        timeout 120 ardour7-lua scripts/ardour/freeze-on-cue.lua 2>&1) || true
      printf '%s\n' "$run" | grep -E '^(plugin|set|sidechain|pins|region|Error)' |
        sed "s/^/  $label: /" || true
      export_file=$(find "$session/out" -name '*.wav' 2>/dev/null | head -n 1)
      [ -n "$export_file" ] || { echo "$label: Ardour wrote no export" >&2; break; }
      status=0
      # Ardour 7.3 makes up for the plug-in's latency on its own track's
      # playback but not on its sidechain (a port connection or a send
      # alike): a cue from there reaches the plug-in 2048 samples late.
      case $cue in
        input) options=(--fully-wet) ;;
        midi-track) options=() ;;
        *) options=(--lag 2048) ;;
      esac
      python3 scripts/ardour/cues.py starts --cues "$times" --export "$export_file" "${options[@]}" \
        --label "$label (render $attempt)" || status=$?
      [ "$status" -eq 3 ] || [ "$status" -eq 4 ] || break
    done
    [ "$status" -eq 0 ] || failed+=("$label")
  done
done
[ ${#failed[@]} -eq 0 ] ||
  { echo "no frozen voice at each cue in Ardour for: ${failed[*]}" >&2; exit 1; }
echo "In Ardour, MIDI notes and sidechain hits start Tesvaro's voices at their cues (VST3, LV2)"
