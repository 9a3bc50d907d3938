#!/bin/sh
# Makes the conversion tests' media clips with the ffmpeg command-line tool (lavfi sources:
# deterministic, no network) and wraps a video-CD clip into a RIFF/CDXA ".DAT" file.
#
#   make_media.sh OUT_DIR PATH_TO_cdxa-wrap
#
# Skips the work when OUT_DIR already holds the clips of this very script.
set -eu
out=$1
wrap=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
stamp=$(cksum < "$0" | cut -d' ' -f1)
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$stamp" ]; then
    exit 0
fi
mkdir -p "$out"
rm -f "$out/.stamp"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
sine() { echo "sine=frequency=$1:duration=$2:sample_rate=${3:-44100}"; }
tsrc() { echo "testsrc=size=$1:rate=25:duration=$2"; }

# Audio.
ff -f lavfi -i "$(sine 440 5)" -ac 2 -c:a libmp3lame -b:a 128k a.mp3
ff -f lavfi -i "testsrc=size=500x500:rate=1" -frames:v 1 cover.jpg
ff -i a.mp3 -i cover.jpg -map 0 -map 1 -c copy -id3v2_version 3 -disposition:v attached_pic cover.mp3
ff -f lavfi -i "$(sine 440 3)" -ac 2 -c:a pcm_s16le a.wav
ff -f lavfi -i "$(sine 440 3)" -ac 2 -c:a aac a.m4a
ff -f lavfi -i "$(sine 440 3 48000)" -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 six.ac3

# Bit-rate verdicts: 640x480, over 2 MiB each.
for br in 400 1100 3000; do
    ff -f lavfi -i "testsrc2=size=640x480:rate=25:duration=16,noise=alls=30:allf=t" \
       -f lavfi -i "$(sine 440 16)" -c:v mpeg4 -vtag DIVX -b:v ${br}k -minrate ${br}k \
       -maxrate ${br}k -bufsize $((br / 2))k -c:a libmp3lame -b:a 128k v640_$br.avi
done

# Size and codec verdicts.
for s in 320x200 328x240 352x240; do
    ff -f lavfi -i "$(tsrc $s 3)" -f lavfi -i "$(sine 440 3)" -c:v mpeg4 -vtag DIVX -b:v 300k \
       -c:a libmp3lame s_$s.avi
done
ff -f lavfi -i "$(tsrc 720x576 2)" -f lavfi -i "$(sine 440 2)" -c:v mpeg2video -c:a mp2 pal.mpg
ff -f lavfi -i "$(tsrc 352x288 2)" -f lavfi -i "$(sine 440 2)" -c:v mpeg2video -c:a mp2 cif_mpeg2.mpg
ff -f lavfi -i "$(tsrc 352x288 2)" -f lavfi -i "$(sine 440 2)" -c:v mpeg2video -c:a ac3 cif_ac3.mpg
ff -f lavfi -i "$(tsrc 320x240 3)" -f lavfi -i "$(sine 440 3)" -c:v wmv2 -c:a wmav2 w.wmv
ff -f lavfi -i "$(tsrc 320x240 3)" -f lavfi -i "$(sine 440 3)" -c:v msmpeg4 -c:a libmp3lame ms3.avi
ff -f lavfi -i "$(tsrc 320x240 3)" -f lavfi -i "$(sine 440 3)" -pix_fmt yuv420p -c:v libx264 \
   -c:a libmp3lame h264.avi
ff -f lavfi -i "$(tsrc 320x240 2)" -f lavfi -i "$(sine 440 2)" -pix_fmt yuv420p -c:v libx265 \
   -x265-params log-level=error -c:a libmp3lame hevc.mp4
ff -f lavfi -i "$(tsrc 320x240 2)" -pix_fmt yuvj420p -c:v mjpeg mj.avi
ff -f lavfi -i "$(tsrc 320x240 3)" -f lavfi -i "$(sine 440 3 48000)" -c:v mpeg4 -c:a pcm_s16le \
   -ac 2 q48k.mov
ff -f lavfi -i "$(tsrc 320x240 3)" -f lavfi -i "$(sine 440 3)" -c:v mpeg4 -c:a mp2 -ac 2 \
   "動画.avi"
# Bytes that are no media, the same in every build (Perl gives one sequence for a seed on every
# machine), and of a seed that none of the program's demuxers takes: random bytes would now and
# then look like a raw H.263 stream.
perl -e 'srand 1; print map { chr int rand 256 } 1 .. 100000' > junk.bin
ff -f lavfi -i "testsrc=size=320x200:rate=1" -frames:v 1 pic.png
for e in jpg bmp gif tif; do ff -i pic.png pic.$e; done
ff -i pic.png -pix_fmt rgba rgba.png
ff -i pic.png -pix_fmt rgb48be deep.png
ff -i pic.png -pix_fmt monob mono.bmp
ff -f lavfi -i "testsrc=size=64x64:rate=5" -frames:v 5 anim.gif
# Playlist-style inputs name other files inside them; they must be refused.
printf '#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nms3.avi\n#EXT-X-ENDLIST\n' > list.m3u8
printf 'ffconcat version 1.0\nfile ms3.avi\n' > list.ffconcat

# Transcoder specials.
ff -f lavfi -i "$(sine 440 3)" -f lavfi -i "$(sine 1000 3)" -f lavfi -i "$(tsrc 320x240 3)" \
   -map 2 -map 0 -map 1 -c:v mpeg4 -c:a mp2 -ac 2 two_audio.avi
ff -f lavfi -i "$(tsrc 320x240 4)" -vf "setpts='if(gte(N,50),PTS+200/TB,PTS)'" \
   -fps_mode passthrough -c:v mpeg2video -f mpegts jump.ts
ff -f lavfi -i "$(tsrc 320x240 4)" -f lavfi -i "$(sine 440 6)" \
   -filter_complex "[0:v]setpts='if(gte(N,50),PTS+2/TB,PTS)'[v]" -map "[v]" -map 1:a \
   -fps_mode passthrough -c:v mpeg2video -c:a mp2 -f mpegts gap.ts
ff -f lavfi -i "$(tsrc 352x240 2)" -c:v mpeg4 video_only.avi
# An MPEG program stream whose audio starts only in its middle part: the opening part is long
# enough that reading the stream parameters never gets to it.
ff -f lavfi -i "testsrc=size=64x48:rate=25:duration=60" -c:v mpeg1video -b:v 100k -f mpeg quiet.mpg
ff -f lavfi -i "testsrc=size=64x48:rate=25:duration=1" -f lavfi -i "$(sine 440 1)" -c:v mpeg1video \
   -b:v 100k -c:a mp2 -f mpeg loud.mpg
cat quiet.mpg loud.mpg quiet.mpg > late_audio.mpg
rm quiet.mpg loud.mpg

# Video CD.
ff -f lavfi -i "$(tsrc 352x288 3)" -f lavfi -i "$(sine 440 3)" -target pal-vcd vcd.mpg
"$wrap" vcd.mpg AVSEQ01.DAT 10 5
cp AVSEQ01.DAT avseq02.dat

echo "$stamp" > .stamp
