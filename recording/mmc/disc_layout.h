#pragma once
// The caller's description of a disc written at once, as far as the MMC recorders read it. Only
// the disc-at-once operations take it; nothing on the track-at-once road builds one.

#include <cstdint>

namespace orvane::recording {

struct DiscInfo {
    uint8_t speedIndex = 255;      // as in the track options
    bool rawParameters = false;    // raw writing instead of session-at-once
    bool nextSession = false;      // leave the disc open for a further session
    int32_t underrunProtection = 0;
    bool testWrite = false;
    bool progress = false;         // send progress reports
};

} // namespace orvane::recording
