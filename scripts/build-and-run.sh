#!/usr/bin/env bash
# Builds the program and starts it in the folder you run this from (a "Media" folder there is
# listed at start). Arguments are passed to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}"
cmake --build "$root/build" -j "$(nproc)" --target orvane-creator
exec "$root/build/bin/orvane-creator" "$@"
