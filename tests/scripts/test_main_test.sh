#!/usr/bin/env bash
# The test programs' main tells ctest how a run went by its exit status: 0 when every case it ran
# passed, 77 (a skip, for ctest) when some were skipped and none failed, 1 when a case failed or
# when the filter selected no case at all (a misspelt or renamed case), which it says. Listing the
# cases and the help run none, rightly, as does a shard of a sharded run given none.
#   test_main_test.sh PROBE
# PROBE: a test program on that main with the cases Probe.Passes, Probe.Skips and
# Probe.DISABLED_Fails (tests/scripts/test_main_probe.cpp).
set -euo pipefail
probe=$1

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# expect STATUS [NAME=VALUE...] [ARG...]: the probe, run with those variables and arguments, ends
# with STATUS.
expect() {
  local want=$1 vars=() code=0 out
  shift
  while [[ ${1:-} == [A-Z]*=* ]]; do
    vars+=("$1")
    shift
  done
  out=$(env "${vars[@]}" "$probe" "$@" 2>&1) || code=$?
  [ "$code" -eq "$want" ] || fail "${vars[*]:+${vars[*]} }PROBE $*: status $code, not $want: $out"
}
expect 77
expect 0 --gtest_filter=Probe.Passes
expect 77 --gtest_filter=Probe.Skips
expect 1 --gtest_filter=Probe.NoSuchCase
expect 1 GTEST_FILTER=Probe.NoSuchCase
expect 0 --gtest_list_tests
expect 0 --gtest_list_tests --gtest_filter=Probe.NoSuchCase
expect 0 --help
expect 1 --gtest_also_run_disabled_tests
expect 1 --gtest_also_run_disabled_tests '--gtest_filter=Probe.*Fails:Probe.Skips'
# A shard of a sharded run is given each case or none: the shards beyond the cases' count get none,
# rightly, and pass.
expect 0 GTEST_TOTAL_SHARDS=5 GTEST_SHARD_INDEX=0
expect 77 GTEST_TOTAL_SHARDS=5 GTEST_SHARD_INDEX=1
expect 0 GTEST_TOTAL_SHARDS=5 GTEST_SHARD_INDEX=4

# The run that selected nothing says so.
out=$("$probe" --gtest_filter=Probe.NoSuchCase 2>&1) || true
[[ $out == *"No case matches the filter Probe.NoSuchCase"* ]] || fail "the run that tested nothing did not say so: $out"

[ "$status" -ne 0 ] || echo "test main: ok"
exit "$status"
