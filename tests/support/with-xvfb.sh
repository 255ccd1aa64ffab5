#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server. The server picks
# a free display number itself (-displayfd), so tests running in parallel
# never race for one. Usage: with-xvfb.sh command [args...]
set -euo pipefail

dir=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# -noreset: without it the server resets whenever its last client leaves,
# and a test connecting during the reset is refused.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
pid=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n1 "$dir/display" 2>/dev/null || true)
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
