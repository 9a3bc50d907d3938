#!/usr/bin/env bash
# Saves a PNG of every window of the program into OUTDIR (the main window idle, with entries,
# during a job and at its end among them), on a virtual X display (xcb),
# plus one sheet of every hover button in each look and one of every picture of the skin, and the
# kit's gallery (ui-kit-demo) at each step of a run driven by real input (xdotool).
#   scripts/screenshots.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
cd "$root"

bash scripts/deps.sh
build=${BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target ui-shots ui-kit-demo skingen string_table

# The programs run as the tests do, through their launcher (tests/in_scratch.sh): with a home, XDG
# folders and a temporary folder of their own, never the developer's (the engine empties its
# command log as it starts, and the program keeps a cache), which go when the script ends; with the
# tests' fonts and locale, so the pictures are the same on every machine and in every language; and
# the generator, which needs no display, on the offscreen platform as the build runs it (the
# desktop's platform, say Wayland, may have no server to reach).
scratch=(bash "$root/tests/in_scratch.sh" "$(cd "$build" && pwd)/test-scratch")
export FONTCONFIG_FILE=$root/tests/fonts.conf LC_ALL=C.UTF-8
unset LANGUAGE
# The pictures themselves go to a folder of the run's, removed however the script ends: only their
# sheet is kept.
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"; "${scratch[@]}"' EXIT
trap 'exit 1' INT TERM HUP
QT_QPA_PLATFORM=offscreen "${scratch[@]}" "$build/tools/skingen" "$pictures" --montage "$out/skin-pictures.png"
QT_QPA_PLATFORM=xcb "${scratch[@]}" scripts/with-xvfb.sh --screen 1280x1024x24 "$build/bin/ui-shots" "$out"
QT_QPA_PLATFORM=xcb "${scratch[@]}" scripts/with-xvfb.sh --screen 1280x1024x24 "$build/bin/ui-kit-demo" --probe "$out"
echo "Screenshots in $out:"
ls "$out"
