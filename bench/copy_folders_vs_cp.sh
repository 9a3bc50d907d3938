#!/usr/bin/env bash
# Times `disc-job copy` of a tree of many folders holding one small file each (a music library is
# many small folders) against `cp -r` + `sync -f` of the same tree onto the same file system, at
# two sizes side by side: a copy whose cost grows with its entries and no faster keeps the same
# ratio to cp from the smaller tree to the larger one. Goal: at most 2 x cp at every size.
#
#   bench/copy_folders_vs_cp.sh [BIN_DIR] [WORK_DIR]
#
# BIN_DIR holds disc-job (default: build/bin); WORK_DIR is where the trees and the target go
# (default: a new folder under $TMPDIR or /tmp). As root the target is ext4 on a loop device made
# there (mkfs.ext4); otherwise, or with LOOP=0, the work folder's own file system, named in the
# output. FOLDERS (default "2000 20000": the sizes, one folder a file), RUNS (default 2, a whole
# cycle of the balanced order; 4 with a baseline) and BASELINE_BIN (another build's disc-job,
# timed in the same runs) may be set in the environment.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
[ -x "$bin/disc-job" ] || { echo "no disc-job in $bin (build the tests first)" >&2; exit 2; }
[ -z "${BASELINE_BIN:-}" ] || [ -x "$BASELINE_BIN/disc-job" ] || { echo "no disc-job in $BASELINE_BIN" >&2; exit 2; }
command -v python3 > /dev/null || { echo "python3 makes the trees" >&2; exit 2; }
read -ra sizes <<< "${FOLDERS:-2000 20000}"

source "$here/lib.sh"
bench_workdir copy-folders-vs-cp "${2:-}"
target="$work/target"
mkdir -p "$target"
if [ "$(id -u)" -eq 0 ] && [ "${LOOP:-1}" != 0 ] && command -v mkfs.ext4 > /dev/null; then
  # Room for the largest tree four times over: the copies of one run stand until the next.
  largest=$(printf '%s\n' "${sizes[@]}" | sort -n | tail -n 1)
  truncate -s $((64 + largest / 40))m "$work/disk"
  mkfs.ext4 -q -F -N $((largest * 8 + 1024)) "$work/disk"
  mount -o loop "$work/disk" "$target"
  bench_at_exit 'umount "$work/target"'
  onto="ext4 on a loop device"
else
  onto="$(findmnt -n -o FSTYPE -T "$target") (the work folder's)"
fi

# tree DIR COUNT: COUNT folders of one file of 1 to 4 KB each, names with blanks.
tree() {
  python3 - "$1" "$2" << 'PY'
import os, sys
tree, count = sys.argv[1], int(sys.argv[2])
blob = os.urandom(8192)
for i in range(count):
    folder = os.path.join(tree, f"album {i}")
    os.makedirs(folder)
    with open(os.path.join(folder, "cover.jpg"), "wb") as f:
        f.write(blob[i % 4096:i % 4096 + 1000 + (i * 7919) % 3000])
PY
  bench_warm "$1"
}

declare -A times_of
# clock NAME COMMAND...: times the command and a `sync -f` of the target, as NAME, then removes
# what it made.
clock() {
  local name="$1" both
  shift
  both=$(bench_time "$target" "$@")
  times_of[$name]+=" ${both% *}"
  rm -rf "${target:?}/out"
}
for size in "${sizes[@]}"; do
  tree "$work/tree $size" "$size"
  eval "run_cp_$size() { mkdir -p \"\$target/out\"; clock cp_$size cp -r \"\$work/tree $size\" \"\$target/out\"; }"
  eval "run_copy_$size() { mkdir -p \"\$target/out\"; clock copy_$size \"\$bin/disc-job\" copy \"\$target/out\" \"\$work/tree $size\"; }"
  eval "run_baseline_$size() { mkdir -p \"\$target/out\"; clock baseline_$size \"\$BASELINE_BIN/disc-job\" copy \"\$target/out\" \"\$work/tree $size\"; }"
done

order=()
for size in "${sizes[@]}"; do
  order=(run_cp_$size run_copy_$size)
  [ -z "${BASELINE_BIN:-}" ] || order+=(run_baseline_$size)
  runs="${RUNS:-$(bench_cycle ${#order[@]})}"
  bench_rounds "$runs" "${order[@]}"
done

bench_print_load
printf 'onto %s; %d runs, medians with sync -f\n' "$onto" "$runs"
declare -A label_of=([cp]='cp -r' [copy]='disc-job copy' [baseline]='baseline copy')
for size in "${sizes[@]}"; do
  cp_s=$(median ${times_of[cp_$size]})
  for name in cp copy ${BASELINE_BIN:+baseline}; do
    wall=$(median ${times_of[${name}_$size]})
    printf '%6d folders  %-14s %8.2f s  x cp %5.2f  %7.1f us an entry  (%s)\n' "$size" "${label_of[$name]}" \
      "$wall" "$(echo "$wall / $cp_s" | bc -l)" "$(echo "$wall * 1000000 / (2 * $size)" | bc -l)" \
      "$(printf '%.2f ' ${times_of[${name}_$size]} | sed 's/ $//')"
  done
done
