#pragma once
// The cue sheets of the recorder families from before the MMC command set. All three walk the
// cue points of a layout the same way; they differ in the bytes of their 8-byte entries and in
// where the catalogue number and the ISRCs go.
//
// The walk: a lead-in entry from the first track, then one entry per cue point, and a lead-out
// entry at the lead-out point. A data track that follows a track of another data mode gets a
// two-part pregap: its index-0 point (when the track starts with one) must lie at least 225
// frames before the next point, else the build throws -315; an index-0 entry in the previous
// track's form goes at the point's time, and the track's own index-0 entry 75 frames later.
//
// Before anything is built the layout is checked: it must have tracks, its points must run in
// time order and end with the lead-out point, and there must be a track entry for every track
// the points begin. The entries must fit the family's buffer of 10000 bytes (1250 entries).
// A layout that fails either check gives -314; a data mode above 3 gives -144.

#include <cstdint>
#include <vector>

#include "recording/layout/disc_layout.h"
#include "recording/scsi/engine_codes.h"

namespace orvane::recording {

enum class VendorCueFormat : uint8_t {
    // Entries: CTL/ADR, track (BCD), index (BCD), data form, copy bit 80h, minute, second, frame
    // (BCD). The catalogue and the ISRCs follow the lead-out, and only when asked.
    Group10,
    // Entries: CTL/ADR, track, index, data form (plus 20h for audio of 2448-byte blocks), 0,
    // minute, second, frame. The catalogue comes before the lead-in, each ISRC before the first
    // entry of its track.
    Group07,
    // Entries: CTL/ADR, track, index, track class, block code, minute, second, frame. Catalogue
    // and ISRCs as Group07; a track whose first point is not an index 0 gets one at that time.
    Group13,
};

inline constexpr size_t kVendorCueSheetCapacity = 10000;  // bytes
inline constexpr size_t kVendorCueEntryLength = 8;
inline constexpr int kShortestTwoPartPregap = 225;  // frames
inline constexpr int kTwoPartPregapShift = 75;      // frames

// Builds the entries of `cue` into `sheet` (entries x 8 bytes). `withCodes` adds the catalogue
// and ISRC entries of Group10 (the other formats always carry them). Returns 1, -314 or -144
// (with `sheet` empty); throws -315 for a two-part pregap that is too short.
int BuildVendorCueEntries(const CueData* cue, VendorCueFormat format, bool withCodes,
                          std::vector<uint8_t>& sheet);

// The disc type byte Group07 sends with its cue sheet: 20h when the first track is mode 2 (XA),
// 10h when it is mode 2 (CD-I), else 0.
uint8_t Group07DiscType(const CueData& cue);

}  // namespace orvane::recording
