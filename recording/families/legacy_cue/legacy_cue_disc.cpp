// Disc-at-once on the legacy cue recorders: the per-track address list (EDh) with the lead-in and
// lead-out gaps the drive asks for, or, on the model of id 0x0500, the table of track records
// (EFh) followed by the disc-at-once start (F0h).

#include "recording/scsi/big_endian.h"
#include <algorithm>
#include <array>
#include <vector>

#include "recording/families/legacy_cue/legacy_cue_recorder.h"
#include "recording/layout/address_list.h"
#include "recording/layout/disc_layout.h"
#include "recording/layout/msf.h"
#include "recording/write/sector.h"
#include "recording/write/tao_writer.h"

namespace orvane::recording {

namespace {

constexpr int kGapLengthsUnread = -304;
constexpr int kCatalogRefused = -312;
constexpr int kCueRefused = VendorRecorder::kCueSheetRejected;

constexpr uint8_t kCatalogPage = 0x22;
constexpr uint8_t kAddressList = 0xED;
constexpr uint8_t kTrackRecords = 0xEF;
constexpr uint8_t kStartDisc = 0xF0;

// The featureFlags bit without which a next session is never requested, whatever the layout asks.
constexpr uint32_t kNextSessionFeature = 0x10;
// This model always gets 0 in the last-track mode bits, so any last data mode is accepted.
constexpr DriverId kAnyLastModeModel = 0x0e00;

// The track records: 101 of 32 bytes (record 0, the tracks, the lead-out).
constexpr size_t kRecordBytes = 32;
// Record 0 and the lead-out take two records, which leaves room for 99 tracks.
constexpr size_t kRecordCapacity = 101;
constexpr int32_t kPauseFrames = 150;

int Frames(const CuePoint& p)
{
    return MsfToFrames(p.msf.data());
}

// The mode code of the last track in the address list's flags: 0 audio, 1 mode 1, 2 mode 2.
int LastModeCode(uint8_t dataMode)
{
    switch (dataMode) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3: return 2;
    default: return kInvalidDataType;
    }
}

// One track of the cue: where its points lie.
struct CueTrack {
    uint8_t number;
    size_t firstPoint;
    size_t indexOnePoint;  // == firstPoint when the track starts with index 1 (or has none)
    size_t nextPoint;      // the next track's first point, or the lead-out
};

// The tracks of a cue that is a run of tracks in disc order ending in the lead-out, each
// described by the disc; -314 otherwise.
int SplitCue(const CueData& cue, std::vector<CueTrack>& tracks)
{
    // Refused with no disc description, fewer than two points, a first point that is the lead-out,
    // or a last point that isn't.
    const auto& points = cue.points;
    if (cue.discInfo == nullptr || points.size() < 2 || points.front().track == kLeadOutTrack ||
        points.back().track != kLeadOutTrack)
        return kCueRefused;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        // A lead-out before the last point, or a point earlier than the one before it, refuses the
        // whole cue.
        if (points[i].track == kLeadOutTrack || Frames(points[i + 1]) < Frames(points[i]))
            return kCueRefused;
        // A change of track number closes the previous track at this point and opens a new one; a
        // number that reappears later opens a second entry.
        if (i == 0 || points[i].track != points[i - 1].track) {
            if (!tracks.empty())
                tracks.back().nextPoint = i;
            tracks.push_back({points[i].track, i, i, 0});
        }
        CueTrack& t = tracks.back();
        // The first index-1 point after a leading index 0 becomes the track's data start. Points
        // T1/0 at 0, T1/1 at 150, T2/1 at 1000 and the lead-out give T1 {first 0, index one 1,
        // next 2} and T2 {2, 2, 3}.
        if (points[i].index == 1 && points[t.indexOnePoint].index != 1)
            t.indexOnePoint = i;
    }
    tracks.back().nextPoint = points.size() - 1;
    // The cue may hold no more tracks than the disc describes, since the two are later paired by
    // position.
    return tracks.size() <= cue.discInfo->tracks.size() ? kOk : kCueRefused;
}

}  // namespace

void PackCatalog(const std::array<char, 13>& catalog, uint8_t* out7)
{
    // Thirteen digits fill six and a half bytes, high nibble first, and the low nibble of byte 6
    // stays 0; digits 1 and 2 give 12h in byte 0.
    std::fill_n(out7, 7, uint8_t{0});
    for (size_t i = 0; i < 13; ++i) {
        const uint8_t digit = uint8_t((catalog[i] - '0') & 0x0F);
        out7[i / 2] |= uint8_t(i % 2 == 0 ? digit << 4 : digit);
    }
}

int LegacyCueRecorder::SetCatalogPage(bool present, const std::array<char, 13>& catalog)
{
    // Byte 2 flags a catalogue; bytes 3-9 hold it packed, or stay zero when there is none.
    uint8_t page[10] = {kCatalogPage, 8, uint8_t(present ? 1 : 0)};
    if (present)
        PackCatalog(catalog, page + 3);
    return SelectPage(page, sizeof page);
}

int LegacyCueRecorder::SendAddressList(const std::vector<uint8_t>& list, uint8_t flags)
{
    Cdb10 c = VendorCdb(kAddressList);
    c.bytes[6] = flags;
    Put16(c.bytes + 7, uint32_t(list.size()));
    return SendVendorOut(c.bytes, 10, list.data(), uint32_t(list.size()));
}

int LegacyCueRecorder::DiscFlags(const CueData& cue, bool nextSession) const
{
    const auto& tracks = cue.discInfo->tracks;
    // The first-track mode sits in the low bits, 08h marks a further session, and the last-track
    // code shifts into bits 4-5 (a mode 2 last track adds 20h). The tracks must not be empty.
    const int first = AddressListModeCode(tracks.front().dataMode);
    if (first < 0)
        return first;
    int last = 0;
    if (driverId != kAnyLastModeModel) {
        last = LastModeCode(tracks.back().dataMode);
        if (last < 0)
            return last;
    }
    const bool further = nextSession && (featureFlags & kNextSessionFeature) != 0;
    return first | (further ? 0x08 : 0) | (last << 4);
}

int LegacyCueRecorder::BeginDisc(const DiscLayout& layout)
{
    // Everything the drive will be told is built first: a cue it can't take is refused before
    // any command.
    if (layout.cueData == nullptr || layout.cueData->discInfo == nullptr ||
        layout.cueData->discInfo->tracks.empty())
        return kCueRefused;
    const CueData& cue = *layout.cueData;
    const DiscInfo& disc = *cue.discInfo;
    for (const TrackEntry& track : disc.tracks)
        if (track.blockLength != kRawSectorSize)
            return kInvalidBlockLength;
    const int flags = DiscFlags(cue, layout.nextSession);
    if (flags < 0)
        return flags;
    std::vector<uint8_t> list;
    const int built = BuildAddressList(cue, list);
    if (built != kOk)
        return built;

    // Stored for EndDisc, which writes the lead-out gap in the last track's mode.
    firstDataMode = disc.tracks.front().dataMode;
    lastDataMode = disc.tracks.back().dataMode;
    // Commands go out in this order: speed, gap lengths, catalogue page, 2352-byte blocks, then
    // the address list. Each failure returns its own code.
    if (SetWriteSpeed(layout.speedIndex, layout.testWrite) != kOk)
        return kCannotSetSpeed;
    if (ReadGapLengths(leadInGap, leadOutGap) != kOk)
        return kGapLengthsUnread;
    if (SetCatalogPage(disc.catalogPresent, disc.catalog) != kOk)
        return kCatalogRefused;
    if (SetReadParametersChecked(1, kRawSectorSize, false) != kOk)
        return kCannotSetBlockLength;
    if (SendAddressList(list, uint8_t(flags)) != kOk)
        return kCueRefused;

    // Writing starts a lead-in gap before -150, so a gap of 225 sectors starts at -375.
    nextWritableAddress = -int32_t{leadInGap} - 150;
    trackDataMode = firstDataMode;
    WriteGapSectors(*this, kGapPregap, firstDataMode, kRawSectorSize, leadInGap, layout.progress);
    return kOk;
}

int LegacyCueRecorder::EndDisc(const DiscLayout& layout)
{
    trackDataMode = lastDataMode;
    // Uses the gap length and mode stored by BeginDisc, so BeginDisc must have got past
    // ReadGapLengths.
    WriteGapSectors(*this, kGapLeadOut, lastDataMode, kRawSectorSize, leadOutGap, layout.progress);
    return FinalFlush();
}

// ---- Track records ----

namespace {

// The records of a cue into `records` (record count x 32 bytes); -143, -144 or -314 when the cue
// can't be described.
int BuildTrackRecords(const CueData& cue, bool multisession, std::vector<uint8_t>& records)
{
    const DiscInfo* disc = cue.discInfo;
    if (disc == nullptr || disc->tracks.empty())
        return kCueRefused;
    for (const TrackEntry& track : disc->tracks)
        if (track.blockLength != kRawSectorSize)
            return kInvalidBlockLength;
    std::vector<CueTrack> tracks;
    const int split = SplitCue(cue, tracks);
    if (split != kOk)
        return split;
    // One record per cue track plus record 0 and the lead-out: 99 tracks make 101 records, and 100
    // tracks are refused.
    const size_t count = tracks.size() + 2;
    if (count > kRecordCapacity)
        return kCueRefused;
    const int firstMode = AddressListModeCode(disc->tracks.front().dataMode);
    if (firstMode < 0)
        return firstMode;

    records.assign(count * kRecordBytes, 0);
    uint8_t* r = records.data();
    // Record 0 byte 1 holds the first-track mode, 08h for multisession and 80h when a catalogue is
    // packed at bytes 4-10.
    r[1] = uint8_t(firstMode | (multisession ? 0x08 : 0) | (disc->catalogPresent ? 0x80 : 0));
    if (disc->catalogPresent)
        PackCatalog(disc->catalog, r + 4);

    const auto& points = cue.points;
    for (size_t t = 0; t < tracks.size(); ++t) {
        const CueTrack& ct = tracks[t];
        // Disc tracks pair with cue tracks by position; SplitCue ensured the disc has at least as
        // many.
        const TrackEntry& entry = disc->tracks[t];
        r = records.data() + (t + 1) * kRecordBytes;
        uint8_t mode;
        switch (entry.dataMode) {
        case 0: mode = uint8_t((entry.preEmphasis ? 0x01 : 0) | (entry.fourChannels ? 0x02 : 0)); break;
        case 1: mode = 1; break;
        case 2:
        case 3: mode = 2; break;
        default: return kInvalidDataType;
        }
        r[0] = ct.number;
        // 04h marks a track that is not a data track. Byte 2 always has 02h, plus 01h when copying
        // is not permitted and 04h with an ISRC.
        r[1] = uint8_t(mode | (entry.dataTrack ? 0 : 0x04));
        r[2] = uint8_t(0x02 | (entry.copyPermitted ? 0 : 0x01) | (entry.isrcPresent ? 0x04 : 0));
        const int indexOne = Frames(points[ct.indexOnePoint]);
        // Bytes 5-8 count frames from index 1 to the next track's first point, and bytes 9-10
        // count the index-0 frames before index 1. Index 0 at 0, index 1 at 150 and next at 5000
        // give 4850 and 150.
        Put32(r + 5, uint32_t(Frames(points[ct.nextPoint]) - indexOne));
        Put16(r + 9, uint32_t(indexOne - Frames(points[ct.firstPoint])));
        int32_t pause = kPauseFrames;
        const CuePoint& next = points[ct.nextPoint];
        // The pause is 150 frames less the next track's own index-0 length: 100 frames give 50,
        // and 150 or more give 0. Before the lead-out, or before a next track without index 0, it
        // stays 150.
        if (next.track != kLeadOutTrack && next.index == 0) {
            const CueTrack& nt = tracks[t + 1];
            const int32_t indexZero = Frames(points[nt.indexOnePoint]) - Frames(next);
            pause = indexZero >= kPauseFrames ? 0 : kPauseFrames - indexZero;
        }
        Put16(r + 11, uint32_t(pause));
        if (entry.isrcPresent)
            PackIsrc(entry.isrc, r + 13);
    }
    // The last record names the lead-out; its bytes 3-4 are fixed.
    r = records.data() + (count - 1) * kRecordBytes;
    r[0] = kLeadOutTrack;
    r[3] = 0x1A;
    r[4] = 0x5E;
    return kOk;
}

}  // namespace

int LegacyCueRecorder0500::BeginDisc(const DiscLayout& layout)
{
    if (layout.cueData == nullptr)
        return kCueRefused;
    const CueData& cue = *layout.cueData;
    // The same condition as the further-session bit of the address list.
    const bool multisession = layout.nextSession && (featureFlags & kNextSessionFeature) != 0;
    // As in the address-list path, the records are built before any command, so a refused cue
    // sends nothing.
    std::vector<uint8_t> records;
    const int built = BuildTrackRecords(cue, multisession, records);
    if (built != kOk)
        return built;

    if (SetWriteSpeed(layout.speedIndex, layout.testWrite) != kOk)
        return kCannotSetSpeed;
    // Two points exist because SplitCue required them; points 0 and 1 at 0 and 150 give a start of
    // 0.
    nextWritableAddress = Frames(cue.points[1]) - Frames(cue.points[0]) - 150;
    if (SetReadParametersChecked(1, kRawSectorSize, false) != kOk)
        return kCannotSetBlockLength;
    Cdb10 c = VendorCdb(kTrackRecords);
    c.bytes[1] |= 0x01;
    Put16(c.bytes + 7, uint32_t(records.size()));
    if (SendVendorOut(c.bytes, 10, records.data(), uint32_t(records.size())) != kOk)
        return kCueRefused;
    const Cdb10 start = VendorCdb(kStartDisc);
    return SendVendor(start.bytes, 10);
}

int LegacyCueRecorder0500::EndDisc(const DiscLayout&)
{
    // No gap sectors are written here, unlike the address-list path; only the final flush runs.
    return FinalFlush();
}

}  // namespace orvane::recording
