#!/usr/bin/env bash
# Runs every benchmark once at a tiny size: proves each still builds, runs and finds what it
# needs. The figures mean nothing at these sizes. CI runs it after the tests, whose conversion
# fixture made the media the probe benchmark reads.
#
#   bench/smoke.sh [BUILD_DIR]
#
# A new benchmark program (NAME_bench.cpp) is picked up by itself; a new script needs its tiny
# size below, and the run fails until it has one.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
bin="$build/bin"
export ORVANE_TEST_MEDIA_DIR="${ORVANE_TEST_MEDIA_DIR:-$build/test-media}"

failed=()
# smoke NAME COMMAND...: runs the command, shows its output only when it fails. It runs as a test
# does, with a home, XDG folders and a temporary folder of its own (tests/in_scratch.sh): the
# program's code it times would otherwise keep its log and work files in the developer's.
smoke() {
  local name="$1" out start
  shift
  start=$SECONDS
  if out="$("$here/../tests/in_scratch.sh" "$build/test-scratch" "$@" 2>&1)" && ! grep -q "ERROR OCCURRED" <<< "$out"; then
    echo "ok      $name ($((SECONDS - start)) s)"
  else
    printf '%s\n' "$out"
    echo "FAILED  $name"
    failed+=("$name")
  fi
}

for src in "$here"/*_bench.cpp; do
  name="$(basename "$src" .cpp)"
  if [ -x "$bin/$name" ]; then
    smoke "$name" "$bin/$name" --benchmark_min_time=0.01
  else
    echo "FAILED  $name: not built in $bin"
    failed+=("$name")
  fi
done

for script in "$here"/*.sh; do
  name="$(basename "$script" .sh)"
  case "$name" in
    lib | smoke) ;;
    image_vs_cp | disc_image_vs_cp) smoke "$name" env SIZE_MB=3 RUNS=1 "$script" "$bin" ;;
    volume_vs_genisoimage) smoke "$name" env FILES=60 RUNS=1 "$script" "$bin" ;;
    copy_folders_vs_cp) smoke "$name" env FOLDERS="10 100" RUNS=1 "$script" "$bin" ;;
    # It counts calls on a loop device's file system, which only root can mount.
    copy_calls) if [ "$(id -u)" -eq 0 ]; then smoke "$name" env SMALL_FILES=30 "$script" "$bin"; else echo "skipped $name: it needs root"; fi ;;
    conv_vs_ffmpeg) smoke "$name" env CLIP_SECONDS=2 "$script" "$build" 1 ;;
    *)
      echo "FAILED  $name: give it a tiny size in bench/smoke.sh"
      failed+=("$name")
      ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmark smoke run failed: ${failed[*]}" >&2
  exit 1
fi
