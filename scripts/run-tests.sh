#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize: the same in an AddressSanitizer and
# UndefinedBehaviorSanitizer build; with --tsan: the threaded tests in a ThreadSanitizer build.
# Arguments -DNAME=VALUE go to CMake after the mode's own (CI builds the benchmarks in the
# sanitizer build too, so that its compiler sees every source). CC and CXX choose the compiler.
# With --build-only, builds what the tests need and runs none (CI builds a later run's tree while
# an earlier run's tests go on).
#   run-tests.sh [--sanitize|--tsan] [--build-only] [-DNAME=VALUE...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
cmake_flags=()
ctest_flags=()
targets=()
mode=
build_only=false
extra_cmake_flags=()
usage="usage: $0 [--sanitize|--tsan] [--build-only] [-DNAME=VALUE...]"
for arg in "$@"; do
  case "$arg" in
    -D*) extra_cmake_flags+=("$arg") ;;
    --build-only) build_only=true ;;
    *) [ -z "$mode" ] || { echo "$usage" >&2; exit 2; }
       mode=$arg ;;
  esac
done
case "$mode" in
  --sanitize) build=build-asan; cmake_flags+=(-DORVANE_SANITIZE=ON -DORVANE_UNITY_BUILD=ON -DORVANE_BENCH=OFF) ;;
  # The programs that drive real windows under an X server (*_on_x_test) stay out of the ThreadSanitizer
  # run: Qt's X plugin and libxcb pass every event between their reader thread and the UI thread
  # outside anything the sanitizer can see, and the instrumented program is too slow for their waits.
  --tsan) build=build-tsan; cmake_flags+=(-DORVANE_TSAN=ON -DORVANE_UNITY_BUILD=ON -DORVANE_BENCH=OFF); ctest_flags+=(-L threads -E '_on_x_test$')
          targets+=(--target thread_tests) ;;  # only the programs the run checks
  "") ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# The compiler cache and warnings as errors under CI, as build-and-run.sh gives them too.
source scripts/build-settings.sh

bash scripts/deps.sh
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja "${cmake_flags[@]}" "${extra_cmake_flags[@]}"
cmake --build "$build" -j "$jobs" "${targets[@]}"
"$build_only" && exit 0
# The conversion tests' media clips are the same in every build: a sanitizer build starts from a
# copy of the normal build's (their fixture makes them again only when the stamp in the folder
# does not match its script).
if [ "$build" != build ] && [ -f build/test-media/.stamp ] && [ ! -e "$build/test-media" ]; then
  cp -a build/test-media "$build/test-media"
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# tests/tsan.supp: reports from inside Debian's uninstrumented Qt and FFmpeg, and only those. Each
# program reads it as it starts, those a test runs as another user too: they read a copy in /tmp,
# as the checkout's folder may be closed to them. Its path quoted: the sanitizer would end an
# unquoted one at the first space.
tsan_suppressions=
if [ "$mode" = --tsan ]; then
  tsan_suppressions=$(mktemp /tmp/orvane-tsan-XXXXXX.supp)
  cp tests/tsan.supp "$tsan_suppressions"
  chmod 0644 "$tsan_suppressions"
fi
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=\"$tsan_suppressions\"}
# What the run's tests left in their scratch folders goes with the run, once they have ended (a
# test of another run still going keeps its own).
cleanup() {
  bash tests/in_scratch.sh "$build/test-scratch"
  [ -z "$tsan_suppressions" ] || rm -f "$tsan_suppressions"
}
trap cleanup EXIT

# ctest and its tests run in a session of their own, led by ctest, so that a signal that ends the
# script reaches all of them: a Ctrl-C (which the terminal gives the script alone), a Ctrl-\, and a
# SIGTERM, SIGHUP or SIGINT from a timeout, an editor or a CI runner (which signal just the process
# they started). The run then ends once none of them runs, as ctest, ended, does not wait for its
# tests, and what they leave goes with it. Started in the background, so that the traps run as
# soon as a signal comes, with SIGINT and SIGQUIT at their defaults (a background job would have
# them ignored), and with the script's standard input.
ctest=
# Waits up to $1 tenths of a second for the tests to end, that is for no process of their session
# to run (one that has ended but is not yet reaped, a zombie, does not); fails when some still do.
tests_end_within() {
  local tries=$1
  while pgrep -s "$ctest" -r D,I,P,R,S,T,t,W > /dev/null; do
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
    tries=$((tries - 1))
  done
}
on_signal() {
  trap '' INT TERM HUP QUIT
  pkill --signal "$1" -s "$ctest" || true
  # They end at once, or after a moment of their own. What a test's shell started in the background
  # ignores SIGINT and SIGQUIT (an X server, a file system daemon): what is still there after three
  # seconds gets a SIGTERM, and what is there five seconds later is killed.
  if ! tests_end_within 30; then
    pkill --signal TERM -s "$ctest" || true
    if ! tests_end_within 50; then
      pkill --signal KILL -s "$ctest" || true
      tests_end_within 50 || true
    fi
  fi
  cleanup
  trap - "$1" EXIT
  kill -s "$1" "$$"
}
for signal in INT TERM HUP QUIT; do
  # shellcheck disable=SC2064  # the signal's name is fixed here, once per trap
  trap "on_signal $signal" "$signal"
done
env --default-signal=INT,QUIT setsid ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 \
  "${ctest_flags[@]}" 0<&0 &
ctest=$!
wait "$ctest"
