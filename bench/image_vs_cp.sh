#!/usr/bin/env bash
# Times writing the raw image of a ~650 MB tree (montu-image raw: volume layout, Reed-Solomon
# product code, 2352-byte sectors) against `cp -r` of the same tree, both onto the same disk, in
# one run side by side. Each run ends with `sync` so the written data are on disk, and the
# commands alternate so neither gets a warmer page cache. Goal: the image at most 1.5 x cp.
# `montu-image plain` (the same volume without the code, 2048-byte sectors) is timed too, to show
# what the error-correcting code adds on top of laying out and writing the volume.
#
#   bench/image_vs_cp.sh [BIN_DIR] [WORK_DIR]
#
# BIN_DIR holds montu-image (default: build/bin); WORK_DIR is where the tree and both outputs go
# (default: a new folder under $TMPDIR or /tmp). SIZE_MB (default 650) and RUNS (default: the whole
# cycles of the balanced order that make at least 6 runs, 6 for the three commands, 8 with the
# baseline's) may be set in the environment, and BASELINE_BIN: the folder of another build's
# montu-image whose raw image is timed in the same runs (before and after a change, side by side).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
tool="$bin/montu-image"
[ -x "$tool" ] || { echo "no montu-image in $bin (build the tests first)" >&2; exit 2; }
baseline="${BASELINE_BIN:+$BASELINE_BIN/montu-image}"
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no montu-image in $BASELINE_BIN" >&2; exit 2; }
size_mb="${SIZE_MB:-650}"

source "$here/lib.sh"
bench_workdir image-vs-cp "${2:-}"
tree="$work/tree"
bench_media_tree "$tree" "$size_mb"
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)

image_times=()
plain_times=()
cp_times=()
baseline_times=()
run_cp() {
  cp_times+=("$(timed cp -r "$tree" "$work/copy")")
  rm -rf "$work/copy"
}
run_raw() {
  image_times+=("$(timed "$tool" raw "$work/image.bin" "$tree")")
  image_bytes=$(stat -c %s "$work/image.bin")
  rm -f "$work/image.bin"
}
run_plain() {
  plain_times+=("$(timed "$tool" plain "$work/image.iso" "$tree")")
  rm -f "$work/image.iso"
}
run_baseline() {
  baseline_times+=("$(timed "$baseline" raw "$work/baseline.bin" "$tree")")
  rm -f "$work/baseline.bin"
}
order=(run_cp run_raw run_plain)
[ -z "$baseline" ] || order+=(run_baseline)
cycle=$(bench_cycle ${#order[@]})
runs="${RUNS:-$(((6 + cycle - 1) / cycle * cycle))}"
bench_rounds "$runs" "${order[@]}"
bench_print_load
cp_s=$(median "${cp_times[@]}")
image_s=$(median "${image_times[@]}")
plain_s=$(median "${plain_times[@]}")
printf 'tree: %d files, %.1f MB; raw image %.1f MB; %d runs, medians with sync\n' \
  "$files" "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$image_bytes / 1000000" | bc -l)" "$runs"
printf 'cp -r            %6.2f s  (%s)\n' "$cp_s" "${cp_times[*]}"
printf 'montu-image raw  %6.2f s  (%s)\n' "$image_s" "${image_times[*]}"
printf 'montu-image plain%6.2f s  (%s)\n' "$plain_s" "${plain_times[*]}"
printf 'ratio raw/cp     %6.2f  (goal <= 1.5)\n' "$(echo "$image_s / $cp_s" | bc -l)"
printf 'ratio raw/plain  %6.2f\n' "$(echo "$image_s / $plain_s" | bc -l)"
if [ -n "$baseline" ]; then
  baseline_s=$(median "${baseline_times[@]}")
  printf 'baseline raw     %6.2f s  (%s)\n' "$baseline_s" "${baseline_times[*]}"
  printf 'ratio baseline/cp%6.2f\n' "$(echo "$baseline_s / $cp_s" | bc -l)"
fi
