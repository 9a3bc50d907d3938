#!/usr/bin/env bash
# scripts/build-and-run.sh builds and starts the program, or only builds it with --build-only, and
# its build in a second clone (another folder, whose name holds a `$`, built under another locale)
# finds the first clone's compilations in the compiler cache. The scripts run as they are, in two copies of a checkout whose project is one small
# program compiled with debugging information (which names the folder it was built in).
#   build_and_run_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v ccache > /dev/null; then
  [ -z "${CI:-}" ] || fail "ccache is not installed (scripts/deps.sh installs it)"
  echo "SKIP: ccache is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh shell's: the cache settings of the build that runs this test are not the checkout's.
unset CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_SLOPPINESS CCACHE_DISABLE CCACHE_RECACHE
export CCACHE_DIR=$work/cache

first=$work/clone
mkdir -p "$first/scripts"
cp "$source_dir/scripts/build-and-run.sh" "$source_dir/scripts/build-settings.sh" "$first/scripts/"
# The packages are there (the test's own build needed them); deps.sh is not what is tried here.
printf '#!/bin/sh\nexit 0\n' > "$first/scripts/deps.sh"
cat > "$first/CMakeLists.txt" << 'EOF'
cmake_minimum_required(VERSION 3.25)
project(Small LANGUAGES CXX)
option(ORVANE_WERROR "" OFF)
set(CMAKE_BUILD_TYPE RelWithDebInfo)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_executable(orvane-creator main.cpp)
EOF
cat > "$first/main.cpp" << 'EOF'
#include <cstdio>
int main(int argc, char** argv) { std::printf("started with %s\n", argc > 1 ? argv[1] : "nothing"); }
EOF
# A folder whose name holds a `$` and a word, which the compiler cache would take for a variable.
second="$work/Budget \$perso 2026/second clone"
mkdir -p "${second%/*}"
cp -a "$first" "$second"

# The folder the settings give the compiler cache, as the cache itself reads it, is the clone's
# own or one above it, whatever `$` the clone's path holds.
for name in 'Budget $perso 2026' '$HOME' 'a${PATH}b' 'plain $'; do
  clone="$work/settings/$name/clone"
  mkdir -p "$clone/scripts"
  cp "$source_dir/scripts/build-settings.sh" "$clone/scripts/"
  base=$(cd "$clone" && bash -c 'cmake_flags=(); source scripts/build-settings.sh; ccache --get-config base_dir' 2>&1) ||
    fail "in '$name': the compiler cache refused its settings: $base"
  [[ $clone == "$base" || $clone == "$base"/* ]] ||
    fail "in '$name': the compiler cache's base folder '$base' is not one the clone is in"
done

cd "$work"
# Developers who work in other languages (the tests' own locale cleared).
out=$(env -u LC_ALL LANG=de_DE.UTF-8 bash "$first/scripts/build-and-run.sh" --build-only face 2>&1) ||
  fail "--build-only failed: $out"
[ -x "$first/build/bin/orvane-creator" ] || fail "--build-only built no program"
[[ $out != *started* ]] || fail "--build-only started the program"

ccache --zero-stats > /dev/null
out=$(env -u LC_ALL LANG=ja_JP.UTF-8 bash "$second/scripts/build-and-run.sh" face 2>&1) ||
  fail "the second clone's run failed: $out"
[[ $out == *"started with face"* ]] || fail "the program did not start with its argument: $out"
stats=$(ccache --print-stats)
hits=$(awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }' <<< "$stats")
[ "$hits" -ge 1 ] || fail "the second clone's build found nothing in the compiler cache: $(grep -E '_(hit|miss)' <<< "$stats" | tr '\t\n' '= ')"
echo "build-and-run: ok"
