# Shared by the benchmark scripts: a work folder, a media-like source tree, timing with sync,
# a balanced order of the timed commands, medians and the machine's load. Source it.

# bench_workdir NAME [PARENT]: a new folder (removed at exit) in PARENT or $TMPDIR or /tmp.
bench_workdir() {
  local parent="${2:-${TMPDIR:-/tmp}}"
  mkdir -p "$parent"
  work="$(mktemp -d "$parent/$1.XXXXXX")"
  trap 'bench_exit_steps; rm -rf "$work"' EXIT
}

# bench_at_exit COMMAND: runs COMMAND (a string for eval) at exit, before the work folder goes,
# the latest first: what a script started (a mount, processes that keep the machine busy) ends.
bench_at_exit_steps=()
bench_at_exit() { bench_at_exit_steps=("$1" "${bench_at_exit_steps[@]}"); }
bench_exit_steps() {
  local step
  for step in "${bench_at_exit_steps[@]}"; do eval "$step" || true; done
}

# bench_mount_fault_fs BIN_DIR BACKING MOUNTPOINT [OPTION...]: BACKING passed through at MOUNTPOINT
# by BIN_DIR/fault-fs (its log in the work folder), unmounted at exit; returns once it is mounted.
bench_mount_fault_fs() {
  local bin="$1" backing="$2" mountpoint="$3" n
  shift 3
  mkdir -p "$backing" "$mountpoint"
  "$bin/fault-fs" "$backing" "$mountpoint" "$@" > "$work/fault-fs.log" 2>&1 &
  bench_fault_fs_pid=$!
  bench_at_exit "umount $(printf %q "$mountpoint"); wait $bench_fault_fs_pid"
  for ((n = 0; ; n++)); do
    mountpoint -q "$mountpoint" && return
    if ((n > 3000)) || ! kill -0 "$bench_fault_fs_pid" 2> /dev/null; then
      cat "$work/fault-fs.log" >&2
      echo "fault-fs did not mount" >&2
      exit 1
    fi
    sleep 0.01
  done
}

# bench_media_tree DIR SIZE_MB: a compilation of random data: a few videos, two albums of songs
# and a folder of pictures, names with blanks. Read once, so every command reads from memory.
bench_media_tree() {
  local tree="$1" left="$2" i=0 dir mb
  mkdir -p "$tree/video" "$tree/music/album one" "$tree/music/album two" "$tree/pictures"
  while [ "$left" -gt 0 ]; do
    case $((i % 8)) in
      0) dir=video; mb=40 ;;
      1|2) dir="music/album one"; mb=5 ;;
      3|4) dir="music/album two"; mb=4 ;;
      *) dir=pictures; mb=1 ;;
    esac
    [ "$mb" -gt "$left" ] && mb=$left
    head -c $((mb * 1000000 - i * 37)) /dev/urandom > "$tree/$dir/file $i.bin"
    left=$((left - mb))
    i=$((i + 1))
  done
  bench_warm "$tree"
}

# bench_small_tree DIR COUNT: COUNT small files (1 to 16 KB, as pictures and playlists are; 1 to
# $SMALL_MAX_KB KB where that is set) in folders of 100, names with blanks. Read once, as
# bench_media_tree's.
bench_small_tree() {
  local tree="$1" count="$2" i dir spread=$((${SMALL_MAX_KB:-16} * 1000 - 1000))
  for ((i = 0; i < count; i++)); do
    dir="$tree/folder $((i / 100))"
    [ $((i % 100)) -eq 0 ] && mkdir -p "$dir"
    head -c $((1000 + (i * 7919) % spread)) /dev/urandom > "$dir/small $i.bin"
  done
  bench_warm "$tree"
}

# bench_warm DIR: reads every file once and flushes the disk.
bench_warm() {
  find "$1" -type f -exec cat {} + > /dev/null
  sync
}

# timed COMMAND...: prints the seconds the command plus a sync took.
timed() {
  local both
  both=$(bench_time "" "$@")
  echo "${both%% *}"
}

# bench_time TARGET COMMAND...: prints the seconds the command plus `sync -f TARGET` took (the
# file system that holds TARGET put on its device, as a user would after a cp; every file system
# when TARGET is empty), then the system time they took (the processor's time in the kernel for
# them, their threads and children included; not a file system daemon's). TARGET may list several
# paths, separated by newlines. A failed command fails the script.
bench_time() {
  local target="$1" t0 t1 clock
  shift
  bench_sync "$target"
  t0=$(date +%s.%N)
  # `times` in the subshell: its own user and system time, then its children's ("0m1.250s").
  clock=$("$@" > /dev/null 2>&1 || exit 1; bench_sync "$target"; times) \
    || { echo "failed: $*" >&2; return 1; }
  t1=$(date +%s.%N)
  printf '%s %s\n' "$(echo "$t1 - $t0" | bc -l)" \
    "$(tail -n 1 <<< "$clock" | awk '{ split($2, t, /[ms]/); print t[1] * 60 + t[2] }')"
}

bench_sync() {
  if [ -z "$1" ]; then
    sync
  else
    local paths
    mapfile -t paths <<< "$1"
    sync -f "${paths[@]}"
  fi
}

# bench_rounds RUNS FUNCTION...: calls the functions RUNS times, with a settled disk before each.
# What ran just before a command (the deletion of its output, the page cache it left) moves its
# time by as much as a fifth, so the orders follow a balanced Latin square: over N runs
# of N functions (2N runs when N is odd) each function stands in each place equally often and
# follows each other function equally often; the scripts' default RUNS are such whole cycles. Two
# functions run as A B, B A, A B, ...
bench_rounds() {
  local runs="$1" run row j k
  shift
  local n=$#
  local funcs=("$@")
  for ((run = 0; run < runs; run++)); do
    # Row `row` of the square is 0, 1, n-1, 2, n-2, ... each plus `row`; for an odd N every
    # other run takes its row backwards.
    if ((n % 2)); then row=$((run / 2 % n)); else row=$((run % n)); fi
    local order=()
    for ((j = 0; j < n; j++)); do
      if ((j % 2)); then k=$(((j + 1) / 2)); else k=$(((n - j / 2) % n)); fi
      order+=("${funcs[$(((k + row) % n))]}")
    done
    for ((j = 0; j < n; j++)); do
      k=$j
      ((n % 2 && run % 2)) && k=$((n - 1 - j))
      sync
      sleep 1
      "${order[$k]}"
    done
  done
}

# bench_cycle N: how many runs make one whole cycle of the balanced order of N functions.
bench_cycle() { if (($1 % 2)); then echo $((2 * $1)); else echo "$1"; fi; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# quartile Q VALUE...: the value a quarter (Q=1) or three quarters (Q=3) of the way up the sorted
# values, by the nearest rank: the middle half of them lies from the first to the third.
quartile() {
  local q="$1"
  shift
  printf '%s\n' "$@" | sort -g | awk -v q="$q" '{a[NR]=$1} END {i=int((NR*q+3)/4); print a[i<1?1:i]}'
}

# Other work on the machine skews every figure: say how busy it was.
bench_print_load() { printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"; }
