# The phases of scripts/test.sh and their verdict. Source it, then give each
# phase one line:
#   phase NAME COMMAND [ARG...]          runs it, its output shown as it goes
#   phase --quiet NAME COMMAND [ARG...]  the output only if it fails (last 200 lines)
# and end with `verdict`, which prints one line per phase with its result and
# what it counted, then "N passed, N failed" (phases), and returns 1 if any
# failed. A phase runs under `set -euo pipefail` in a subshell of its own, so
# a failing phase ends there and the next one still runs.

phase_names=()
phase_results=()

# What a phase's output counted: its own last "phase count: TEXT" line,
# else ctest's totals, else gtest's, else libFuzzer's runs, else lines of
# "ok: " and "FAILED: ".
phase_count() {
  local log=$1 passed=0 failed=0 line
  if grep -q '^phase count: ' "$log"; then
    grep '^phase count: ' "$log" | tail -n 1 | sed 's/^phase count: //'
  elif grep -q 'tests passed, [0-9]* tests\? failed out of' "$log"; then
    while read -r line; do
      local f t
      f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
      t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
      passed=$((passed + t - f))
      failed=$((failed + f))
    done < <(grep 'tests passed, [0-9]* tests\? failed out of' "$log")
    echo "$passed tests passed, $failed failed"
  elif grep -qE '^\[  PASSED  \] [0-9]+ tests?\.|^\[  FAILED  \] [0-9]+ tests?, listed below' "$log"; then
    passed=$(grep -E '^\[  PASSED  \] [0-9]+ test' "$log" | awk '{s += $4} END {print s + 0}')
    failed=$(grep -E '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | awk '{s += $4} END {print s + 0}')
    echo "$passed tests passed, $failed failed"
  elif grep -qE '^#[0-9]+: cov: ' "$log"; then
    # In fork mode the last progress line has the totals: "#RUNS: cov: ...
    # oom/timeout/crash: O/T/C".
    local last runs problems
    last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1)
    runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    problems=$(sed -nE 's|.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*|\1 ooms, \2 timeouts, \3 crashes|p' <<<"$last")
    echo "$runs runs${problems:+, $problems}"
  elif grep -qE '^(ok|FAILED): ' "$log"; then
    passed=$(grep -cE '^ok: ' "$log" || true)
    failed=$(grep -cE '^FAILED: ' "$log" || true)
    echo "$passed passed, $failed failed"
  fi
}

phase() {
  local quiet=0
  if [ "$1" = --quiet ]; then
    quiet=1
    shift
  fi
  local name=$1 log status counted
  shift
  log=$(mktemp)
  echo "== $name"
  set +e
  if [ "$quiet" = 1 ]; then
    (set -euo pipefail; "$@") >"$log" 2>&1
    status=$?
    [ "$status" -ne 0 ] && tail -n 200 "$log"
  else
    (set -euo pipefail; "$@") 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
  fi
  set -e
  counted=$(phase_count "$log")
  # What a phase could not do here, said once each: "phase note: TEXT".
  local notes
  notes=$(sed -n 's/^phase note: //p' "$log" | sort -u | paste -sd ';' - | sed 's/;/; /g')
  [ -n "$notes" ] && counted="${counted:+$counted; }$notes"
  rm -f "$log"
  local result="ok"
  [ "$status" -ne 0 ] && result="FAILED (exit $status)"
  phase_names+=("$name")
  phase_results+=("$result${counted:+: $counted}")
  return 0
}

verdict() {
  local i passed=0 failed=0 width=0
  for i in "${!phase_names[@]}"; do
    [ ${#phase_names[$i]} -gt "$width" ] && width=${#phase_names[$i]}
  done
  echo
  echo "== summary"
  for i in "${!phase_names[@]}"; do
    printf '  %-*s  %s\n' "$width" "${phase_names[$i]}" "${phase_results[$i]}"
    case ${phase_results[$i]} in
      ok*) passed=$((passed + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
  done
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
