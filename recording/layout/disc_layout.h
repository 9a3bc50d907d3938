#pragma once
// The caller's description of a disc written at once (session-at-once from a cue sheet, or raw),
// and the entries of the MMC cue sheet built from it. Only the disc-at-once operations take a
// layout; nothing on the track-at-once road builds one.
//
// The caller owns every part of the layout; the recorders only read it, and check it against the
// capacity of what they build from it before anything is sent.

#include <array>
#include <cstdint>
#include <vector>

#include "recording/write/track_record.h"

namespace orvane::recording {

inline constexpr uint8_t kLeadOutTrack = 0xAA;  // track number of the lead-out cue point

// One point of the disc's cue: where an index of a track starts, in absolute disc time (plain
// numbers, not BCD). The byte order is the one callers store: reserved, track, index, minute,
// second, frame.
struct CuePoint {
    uint8_t reserved = 0;
    uint8_t track = 0;  // kLeadOutTrack for the lead-out
    uint8_t index = 0;
    std::array<uint8_t, 3> msf{};  // minute, second, frame
};
static_assert(sizeof(CuePoint) == 6);

// The block address of a point's time.
int32_t LbaOf(const CuePoint& point);

// One CD-TEXT pack without its CRC.
using CdTextPack = std::array<uint8_t, 18>;

// What the disc holds: its tracks (in track order), its media catalogue number and its CD-TEXT.
struct DiscInfo {
    bool catalogPresent = false;
    std::array<char, 13> catalog{};  // the 13 digits, as characters
    std::vector<CdTextPack> cdTextPacks;
    std::vector<TrackEntry> tracks;
    // A value the layout's producer sets for the recorders that write the disc's subcode
    // themselves: their disc-at-once start takes it, minus 1, as the last address it writes.
    int32_t producerWord = 0;

    size_t TrackCount() const { return tracks.size(); }
};

// The disc's cue: the disc description and the cue points in disc order, the lead-out last.
struct CueData {
    const DiscInfo* discInfo = nullptr;
    std::vector<CuePoint> points;

    size_t PointCount() const { return points.size(); }
};

// The layout handed to BeginDisc / EndDisc.
struct DiscLayout {
    const CueData* cueData = nullptr;
    uint8_t speedIndex = 255;    // as in the track options
    bool rawParameters = false;  // write parameters for raw writing instead of session-at-once
    bool nextSession = false;    // leave the disc open for a further session
    int32_t underrunProtection = 0;
    bool testWrite = false;
    bool progress = false;  // send progress reports
};

// True when the cue can be walked safely: its disc description has 1-99 tracks, the points run
// forward in time, tracks numbered 1-99, exactly one lead-out point and that one last, and as many
// tracks named as the description holds, each with an index-1 point.
bool CueIsSound(const CueData& cue);

// ---- The MMC cue sheet ----

// One 8-byte entry of SEND CUE SHEET: CTL/ADR (control nibble << 4 | ADR), TNO, index, data
// form, SCMS, minute, second, frame.
using CueSheetEntry = std::array<uint8_t, 8>;
static_assert(sizeof(CueSheetEntry) == 8);

// ADR values of cue-sheet entries.
inline constexpr uint8_t kAdrPosition = 1;
inline constexpr uint8_t kAdrCatalog = 2;
inline constexpr uint8_t kAdrIsrc = 3;

inline constexpr uint8_t kScmsCopy = 0x80;  // SCMS byte of a track whose copy bit is set

// Data forms of cue-sheet entries.
inline constexpr uint8_t kFormAudioGap = 0x01;
inline constexpr uint8_t kFormAudioGapCdText = 0x41;  // lead-in and gaps carrying CD-TEXT
inline constexpr uint8_t kFormMode1Gap = 0x14;
inline constexpr uint8_t kFormMode2Gap = 0x24;
inline constexpr uint8_t kFormAudio = 0x00;
inline constexpr uint8_t kFormAudioWithSubcode = 0xC0;  // 2448-byte blocks
inline constexpr uint8_t kFormMode1 = 0x10;             // 2048-byte blocks
inline constexpr uint8_t kFormMode1Raw = 0x11;          // other lengths
inline constexpr uint8_t kFormMode2 = 0x20;             // 2336-byte blocks
inline constexpr uint8_t kFormMode2Raw = 0x21;          // other lengths

// The form of the gaps the drive generates before a track of this data mode (and of the lead-in
// before the first track); -144 for a data mode no form fits.
int GeneratedDataForm(uint8_t dataMode, bool withCdText);
// The form of a track's main data; -144 for a data mode no form fits.
int MainDataForm(const TrackEntry& track);

// An ADR 1 entry: where an index of a track starts (time in plain numbers).
CueSheetEntry PositionEntry(uint8_t control, uint8_t tno, uint8_t index, uint8_t dataForm,
                            uint8_t scms, const uint8_t* msf);
// The two ADR 2 entries of a media catalogue number: digits 1-7 in bytes 1-7 of the first,
// digits 8-13 in bytes 1-6 of the second.
CueSheetEntry CatalogEntryFirst(uint8_t control, const std::array<char, 13>& catalog);
CueSheetEntry CatalogEntrySecond(uint8_t control, const std::array<char, 13>& catalog);
// The two ADR 3 entries of a track's ISRC: characters 1-6 in bytes 2-7 of the first,
// characters 7-12 in bytes 2-7 of the second.
CueSheetEntry IsrcEntryFirst(uint8_t control, uint8_t tno, const std::array<char, 12>& isrc);
CueSheetEntry IsrcEntrySecond(uint8_t control, uint8_t tno, const std::array<char, 12>& isrc);

// The MMC cue sheet of the cue: the catalogue entries (when the disc has a catalogue number), the
// lead-in entry (with the CD-TEXT form when `withCdText`), per track its ISRC entries and one
// position entry per point (the index-0 point of a data track after a track of another mode split
// in two, 75 frames apart), and the lead-out entry. -314 for a cue that is not sound or a sheet
// too long for one transfer, -144 for a data mode no form fits; throws -315 for such a split
// pregap shorter than 225 frames.
int MakeMmcCueSheet(const CueData& cue, bool withCdText, std::vector<CueSheetEntry>& out);

}  // namespace orvane::recording
