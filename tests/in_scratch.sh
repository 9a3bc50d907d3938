#!/usr/bin/env bash
# Runs one test (or the listing of a test program's cases) with a scratch folder of its own under
# ROOT (the build's test-scratch folder) for its home and its XDG folders, and a temporary folder
# in /tmp named after it:
# no test reads or writes the developer's own home, cache, state or temporary files, and what a
# test leaves there, whether it ends or is killed (a Ctrl-C, a timeout), the start of a later test
# removes. Each folder is named by the id and start time of the process that owns it: this script,
# then the command it becomes; a folder whose owner no longer runs is left over. Every test is run
# through it (tests/CMakeLists.txt). Without COMMAND, it only removes what ended tests left: the
# test command (scripts/run-tests.sh) and the screenshot script run it so as they end.
#   in_scratch.sh ROOT [COMMAND [ARG...]]
# The command sees its folder as ORVANE_TEST_SCRATCH. A folder that another user must enter, which
# a test makes in /tmp when its scratch is closed to them (test_util.h's OpenTempDir), is named
# /tmp/orvane-test-OWNER-... (OWNER as the scratch folder is named) and goes once its owner has
# ended, as the scratch does, even when the build folder went with the scratch in it.
set -eu
root=$1
shift

# Every test pays for what this script runs: so it starts no program but the two mkdirs of its
# folders unless a test left something behind.

# Sets start to the start time of process $1 (in clock ticks since boot); to nothing when it does
# not run. A process that has ended but is not yet reaped (a zombie, state Z or X) runs no more:
# a test killed with its ctest is one until the system reaps it.
started() {
  local stat
  start=
  read -r stat 2> /dev/null < "/proc/$1/stat" || return 0
  # The fields after the command name, which may hold spaces and parentheses itself.
  set -- ${stat##*) }
  case $1 in Z | X) return 0 ;; esac
  start=${20}
}

# Removes folder $1 and everything in it that is on its own file system, its folders made
# writable first (a test may leave some read-only); a file system still mounted in it stays.
remove() {
  find "$1" -xdev -type d ! -perm -u=rwx -exec chmod u+rwx {} + 2> /dev/null || true
  rm -rf --one-file-system "$1" 2> /dev/null || true
}

for left in "$root"/*; do
  owner=${left##*/}
  [[ $owner =~ ^[0-9]+-[0-9]+$ ]] || continue
  started "${owner%-*}"
  [ "$start" != "${owner#*-}" ] || continue
  remove "$left"
done
# The folders in /tmp are this user's tests' of every build folder.
for left in /tmp/orvane-test-*; do
  [[ ${left#/tmp/orvane-test-} =~ ^([0-9]+)-([0-9]+)- ]] || continue
  [ -d "$left" ] && [ ! -L "$left" ] && [ -O "$left" ] || continue
  started "${BASH_REMATCH[1]}"
  [ "$start" != "${BASH_REMATCH[2]}" ] || continue
  remove "$left"
done

[ $# -gt 0 ] || exit 0

started $$
owner=$$-$start
scratch=$root/$owner
# The temporary folder lies in /tmp, named as the shared folders are (so it goes with the scratch),
# not in the build folder: the paths a test makes there stay as short as a user's, and the boxes
# that name them show them whole. It is as open as /tmp is to others (but for its sticky bit), for
# the folders a test makes there for another user to enter; the rest is the test's own.
tmp=/tmp/orvane-test-$owner-tmp
[ -d "$root" ] || mkdir -p "$root"
mkdir -m 0755 "$scratch" "$tmp"
mkdir -m 0700 "$scratch/home" "$scratch/runtime"
export ORVANE_TEST_SCRATCH=$scratch
export HOME=$scratch/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$scratch/runtime
export TMPDIR=$tmp
exec "$@"
