#!/usr/bin/env bash
# Opens Tesvaro.clap in a real Qtractor session: a session file with one audio
# track carrying the plug-in is loaded on a JACK dummy server under Xvfb, the
# plug-in's editor is opened from the track's plug-in list, and the editor
# Qtractor embeds must be pixel for pixel the panel tesvaro-snapshot draws.
# Then a click on its Bypass switch must reach Qtractor, and the session saved
# with it must come back with Bypass on.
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
DISPLAY=":$(cat "$work/display")"
export DISPLAY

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
     <filename>$clap</filename><index>0</index><label>Tesvaro</label>
     <activated>1</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
XML

# Starts Qtractor on a session and opens the plug-in's editor from the track's
# plug-in list (a double click there, in Qtractor's default layout). Sets
# qtractor, main (its window) and panel (the plug-in's own window).
openEditor() {
  LD_PRELOAD="$work/seq-stand-in.so" qtractor "$1" >>"$work/qtractor.log" 2>&1 &
  qtractor=$!
  pids+=("$qtractor")
  main=$(timeout 30 xdotool search --sync --name "$(basename "$1" .qtr)\\.qtr" | head -1) ||
    { cat "$work/qtractor.log" >&2; fail "Qtractor did not open $1"; }
  sleep 2
  local x y editor=""
  read -r x y < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { print x, $NF }')
  for _ in 1 2 3; do
    xdotool mousemove $((x + 178)) $((y + 179)) click --repeat 2 --delay 80 1
    editor=$(timeout 10 xdotool search --sync --name '^Tesvaro - Freeze' | head -1) && break
  done
  [ -n "$editor" ] || fail "the editor window did not open"
  sleep 2
  panel=$(xwininfo -id "$editor" -children | awk '/^ +0x[0-9a-f]+ / && /600x400/ { print $1; exit }')
  [ -n "$panel" ] || { xwininfo -id "$editor" -tree >&2; fail "no 600 x 400 panel embedded in the editor window"; }
}

stopQtractor() {
  kill "$qtractor" 2>/dev/null || true
  wait "$qtractor" 2>/dev/null || true
  sleep 1
}

# The embedded panel must be pixel for pixel what tesvaro-snapshot draws with
# the given arguments.
expectPanel() {
  local what=$1
  shift
  import -window "$panel" "$work/embedded.png"
  "$snapshot" "$@" -o "$work/offscreen.png"
  local differing
  differing=$(compare -metric AE "$work/embedded.png" "$work/offscreen.png" /dev/null 2>&1 || true)
  [ "$differing" = "0" ] || fail "$what: the embedded editor differs from the offscreen panel in $differing pixels"
}

openEditor "$work/session/check.qtr"
echo "Qtractor opened the session with Tesvaro on an audio track and embeds its editor"
expectPanel "as loaded"
echo "the editor in Qtractor is pixel for pixel the offscreen panel"

# A click on the Bypass switch must reach Qtractor as the Bypass parameter,
# and a session saved with it must bring it back.
read -r px py < <(xwininfo -id "$panel" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { print x, $NF }')
xdotool mousemove $((px + 427)) $((py + 78)) click 1
sleep 1
# File, then Save As..., in Qtractor's menu bar.
read -r mx my < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { print x, $NF }')
xdotool mousemove $((mx + 20)) $((my + 8)) click 1
sleep 1
xdotool mousemove $((mx + 63)) $((my + 121)) click 1
timeout 10 xdotool search --sync --onlyvisible --name '^Save Session' >/dev/null || fail "no Save As dialog"
sleep 1
# Qt may replace the dialog's first window, so its id is looked up again, and
# keys go through XTEST to whatever has the focus: the dialog's file name.
dialog=$(xdotool search --onlyvisible --name '^Save Session' | tail -1)
xdotool windowfocus "$dialog" 2>/dev/null || true
xdotool key ctrl+a
xdotool type "$work/session/saved.qtr"
xdotool key Return
for _ in $(seq 50); do grep -q '</session>' "$work/session/saved.qtr" 2>/dev/null && break; sleep 0.1; done
# Qtractor writes the attributes in either order.
grep -Eq '<param (name="Bypass" index="1"|index="1" name="Bypass")>1</param>' "$work/session/saved.qtr" ||
  { grep -A30 '<params>' "$work/session/saved.qtr" >&2 || true; fail "Qtractor did not see Bypass switched on in the editor"; }
echo "a click on the editor's Bypass switch reached Qtractor"
stopQtractor

openEditor "$work/session/saved.qtr"
expectPanel "after reloading" --set-normalized 1=1
[ -z "${TESVARO_QTRACTOR_SHOT:-}" ] || import -window root "$TESVARO_QTRACTOR_SHOT"
echo "the saved session comes back with Bypass on, in the editor too"
