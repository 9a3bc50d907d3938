#pragma once
// Building blocks of the disc layouts the disc-at-once tests write by hand.

#include "recording/layout/disc_layout.h"

#include <cstdint>

namespace orvane::recording::testing {

// A cue point at the absolute disc time m:s:f.
inline CuePoint Point(uint8_t track, uint8_t index, uint8_t m, uint8_t s, uint8_t f)
{
    return CuePoint{0, track, index, {m, s, f}};
}

// A track of the disc description: audio (mode 0) unless a data mode is given.
inline TrackEntry Track(uint8_t number, uint8_t dataMode = 0, uint16_t blockLength = 2352)
{
    TrackEntry t;
    t.trackNumber = number;
    t.dataMode = dataMode;
    t.dataTrack = dataMode != 0;
    t.blockLength = blockLength;
    return t;
}

}  // namespace orvane::recording::testing
