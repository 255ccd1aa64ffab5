#!/usr/bin/env bash
# Opens Tesvaro.clap in a real Qtractor session: a session file with one audio
# track carrying the plug-in is loaded on a JACK dummy server under Xvfb, the
# plug-in's editor is opened from the track's plug-in list, and the editor
# Qtractor embeds must be pixel for pixel the panel tesvaro-snapshot draws.
# Qtractor insists on an ALSA sequencer, which machines without /dev/snd lack,
# so a stand-in library is preloaded for it. Slow and depends on Qtractor's
# default layout: not part of the test command.
# Usage: scripts/check-in-qtractor.sh [Tesvaro.clap [tesvaro-snapshot]]
set -euo pipefail
cd "$(dirname "$0")/.."
clap=$(realpath "${1:-build/Tesvaro.clap}")
snapshot=$(realpath "${2:-build/tesvaro-snapshot}")
bash scripts/install-deps.sh qtractor jackd2 xvfb xdotool x11-utils imagemagick gcc

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$1" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "${TESVARO_QTRACTOR_SHOT:-/tmp/qtractor-fail.png}" 2>/dev/null &&
    echo "screen: ${TESVARO_QTRACTOR_SHOT:-/tmp/qtractor-fail.png}" >&2
  exit 1
}

cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$work/seq-stand-in.so" scripts/qtractor/seq-stand-in.c

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

export JACK_DEFAULT_SERVER="tesvaro-qtractor-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 256 >"$work/jack.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { cat "$work/jack.log" >&2; fail "JACK did not start"; }

# A private home, so no Qtractor settings of the user's leak in or out.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$work/session" && install -d -m 700 "$XDG_RUNTIME_DIR"
cat >"$work/session/check.qtr" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session name="check" version="0.9.29">
 <properties><directory>$work/session</directory><sample-rate>44100</sample-rate></properties>
 <tracks>
  <track name="Freeze" type="audio">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>
   <plugins>
    <plugin type="CLAP">
     <filename>$clap</filename><index>0</index><label>com.ondria.tesvaro</label>
     <activated>true</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
XML

LD_PRELOAD="$work/seq-stand-in.so" qtractor "$work/session/check.qtr" >"$work/qtractor.log" 2>&1 &
pids+=($!)
main=$(timeout 30 xdotool search --sync --name 'check\.qtr' | head -1) ||
  { cat "$work/qtractor.log" >&2; fail "Qtractor did not open the session"; }
sleep 2
read -r mainX mainY < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { print x, $NF }')
echo "Qtractor opened the session with Tesvaro on an audio track"

# The plug-in's entry in the track's list, in Qtractor's default layout;
# a double click opens the plug-in's own editor.
editor=""
for _ in 1 2 3; do
  xdotool mousemove $((mainX + 178)) $((mainY + 179)) click --repeat 2 --delay 80 1
  editor=$(timeout 10 xdotool search --sync --name '^Tesvaro - Freeze' | head -1) && break
done
[ -n "$editor" ] || fail "the editor window did not open"
sleep 2
panel=$(xwininfo -id "$editor" -children | awk '/^ +0x[0-9a-f]+ / && /600x400/ { print $1; exit }')
[ -n "$panel" ] || { xwininfo -id "$editor" -tree >&2; fail "no 600 x 400 panel embedded in the editor window"; }
echo "Qtractor embeds the Tesvaro editor ($panel in $editor)"

import -window "$panel" "$work/embedded.png"
"$snapshot" -o "$work/offscreen.png"
differing=$(compare -metric AE "$work/embedded.png" "$work/offscreen.png" /dev/null 2>&1 || true)
[ "$differing" = "0" ] || fail "the embedded editor differs from the offscreen panel in $differing pixels"
[ -z "${TESVARO_QTRACTOR_SHOT:-}" ] || import -window root "$TESVARO_QTRACTOR_SHOT"
echo "the editor in Qtractor is pixel for pixel the offscreen panel"
