#!/usr/bin/env bash
# Installs the build into a scratch prefix (and once more staged under DESTDIR with the prefix
# /usr, as a package build does) and checks what a user's desktop finds there.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

check_tree() {  # ROOT: the installed prefix as seen on disk
  local root=$1 folder=$1/lib/orvane-creator
  [ -x "$folder/orvane-creator" ] || fail "no program in $folder"
  cmp -s "$folder/StringTable.dat" "$build/bin/StringTable.dat" || fail "text table differs"
  cmp -s "$folder/help/index.htm" "$build/bin/help/index.htm" || fail "help page differs"
  [ ! -e "$folder/autoexec.elf" ] || [ -e "$build/bin/autoexec.elf" ] || fail "a player program from nowhere"

  # The launcher is a relative link: it still points at the program after the tree is moved.
  [ -L "$root/bin/orvane-creator" ] || fail "no launcher in $root/bin"
  [ "$(readlink "$root/bin/orvane-creator")" = ../lib/orvane-creator/orvane-creator ] \
    || fail "launcher points elsewhere: $(readlink "$root/bin/orvane-creator")"
  [ "$(readlink -f "$root/bin/orvane-creator")" = "$(readlink -f "$folder/orvane-creator")" ] \
    || fail "launcher does not reach the program"

  local desktop=$root/share/applications/orvane-creator.desktop
  [ -f "$desktop" ] || fail "no .desktop file"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
  elif [ -n "${CI:-}" ]; then
    fail "desktop-file-validate is missing (package desktop-file-utils)"
  fi
  grep -qx 'Exec=orvane-creator' "$desktop" || fail "Exec is not the launcher's name"
  grep -qx 'Icon=orvane-creator' "$desktop" || fail "Icon is not the installed icon's name"
  for size in 16 32 48 256; do
    local icon=$root/share/icons/hicolor/${size}x${size}/apps/orvane-creator.png
    [ -f "$icon" ] || fail "no ${size}px icon"
    # A PNG of the named size: the IHDR's width and height, big-endian, at bytes 16-23.
    local header
    header=$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')
    [ "$header" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "${size}px icon is $header"
  done
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"

DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr >/dev/null
check_tree "$scratch/stage/usr"

echo "install layout: ok"
