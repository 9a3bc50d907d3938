#pragma once
// The subcode a recorder needs when the host writes a whole disc raw: every sector of the lead-in,
// the program area and the lead-out goes to the drive with 16 bytes of P-Q subcode the host made.
//
// The tables are built once from the cue: a list of regions (stretches of the disc with the same
// track, index and counting of the relative time) and the table of contents the lead-in repeats.
// Both lists have a fixed capacity, checked before anything is built from them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording/layout/disc_layout.h"

namespace orvane::recording {

inline constexpr size_t kMaxRawRegions = 1250;
inline constexpr size_t kMaxLeadInTocEntries = 102;
inline constexpr int32_t kRawLeadOutLength = 6750;
inline constexpr size_t kQSubcodeSize = 16;
inline constexpr size_t kRawBlockWithQ = 2352 + kQSubcodeSize;

struct RawRegion {
    uint8_t track = 0;  // 0 the lead-in, kLeadOutTrack the lead-out
    uint8_t index = 0;
    uint8_t control = 0;
    int32_t trackStart = 0;  // the index-1 start of the track (of the region itself in the lead-in and lead-out)
    int32_t first = 0;       // first and last LBA of the region
    int32_t last = 0;
    int32_t length = 0;
    bool pause = false;  // the relative time counts down to the track's start
};

// One entry of the lead-in's table of contents: CTL/ADR, TNO 0, POINT, three bytes for the
// running time, a zero, PMIN/PSEC/PFRAME, and six bytes left zero.
using LeadInTocEntry = std::array<uint8_t, 16>;

struct RawSubcodeTables {
    std::vector<RawRegion> regions;
    std::vector<LeadInTocEntry> toc;
    size_t current = 0;  // the region the next sector is looked for in first
};

// Builds the tables from the cue and the start of the lead-in (a negative LBA). Every track must
// have 2352-byte blocks (else -143); a cue that is no run of tracks ending in the lead-out, a
// lead-in that doesn't end before LBA -150, or more regions or entries than the tables hold give
// -314.
int BuildRawSubcodes(const CueData& cue, int32_t leadInStart, RawSubcodeTables& tables);

// The 16 bytes of P-Q subcode of the sector at `lba`: the region holding it must be the current
// one or the next (sectors are written in order); -102 otherwise.
int MakeQSubcode(RawSubcodeTables& tables, int32_t lba, uint8_t* out16);

}  // namespace orvane::recording
