#!/usr/bin/env bash
# Checks the built plug-in in a real third-party host: Ardour's VST 2 scanner
# must index it, and an Ardour session on the dummy backend must run a live
# signal through it and show its four switches as switches. Then the VST3 bundle: Ardour's VST3 scanner must accept
# it, a session must render a recording through it exactly as through the
# VST 2 library, and a saved session switched to a factory program must come
# back with that program. Runs in a throw-away home folder
# (scripts/ardour/setup.sh).
# Usage: scripts/check-in-ardour.sh [Tesvaro.so [Tesvaro.vst3]]
set -euo pipefail
cd "$(dirname "$0")/.."
plugin=$(realpath "${1:-build/Tesvaro.so}")
bundle=$(realpath "${2:-build/Tesvaro.vst3}")
# shellcheck source=scripts/ardour/setup.sh
source scripts/ardour/setup.sh
export TESVARO_SESSION="$work/session"
ardour_scan_vst2 "$plugin"

run=$(timeout 120 ardour7-lua scripts/ardour/process-live-input.lua 2>&1) || true
printf '%s\n' "$run" | grep -E '^(listed|plugin|meter|Error)' || true
# The sine must come through at a real level, not just the plug-in's -160 dB floor.
printf '%s\n' "$run" | awk '/^meter/ { if ($2 > -60 && $3 > -60) ok = 1 } END { exit ok ? 0 : 1 }' ||
  { echo "no signal came through Tesvaro in Ardour" >&2; exit 1; }
echo "Ardour loads Tesvaro and processes audio through it"
# Bypass, Analog, Mono and Reverb, and nothing else, as switches.
toggles=$(printf '%s\n' "$run" | awk '/^toggle/ { printf "%s ", $2 }')
[ "$toggles" = "1 19 20 24 " ] ||
  { echo "Ardour shows as switches the parameters: ${toggles:-none}" >&2; exit 1; }
echo "Ardour shows the four switches as switches"

# ---- VST3 ------------------------------------------------------------------
ardour_scan_vst3 "$bundle"
uid=$vst3_uid
echo "Ardour's VST3 scanner accepts the bundle (class $uid)"

# The two recordings of one take, sample for sample, each channel a mono
# file; "silent" when nothing sounded through (the input never played).
compare_recordings() {
  /usr/bin/python3 - "$1" <<'PY'
import glob, struct, sys
def samples(path):
    data = open(path, "rb").read()
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HH", data[pos + 8:pos + 12])
        elif cid == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if not fmt or fmt[0] not in (3, 0xFFFE) or body is None:
        return None
    return struct.unpack("<%df" % (len(body) // 4), body)
folder = sys.argv[1] + "/interchange/*/audiofiles/"
frames, peak, differing = 0, 0.0, 0
for side in ("L", "R"):
    a = [samples(f) for f in glob.glob(folder + "*_VST2-*%" + side + ".wav")]
    b = [samples(f) for f in glob.glob(folder + "*_VST3-*%" + side + ".wav")]
    if len(a) != 1 or len(b) != 1 or a[0] is None or b[0] is None or not a[0]:
        print("missing"); sys.exit(0)
    a, b = a[0], b[0]
    frames, peak = len(a), max(peak, max(abs(x) for x in a))
    differing += sum(1 for x, y in zip(a, b) if x != y) + abs(len(a) - len(b))
if peak < 0.01:
    print("silent"); sys.exit(0)
print("equal" if differing == 0 else "differ", frames, peak, differing)
PY
}

# Ardour resets both plug-ins in the same process cycle only when the two
# switch-ons fall between the same two cycles, and the headless session now
# and then dies in Ardour's own heap (seen as well with Ardour's built-in ACE
# Amplifier in place of Tesvaro): up to eight fresh sessions, one bit-exact
# pair of recordings is the proof.
rendered=""
for attempt in 1 2 3 4 5 6 7 8; do
  rm -rf "$work/session-render"
  run=$(TESVARO_SESSION="$work/session-render" timeout 300 \
    ardour7-lua scripts/ardour/render-both-formats.lua 2>&1) || true
  printf '%s\n' "$run" | grep -E '^(recorded regions|plugin|Error)' || true
  result=$(compare_recordings "$work/session-render")
  echo "render $attempt: $result"
  case "$result" in
    equal*)
      read -r _ frames peak _ <<<"$result"
      rendered="2 x $frames samples, peak $peak"
      break
      ;;
  esac
done
[ -n "$rendered" ] || { echo "Ardour's renders through the VST3 bundle and the VST 2 library differ" >&2; exit 1; }
echo "Ardour renders through the VST3 bundle exactly as through the VST 2 library ($rendered)"

# The current program and values as the state blob in a saved session has
# them. Version 1: 'TSVS', 1, 25 values, the program. Version 2: 'TSVS', 2,
# body size, then the program, the program names and the values by symbol.
saved_program() {
  local name_size
  name_size=$(sed -n 's/^constexpr int kProgramNameSize = \([0-9]*\);.*/\1/p' plugin/Programs.h)
  /usr/bin/python3 - "$1" "$name_size" <<'PY'
import base64, re, struct, sys
xml = open(sys.argv[1]).read()
NAME_SIZE = int(sys.argv[2])
found = []
for processor in re.findall(r'<Processor [^>]*type="vst3".*?</Processor>', xml, re.S):
    for chunk in re.findall(r"<chunk>([^<]*)</chunk>", processor):
        data = base64.b64decode(chunk)
        at = data.find(b"TSVS")
        if at < 0 or len(data) < at + 12:
            continue
        version = struct.unpack_from("<I", data, at + 4)[0]
        if version == 1 and len(data) >= at + 112:
            program = struct.unpack_from("<i", data, at + 108)[0]
            values = ["%.9g" % v for v in struct.unpack_from("<25f", data, at + 8)]
        elif version == 2:
            pos = at + 12
            program, names = struct.unpack_from("<iI", data, pos)
            pos += 8 + names * NAME_SIZE
            (count,) = struct.unpack_from("<I", data, pos)
            pos += 4
            values = []
            for _ in range(count):
                length = data[pos]
                symbol = data[pos + 1 : pos + 1 + length].decode()
                (value,) = struct.unpack_from("<f", data, pos + 1 + length)
                values.append("%s=%.9g" % (symbol, value))
                pos += 1 + length + 4
        else:
            continue
        found.append("%d %s" % (program, ",".join(values)))
print(found[0] if len(found) == 1 else "none")
PY
}
program=7 # "Reverse (digital)": values unlike the default program's
session="$work/session-program"
status=0
run=$(TESVARO_SESSION="$session" TESVARO_PRESET_URI="VST3-P:$uid:$(printf %04d $program)" \
  timeout 60 ardour7-lua scripts/ardour/save-vst3-program.lua 2>&1) || status=$?
printf '%s\n' "$run" | grep -E '^(program|Error)' || true
[ "$status" -ne 124 ] || echo "Ardour hung while switching the VST3 plug-in's program" >&2
before=$(saved_program "$session/tesvaro-program.ardour" 2>/dev/null || echo none)
[ "${before%% *}" = "$program" ] ||
  { echo "the saved session does not hold program $program (found: ${before%% *})" >&2; exit 1; }
# What Ardour's own controls show and save (its Port values), with no editor
# ever open: the program's dry/wet (id 2, 0..100 %), not the old one, and the
# program not marked as modified.
/usr/bin/python3 - "$session/tesvaro-program.ardour" "$program" <<'PY' ||
import json, re, sys
xml = open(sys.argv[1]).read()
wanted = 100 * json.load(open("plugin/presets.json"))["programs"][int(sys.argv[2])]["values"]["kDryWet"]
shown = re.search(r'<Port id="2" value="([^"]*)"', xml)
dirty = re.search(r'parameter-changed-since-last-preset="([^"]*)"', xml)
print("Ardour's dry/wet after the program change:", shown and shown.group(1), "of", wanted)
sys.exit(0 if shown and abs(float(shown.group(1)) - wanted) < 1e-3 and dirty and dirty.group(1) == "0" else 1)
PY
  { echo "Ardour's controls do not show the program's values, or mark it modified" >&2; exit 1; }
run=$(TESVARO_SESSION="$session" TESVARO_SNAPSHOT=tesvaro-program TESVARO_RESAVE=reloaded \
  timeout 60 ardour7-lua scripts/ardour/resave-session.lua 2>&1) || true
printf '%s\n' "$run" | grep -E '^Error' || true
after=$(saved_program "$session/reloaded.ardour" 2>/dev/null || echo none)
[ "$after" = "$before" ] ||
  { echo "after reloading, the plug-in reports program ${after%% *}, not $program" >&2; exit 1; }
echo "A reloaded Ardour session brings back program $program with its values"
