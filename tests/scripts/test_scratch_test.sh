#!/usr/bin/env bash
# No test reads or writes the developer's own folders, and what a test leaves, even one that was
# killed, goes: every test of the build runs through the launcher (tests/in_scratch.sh); the
# suite's programs that keep a log, a cache or scratch files, each run as ctest runs it with the
# home and temporary folder of a developer (who keeps a log of the program's already), leave both
# as they were; and the scratch of a test killed, with a folder it made in /tmp for another user,
# goes when the next test starts.
#   test_scratch_test.sh BUILD_DIR CTEST LAUNCHER...
# LAUNCHER: the words tests/CMakeLists.txt puts in front of every test (bash, the script, the
# folder its scratch goes in).
set -euo pipefail
build=$1
ctest=$2
shift 2
launcher=("$@")
root=${launcher[-1]}

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
if ! command -v jq > /dev/null; then
  [ -z "${CI:-}" ] || { echo "FAIL: jq (package jq) is needed and missing" >&2; exit 1; }
  echo "SKIP: jq (package jq) is needed"
  exit 77
fi

# The tests as ctest would run them: a command, and its folder.
tests=$("$ctest" --test-dir "$build" --show-only=json-v1)

# Every test's command starts with the launcher (ctest names the shell by its full path).
expected=$(printf '%s\n' "${launcher[@]:1}" | jq -R . | jq -s -c .)
without=$(jq -r --argjson rest "$expected" \
  '.tests[] | select((.command[0] | test("(^|/)bash$") | not) or .command[1:($rest | length) + 1] != $rest)
   | .name' <<< "$tests")
[ -z "$without" ] || fail "tests not run through the launcher: $(tr '\n' ' ' <<< "$without")"

# A developer's home, with a log of the program's own, and temporary folder.
watched=$(mktemp -d)
trap 'rm -rf "$watched"' EXIT
mkdir -p "$watched/home/.local/state/orvane-creator" "$watched/tmp"
echo "the developer's own log" > "$watched/home/.local/state/orvane-creator/aspi.log"
snapshot() {
  (cd "$watched" && find . -printf '%p %y %s %m %T@\n' | sort)
  cat "$watched/home/.local/state/orvane-creator/aspi.log"
}
before=$(snapshot)
# A burn on the emulated recorder (its command log in the state folder, its work folder in the
# cache), the engine's driver, the recording engine on a DVD recorder (its disc in the cache), a
# program with a window.
# Each as PROGRAM:CASE, the test that runs the program and the case it runs of it.
wanted='authoring_disc_job_run_test:DiscJobRunTest.BurnOnTheEmulatedRecorder
recording_engine_cli_test:EngineCli.ListsTheEmulatedRecorder
recording_mmc_dvd_recording_test:MmcDvdRecording.ACdIsWrittenAsThePlainMmcRecorderWritesIt
ui_test_environment_test:TestEnvironment.ScreenIsNotScaled'
ran=0
for item in $wanted; do
  name=${item%%:*}
  test=$(jq -c --arg name "$name" '.tests[] | select(.name == $name)' <<< "$tests")
  [ -n "$test" ] || { fail "no test $name to run"; continue; }
  mapfile -t command < <(jq -r '.command[]' <<< "$test")
  command+=("--gtest_filter=${item#*:}")
  folder=$(jq -r '.properties[]? | select(.name == "WORKING_DIRECTORY") | .value' <<< "$test")
  code=0
  out=$(cd "${folder:-$build}" && env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME \
    -u XDG_STATE_HOME -u XDG_RUNTIME_DIR -u ORVANE_TEST_SCRATCH HOME="$watched/home" TMPDIR="$watched/tmp" \
    "${command[@]}" 2>&1) || code=$?
  # 77: the case skipped (a tool it needs is missing), as the program tells ctest.
  if [ "$code" -eq 77 ]; then
    echo "skipped: $item"
    continue
  fi
  [ "$code" -eq 0 ] || fail "$item failed: $out"
  ran=$((ran + 1))
done
after=$(snapshot)
[ "$before" = "$after" ] ||
  fail "the developer's home or temporary folder changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"

# A test killed leaves its scratch, with a folder made in /tmp for another user: gone once the
# next test starts.
left=$("${launcher[@]}" sh -c 'mkdir "$TMPDIR/left" "/tmp/orvane-test-${ORVANE_TEST_SCRATCH##*/}-shared"
  echo "$ORVANE_TEST_SCRATCH"; kill -KILL $$' || true)
[[ $left == "$root"/* ]] || fail "the killed test had no scratch of its own: '$left'"
shared=/tmp/orvane-test-${left##*/}-shared
tmp=/tmp/orvane-test-${left##*/}-tmp
[ -d "$tmp/left" ] && [ -d "$shared" ] || fail "the killed test's scratch was not left"
"${launcher[@]}" true
[ ! -e "$left" ] || fail "the killed test's scratch is still there: $left"
[ ! -e "$tmp" ] || fail "the killed test's temporary folder is still there: $tmp"
[ ! -e "$shared" ] || fail "the killed test's folder in /tmp is still there: $shared"

# The same when the scratch went before (with its build folder): the folders in /tmp go too.
left=$("${launcher[@]}" sh -c 'mkdir "/tmp/orvane-test-${ORVANE_TEST_SCRATCH##*/}-shared"
  echo "$ORVANE_TEST_SCRATCH"; kill -KILL $$' || true)
rm -rf "$left"
"${launcher[@]}" true
for folder in /tmp/orvane-test-"${left##*/}"-tmp /tmp/orvane-test-"${left##*/}"-shared; do
  [ ! -e "$folder" ] || fail "a folder in /tmp of a killed test whose scratch went is still there: $folder"
done

# A test that has ended but is not yet reaped (a zombie: its ctest was killed with it, and the
# system has not got to it) runs no more: its scratch and folders in /tmp go too. Its parent here
# never reaps it: Perl waits for no child unless told. (A shell's background child is no use: the
# shell reaps it if it ends before the shell execs something that never waits, as on a busy machine.)
parent_note=$(mktemp)
perl -e 'my $child = fork() // die "fork: $!";
  exit 0 unless $child;
  open(my $note, ">", $ARGV[0]) or die "$ARGV[0]: $!";
  print $note "$child\n";
  close($note);
  sleep 60' "$parent_note" &
parent=$!
zombie=
state=
for _ in $(seq 600); do
  zombie=$(cat "$parent_note")
  if [ -n "$zombie" ] && read -r stat 2> /dev/null < "/proc/$zombie/stat"; then
    read -ra fields <<< "${stat##*) }"
    state=${fields[0]}
    [ "$state" != Z ] || break
  fi
  sleep 0.05
done
if [ "$state" = Z ]; then
  owner=$zombie-${fields[19]}
  mkdir -p "$root/$owner" "/tmp/orvane-test-$owner-tmp"
  "${launcher[@]}" true
  [ ! -e "$root/$owner" ] || fail "the scratch of a test that ended (a zombie) is still there"
  [ ! -e "/tmp/orvane-test-$owner-tmp" ] || fail "the temporary folder of a test that ended (a zombie) is still there"
  rm -rf "$root/$owner" "/tmp/orvane-test-$owner-tmp"
else
  fail "no zombie to try the launcher with"
fi
kill "$parent"
wait "$parent" 2> /dev/null || true
rm -f "$parent_note"

[ "$status" -ne 0 ] || echo "test scratch: ok ($ran programs run)"
exit "$status"
