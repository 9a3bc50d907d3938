#!/usr/bin/env bash
# Times what a CREATE to a folder does with a ~650 MB compilation: the whole disc image (montu-image
# bin: lead blocks, preamble, marker sector, volume, Reed-Solomon product code, cue sheet, put on
# the disk before it counts as made), the recorder's work files (montu-image wav), and the copy of
# the compilation (disc-job copy, also put on the disk before it is done) against `cp -r` of the
# same sources, all onto the same disk, in one run side by side. Each command is timed with a
# `sync -f` of the target after it (what a user runs after cp to know the files are on the disk),
# wall clock and system time, and the commands alternate so none gets a warmer page cache. Goals:
# the image at most 1.5 x cp, the copy about 1 x cp.
#
#   bench/disc_image_vs_cp.sh [BIN_DIR] [WORK_DIR]
#
# BIN_DIR holds montu-image and disc-job (default: build/bin); WORK_DIR is where the tree and the
# outputs go (default: a new folder under $TMPDIR or /tmp). SIZE_MB (default 650) and RUNS
# (default: the whole cycles of the balanced order that make at least 9 runs: on a shared machine
# fewer have shown one build faster by 40 % and more the other) may be set in the environment, and BASELINE_BIN: the folder of another build's montu-image and disc-job, whose
# image and copy are timed in the same runs (before and after a change, side by side), or several
# such folders separated by colons. With SMALL_FILES=N the compilation is N small files instead
# (where a job's cost per file shows), of 1 to SMALL_MAX_KB KB each when that is set (16 else);
# with COPY_ONLY=1 only cp and the copies are timed.
# FUSE=1 writes the outputs into a file system in user space (BIN_DIR/fault-fs passing a folder of
# WORK_DIR through; mounting it needs root), where a job flushes each file on its own; the sync
# after each command is then of the mount and of the folder it passes through, as a sync of the
# mount alone puts nothing on the disk. FUSE=threads has fault-fs answer several calls at once, as
# a network file system does (FUSE=1: one at a time, as most for a stick do). BUSY=N keeps N processes spinning on the processors
# (`yes > /dev/null`) all through the runs: the figures of a busy machine.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
tool="$bin/montu-image"
job="$bin/disc-job"
for t in "$tool" "$job"; do
  [ -x "$t" ] || { echo "no $(basename "$t") in $bin (build the tests first)" >&2; exit 2; }
done
baselines=()
[ -z "${BASELINE_BIN:-}" ] || IFS=: read -ra baselines <<< "$BASELINE_BIN"
for baseline in "${baselines[@]}"; do
  for t in montu-image disc-job; do
    [ -x "$baseline/$t" ] || { echo "no $t in $baseline" >&2; exit 2; }
  done
done
size_mb="${SIZE_MB:-650}"
fuse="${FUSE:-}"
busy="${BUSY:-0}"
if [ -n "$fuse" ]; then
  [ -x "$bin/fault-fs" ] || { echo "no fault-fs in $bin (build the tests first)" >&2; exit 2; }
  [ "$(id -u)" -eq 0 ] || { echo "FUSE=1: mounting fault-fs needs root" >&2; exit 2; }
fi

source "$here/lib.sh"
bench_workdir disc-image-vs-cp "${2:-}"
tree="$work/compilation"
if [ -n "${SMALL_FILES:-}" ]; then
  bench_small_tree "$tree" "$SMALL_FILES"
else
  bench_media_tree "$tree" "$size_mb"
fi
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)

# Where the outputs go, and what the sync after each command puts on the disk.
out="$work/out"
sync_targets="$out"
if [ -n "$fuse" ]; then
  fs_options=()
  [ "$fuse" != threads ] || fs_options+=(--threads)
  bench_mount_fault_fs "$bin" "$work/backing" "$out" "${fs_options[@]}"
  sync_targets="$out"$'\n'"$work/backing"
fi
mkdir -p "$out"

declare -A wall_of sys_of
# clock NAME COMMAND...: times the command, and its sync, as NAME.
clock() {
  local name="$1" both
  shift
  both=$(bench_time "$sync_targets" "$@")
  wall_of[$name]+=" ${both% *}"
  sys_of[$name]+=" ${both#* }"
}
run_cp() {
  clock cp cp -r "$tree" "$out/copy"
  rm -rf "$out/copy"
}
run_bin() {
  mkdir -p "$out/bin"
  clock bin "$tool" bin --compat 0 "$out/bin" "$tree"
  bin_bytes=$(stat -c %s "$out/bin/KOL9_DATA.bin")
  rm -rf "$out/bin"
}
run_wav() {
  mkdir -p "$out/wav"
  clock wav "$tool" wav --compat 0 "$out/wav" "$tree"
  rm -rf "$out/wav"
}
run_copy() {
  mkdir -p "$out/copyjob"
  clock copy "$job" copy "$out/copyjob" "$tree"
  [ -d "$out/copyjob/$(basename "$tree")" ] || { echo "disc-job copy made no copy" >&2; exit 1; }
  rm -rf "$out/copyjob"
}
# run_baseline_bin N, run_baseline_copy N: the same by the Nth baseline.
run_baseline_bin() {
  mkdir -p "$out/baseline-bin"
  clock "baseline_bin_$1" "${baselines[$1]}/montu-image" bin --compat 0 "$out/baseline-bin" "$tree"
  rm -rf "$out/baseline-bin"
}
run_baseline_copy() {
  mkdir -p "$out/baseline-copy"
  clock "baseline_copy_$1" "${baselines[$1]}/disc-job" copy "$out/baseline-copy" "$tree"
  rm -rf "$out/baseline-copy"
}
order=(run_cp run_bin run_wav run_copy)
[ -z "${COPY_ONLY:-}" ] || order=(run_cp run_copy)
for i in "${!baselines[@]}"; do
  eval "run_baseline_bin_$i() { run_baseline_bin $i; }; run_baseline_copy_$i() { run_baseline_copy $i; }"
  [ -n "${COPY_ONLY:-}" ] || order+=("run_baseline_bin_$i")
  order+=("run_baseline_copy_$i")
done
cycle=$(bench_cycle ${#order[@]})
runs="${RUNS:-$(((9 + cycle - 1) / cycle * cycle))}"

busy_pids=()
for ((i = 0; i < busy; i++)); do
  yes > /dev/null &
  busy_pids+=($!)
done
((busy == 0)) || bench_at_exit 'kill "${busy_pids[@]}"; wait "${busy_pids[@]}"'
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
bench_rounds "$runs" "${order[@]}"
printf 'load average at the start: %s; ' "$load_before"
bench_print_load

# report NAME LABEL [GOAL]: the medians of NAME's wall and system times, its wall against cp's,
# and the spread of its wall times (the middle half of them).
cp_s=$(median ${wall_of[cp]})
report() {
  local wall sys
  wall=$(median ${wall_of[$1]})
  sys=$(median ${sys_of[$1]})
  printf '%-16s %7.2f s  sys %6.2f s  x cp %5.2f%s  middle half %.2f-%.2f s  (%s)\n' "$2" "$wall" "$sys" \
    "$(echo "$wall / $cp_s" | bc -l)" "${3:-}" "$(quartile 1 ${wall_of[$1]})" "$(quartile 3 ${wall_of[$1]})" \
    "$(printf '%.2f ' ${wall_of[$1]} | sed 's/ $//')"
}
# verdict NAME BASELINE LABEL: NAME's wall time over BASELINE's run by run (both ran in each run,
# one after the other), and which is faster only when the middle half of those ratios says so.
verdict() {
  local ours theirs ratios=() i q1 q3
  read -ra ours <<< "${wall_of[$1]}"
  read -ra theirs <<< "${wall_of[$2]}"
  for i in "${!ours[@]}"; do ratios+=("$(echo "${ours[$i]} / ${theirs[$i]}" | bc -l)"); done
  q1=$(quartile 1 "${ratios[@]}")
  q3=$(quartile 3 "${ratios[@]}")
  printf '%-16s this build / baseline per run: median %.2f, middle half %.2f-%.2f: %s\n' "$3" \
    "$(median "${ratios[@]}")" "$q1" "$q3" \
    "$(if (($(echo "$q3 < 1" | bc -l))); then echo 'this build faster'
       elif (($(echo "$q1 > 1" | bc -l))); then echo 'the baseline faster'
       else echo 'no difference beyond the spread'; fi)"
}
printf 'compilation: %d files, %.1f MB; KOL9_DATA.bin %.1f MB; onto %s%s; %d runs, medians with sync -f\n' \
  "$files" "$(echo "$bytes / 1000000" | bc -l)" "$(echo "${bin_bytes:-0} / 1000000" | bc -l)" \
  "$(findmnt -n -o FSTYPE -T "$out")" "${fuse:+ (fault-fs)}" "$runs"
[ "$busy" -eq 0 ] || printf 'busy: %d processes spinning (yes > /dev/null) through the runs\n' "$busy"
report cp 'cp -r'
[ -n "${COPY_ONLY:-}" ] || report bin 'montu-image bin' '  (goal <= 1.5)'
[ -n "${COPY_ONLY:-}" ] || report wav 'montu-image wav'
report copy 'disc-job copy' '  (goal about 1)'
for i in "${!baselines[@]}"; do
  label="baseline${baselines[1]+ $((i + 1))}"
  printf '%s: %s\n' "$label" "${baselines[$i]}"
  [ -n "${COPY_ONLY:-}" ] || report "baseline_bin_$i" "$label bin"
  report "baseline_copy_$i" "$label copy"
  [ -n "${COPY_ONLY:-}" ] || verdict bin "baseline_bin_$i" "$label bin"
  verdict copy "baseline_copy_$i" "$label copy"
done
