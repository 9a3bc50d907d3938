#pragma once
// Frame-rate synchronisation of a video output stream: each decoded picture is written once,
// twice (the video has fallen behind) or not at all (it runs ahead). Times are in seconds.

#include <limits>

namespace orvane::conversion {

// A stream's last synchronisation point: the input time of the data that carried a time stamp,
// and the stream's output time at that moment.
struct SyncPoint {
    static constexpr double kNone = -9223372036854775808.0;  // -2^63: no time stamp taken
    double ipts = kNone;
    double opts = 0.0;
    bool Set() const { return ipts != kNone; }
};

inline constexpr double kSyncTolerance = 0.1;  // seconds of drift before a picture is doubled or dropped
inline constexpr double kSyncJump = 100.0;     // seconds of drift taken as a time-stamp jump

// With an audio stream to follow: how far the video's input-to-output offset is from the audio's.
// V is the video stream's output time now. Returns the number of times to write the picture.
inline int SyncedFrameCount(double V, const SyncPoint& audio, const SyncPoint& video)
{
    const double delay = ((V - audio.opts) + audio.ipts) - ((V - video.opts) + video.ipts);
    if (delay < -kSyncTolerance)
        return 2;
    if (delay > kSyncTolerance)
        return 0;
    return 1;
}

// Without audio: the drift from an offset taken on the first picture and re-taken whenever the
// drift reaches 100 s (a jump in the time stamps), which then neither doubles nor drops. 0 stands
// for "no offset yet", so an offset that comes out as exactly 0 is stored as 0.000001.
inline int UnreferencedFrameCount(double V, double syncIpts, double& offset)
{
    const double vdelta = V - (syncIpts - offset);
    if (vdelta > -kSyncJump && vdelta < kSyncJump && offset != 0.0) {
        if (vdelta < -kSyncTolerance)
            return 2;
        if (vdelta > kSyncTolerance)
            return 0;
        return 1;
    }
    offset -= vdelta;
    if (offset == 0.0)
        offset = 0.000001;
    return 1;
}

}  // namespace orvane::conversion
