#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the project is not laid out as .clang-format says.
# With --fix, lays them out instead. Without clang-format it exits 77 (a skip for ctest), or fails
# under CI.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format > /dev/null; then
  echo "clang-format (package clang-format) is needed and missing" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
# Another major version lays some constructs out differently: its verdict would be noise.
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ] && [ "${1:-}" != --fix ]; then
  echo "the layout is that of clang-format 14; this is version ${version:-unknown}: not checked" >&2
  exit 77
fi
mapfile -d '' files < <(find app authoring bench cmake conversion platform recording tests tools ui \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
