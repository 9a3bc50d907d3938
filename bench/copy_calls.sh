#!/usr/bin/env bash
# Counts the system calls `disc-job copy` makes for each file of a compilation of small files
# copied onto a local disk (ext4 on a loop device), beside `cp -r` + `sync -f`: what a job's cost
# per file is made of, call by call, where the disk itself costs little. Needs root (the loop
# device, or the mount) and strace.
#
#   bench/copy_calls.sh [BIN_DIR] [WORK_DIR]
#
# BIN_DIR holds disc-job (default: build/bin); WORK_DIR is where the compilation and the disk's
# file go (default: a new folder under $TMPDIR or /tmp). SMALL_FILES (default 3000) and
# SMALL_MAX_KB (default 4: files of 1 to 4 KB) may be set in the environment, and BASELINE_BIN:
# the folder of another build's disc-job, counted the same way (before and after a change). With
# FUSE=1 the copies go into a file system in user space instead (BIN_DIR/fault-fs passing a
# folder through), where each call of the copy is a round trip to the file system's daemon: the
# requests the daemon was sent (each one it read from the kernel) are counted per file too.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
[ -x "$bin/disc-job" ] || { echo "no disc-job in $bin (build the tests first)" >&2; exit 2; }
[ -z "${BASELINE_BIN:-}" ] || [ -x "$BASELINE_BIN/disc-job" ] || { echo "no disc-job in $BASELINE_BIN" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "a loop device needs root" >&2; exit 2; }
command -v strace > /dev/null || { echo "strace is not installed" >&2; exit 2; }
command -v mkfs.ext4 > /dev/null || { echo "mkfs.ext4 is not installed (e2fsprogs)" >&2; exit 2; }

source "$here/lib.sh"
bench_workdir copy-calls "${2:-}"
count="${SMALL_FILES:-3000}"
SMALL_MAX_KB="${SMALL_MAX_KB:-4}" bench_small_tree "$work/compilation" "$count"
mkdir -p "$work/mnt"
if [ -n "${FUSE:-}" ]; then
  [ -x "$bin/fault-fs" ] || { echo "no fault-fs in $bin (build the tests first)" >&2; exit 2; }
  bench_mount_fault_fs "$bin" "$work/backing" "$work/mnt"
  onto="fault-fs, one call at a time"
else
  truncate -s 256m "$work/disk"
  mkfs.ext4 -q -F "$work/disk"
  mount -o loop "$work/disk" "$work/mnt"
  bench_at_exit 'umount "$work/mnt"'
  onto="ext4 on a loop device"
fi

# calls LABEL COMMAND...: the command's system calls, all its threads', per file, and the five
# it makes most of; on fault-fs first the requests its daemon was sent, per file.
calls() {
  local label="$1" summary="$work/summary" total daemon
  shift
  rm -rf "${work:?}/mnt/out"
  mkdir -p "$work/mnt/out"
  sync
  if [ -n "${FUSE:-}" ]; then
    strace -f -c -e trace=read -o "$work/daemon" -p "$bench_fault_fs_pid" 2> /dev/null &
    daemon=$!
    sleep 1  # attached before the command begins
  fi
  # LeakSanitizer can't look at a traced process: in a sanitizer build it would fail the driver.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -c -o "$summary" "$@" > /dev/null
  if [ -n "${FUSE:-}" ]; then
    sleep 1  # the requests sent as the command's files closed are answered
    kill -INT "$daemon"
    wait "$daemon" || true
    printf '%-24s %6.1f requests a file to the daemon\n' "$label" \
      "$(echo "$(awk '$NF == "read" { print $4 }' "$work/daemon") / $count" | bc -l)"
  fi
  total=$(awk '$NF == "total" { print $4 }' "$summary")
  printf '%-24s %6.1f calls a file:' "$label" "$(echo "$total / $count" | bc -l)"
  awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $4, $NF }' "$summary" | sort -rn | head -n 8 |
    while read -r n name; do printf ' %s %.2f' "$name" "$(echo "$n / $count" | bc -l)"; done
  printf '\n'
}

printf 'compilation: %d files of 1 to %d KB, onto %s\n' "$count" "${SMALL_MAX_KB:-4}" "$onto"
calls 'cp -r + sync -f' sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$work/compilation" "$work/mnt/out"
calls 'disc-job copy' "$bin/disc-job" copy "$work/mnt/out" "$work/compilation"
[ -z "${BASELINE_BIN:-}" ] || calls 'baseline disc-job copy' "$BASELINE_BIN/disc-job" copy "$work/mnt/out" "$work/compilation"
