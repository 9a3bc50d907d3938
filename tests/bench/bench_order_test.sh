#!/usr/bin/env bash
# The benchmark scripts' balanced order (bench_rounds in bench/lib.sh): over a whole cycle each
# command runs in each place equally often and right after each other command equally often, and
# the default number of runs of bench/image_vs_cp.sh is a whole cycle of its commands, with the
# baseline's or without. Nothing is timed: the pauses are skipped and the image program is a stub.
#   bench_order_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The settling pause between commands, skipped (functions come before programs).
sleep() { :; }
sync() { :; }
source "$source_dir/bench/lib.sh"

# Each of N commands records its place in the run, and who ran just before it in the run.
ran=()
record() { ran+=("$1"); }
for n in 2 3 4 5 6; do
  funcs=()
  for ((i = 0; i < n; i++)); do
    eval "f$i() { record $i; }"
    funcs+=("f$i")
  done
  runs=$(bench_cycle "$n")
  ran=()
  bench_rounds "$runs" "${funcs[@]}"
  [ "${#ran[@]}" -eq $((runs * n)) ] || fail "$n commands: ${#ran[@]} calls in $runs runs"
  declare -A place=() after=()
  for ((r = 0; r < runs; r++)); do
    seen=" "
    for ((j = 0; j < n; j++)); do
      f=${ran[$((r * n + j))]}
      [[ $seen != *" $f "* ]] || fail "$n commands: run $r calls $f twice"
      seen+="$f "
      place[$f,$j]=$((${place[$f,$j]:-0} + 1))
      ((j == 0)) || after[${ran[$((r * n + j - 1))]},$f]=$((${after[${ran[$((r * n + j - 1))]},$f]:-0} + 1))
    done
  done
  for ((a = 0; a < n; a++)); do
    for ((b = 0; b < n; b++)); do
      [ "${place[$a,$b]:-0}" -eq $((runs / n)) ] \
        || fail "$n commands: command $a stands in place $b ${place[$a,$b]:-0} times in $runs runs"
      ((a == b)) || [ "${after[$a,$b]:-0}" -eq $((runs / n)) ] \
        || fail "$n commands: command $b follows $a ${after[$a,$b]:-0} times in $runs runs"
    done
  done
  unset place after
done

# The script's default runs, with a stub image program as both builds' and the pauses and syncs
# skipped.
mkdir -p "$scratch/bin" "$scratch/baseline bin" "$scratch/path"
for dir in "$scratch/bin" "$scratch/baseline bin"; do
  printf '#!/bin/sh\nprintf image > "$2"\n' > "$dir/montu-image"
  chmod +x "$dir/montu-image"
done
for pause in sleep sync; do
  printf '#!/bin/sh\nexit 0\n' > "$scratch/path/$pause"
  chmod +x "$scratch/path/$pause"
done
times_of() {  # LABEL OUTPUT: how many times the line of LABEL lists
  local line
  line=$(grep -F "$1" <<< "$2" | head -n 1)
  line=${line#*(}
  line=${line%)*}
  wc -w <<< "$line"
}
for baseline in "" "$scratch/baseline bin"; do
  unset RUNS
  out=$(BASELINE_BIN=$baseline SIZE_MB=1 PATH="$scratch/path:$PATH" \
    bash "$source_dir/bench/image_vs_cp.sh" "$scratch/bin" "$scratch/work")
  commands=3
  [ -z "$baseline" ] || commands=4
  runs=$(sed -n 's/.*; \([0-9]*\) runs, medians.*/\1/p' <<< "$out")
  [ -n "$runs" ] || fail "no number of runs in: $out"
  (( runs >= 6 && runs % $(bench_cycle "$commands") == 0 )) \
    || fail "$commands commands: $runs runs by default, not whole cycles of the balanced order"
  for label in 'cp -r ' 'montu-image raw ' 'montu-image plain'; do
    [ "$(times_of "$label" "$out")" -eq "$runs" ] || fail "$label: not timed $runs times: $out"
  done
  [ -z "$baseline" ] || [ "$(times_of 'baseline raw ' "$out")" -eq "$runs" ] || fail "baseline not timed $runs times"
done
echo "benchmark order: ok"
