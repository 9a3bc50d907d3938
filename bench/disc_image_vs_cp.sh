#!/usr/bin/env bash
# Times making the whole disc image of a ~650 MB compilation as a CREATE to a folder does
# (montu-image bin: lead blocks, preamble, marker sector, volume, Reed-Solomon product code, cue
# sheet) and the recorder's work files (montu-image wav) against `cp -r` of the same sources,
# all onto the same disk, in one run side by side. Each run ends with `sync`, and the commands
# alternate so none gets a warmer page cache. Goal: the image at most 1.5 x cp.
#
#   bench/disc_image_vs_cp.sh [BIN_DIR] [WORK_DIR]
#
# BIN_DIR holds montu-image (default: build/bin); WORK_DIR is where the tree and the outputs go
# (default: a new folder under $TMPDIR or /tmp). SIZE_MB (default 650) and RUNS (default 6) may be
# set in the environment.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
tool="$bin/montu-image"
[ -x "$tool" ] || { echo "no montu-image in $bin (build the tests first)" >&2; exit 2; }
size_mb="${SIZE_MB:-650}"
runs="${RUNS:-6}"

source "$here/lib.sh"
bench_workdir disc-image-vs-cp "${2:-}"
tree="$work/compilation"
bench_media_tree "$tree" "$size_mb"
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)

cp_times=()
bin_times=()
wav_times=()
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
bench_rounds "$runs" run_cp run_bin run_wav
bench_print_load
cp_s=$(median "${cp_times[@]}")
bin_s=$(median "${bin_times[@]}")
wav_s=$(median "${wav_times[@]}")
printf 'compilation: %d files, %.1f MB; KOL9_DATA.bin %.1f MB; %d runs, medians with sync\n' \
  "$files" "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$bin_bytes / 1000000" | bc -l)" "$runs"
printf 'cp -r                %6.2f s  (%s)\n' "$cp_s" "${cp_times[*]}"
printf 'montu-image bin      %6.2f s  (%s)\n' "$bin_s" "${bin_times[*]}"
printf 'montu-image wav      %6.2f s  (%s)\n' "$wav_s" "${wav_times[*]}"
printf 'ratio bin/cp         %6.2f  (goal <= 1.5)\n' "$(echo "$bin_s / $cp_s" | bc -l)"
