# Shared by the benchmark scripts: a work folder, a media-like source tree, timing with sync,
# rotating the order of the timed commands, medians and the machine's load. Source it.

# bench_workdir NAME [PARENT]: a new folder (removed at exit) in PARENT or $TMPDIR or /tmp.
bench_workdir() {
  local parent="${2:-${TMPDIR:-/tmp}}"
  mkdir -p "$parent"
  work="$(mktemp -d "$parent/$1.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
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

# bench_warm DIR: reads every file once and flushes the disk.
bench_warm() {
  find "$1" -type f -exec cat {} + > /dev/null
  sync
}

# timed COMMAND...: prints the seconds the command plus a sync took.
timed() {
  local t0 t1
  sync
  t0=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  sync
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

# bench_rounds RUNS FUNCTION...: calls the functions RUNS times, the order turning each run so no
# command always follows the deletion of the same output, with a settled disk before each.
bench_rounds() {
  local runs="$1" run k
  shift
  local order=("$@")
  for ((run = 0; run < runs; run++)); do
    for ((k = 0; k < ${#order[@]}; k++)); do
      sync
      sleep 1
      "${order[$(((run + k) % ${#order[@]}))]}"
    done
  done
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Other work on the machine skews every figure: say how busy it was.
bench_print_load() { printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"; }
