#!/usr/bin/env bash
# Times building the plain ISO 9660/Joliet volume of a 5,000-file tree (montu-image plain)
# against `genisoimage -J` on the same tree, both writing to the same disk, in one run side by
# side. Each run ends with `sync` (and once more without it), in an order that gives neither a
# warmer page cache. Goal: montu-image no slower than genisoimage.
#
#   bench/volume_vs_genisoimage.sh [BIN_DIR] [WORK_DIR]
#
# BIN_DIR holds montu-image (default: build/bin); WORK_DIR is where the tree and both images go
# (default: a new folder under $TMPDIR or /tmp). FILES (default 5000) and RUNS (default 8) may be
# set in the environment.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
tool="$bin/montu-image"
[ -x "$tool" ] || { echo "no montu-image in $bin (build the tests first)" >&2; exit 2; }
command -v genisoimage > /dev/null || { echo "genisoimage is not installed" >&2; exit 2; }
command -v python3 > /dev/null || { echo "python3 makes the tree" >&2; exit 2; }
files="${FILES:-5000}"
runs="${RUNS:-8}"

source "$here/lib.sh"
bench_workdir volume-vs-genisoimage "${2:-}"

# A compilation-like tree: 50 folders (some nested) of long-named files from 0 to ~100 KB, so
# directories span several sectors in both trees.
tree="$work/tree"
python3 - "$tree" "$files" <<'PY'
import os, sys
tree, files = sys.argv[1], int(sys.argv[2])
blob = os.urandom(10_100_000)
for i in range(files):
    d = os.path.join(tree, f"folder {i % 50}")
    if i % 50 >= 40:
        d = os.path.join(tree, f"folder {i % 10}", f"nested {i % 50}")
    os.makedirs(d, exist_ok=True)
    size, off = (i * 7919) % 100000, (i * 24571) % 10_000_000
    with open(os.path.join(d, f"picture or song number {i} of the compilation.dat"), "wb") as f:
        f.write(blob[off:off + size])
PY
count=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
bench_warm "$tree"

timed_cached() {  # the same without waiting for the disk: layout, reading and page-cache writes
  local t0 t1
  sync
  t0=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

montu_times=()
geniso_times=()
montu_cached=()
geniso_cached=()
run_geniso() {
  geniso_times+=("$(timed genisoimage -quiet -J -o "$work/geniso.iso" "$tree")")
  geniso_bytes=$(stat -c %s "$work/geniso.iso")
  rm -f "$work/geniso.iso"
}
run_montu() {
  montu_times+=("$(timed "$tool" plain "$work/montu.iso" "$tree")")
  montu_bytes=$(stat -c %s "$work/montu.iso")
  rm -f "$work/montu.iso"
}
run_geniso_cached() {
  geniso_cached+=("$(timed_cached genisoimage -quiet -J -o "$work/geniso.iso" "$tree")")
  rm -f "$work/geniso.iso"
}
run_montu_cached() {
  montu_cached+=("$(timed_cached "$tool" plain "$work/montu.iso" "$tree")")
  rm -f "$work/montu.iso"
}
bench_rounds "$runs" run_geniso run_montu run_geniso_cached run_montu_cached

bench_print_load
montu_s=$(median "${montu_times[@]}")
geniso_s=$(median "${geniso_times[@]}")
printf 'tree: %d files, %.1f MB; images: montu %.1f MB, genisoimage %.1f MB; %d runs, medians with sync\n' \
  "$count" "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$montu_bytes / 1000000" | bc -l)" \
  "$(echo "$geniso_bytes / 1000000" | bc -l)" "$runs"
printf 'genisoimage -J     %6.3f s  (%s)\n' "$geniso_s" "${geniso_times[*]}"
printf 'montu-image plain  %6.3f s  (%s)\n' "$montu_s" "${montu_times[*]}"
printf 'ratio montu/geniso %6.2f  (goal <= 1.0)\n' "$(echo "$montu_s / $geniso_s" | bc -l)"
montu_c=$(median "${montu_cached[@]}")
geniso_c=$(median "${geniso_cached[@]}")
printf 'without the final sync (page cache):\n'
printf 'genisoimage -J     %6.3f s  (%s)\n' "$geniso_c" "${geniso_cached[*]}"
printf 'montu-image plain  %6.3f s  (%s)\n' "$montu_c" "${montu_cached[*]}"
printf 'ratio montu/geniso %6.2f\n' "$(echo "$montu_c / $geniso_c" | bc -l)"
