#!/usr/bin/env bash
# Runs COMMAND on a virtual X display of its own (Xvfb) and ends the server after it; the exit
# status is COMMAND's. The server takes the first free display number itself and tells it once it
# accepts connections (-displayfd): a number picked beforehand could be taken in between by any
# other X server starting at the same moment. Only holders of a fresh cookie may connect; the
# cookie reaches xauth on its standard input, never on a command line (which every user can read).
# COMMAND sees none of the desktop's scale, theme or style settings (scripts/desktop-variables).
#
# The server never resets: by default it does each time its last client leaves, and then drops
# every connection not yet through its set-up, so a program starting while a short-lived client
# (an xdotool) comes and goes would find no display.
#
# COMMAND and the server never outlive the script: SIGTERM, SIGHUP and SIGINT are passed on to
# COMMAND (but a Ctrl-C, which the terminal gives it directly) and end the server, and both are
# started to be killed by the kernel when the script dies, so a SIGKILL (which no trap sees: a
# QProcess's destructor sends it) takes them along too.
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

# Which of SIGINT and SIGQUIT the script's caller left at their default: only those are
# given back to COMMAND. Asked before the script sets traps of its own; bash lists a signal it
# was given ignored as trapped to ''.
defaults=
for signal in INT QUIT; do
  [ -n "$(trap -p "$signal")" ] || defaults+=,$signal
done

dir=$(mktemp -d)
server=
command=

# Whether the process PID the script started still runs, by the shell's own account: the shell
# reaps a process as soon as it ends, and its id is then free for another, which must never get a
# signal meant for it.
running() {
  jobs -rp | grep -qx "$1"
}

# Ends process PID with SIGNAL (none: it has been sent one already), and with SIGKILL when it is
# still there after five seconds.
stop() {
  local pid=$1 signal=$2 tries=50
  running "$pid" || return 0
  if [ -n "$signal" ]; then
    kill -s "$signal" "$pid" 2> /dev/null || return 0
  fi
  while running "$pid"; do
    if [ $tries -eq 0 ]; then
      kill -s KILL "$pid" 2> /dev/null || true
      break
    fi
    sleep 0.1
    tries=$((tries - 1))
  done
  wait "$pid" 2> /dev/null || true
}

# SIGNAL: what COMMAND is asked to end with, when it still runs (none: it has been sent one).
cleanup() {
  [ -z "$command" ] || stop "$command" "$1"
  [ -z "$server" ] || stop "$server" TERM
  command=
  server=
  rm -rf "$dir"
}

# Whether the script's process group is its terminal's foreground group: a Ctrl-C typed there
# reaches every process of the group, COMMAND (which stays in it) included.
in_foreground() {
  local stat fields
  read -r stat < /proc/$$/stat || return 1
  read -ra fields <<< "${stat##*) }"
  [ "${fields[2]}" = "${fields[5]}" ]
}

# A signal ends COMMAND as it ended the script, then the script itself, so that its caller sees
# what ended it. A SIGINT that comes while the script is in its terminal's foreground is taken as
# typed there, and not passed on: COMMAND has it already, and a second can mean "stop at once".
on_signal() {
  local pass=$1
  if [ "$1" = INT ] && in_foreground; then
    pass=
  fi
  cleanup "$pass"
  trap - "$1" EXIT
  kill -s "$1" "$$"
}
trap 'cleanup TERM' EXIT
for signal in TERM HUP INT; do
  # shellcheck disable=SC2064  # the signal's name is fixed here, once per trap
  trap "on_signal $signal" "$signal"
done

# What starts the server and COMMAND: the kernel kills them when this script dies, and SIGINT and
# SIGQUIT reach them as they would a command run in the foreground (a background job of a shell
# without job control starts with both ignored) unless the script's caller had them ignored.
# Run as a simple command in the background, so that the script itself is their parent.
spawn=(env ${defaults:+"--default-signal=${defaults#,}"} setpriv --pdeathsig KILL --)

# The server reads its cookies from the file before its number is known; the clients find the
# cookie under the display's name, added once the number is.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: > "$dir/server-auth"
: > "$dir/auth"
printf 'add :0 . %s\n' "$cookie" | xauth -q -f "$dir/server-auth" source -
mkfifo "$dir/display"
"${spawn[@]}" Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp -auth "$dir/server-auth" 3> "$dir/display" > "$dir/log" 2>&1 &
server=$!
# One line, the number, once the server is ready; nothing when it failed to start.
number=
read -r number < "$dir/display" || true
if [ -z "$number" ]; then
  running "$server" || server=
  echo "with-xvfb.sh: the X server did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi
export XAUTHORITY=$dir/auth
printf 'add :%s . %s\n' "$number" "$cookie" | xauth -q source -
export DISPLAY=:$number

# In the background, so that the traps above run as soon as a signal comes rather than when
# COMMAND ends; its standard input stays the script's (not the empty file a background job gets),
# and it stays in the script's process group, so a terminal the script reads from, COMMAND reads
# from as well.
"${spawn[@]}" "$@" 0<&0 &
command=$!
status=0
wait "$command" || status=$?
command=
# A server that ended before its command did: what it said, for whoever finds the command failing.
if ! running "$server"; then
  server=
  echo "with-xvfb.sh: the X server ended before the command did" >&2
  cat "$dir/log" >&2
fi
exit "$status"
