#pragma once
// Inside the emulated recorder: what the drive keeps while a whole session is written at once,
// from a cue sheet (session-at-once) or raw with the host's P-Q subcode. Private to the emulator's
// own sources.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::platform::emulated {

// Bytes the host sends per block for a cue-sheet data form; 0 for forms the drive generates.
size_t CueFormBlockSize(uint8_t form);
// 18-byte CD-TEXT packs from one 96-byte block of R-W subcode (four packs of 24 six-bit symbols).
void UnpackRwPacks(const uint8_t* block96, std::array<std::array<uint8_t, 18>, 4>& packs);

struct DiscAtOnce {
    // From one position entry of the cue sheet to the next: what the host sends there.
    struct Region {
        int32_t first = 0;
        int32_t end = 0;
        uint8_t form = 0;
    };
    struct Track {
        int32_t pregapStart = INT32_MIN;
        int32_t start = INT32_MIN;
        uint8_t control = 0;
        uint8_t form = 0;
        std::string isrc;  // from the cue sheet, empty when none
    };
    // The lead-in's table of contents as the raw subcode carried it.
    struct TocPoint {
        uint8_t control = 0;
        int32_t lba = 0;
    };

    bool cueSheet = false;  // a cue sheet was taken: writing session-at-once
    bool raw = false;       // raw writing has begun
    bool simulated = false;
    int32_t leadIn = 0;        // first sector of the lead-in
    int32_t programStart = 0;  // first sector after it (index 0 of the first track)
    int32_t leadOut = INT32_MIN;
    int32_t next = 0;  // the only address the next write may start at
    bool textInLeadIn = false;
    std::string catalog;  // the media catalogue number of the cue sheet, empty when none
    std::vector<Region> regions;
    std::map<int, Track> tracks;                 // by track number
    std::map<int, TocPoint> toc;                 // raw: by POINT (tracks, 0xA0-0xA2)
    std::vector<std::array<uint8_t, 18>> packs;  // CD-TEXT received, each pack once
    bool packsComplete = false;
};

}  // namespace orvane::platform::emulated
