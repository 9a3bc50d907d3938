#!/usr/bin/env bash
# Runs on its own Xvfb: starts the program the way the README's command does (the built program,
# from the folder the user is in, here one holding "Media"), finds its window by its caption,
# reports the window's size, ends it the way ACTION says and reports the exit status.
#   program_on_x.sh PROGRAM WORKDIR [ACTION]
# ACTION: close (the default) clicks CLOSE with real input; windowclose destroys the window from
# outside (as a window manager's "kill" does); TERM, INT or HUP sends that signal; box-TERM opens
# the version box (a double click on the background) and sends SIGTERM while it is open;
# convert-TERM presses the first entry's convert button, then Convert in the conversion dialog,
# and sends SIGTERM once the conversion's work folder holds a file; help-TERM presses HELP with a
# browser of its own on PATH (one that only writes down what it was started with), reports the
# blocked signals the browser began with and those a command the script starts the same way
# begins with, and sends SIGTERM.
# PLATFORMS in the environment names the platforms the program is started with, as a desktop's
# QT_QPA_PLATFORM does (default: xcb).
set -u
# Job control: the program runs as a terminal would start it, SIGINT not ignored as it is for a
# background command of a shell without it.
set -m
program=$1
cd "$2" || exit 2
action=${3:-close}
browser_dir=$PWD/browser
if [ "$action" = help-TERM ]; then
  mkdir -p "$browser_dir"
  # Bash keeps the mask it was started with for what it starts (dash would clear it).
  cat > "$browser_dir/xdg-open" << 'EOF'
#!/usr/bin/env bash
here=$(dirname "$0")
sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status > "$here/started.tmp"
echo "$1" >> "$here/started.tmp"
mv "$here/started.tmp" "$here/started"
EOF
  chmod +x "$browser_dir/xdg-open"
  PATH=$browser_dir:$PATH QT_QPA_PLATFORM=${PLATFORMS:-xcb} "$program" &
else
  QT_QPA_PLATFORM=${PLATFORMS:-xcb} "$program" &
fi
pid=$!
id=
for _ in $(seq 1 600); do
  id=$(xdotool search --onlyvisible --name '^ORVANE creator 1\.0$' 2>/dev/null | head -n 1)
  [ -n "$id" ] && break
  sleep 0.05
done
[ -n "$id" ] || { echo "no window"; kill "$pid"; exit 1; }
echo "caption: $(xdotool getwindowname "$id")"
eval "$(xdotool getwindowgeometry --shell "$id")"
echo "size: ${WIDTH}x${HEIGHT}"
# How many of the program's threads would take a stop signal themselves (SIGHUP, SIGINT and SIGTERM
# not all in their blocked mask, bits 0x4003), of how many threads.
report_threads() {
  local open=0 all=0 mask
  for status in /proc/"$pid"/task/*/status; do
    mask=$(sed -n 's/^SigBlk:[[:space:]]*//p' "$status" 2>/dev/null)
    [ -n "$mask" ] || continue
    all=$((all + 1))
    (( (0x$mask & 0x4003) == 0x4003 )) || open=$((open + 1))
  done
  echo "threads open to stop signals: $open of $all"
}
report_threads
# The splash, a window of its own, covers the main window for its first ticks: input waits until
# the main window is the program's only one on the screen.
splash_gone() {
  for _ in $(seq 1 400); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" = "$id" ] && return
    sleep 0.05
  done
  echo "the splash stayed"
}
case "$action" in
  close)
    # CLOSE sits at (610, 10), 23 x 23.
    splash_gone
    xdotool mousemove $((X + 621)) $((Y + 21)) sleep 0.2 click 1 ;;
  windowclose)
    xdotool windowclose "$id" ;;
  box-TERM)
    splash_gone
    xdotool mousemove $((X + 400)) $((Y + 80)) sleep 0.2 click --repeat 2 --delay 80 1
    for _ in $(seq 1 400); do
      [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ] && break
      sleep 0.05
    done
    echo "windows: $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)"
    kill -TERM "$pid" ;;
  convert-TERM)
    # The list's first row: its convert button at x 321..376 of the list at (170, 116).
    splash_gone
    xdotool mousemove $((X + 520)) $((Y + 127)) sleep 0.2 click 1
    dialog=
    for _ in $(seq 1 400); do
      dialog=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$id" | head -n 1)
      [ -n "$dialog" ] && break
      sleep 0.05
    done
    [ -n "$dialog" ] || echo "no conversion dialog"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    # Convert at (227, 399), 108 x 29.
    xdotool mousemove $((X + 281)) $((Y + 413)) sleep 0.2 click 1
    # The converter opens its output only once it is set up to convert: the signal waits for
    # that however long a busy machine takes to get there. A short clip converts in seconds, and
    # the thread count below takes as long on a busy machine: the program is held still (SIGSTOP)
    # from the moment its output is seen, so the signal reaches it while it converts, and lets it
    # go on with the signal waiting for it.
    for _ in $(seq 1 2400); do
      if ls "$XDG_CACHE_HOME"/orvane-creator/conv-*/* > /dev/null 2>&1; then
        kill -STOP "$pid"
        # Still converting once held: its work file is there, and nothing beside the source yet.
        if ls "$XDG_CACHE_HOME"/orvane-creator/conv-*/* > /dev/null 2>&1 &&
          [ "$(ls -A Media)" = "clip.mpg" ]; then
          echo "converting"
        fi
        break
      fi
      # Over without being seen (a machine too fast for the polling), or gone.
      [ "$(ls -A Media)" = "clip.mpg" ] || break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    report_threads
    kill -TERM "$pid"
    kill -CONT "$pid" ;;
  help-TERM)
    # HELP sits at (560, 10), 23 x 23.
    splash_gone
    xdotool mousemove $((X + 571)) $((Y + 21)) sleep 0.2 click 1
    for _ in $(seq 1 400); do
      [ -f "$browser_dir/started" ] && break
      sleep 0.05
    done
    echo "browser blocked: $(sed -n 1p "$browser_dir/started" 2>/dev/null)"
    echo "browser opened: $(sed -n 2p "$browser_dir/started" 2>/dev/null)"
    sleep 30 &
    plain=$!
    # The shell's child blocks the stop signals until it has become the command: its mask is read
    # once it has.
    while read -r comm 2>/dev/null < /proc/$plain/comm && [ "$comm" != sleep ]; do
      sleep 0.01
    done
    echo "plain blocked: $(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$plain/status)"
    kill "$plain"
    kill -TERM "$pid" ;;
  TERM-TERM)
    # Stop after stop, 20 ms apart, until the program has gone: the later ones come while it ends.
    for _ in $(seq 1 250); do
      kill -TERM "$pid" 2>/dev/null || break
      sleep 0.02
    done ;;
  *)
    kill -s "$action" "$pid" ;;
esac
# Ending may take a while on a busy machine (a conversion to stop, threads to join): only a program
# that never ends is caught.
for _ in $(seq 1 1200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "still running after $action"
  kill -KILL "$pid"
fi
wait "$pid"
echo "status: $?"
