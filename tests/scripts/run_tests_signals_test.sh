#!/usr/bin/env bash
# scripts/run-tests.sh, ended while its tests run, ends them, waits until none runs and leaves
# nothing of theirs in its scratch folder nor in /tmp: a Ctrl-C (SIGINT to the script's process
# group, as a terminal gives it), and SIGTERM, SIGHUP and SIGINT to the script alone (as a timeout,
# an editor or a CI runner gives them). The scripts run as they are, in a copy of a checkout whose
# project is two tests run through the launcher that, signalled, take a moment to end (as the
# program's own do); not the suite itself.
#   run_tests_signals_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

work=$(mktemp -d)
clone=$work/clone
started=$work/started
# Tests a failed case left running (each ends its own sleep).
stop_tests() {
  local pid
  for pid in $(cat "$started" 2> /dev/null); do kill "$pid" 2> /dev/null || true; done
}
trap 'stop_tests; rm -rf "$work"' EXIT

mkdir -p "$clone/scripts" "$clone/tests"
cp "$source_dir/scripts/run-tests.sh" "$source_dir/scripts/build-settings.sh" "$clone/scripts/"
cp "$source_dir/tests/in_scratch.sh" "$clone/tests/"
# The packages are there (the test's own build needed them); deps.sh is not what is tried here.
printf '#!/bin/sh\nexit 0\n' > "$clone/scripts/deps.sh"
cat > "$clone/CMakeLists.txt" << 'EOF'
cmake_minimum_required(VERSION 3.25)
project(Small NONE)
enable_testing()
foreach(n 1 2)
  add_test(NAME slow${n} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/in_scratch.sh ${CMAKE_BINARY_DIR}/test-scratch
                                 bash ${CMAKE_SOURCE_DIR}/slow.sh ${STARTED})
endforeach()
EOF
# Notes its id (which names its scratch), leaves a file in its scratch and temporary folder, and
# runs until a signal ends it, half a second later.
cat > "$clone/slow.sh" << 'EOF'
touch "$ORVANE_TEST_SCRATCH/home/left" "$TMPDIR/left"
trap 'kill $!; sleep 0.5; exit 1' INT TERM HUP
sleep 60 &
echo $$ >> "$1"
wait
EOF

# Whether process $1 runs (a zombie, ended but not yet reaped, does not).
runs() {
  local stat
  read -r stat 2> /dev/null < "/proc/$1/stat" || return 1
  stat=${stat##*) }
  [[ $stat != [ZX]* ]]
}

# Each case: how the signal is sent (to the script's group or to the script alone), and which.
cases='group INT
script TERM
script HUP
script INT'
while read -r whom signal; do
  what="SIG$signal to the $whom"
  : > "$started"
  # A process group of its own, as a command a shell starts in its terminal's foreground (with
  # SIGINT at its default, which a background job would have ignored).
  env --default-signal=INT setsid bash "$clone/scripts/run-tests.sh" "-DSTARTED=$started" > "$work/log" 2>&1 &
  script=$!
  for _ in $(seq 600); do
    [ ! -s "$started" ] || break
    runs "$script" || break
    sleep 0.1
  done
  if [ ! -s "$started" ]; then
    fail "$what: no test started: $(cat "$work/log")"
    break
  fi
  sleep 0.2
  case $whom in
    group) kill -s "$signal" -- -"$script" ;;
    script) kill -s "$signal" "$script" ;;
  esac
  # Ending takes the tests' half a second; a script that waits on for its tests' own end does not
  # end here.
  for _ in $(seq 100); do
    runs "$script" || break
    sleep 0.1
  done
  if runs "$script"; then
    fail "$what: the script still runs after ten seconds"
    kill -s KILL "$script"
  fi
  code=0
  wait "$script" || code=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$code" -eq "$expected" ] || fail "$what: the script ended with $code, not $expected: $(cat "$work/log")"
  for pid in $(cat "$started"); do
    ! runs "$pid" || fail "$what: a test still runs after the script ended"
  done
  left=$(find "$clone/build/test-scratch" -mindepth 1 -maxdepth 1 2> /dev/null || true)
  for pid in $(cat "$started"); do left+=" $(find /tmp -maxdepth 1 -name "orvane-test-$pid-*")"; done
  [ -z "${left// /}" ] || fail "$what: the tests' folders stay: $(tr '\n' ' ' <<< "$left")"
  stop_tests
done <<< "$cases"

[ "$status" -ne 0 ] || echo "run-tests.sh ended by signals: ok"
exit "$status"
