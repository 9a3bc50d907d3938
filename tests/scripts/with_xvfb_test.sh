#!/usr/bin/env bash
# scripts/with-xvfb.sh: COMMAND's exit status and standard input are its own, it sees none of the
# desktop's scale settings, and however the script is ended (SIGTERM, SIGHUP, SIGINT, SIGKILL, a
# Ctrl-C at its terminal) its command and its X server end with it within a bounded wait; a caught
# signal reaches the command once and ends the script with that signal.
# The display's cookie stands on no process's command line (every user can read those), and the
# server never drops a client still connecting because another one left.
#   with_xvfb_test.sh PATH/TO/with-xvfb.sh
set -euo pipefail
script=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xauth xdotool setpriv; do
  if ! command -v "$tool" > /dev/null; then
    [ -z "${CI:-}" ] || fail "$tool is not installed (scripts/deps.sh installs it)"
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
# The processes a failed check may leave running. Emptied once they are seen gone: their ids may
# soon be another process's, on a machine running other tests beside this one.
pids=()
finish() {
  for pid in "${pids[@]}"; do kill -s KILL "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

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

# A client whose connection is not yet through its set-up (a program still starting) keeps it
# while another client comes and goes, leaving the server without any (an X server that resets
# then drops it).
cat > "$work/half-open.pl" << 'EOF'
use strict;
use warnings;
use Socket;
my ($number) = ($ENV{DISPLAY} =~ /^:(\d+)$/) or die "no display\n";
my ($cookie) = (`xauth list :$number` =~ /MIT-MAGIC-COOKIE-1\s+([0-9a-f]{32})/) or die "no cookie\n";
socket(my $x, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!\n";
connect($x, pack_sockaddr_un("\0/tmp/.X11-unix/X$number")) or die "connect: $!\n";
system("xdotool", "getmouselocation") == 0 or die "xdotool failed\n";
sleep 1;
my $name = "MIT-MAGIC-COOKIE-1";
my $setup = pack("a1 x S S S S x2", "l", 11, 0, length($name), 16) . pack("a20", $name) . pack("H32", $cookie);
$SIG{PIPE} = "IGNORE";
my $answer = "";
if ((syswrite($x, $setup) // 0) == length($setup)) {
  sysread($x, $answer, 1);
}
print $answer eq "\x01" ? "accepted\n" : $answer eq "" ? "dropped\n" : "refused\n";
EOF
answer=$("$script" perl "$work/half-open.pl" | tail -n 1)
[ "$answer" = accepted ] || fail "a connection still in its set-up was $answer when another client left"

# The command starts with the signals ignored and blocked that it would have had in the foreground:
# none of them made ignored by running it in the background, and one the caller ignores still is.
# The command itself reads its masks: a shell waiting for a child blocks every signal meanwhile.
show='exec grep -E "^Sig(Ign|Blk)" /proc/self/status'
for ignored in QUIT INT; do
  direct=$(trap '' "$ignored"; sh -c "$show")
  through=$(trap '' "$ignored"; "$script" sh -c "$show")
  [ "$through" = "$direct" ] \
    || fail "with SIG$ignored ignored by its caller the command started with '$through', not '$direct'"
done
direct=$(sh -c "$show")
through=$("$script" sh -c "$show")
[ "$through" = "$direct" ] || fail "the command started with '$through', not '$direct'"

# Running (not a zombie nobody reaped yet).
# Fields of /proc/PID/stat after the program's name (state, parent, ...) in the array `fields`;
# false when there is no such process. Builtins only: this runs for every process on the machine.
stat_fields() {
  local stat
  read -r stat 2> /dev/null < "/proc/$1/stat" || return 1
  read -ra fields <<< "${stat##*) }"
}
alive() { stat_fields "$1" && [ "${fields[0]}" != Z ]; }

# The id of the X server PARENT started (with -displayfd the server makes no lock file naming it).
server_of() {
  local proc name
  for proc in /proc/[0-9]*; do
    read -r name 2> /dev/null < "$proc/comm" && [ "$name" = Xvfb ] || continue
    stat_fields "${proc#/proc/}" && [ "${fields[1]}" = "$1" ] && echo "${proc#/proc/}"
  done
  return 0
}

# Waits up to 20 seconds for each PID to be gone.
gone_soon() {
  local pid tries
  for pid in "$@"; do
    tries=200
    while alive "$pid" && [ $tries -gt 0 ]; do
      sleep 0.1
      tries=$((tries - 1))
    done
    alive "$pid" && return 1
  done
  return 0
}

# The command notes its id, its display, its cookie file and its parent (the script), then waits
# for a signal. It notes every signal it is sent (perl, as bash would run its trap once for two
# that come close together), and ends a second after the first: long enough for a second to come.
cat > "$work/command.sh" << 'EOF'
note=$1
xauth list "$DISPLAY" | awk '{ print $3 }' > "$note.cookie"
echo "$$ ${DISPLAY#:} $XAUTHORITY $PPID" > "$note.tmp"
mv "$note.tmp" "$note"
exec perl -e '
  my ($file, $left) = ($ARGV[0], undef);
  for my $signal (qw(TERM HUP INT)) {
    $SIG{$signal} = sub {
      open(my $f, ">>", $file) or die; print $f "$signal\n"; close($f);
      $left //= 20;
    };
  }
  while (!defined $left || $left-- > 0) { select(undef, undef, undef, 0.05) }
  exit 1;' "$note.signal"
EOF

for signal in TERM HUP INT KILL; do
  note=$work/$signal
  # As a user's shell starts it: a background job of a script starts with SIGINT ignored. In a
  # session of its own, away from any terminal the tests run in: there a SIGINT would be taken as
  # typed at the terminal, which sends it to the command itself.
  env --default-signal=INT setsid "$script" bash "$work/command.sh" "$note" &
  runner=$!
  pids+=("$runner")
  tries=600
  while [ ! -e "$note" ] && [ $tries -gt 0 ] && alive "$runner"; do
    sleep 0.1
    tries=$((tries - 1))
  done
  [ -e "$note" ] || fail "$signal: the command did not start"
  read -r command display authority _ < "$note"
  server=$(server_of "$runner")
  [ -n "$server" ] || fail "$signal: no X server for display :$display"
  pids+=("$command" "$server")

  # The cookie is on no command line, neither now nor on any xauth's.
  [ -s "$note.cookie" ] || fail "$signal: the command found no cookie for :$display"
  if grep -lsFf "$note.cookie" /proc/[0-9]*/cmdline; then
    fail "$signal: the cookie stands on the command line above"
  fi
  if grep -qFf "$note.cookie" "$XAUTH_ARGUMENTS"; then
    fail "$signal: xauth was given the cookie on its command line"
  fi

  kill -s "$signal" "$runner"
  status=0
  wait "$runner" 2> /dev/null || status=$?
  gone_soon "$command" || fail "$signal: the command still runs"
  gone_soon "$server" || fail "$signal: the X server still runs"
  pids=()
  if [ "$signal" != KILL ]; then
    [ "$(cat "$note.signal" 2> /dev/null)" = "$signal" ] \
      || fail "$signal: the command was not ended by $signal (it noted '$(cat "$note.signal" 2> /dev/null)')"
    [ $status -eq $((128 + $(kill -l "$signal"))) ] || fail "$signal: the script ended with status $status"
    [ ! -e "$authority" ] || fail "$signal: the cookie file $authority was left behind"
  else
    rm -rf "$(dirname "$authority")"  # no trap runs on SIGKILL
  fi
  echo "ok: $signal ends the command and the server"
done

# Ctrl-C typed at a terminal, with the script in the terminal's foreground (here a terminal of its
# own, made by script(1)): the terminal sends SIGINT to the command itself, and the script must
# not send it a second.
note=$work/typed
mkfifo "$work/keys"
script -qfc "env --default-signal=INT $(printf %q "$script") bash $(printf %q "$work/command.sh") $(printf %q "$note")" \
  /dev/null < "$work/keys" > "$work/typed.out" 2>&1 &
runner=$!
pids+=("$runner")
exec {keys}> "$work/keys"
tries=600
while [ ! -e "$note" ] && [ $tries -gt 0 ] && alive "$runner"; do
  sleep 0.1
  tries=$((tries - 1))
done
[ -e "$note" ] || fail "Ctrl-C: the command did not start ($(cat "$work/typed.out"))"
read -r command display authority parent < "$note"
server=$(server_of "$parent")
[ -n "$server" ] || fail "Ctrl-C: no X server for display :$display"
pids+=("$command" "$server" "$parent")
printf '\003' >&"$keys"
gone_soon "$command" || fail "Ctrl-C: the command still runs"
gone_soon "$server" "$parent" || fail "Ctrl-C: the X server or the script still runs"
exec {keys}>&-
wait "$runner" 2> /dev/null || true
pids=()
[ "$(cat "$note.signal" 2> /dev/null)" = INT ] \
  || fail "Ctrl-C: the command was sent '$(cat "$note.signal" 2> /dev/null | tr '\n' ' ')', not one INT"
[ ! -e "$authority" ] || fail "Ctrl-C: the cookie file $authority was left behind"
echo "ok: Ctrl-C reaches the command once and ends the server"
