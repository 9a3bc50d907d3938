#!/usr/bin/env bash
# Runs COMMAND on a virtual X display of its own (Xvfb) and ends the server after it; the exit
# status is COMMAND's. The server takes the first free display number itself and tells it once it
# accepts connections (-displayfd): a number picked beforehand could be taken in between by any
# other X server starting at the same moment. Only holders of a fresh cookie may connect; the
# cookie reaches xauth on its standard input, never on a command line (which every user can read).
# COMMAND sees none of the desktop's scale, theme or style settings (scripts/desktop-variables).
#   with-xvfb.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARG...]
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
screen=1280x1024x24
if [ "${1:-}" = --screen ]; then
  screen=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARG...]" >&2; exit 2; }

# Clears or sets each variable the list names, as the tests' environment does.
while IFS= read -r line; do
  case $line in
    '' | '#'*) ;;
    *=*) export "$line" ;;
    *) unset "$line" ;;
  esac
done < "$here/desktop-variables"

dir=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server reads its cookies from the file before its number is known; the clients find the
# cookie under the display's name, added once the number is.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: > "$dir/server-auth"
: > "$dir/auth"
printf 'add :0 . %s\n' "$cookie" | xauth -q -f "$dir/server-auth" source -
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$dir/server-auth" 3> "$dir/display" > "$dir/log" 2>&1 &
server=$!
# One line, the number, once the server is ready; nothing when it failed to start.
number=
read -r number < "$dir/display" || true
if [ -z "$number" ]; then
  echo "with-xvfb.sh: the X server did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi
export XAUTHORITY=$dir/auth
printf 'add :%s . %s\n' "$number" "$cookie" | xauth -q source -
export DISPLAY=:$number

# In the foreground: a command of a shell without job control run in the background would start
# with SIGINT ignored.
set +e
"$@"
status=$?
exit "$status"
