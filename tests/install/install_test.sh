#!/usr/bin/env bash
# Installs the build into a scratch prefix (and once more staged under DESTDIR with the prefix
# /usr, as a package build does) and checks what a user's desktop finds there. Both installs run
# under the umask 077 of a careful administrator: the tree is still every user's to read and
# start (run as root, the test starts the installed program as the user nobody too). CI runs it
# also on the tree that the quick start's build (scripts/build-and-run.sh) alone leaves.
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

# Folders 0755, the program 0755, everything else 0644: whatever the umask of the install.
check_modes() {  # ROOT
  local root=$1 path mode want
  while IFS= read -r -d '' path; do
    [ ! -L "$path" ] || continue
    if [ -d "$path" ] || [ "$path" = "$root/lib/orvane-creator/orvane-creator" ]; then want=755; else want=644; fi
    mode=$(stat -c %a "$path")
    [ "$mode" = "$want" ] || fail "${path#"$root"/} has the mode $mode, not $want"
  done < <(find "$root" -print0)
}

(umask 077 && cmake --install "$build" --prefix "$scratch/prefix" >/dev/null)
check_tree "$scratch/prefix"
check_modes "$scratch/prefix"

(umask 077 && DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr >/dev/null)
check_tree "$scratch/stage/usr"
check_modes "$scratch/stage/usr"

# An ordinary user starts the installed program through its launcher. Without a display it says
# so and ends with status 1: it ran (a program it may not start ends with 126).
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$scratch"
  as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  if ! "${as_nobody[@]}" test -x "$scratch"; then
    echo "skipped the start as nobody: a folder above $scratch is closed to other users"
  else
    # From a folder every user may enter: the test's own may be closed to nobody (a clone in root's
    # home, or made under umask 077), and find goes back to the folder it started in.
    cd /
    status=0
    # Through a shell of the user's: setpriv itself starts its command before root's rights are
    # gone, so it would reach a program behind folders closed to the user.
    out=$(env -i PATH=/usr/bin:/bin "${as_nobody[@]}" sh -c 'exec "$0"' "$scratch/prefix/bin/orvane-creator" 2>&1) \
      || status=$?
    [ "$status" -eq 1 ] && [[ $out == *"no display"* ]] \
      || fail "the installed program did not run for the user nobody (status $status): $out"
    "${as_nobody[@]}" find "$scratch/prefix" ! -type l \( ! -readable -o -type d ! -executable \) -printf '%P\n' \
      > "$scratch/closed" || fail "nobody can't look through the installed tree"
    [ ! -s "$scratch/closed" ] || fail "closed to the user nobody: $(tr '\n' ' ' < "$scratch/closed")"
  fi
fi

echo "install layout: ok"
