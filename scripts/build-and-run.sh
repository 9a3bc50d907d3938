#!/usr/bin/env bash
# Builds the program and starts it in the folder you run this from (a "Media" folder there is
# listed at start). Arguments are passed to the program. Building the program builds what it reads
# from its folder (the text table, the help page), which is also all that `cmake --install build`
# takes. With --build-only first, it stops after the build (CI installs such a tree).
#   build-and-run.sh [--build-only] [ARGUMENT...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
start=true
if [ "${1:-}" = --build-only ]; then
  start=false
  shift
fi
bash "$root/scripts/deps.sh"
# The compiler cache and warnings as errors under CI, as run-tests.sh gives them too.
cmake_flags=()
source "$root/scripts/build-settings.sh"
cmake -S "$root" -B "$root/build" -G Ninja "${cmake_flags[@]}"
cmake --build "$root/build" -j "$(nproc)" --target orvane-creator
"$start" || exit 0
exec "$root/build/bin/orvane-creator" "$@"
