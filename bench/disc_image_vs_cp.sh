#!/usr/bin/env bash
# Times what a CREATE to a folder does with a ~650 MB compilation: the whole disc image (montu-image
# bin: lead blocks, preamble, marker sector, volume, Reed-Solomon product code, cue sheet, put on
# the disk before it counts as made), the recorder's work files (montu-image wav), and the copy of
# the compilation (disc-job copy, also put on the disk before it is done) against `cp -r` of the
# same sources, all onto the same disk, in one run side by side. Each run ends with `sync`, and the
# commands alternate so none gets a warmer page cache. Goals: the image at most 1.5 x cp, the copy
# about 1 x cp.
#
#   bench/disc_image_vs_cp.sh [BIN_DIR] [WORK_DIR]
#
# BIN_DIR holds montu-image and disc-job (default: build/bin); WORK_DIR is where the tree and the
# outputs go (default: a new folder under $TMPDIR or /tmp). SIZE_MB (default 650) and RUNS
# (default: one whole cycle of the balanced order, a run per timed command) may be set in the
# environment, and BASELINE_BIN: the folder of another build's montu-image and disc-job, whose
# image and copy are timed in the same runs (before and after a change, side by side). With
# SMALL_FILES=N the compilation is N small files instead (where a job's cost per file shows).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
tool="$bin/montu-image"
job="$bin/disc-job"
for t in "$tool" "$job"; do
  [ -x "$t" ] || { echo "no $(basename "$t") in $bin (build the tests first)" >&2; exit 2; }
done
baseline="${BASELINE_BIN:-}"
for t in montu-image disc-job; do
  [ -z "$baseline" ] || [ -x "$baseline/$t" ] || { echo "no $t in $baseline" >&2; exit 2; }
done
size_mb="${SIZE_MB:-650}"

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

cp_times=()
bin_times=()
wav_times=()
copy_times=()
baseline_bin_times=()
baseline_copy_times=()
run_cp() {
  cp_times+=("$(timed cp -r "$tree" "$work/copy")")
  rm -rf "$work/copy"
}
run_bin() {
  mkdir -p "$work/bin"
  bin_times+=("$(timed "$tool" bin --compat 0 "$work/bin" "$tree")")
  bin_bytes=$(stat -c %s "$work/bin/KOL9_DATA.bin")
  rm -rf "$work/bin"
}
run_wav() {
  mkdir -p "$work/wav"
  wav_times+=("$(timed "$tool" wav --compat 0 "$work/wav" "$tree")")
  rm -rf "$work/wav"
}
run_copy() {
  mkdir -p "$work/copyjob"
  copy_times+=("$(timed "$job" copy "$work/copyjob" "$tree")")
  [ -d "$work/copyjob/$(basename "$tree")" ] || { echo "disc-job copy made no copy" >&2; exit 1; }
  rm -rf "$work/copyjob"
}
run_baseline_bin() {
  mkdir -p "$work/baseline-bin"
  baseline_bin_times+=("$(timed "$baseline/montu-image" bin --compat 0 "$work/baseline-bin" "$tree")")
  rm -rf "$work/baseline-bin"
}
run_baseline_copy() {
  mkdir -p "$work/baseline-copy"
  baseline_copy_times+=("$(timed "$baseline/disc-job" copy "$work/baseline-copy" "$tree")")
  rm -rf "$work/baseline-copy"
}
order=(run_cp run_bin run_wav run_copy)
[ -z "$baseline" ] || order+=(run_baseline_bin run_baseline_copy)
runs="${RUNS:-${#order[@]}}"
bench_rounds "$runs" "${order[@]}"
bench_print_load
cp_s=$(median "${cp_times[@]}")
bin_s=$(median "${bin_times[@]}")
wav_s=$(median "${wav_times[@]}")
copy_s=$(median "${copy_times[@]}")
printf 'compilation: %d files, %.1f MB; KOL9_DATA.bin %.1f MB; %d runs, medians with sync\n' \
  "$files" "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$bin_bytes / 1000000" | bc -l)" "$runs"
printf 'cp -r                %6.2f s  (%s)\n' "$cp_s" "${cp_times[*]}"
printf 'montu-image bin      %6.2f s  (%s)\n' "$bin_s" "${bin_times[*]}"
printf 'montu-image wav      %6.2f s  (%s)\n' "$wav_s" "${wav_times[*]}"
printf 'ratio bin/cp         %6.2f  (goal <= 1.5)\n' "$(echo "$bin_s / $cp_s" | bc -l)"
printf 'disc-job copy        %6.2f s  (%s)\n' "$copy_s" "${copy_times[*]}"
printf 'ratio copy/cp        %6.2f\n' "$(echo "$copy_s / $cp_s" | bc -l)"
if [ -n "$baseline" ]; then
  baseline_bin_s=$(median "${baseline_bin_times[@]}")
  baseline_copy_s=$(median "${baseline_copy_times[@]}")
  printf 'baseline bin         %6.2f s  (%s)\n' "$baseline_bin_s" "${baseline_bin_times[*]}"
  printf 'baseline copy        %6.2f s  (%s)\n' "$baseline_copy_s" "${baseline_copy_times[*]}"
  printf 'ratio baseline bin/cp  %6.2f\n' "$(echo "$baseline_bin_s / $cp_s" | bc -l)"
  printf 'ratio baseline copy/cp %6.2f\n' "$(echo "$baseline_copy_s / $cp_s" | bc -l)"
fi
