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
# (default: a new folder under $TMPDIR or /tmp). SIZE_MB (default 650) and RUNS (default 3) may be
# set in the environment.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
tool="$bin/montu-image"
[ -x "$tool" ] || { echo "no montu-image in $bin (build the tests first)" >&2; exit 2; }
size_mb="${SIZE_MB:-650}"
runs="${RUNS:-3}"

if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  work="$(mktemp -d "$2/disc-image-vs-cp.XXXXXX")"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/disc-image-vs-cp.XXXXXX")"
fi
trap 'rm -rf "$work"' EXIT

# A media-like compilation: a few videos, albums of songs, a folder of pictures.
tree="$work/compilation"
mkdir -p "$tree/video" "$tree/music/album one" "$tree/music/album two" "$tree/pictures"
left=$size_mb
i=0
while [ "$left" -gt 0 ]; do
  case $((i % 8)) in
    0) dir=video; mb=40 ;;
    1|2) dir="music/album one"; mb=5 ;;
    3|4) dir="music/album two"; mb=4 ;;
    *) dir=pictures; mb=1 ;;
  esac
  [ "$mb" -gt "$left" ] && mb=$left
  head -c $((mb * 1000000 - i * 37)) /dev/urandom > "$tree/$dir/file $i.bin"
  left=$((left - mb))
  i=$((i + 1))
done
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
find "$tree" -type f -exec cat {} + > /dev/null  # every command reads from the page cache
sync

now() { date +%s.%N; }
timed() {  # prints the seconds the command plus a sync took
  local t0 t1
  sync
  t0=$(now)
  "$@" > /dev/null
  sync
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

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
# The order turns each run, so no command always follows the deletion of the same output.
order=(run_cp run_bin run_wav)
for ((run = 0; run < runs; run++)); do
  for ((k = 0; k < 3; k++)); do
    sync
    sleep 1
    ${order[$(((run + k) % 3))]}
  done
done

# Other work on the machine skews every figure: say how busy it was.
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
cp_s=$(median "${cp_times[@]}")
bin_s=$(median "${bin_times[@]}")
wav_s=$(median "${wav_times[@]}")
printf 'compilation: %d files, %.1f MB; KOL9_DATA.bin %.1f MB; %d runs, medians with sync\n' \
  "$files" "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$bin_bytes / 1000000" | bc -l)" "$runs"
printf 'cp -r                %6.2f s  (%s)\n' "$cp_s" "${cp_times[*]}"
printf 'montu-image bin      %6.2f s  (%s)\n' "$bin_s" "${bin_times[*]}"
printf 'montu-image wav      %6.2f s  (%s)\n' "$wav_s" "${wav_times[*]}"
printf 'ratio bin/cp         %6.2f  (goal <= 1.5)\n' "$(echo "$bin_s / $cp_s" | bc -l)"
