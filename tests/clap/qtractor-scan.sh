#!/usr/bin/env bash
# Qtractor's CLAP scanner reads CLAP:PATH lines and prints one line per
# plug-in it could create and initialise:
# CLAP|name|audio ins:outs|note ins:outs|params:...|flags|path|index|id
set -euo pipefail
scanner=$1
plugin=$2
out=$(echo "CLAP:$plugin" | timeout 30 "$scanner" 2>&1) || {
  echo "scanner failed: $out" >&2
  exit 1
}
echo "$out"
line=$(grep '^CLAP|' <<<"$out" | head -n1 || true)
IFS='|' read -r kind name audio notes params flags path _ <<<"$line"
fail=0
check() { [ "$2" = "$3" ] || { echo "$1: '$2', expected '$3'" >&2; fail=1; }; }
check kind "${kind:-}" CLAP
check name "${name:-}" Tesvaro
check "audio ins:outs" "${audio:-}" 2:2
check "note ins:outs" "${notes:-}" 1:0
check parameters "${params%%:*}" 28
check path "${path:-}" "$plugin"
[[ ",${flags:-}," == *,GUI,* ]] || { echo "no GUI flag in '${flags:-}'" >&2; fail=1; }
exit $fail
