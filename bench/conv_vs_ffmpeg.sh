#!/usr/bin/env bash
# Times the conversion engine against the ffmpeg command line with the same settings, in one run
# on the same machine, and reports each output's PSNR against the source.
#
#   bench/conv_vs_ffmpeg.sh BUILD_DIR [ROUNDS]
#
# The source is a 30-second 640x480 MP4 clip (H.264 video, MP3 audio) made with ffmpeg's test
# sources. Every side converts it with the video preset "600 kbit/s, 384x288, aspect kept" and the
# 44.1 kHz / 128 kbit/s audio preset: MPEG-4 "DIVX" + MP2 in AVI. The best of ROUNDS runs
# (default 6) counts for each side. CLIP_SECONDS in the environment shortens the clip (the smoke
# run in CI uses 2).
#
# The engine decodes on as many threads as help but scales and encodes on one: a threaded MPEG-4
# encoder cuts each picture into slices, which the player would have to cope with. ffmpeg with
# `-threads 1 -filter_threads 1` works the same way and writes the same video stream, bit for bit
# (the script checks it): that pair is the like-for-like one, and the goal speaks of it. ffmpeg
# with its default threads (each picture encoded in slices on every core) is what a user running
# it by hand would get; it is timed beside them.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=$(cd "$1" && pwd)
rounds=${2:-6}
length=${CLIP_SECONDS:-30}
cli=$build/bin/conv-cli
[ -x "$cli" ] || { echo "no $cli: build the conv-cli target first" >&2; exit 1; }

source "$here/lib.sh"
bench_workdir conv-vs-ffmpeg
cd "$work"

ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$length,noise=alls=8:allf=t" \
  -f lavfi -i "sine=frequency=440:duration=$length:sample_rate=48000" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a libmp3lame -b:a 192k -ac 2 src.mp4

# The engine's encoder settings on the command line: its rate control, GOP, quantiser limits, no
# B-frames, bicubic scaling, bit-exact output.
ffmpeg_convert() {  # OUTPUT [OPTION...]
  local out="$1"
  shift
  ffmpeg -nostdin -hide_banner -loglevel error -y -i src.mp4 "$@" \
    -c:v mpeg4 -vtag DIVX -b:v 600k -bt 4000k -g 12 -bf 0 -qmin 2 -qmax 31 -qblur 0.5 \
    -qcomp 0.5 -qdiff 3 -s 384x288 -sws_flags bicubic -pix_fmt yuv420p \
    -c:a mp2 -ar 44100 -b:a 128k -ac 2 -fflags +bitexact -flags +bitexact "$out"
}
engine_times=()
ff1_times=()
ff_times=()
run_engine() {
  engine_times+=("$(timed "$cli" convert src.mp4 engine.avi --video-kbps 600 --size 384x288 --keep-aspect \
    --audio-kbps 128 --rate 44100)")
}
run_ffmpeg_one_thread() { ff1_times+=("$(timed ffmpeg_convert ff1.avi -threads 1 -filter_threads 1)"); }
run_ffmpeg_default() { ff_times+=("$(timed ffmpeg_convert ff.avi)"); }
bench_rounds "$rounds" run_engine run_ffmpeg_one_thread run_ffmpeg_default

best() { printf '%s\n' "$@" | sort -g | head -n 1; }
# Frames are paired by time stamp, so a dropped or repeated picture counts against its side.
psnr() {
  ffmpeg -nostdin -hide_banner -i "$1" -i src.mp4 \
    -lavfi "[1:v]scale=384:288:flags=bicubic[ref];[0:v][ref]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
# The checksum of every packet of the video stream, as stored.
packets() { ffmpeg -nostdin -hide_banner -loglevel error -i "$1" -map 0:v -c copy -f framemd5 - | grep -v '^#'; }
size() { stat -c %s "$1"; }
report() {  # NAME FILE TIMES...
  local name="$1" file="$2"
  shift 2
  printf '%-24s %6.2f s  PSNR %s dB  %s bytes  (%s)\n' "$name" "$(best "$@")" "$(psnr "$file")" \
    "$(size "$file")" "$*"
}

bench_print_load
echo "source: $length s 640x480 H.264 + MP3 in MP4; preset: MPEG-4 600 kbit/s 384x288 + MP2 128 kbit/s 44.1 kHz"
echo "best of $rounds runs:"
report engine engine.avi "${engine_times[@]}"
report "ffmpeg -threads 1" ff1.avi "${ff1_times[@]}"
report "ffmpeg, default threads" ff.avi "${ff_times[@]}"
if [ "$(packets engine.avi)" = "$(packets ff1.avi)" ]; then
  echo "video streams of the engine and ffmpeg -threads 1: identical, packet for packet"
else
  echo "video streams of the engine and ffmpeg -threads 1: DIFFERENT (not a like-for-like pair)"
fi
echo "$(best "${engine_times[@]}") $(best "${ff1_times[@]}") $(best "${ff_times[@]}")" |
  awk '{printf "ratio engine/ffmpeg -threads 1: %.2f (goal: at most 1.00)\nratio engine/ffmpeg default:   %.2f\n", $1/$2, $1/$3}'
