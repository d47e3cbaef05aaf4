#!/usr/bin/env bash
# The batch interpreter against bash and dash, in one run on the same machine.
#
#   bench/shell_bench.sh [TVSHELL]       (default: build/release/bin/tvshell)
#
# ROUNDS (default 5) runs of each script; the median is shown. STARTS (default 200) runs of
# `tvshell /C REM` time the start of the interpreter. It writes its batches and scripts into a
# temporary prefix, and every script's output goes to /dev/null.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tvshell=$(realpath "${1:-$here/../build/release/bin/tvshell}")
rounds=${ROUNDS:-5}
starts=${STARTS:-200}
[[ -x $tvshell ]] || { echo "no tvshell at $tvshell (build the release preset first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tvshell-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prefix/dosdevices" "$work/prefix/drive_c"
ln -s ../drive_c "$work/prefix/dosdevices/c:"
export TAVELORN_PREFIX=$work/prefix
c=$work/prefix/drive_c

# 100 000 lines that do nothing: REM for the interpreter, ':' for the shells.
awk 'BEGIN { printf "@ECHO OFF\r\n"; for (i = 1; i <= 100000; i++) printf "REM line %d\r\n", i }' \
  >"$c/REM.BAT"
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf ": line %d\n", i }' >"$work/rem.sh"

# 10 000 lines in 2 500 blocks of label, REM, ECHO and GOTO. The blocks run in a shuffled order
# (a fixed one), so about half of the jumps go forward and half go back, over the whole file.
# The shells get one function per block that calls the next block's function.
awk -v batch="$c/MIX.BAT" -v script="$work/mix.sh" 'BEGIN {
  n = 2500; srand(11)
  for (i = 0; i < n; i++) order[i] = i
  for (i = n - 1; i > 1; i--) { j = 1 + int(rand() * i); t = order[i]; order[i] = order[j]; order[j] = t }
  for (i = 0; i < n; i++) next_[order[i]] = (i + 1 < n) ? "B" order[i + 1] : "DONE"
  printf "@ECHO OFF\r\n@GOTO B0\r\n" >batch
  for (k = 0; k < n; k++) {
    printf ":B%d\r\nREM block %d\r\nECHO block %d\r\nGOTO %s\r\n", k, k, k, next_[k] >batch
    printf "B%d() {\n: block %d\necho block %d\n%s\n}\n", k, k, k, (next_[k] == "DONE" ? ":" : next_[k]) >script
  }
  printf ":DONE\r\n" >batch
  printf "B0\n" >script
}'

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# Median of ROUNDS runs of the command, in milliseconds with one decimal.
measure() {
  local times=() start end
  for ((r = 0; r < rounds; r++)); do
    start=$(now)
    "$@" >/dev/null 2>&1 || true  # the time counts, not the status
    end=$(now)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

lines_of() { wc -l <"$1" | tr -d ' '; }
echo "tvshell: $tvshell"
echo "rounds: $rounds (median shown)"
echo "REM batch: $(lines_of "$c/REM.BAT") lines; mix: $(lines_of "$c/MIX.BAT") lines, 2500 GOTOs"
echo
printf '%-34s %10s %10s %10s %12s %12s\n' "batch" "tvshell ms" "bash ms" "dash ms" "tv/bash" "tv/dash"
for name in REM MIX; do
  lower=$(echo "$name" | tr 'A-Z' 'a-z')
  tv=$(measure "$tvshell" /C "C:\\$name.BAT")
  ba=$(measure bash "$work/$lower.sh")
  da=$(measure dash "$work/$lower.sh")
  label=$([[ $name == REM ]] && echo "REM, 100 000 lines" || echo "REM/ECHO/GOTO mix, 10 000 lines")
  printf '%-34s %10s %10s %10s %12s %12s\n' "$label" "$tv" "$ba" "$da" "$(ratio "$tv" "$ba")" "$(ratio "$tv" "$da")"
done

# Start cost: many one-line runs in a row, per run.
start_loop() {
  local i
  for ((i = 0; i < starts; i++)); do "$@"; done
}
echo
begin=$(now); start_loop "$tvshell" /C REM >/dev/null; end=$(now)
tv_start=$(awk -v t=$((end - begin)) -v n="$starts" 'BEGIN { printf "%.3f", t / n / 1000 }')
begin=$(now); start_loop dash -c : >/dev/null; end=$(now)
dash_start=$(awk -v t=$((end - begin)) -v n="$starts" 'BEGIN { printf "%.3f", t / n / 1000 }')
begin=$(now); start_loop bash -c : >/dev/null; end=$(now)
bash_start=$(awk -v t=$((end - begin)) -v n="$starts" 'BEGIN { printf "%.3f", t / n / 1000 }')
printf 'start, per run of %d: tvshell /C REM %s ms, dash -c : %s ms, bash -c : %s ms\n' \
  "$starts" "$tv_start" "$dash_start" "$bash_start"
