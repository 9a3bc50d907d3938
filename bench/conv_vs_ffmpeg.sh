#!/bin/sh
# Times the conversion engine against the ffmpeg command line with the same settings, in one run
# on the same machine, and reports each output's PSNR against the source.
#
#   bench/conv_vs_ffmpeg.sh BUILD_DIR [ROUNDS]
#
# The source is a 30-second 640x480 MP4 clip (H.264 video, MP3 audio) made with ffmpeg's test
# sources. Both sides convert it with the video preset "600 kbit/s, 384x288, aspect kept" and the
# 44.1 kHz / 128 kbit/s audio preset: MPEG-4 "DIVX" + MP2 in AVI. The best of ROUNDS runs
# (default 3) counts for each side; runs alternate so load changes hit both alike. CLIP_SECONDS in
# the environment shortens the clip (the smoke run in CI uses 2).
set -eu
build=$(cd "$1" && pwd)
rounds=${2:-3}
length=${CLIP_SECONDS:-30}
cli=$build/bin/conv-cli
[ -x "$cli" ] || { echo "no $cli: build the conv-cli target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$length,noise=alls=8:allf=t" \
    -f lavfi -i "sine=frequency=440:duration=$length:sample_rate=48000" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a libmp3lame -b:a 192k -ac 2 src.mp4

now() { date +%s.%N; }
best_ours=999999
best_ff=999999
i=0
while [ "$i" -lt "$rounds" ]; do
    t0=$(now)
    "$cli" convert src.mp4 ours.avi --video-kbps 600 --size 384x288 --keep-aspect \
        --audio-kbps 128 --rate 44100 >/dev/null
    t1=$(now)
    # The same encoder settings on the command line: the engine's rate control, GOP, quantiser
    # limits, no B-frames, bicubic scaling, bit-exact output.
    ffmpeg -nostdin -hide_banner -loglevel error -y -i src.mp4 \
        -c:v mpeg4 -vtag DIVX -b:v 600k -bt 4000k -g 12 -bf 0 -qmin 2 -qmax 31 -qblur 0.5 \
        -qcomp 0.5 -qdiff 3 -s 384x288 -sws_flags bicubic -pix_fmt yuv420p \
        -c:a mp2 -ar 44100 -b:a 128k -ac 2 -fflags +bitexact -flags +bitexact ff.avi
    t2=$(now)
    best_ours=$(echo "$t1 $t0 $best_ours" | awk '{d=$1-$2; print (d<$3)?d:$3}')
    best_ff=$(echo "$t2 $t1 $best_ff" | awk '{d=$1-$2; print (d<$3)?d:$3}')
    i=$((i + 1))
done

# Frames are paired by time stamp, so a dropped or repeated picture counts against its side.
psnr() {
    ffmpeg -nostdin -hide_banner -i "$1" -i src.mp4 \
        -lavfi "[1:v]scale=384:288:flags=bicubic[ref];[0:v][ref]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
size() { stat -c %s "$1"; }

echo "load average: $(cut -d" " -f1-3 /proc/loadavg)"
echo "source: $length s 640x480 H.264 + MP3 in MP4; preset: MPEG-4 600 kbit/s 384x288 + MP2 128 kbit/s 44.1 kHz"
printf 'engine : %6.2f s  PSNR %s dB  %s bytes\n' "$best_ours" "$(psnr ours.avi)" "$(size ours.avi)"
printf 'ffmpeg : %6.2f s  PSNR %s dB  %s bytes\n' "$best_ff" "$(psnr ff.avi)" "$(size ff.avi)"
echo "$best_ours $best_ff" | awk '{printf "ratio engine/ffmpeg: %.2f (goal: at most 1.00)\n", $1/$2}'
