# The CMake settings that both build scripts (build-and-run.sh, run-tests.sh) give a build folder,
# kept in this one place: the quick start's build and the tests' build of the same folder are then
# one build (neither recompiles what the other compiled), and either finds in the compiler cache
# what the other, or the same script in another clone, compiled. Sourced, not run: it appends the
# settings to the array cmake_flags and exports the compiler cache's.
#   source scripts/build-settings.sh

# A machine that keeps a compiler cache uses it: rebuilds after a switch of branches come from it.
# Paths are hashed relative to the checkout, and its folder not at all, so a fresh clone in another
# folder (as CI makes) finds what an earlier build of the same sources left (the debugging
# information then names the folder of the build that filled the cache).
if command -v ccache > /dev/null; then
  cmake_flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if [ -z "${CCACHE_BASEDIR:-}" ]; then
    # The cache reads a `$` in its settings as the start of a variable's name, and no form of the
    # character escapes it: a checkout whose path holds one gives it the nearest folder above whose
    # path holds none. That serves as well, as long as it is not the root (which holds the system's
    # headers too): the paths in the checkout and its build folder are made relative to the build
    # folder either way.
    CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    while [[ $CCACHE_BASEDIR == *'$'* ]]; do
      CCACHE_BASEDIR=${CCACHE_BASEDIR%/*}
    done
    if [ -z "$CCACHE_BASEDIR" ]; then
      echo "The compiler cache finds only what this clone compiled itself: its path's first folder has a \$ in its" \
        "name, which the cache takes for a variable." >&2
    fi
  fi
  [ -z "$CCACHE_BASEDIR" ] || export CCACHE_BASEDIR
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  # The test programs' precompiled headers: the cache hashes each header's contents, not the
  # times the build gave its files, and keeps the compilations that use one. Nor does it hash the
  # locale, which changes only the language of the compiler's messages: a clone built under another
  # LANG finds what this one compiled.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime,locale}"
fi
# CI (the variable CI set) treats every compiler warning as an error, and builds with no more
# debugging information than the functions, files and lines a crash names: no one debugs its build.
if [ -n "${CI:-}" ]; then
  cmake_flags+=(-DORVANE_WERROR=ON -DORVANE_LINE_TABLES=ON)
else
  cmake_flags+=(-DORVANE_WERROR=OFF -DORVANE_LINE_TABLES=OFF)
fi
