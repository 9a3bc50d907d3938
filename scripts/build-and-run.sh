#!/usr/bin/env bash
# Builds the program and starts it in the folder you run this from (a "Media" folder there is
# listed at start). Arguments are passed to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" -j "$(nproc)" --target orvane-creator
exec "$root/build/bin/orvane-creator" "$@"
