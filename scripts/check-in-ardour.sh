#!/usr/bin/env bash
# Checks the built plug-in in a real third-party host: Ardour's VST 2 scanner
# must index it, and an Ardour session on the dummy backend must run a live
# signal through it. Then the VST3 bundle: Ardour's VST3 scanner must accept
# it, a session must render a recording through it exactly as through the
# VST 2 library, and a saved session switched to a factory program must come
# back with that program. Runs in a throw-away home folder, so the user's
# Ardour settings are not touched. Installs Ardour from Debian when missing
# (large; not part of the test command).
# Usage: scripts/check-in-ardour.sh [Tesvaro.so [Tesvaro.vst3]]
set -euo pipefail
cd "$(dirname "$0")/.."
plugin=$(realpath "${1:-build/Tesvaro.so}")
bundle=$(realpath "${2:-build/Tesvaro.vst3}")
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
    <Option name="use-vst3" value="1"/>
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

# ---- VST3 ------------------------------------------------------------------
vst3dir="$work/home/.vst3"
mkdir -p "$vst3dir"
cp -r "$bundle" "$vst3dir/Tesvaro.vst3"
export VST3_PATH="$vst3dir"
find "$vst3dir" -exec touch -d "@$(($(date +%s) - 60))" {} +
scan=$(/usr/lib/ardour7/ardour-vst3-scanner -f -v "$vst3dir/Tesvaro.vst3" 2>&1)
info=$(printf '%s\n' "$scan" | grep -E '<VST3Info .*name="Tesvaro" vendor="Ondria"') ||
  { printf '%s\n' "$scan"; echo "Ardour's VST3 scanner did not accept the bundle" >&2; exit 1; }
printf '%s\n' "$info"
uid=$(printf '%s\n' "$info" | sed -n 's/.*uid="\([0-9A-F]*\)".*/\1/p')
touch "$work"/home/.cache/ardour7/vst/*.v3i
echo "Ardour's VST3 scanner accepts the bundle (class $uid)"

# 32-bit float WAV without dither, so that exports compare sample for sample.
format_id=5e6d0a52-7f3e-4c61-9b3f-1a2b3c4d5e6f
preset_id=8c1f4d2e-3b5a-4e6f-9a7b-0c1d2e3f4a5b
mkdir -p "$work/home/.config/ardour7/export"
cat > "$work/home/.config/ardour7/export/tesvaro-float.format" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Tesvaro float" id="$format_id" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="SR_Session"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
  </Processing>
</ExportFormatSpecification>
XML
cat > "$work/home/.config/ardour7/export/tesvaro-float.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset_id" name="Tesvaro float">
  <ExportFormat id="$format_id"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
XML

# The two exports, sample for sample; "silent" when the input never sounded
# through (Ardour's headless export now and then writes silence).
compare_exports() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import glob, struct, sys
def samples(folder):
    files = glob.glob(folder + "/*.wav")
    if len(files) != 1:
        return None
    data = open(files[0], "rb").read()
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
    return fmt[1], struct.unpack("<%df" % (len(body) // 4), body)
a, b = samples(sys.argv[1]), samples(sys.argv[2])
if a is None or b is None:
    print("missing"); sys.exit(0)
peak = max(abs(x) for x in a[1]) if a[1] else 0.0
if peak < 0.01 or not b[1] or max(abs(x) for x in b[1]) < 0.01:
    print("silent"); sys.exit(0)
differing = sum(1 for x, y in zip(a[1], b[1]) if x != y) + abs(len(a[1]) - len(b[1]))
print("equal" if differing == 0 and a[0] == b[0] else "differ", len(a[1]) // a[0], a[0], peak, differing)
PY
}

# Ardour neither resets plug-ins at an export's start nor stops them while the
# transport stands, so each export starts from however many idle cycles the
# plug-in ran after its reset; the two exports agree only when those counts
# match. The headless session also dies now and then in Ardour's own heap
# (seen as well with Ardour's built-in ACE Amplifier in place of Tesvaro).
# Up to five fresh sessions: one bit-exact pair is the proof.
rendered=""
for attempt in 1 2 3 4 5; do
  rm -rf "$work/session-render" "$work/exports"
  # Ardour sometimes crashes while closing the session; the exports count.
  run=$(TESVARO_SESSION="$work/session-render" TESVARO_EXPORTS="$work/exports" \
    TESVARO_PRESET_ID="$preset_id" timeout 300 ardour7-lua scripts/ardour/render-both-formats.lua 2>&1) || true
  printf '%s\n' "$run" | grep -E '^(recorded|plugin|export|Error)' || true
  result=$(compare_exports "$work/exports/vst2" "$work/exports/vst3")
  echo "render $attempt: $result"
  case "$result" in
    equal*)
      read -r _ frames channels peak _ <<<"$result"
      rendered="$frames frames x $channels channels, peak $peak"
      break
      ;;
  esac
done
[ -n "$rendered" ] || { echo "Ardour's renders through the VST3 bundle and the VST 2 library differ" >&2; exit 1; }
echo "Ardour renders through the VST3 bundle exactly as through the VST 2 library ($rendered)"

# The current program as the state blob in a saved session has it:
# 'TSVS', version, 25 values, then the program number.
saved_program() {
  /usr/bin/python3 - "$1" <<'PY'
import base64, re, struct, sys
xml = open(sys.argv[1]).read()
found = []
for processor in re.findall(r'<Processor [^>]*type="vst3".*?</Processor>', xml, re.S):
    for chunk in re.findall(r"<chunk>([^<]*)</chunk>", processor):
        data = base64.b64decode(chunk)
        at = data.find(b"TSVS")
        if at >= 0 and len(data) >= at + 112:
            program = struct.unpack_from("<i", data, at + 108)[0]
            values = struct.unpack_from("<25f", data, at + 8)
            found.append("%d %s" % (program, ",".join("%.9g" % v for v in values)))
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
run=$(TESVARO_SESSION="$session" TESVARO_SNAPSHOT=tesvaro-program TESVARO_RESAVE=reloaded \
  timeout 60 ardour7-lua scripts/ardour/resave-session.lua 2>&1) || true
printf '%s\n' "$run" | grep -E '^Error' || true
after=$(saved_program "$session/reloaded.ardour" 2>/dev/null || echo none)
[ "$after" = "$before" ] ||
  { echo "after reloading, the plug-in reports program ${after%% *}, not $program" >&2; exit 1; }
echo "A reloaded Ardour session brings back program $program with its values"
