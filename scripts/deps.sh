#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
# The one place the package list lives: build-and-run.sh and run-tests.sh both call it. Packages
# named as arguments are installed with them (CI's second compiler).
#   deps.sh [PACKAGE...]
set -euo pipefail

packages=(
  # build (ccache keeps compiled objects for the next build on the machine)
  cmake ninja-build pkg-config g++ ccache
  # a faster linker (the build uses it when it is there)
  lld
  # the sources' layout is checked
  clang-format
  # libraries
  qt6-base-dev libfmt-dev libisal-dev libfreeimage-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # Qt's Wayland platform: on a Wayland desktop the program is the compositor's own client (X,
  # through the desktop's X server, is what it falls back to)
  qt6-wayland
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg genisoimage xorriso libfec-dev libcdio-utils bc
  # the check that every test runs in a scratch folder of its own reads ctest's list of them
  jq
  # which flushes a job asks the system for (strace) on a loop device's file system (e2fsprogs)
  strace e2fsprogs
  # a file system in user space that fails on request (the jobs' tests on such a target)
  libfuse3-dev fuse3
  # the texts are Japanese; the skin's labels are painted in DejaVu Sans (the tests see only these
  # two, tests/fonts.conf); offscreen and X tests (scripts/with-xvfb.sh gives the server a cookie
  # with xauth; xdotool gives real windows real input)
  fonts-ipafont-gothic fonts-dejavu-core xvfb xauth xdotool
  # the installed .desktop file is checked
  desktop-file-utils
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
