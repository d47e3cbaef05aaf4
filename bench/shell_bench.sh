#!/usr/bin/env bash
# The batch interpreter against dash and bash, in one run on the same machine.
#
#   bench/shell_bench.sh [TVSHELL]       (default: build/release/bin/tvshell)
#
# Two kinds of script, each at 1 000, 10 000, 100 000 and 1 000 000 lines (SIZES to change):
# - REM: lines that do nothing (REM for the interpreter, ':' for the shells);
# - GOTO mix: blocks of label, REM, ECHO and GOTO that run in a shuffled order (a fixed seed),
#   so the jumps go forward and back over the whole file. The shells get one function per block
#   that names the next block, and a loop that calls them one after the other (a trampoline: no
#   call is nested in another, so no shell meets a depth limit).
# Every timed run must exit 0 and write exactly what is expected, else the script stops: a run
# that fails cannot pass for a fast one.
#
# ROUNDS (default 5) runs of each script, the median shown; rounds stop early once one script
# has taken 10 s in all. A size whose time, guessed from the growth so far, would pass LIMIT
# seconds (default 120) is skipped and shown as "-". BASH_1M=0 leaves bash out at 1M lines.
# STARTS (default 200) runs of `tvshell /C REM` time the start of the interpreter. One more,
# untimed run of tvshell per size gives its peak resident memory ("tv KB"; needs /usr/bin/time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tvshell=$(realpath "${1:-$here/../build/release/bin/tvshell}")
rounds=${ROUNDS:-5}
starts=${STARTS:-200}
limit=${LIMIT:-120}
bash_1m=${BASH_1M:-1}
read -r -a sizes <<<"${SIZES:-1000 10000 100000 1000000}"
[[ -x $tvshell ]] || { echo "no tvshell at $tvshell (build the release preset first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tvshell-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prefix/dosdevices" "$work/prefix/drive_c"
ln -s ../drive_c "$work/prefix/dosdevices/c:"
export TAVELORN_PREFIX=$work/prefix
c=$work/prefix/drive_c

# REM$n.BAT and rem$n.sh: n lines that do nothing; they write nothing.
make_rem() {
  local n=$1
  awk -v n="$n" 'BEGIN { printf "@ECHO OFF\r\n"; for (i = 2; i <= n; i++) printf "REM line %d\r\n", i }' \
    >"$c/REM$n.BAT"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf ": line %d\n", i }' >"$work/rem$n.sh"
  : >"$work/rem$n.expected"
}

# MIX$n.BAT, mix$n.sh and what both must write: n/4 blocks run in a shuffled order.
make_mix() {
  local n=$1
  awk -v n="$n" -v batch="$c/MIX$n.BAT" -v script="$work/mix$n.sh" -v expected="$work/mix$n.expected" 'BEGIN {
    blocks = int(n / 4); srand(11)
    for (i = 0; i < blocks; i++) order[i] = i
    for (i = blocks - 1; i > 1; i--) { j = 1 + int(rand() * i); t = order[i]; order[i] = order[j]; order[j] = t }
    for (i = 0; i < blocks; i++) next_[order[i]] = (i + 1 < blocks) ? "B" order[i + 1] : "DONE"
    printf "@ECHO OFF\r\n@GOTO B0\r\n" >batch
    for (k = 0; k < blocks; k++) {
      printf ":B%d\r\nREM block %d\r\nECHO block %d\r\nGOTO %s\r\n", k, k, k, next_[k] >batch
      printf "B%d() {\n: block %d\necho block %d\nnext=%s\n}\n", k, k, k, next_[k] >script
    }
    printf ":DONE\r\n" >batch
    printf "next=B0\nwhile [ \"$next\" != DONE ]; do \"$next\"; done\n" >script
    for (i = 0; i < blocks; i++) printf "block %d\n", order[i] >expected
  }'
}

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# Runs the command ROUNDS times (fewer when it is slow); prints the median in ms. Stops the whole
# script when a run fails or writes other than `expected` (CR LF line ends read as LF).
measure() {
  local expected=$1; shift
  local times=() start end spent=0 status
  for ((r = 0; r < rounds; r++)); do
    start=$(now)
    status=0
    "$@" >"$work/out" 2>&1 || status=$?
    end=$(now)
    if ((status != 0)) || ! tr -d '\r' <"$work/out" | cmp -s - "$expected"; then
      echo "FAILED (status $status or unexpected output): $*" >&2
      head -c 600 "$work/out" >&2
      exit 1
    fi
    times+=($((end - start)))
    spent=$((spent + end - start))
    ((spent < 10000000)) || break
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f", a / b }'; }

# Whether a run of the next size, guessed from the last two times, would pass LIMIT.
too_slow() {
  local last=$1 before=$2
  [[ $last == - ]] && return 0
  awk -v a="$last" -v b="$before" -v limit="$limit" 'BEGIN {
    growth = (b != "" && b != "-" && b > 0) ? a / b : 10
    if (growth < 10) growth = 10
    exit !(a * growth / 1000 > limit)
  }'
}

echo "tvshell: $tvshell"
echo "rounds: up to $rounds (median shown); sizes: ${sizes[*]} lines; limit $limit s"
for kind in rem mix; do
  echo
  if [[ $kind == rem ]]; then echo "REM lines"; else echo "GOTO mix (blocks of label, REM, ECHO, GOTO in a shuffled order)"; fi
  printf '%10s %11s %11s %11s %8s %8s %9s %9s %9s %8s\n' lines "tvshell ms" "dash ms" "bash ms" tv/dash tv/bash "tv grow" "dash grow" "bash grow" "tv KB"
  declare -A last=() before=()
  for n in "${sizes[@]}"; do
    "make_$kind" "$n"
    upper=$(echo "$kind" | tr 'a-z' 'A-Z')
    declare -A t=()
    for who in tvshell dash bash; do
      if [[ $who == bash && $n -ge 1000000 && $bash_1m == 0 ]] || too_slow "${last[$who]:-0}" "${before[$who]:-}"; then
        t[$who]=-
      elif [[ $who == tvshell ]]; then
        t[$who]=$(measure "$work/$kind$n.expected" "$tvshell" /C "C:\\$upper$n.BAT")
      else
        t[$who]=$(measure "$work/$kind$n.expected" "$who" "$work/$kind$n.sh")
      fi
    done
    rss=-
    if [[ ${t[tvshell]} != - && -x /usr/bin/time ]]; then
      /usr/bin/time -f %M -o "$work/rss" "$tvshell" /C "C:\\$upper$n.BAT" >/dev/null 2>&1
      rss=$(tail -n 1 "$work/rss")
    fi
    printf '%10s %11s %11s %11s %8s %8s %9s %9s %9s %8s\n' "$n" "${t[tvshell]}" "${t[dash]}" "${t[bash]}" \
      "$(ratio "${t[tvshell]}" "${t[dash]}")" "$(ratio "${t[tvshell]}" "${t[bash]}")" \
      "$(ratio "${t[tvshell]}" "${last[tvshell]:--}")" "$(ratio "${t[dash]}" "${last[dash]:--}")" \
      "$(ratio "${t[bash]}" "${last[bash]:--}")" "$rss"
    for who in tvshell dash bash; do
      before[$who]=${last[$who]:-}
      last[$who]=${t[$who]}
    done
    rm -f "$c/$upper$n.BAT" "$work/$kind$n.sh" "$work/$kind$n.expected"
  done
  unset last before
done
echo
echo "grow: the time over the time for a tenth of the lines"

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
