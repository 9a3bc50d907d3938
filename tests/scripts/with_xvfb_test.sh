#!/usr/bin/env bash
# scripts/with-xvfb.sh: COMMAND's exit status and standard input are its own, it sees none of the
# desktop's scale settings, and the display's cookie is given to xauth on no command line.
#   with_xvfb_test.sh PATH/TO/with-xvfb.sh
set -euo pipefail
script=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xauth; do
  if ! command -v "$tool" > /dev/null; then
    [ -z "${CI:-}" ] || fail "$tool is not installed (scripts/deps.sh installs it)"
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every command line xauth is given is noted, and the real xauth runs.
mkdir "$work/bin"
cat > "$work/bin/xauth" << 'EOF'
#!/bin/sh
printf '%s\n' "$*" >> "$XAUTH_ARGUMENTS"
exec "$REAL_XAUTH" "$@"
EOF
chmod +x "$work/bin/xauth"
export REAL_XAUTH
REAL_XAUTH=$(command -v xauth)
export XAUTH_ARGUMENTS=$work/xauth-arguments
export PATH=$work/bin:$PATH

# The command's exit status and its standard input pass through; a HiDPI desktop's scale settings
# don't (status 4), and the platform theme is the one Qt takes without a desktop.
status=0
echo hello | QT_SCALE_FACTOR=2 QT_SCREEN_SCALE_FACTORS=2 QT_FONT_DPI=144 QT_QPA_PLATFORMTHEME=gtk3 \
  "$script" sh -c '[ -z "${QT_SCALE_FACTOR+1}${QT_SCREEN_SCALE_FACTORS+1}${QT_FONT_DPI+1}" ] || exit 4
                   [ "$QT_QPA_PLATFORMTHEME" = generic ] || exit 4
                   read -r line && [ "$line" = hello ] && exit 3' || status=$?
[ $status -eq 3 ] || fail "the command's status came back as $status, not 3"

# Running (not a zombie nobody reaped yet).
# The cookie stands on no command line (every user can read those): xauth is never given it there.
"$script" sh -c 'xauth list "$DISPLAY" | awk "{ print \$3 }" > "$1"' sh "$work/cookie"
[ -s "$work/cookie" ] || fail "the command found no cookie"
if grep -qFf "$work/cookie" "$XAUTH_ARGUMENTS"; then
  fail "xauth was given the cookie on its command line"
fi
echo "ok: the command's status, input and environment, and the cookie off command lines"
