#pragma once
// Which streams of a demuxed file are media streams: real audio and video, with the parameters
// a decoder needs. Cover art arrives as a one-picture "video" stream, and subtitles, data and
// timecode tracks are no business of the player's. A demuxer may also offer a stream it found no
// frame of (random bytes under an MPEG audio name give an "audio" stream with no sample rate and
// no channels): without its rate and channels, or its picture size, it is no stream either. The
// probe, the option parser and the stream mapping all judge by this one rule.

#include <cstdint>  // before FFmpeg's headers, which want UINT64_C in C++

extern "C" {
#include <libavformat/avformat.h>
}

namespace orvane::conversion {

// True when `st` is an audio or video stream of `type` that counts as media.
inline bool CountsAs(const AVStream* st, AVMediaType type)
{
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != type)
        return false;
    if (type == AVMEDIA_TYPE_AUDIO)
        return par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
    if (type == AVMEDIA_TYPE_VIDEO)
        return par->width > 0 && par->height > 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    return false;
}

// True when `st` counts as an audio or a video stream.
inline bool IsMediaStream(const AVStream* st)
{
    return CountsAs(st, AVMEDIA_TYPE_AUDIO) || CountsAs(st, AVMEDIA_TYPE_VIDEO);
}

}  // namespace orvane::conversion
