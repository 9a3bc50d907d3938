/*
 * Builds the MMC cue sheet of a disc-at-once write from the caller's cue and disc description.
 * CueIsSound validates the cue first, so MakeMmcCueSheet can walk it with a track pointer and
 * counter without further bounds checks. MakeMmcCueSheet emits the catalogue, lead-in, per-track
 * ISRC and position entries and the lead-out, choosing each data form through GeneratedDataForm
 * and MainDataForm. The small entry builders put control and ADR into byte 0 and copy characters
 * as they stand, with no digit checks.
 */
#include "recording/layout/disc_layout.h"

#include <climits>

#include "recording/layout/msf.h"
#include "recording/scsi/engine_codes.h"
#include "recording/scsi/msgvec.h"

namespace orvane::recording {

int GeneratedDataForm(uint8_t dataMode, bool withCdText)
{
    switch (dataMode) {
    // Only the audio gap has a CD-TEXT variant. Modes 2 and 3 share the mode-2 gap form.
    case 0: return withCdText ? kFormAudioGapCdText : kFormAudioGap;
    case 1: return kFormMode1Gap;
    case 2:
    case 3: return kFormMode2Gap;
    default: return kInvalidDataType;
    }
}

int MainDataForm(const TrackEntry& track)
{
    switch (track.dataMode) {
    // The block length picks the plain or raw form of each mode. Mode 1 at 2048 bytes is
    // kFormMode1 and at 2352 bytes is kFormMode1Raw; audio gets the subcode form only at 2448
    // bytes.
    case 0: return track.blockLength == 2448 ? kFormAudioWithSubcode : kFormAudio;
    case 1: return track.blockLength == 2048 ? kFormMode1 : kFormMode1Raw;
    case 2:
    case 3: return track.blockLength == 2336 ? kFormMode2 : kFormMode2Raw;
    default: return kInvalidDataType;
    }
}

CueSheetEntry PositionEntry(uint8_t control, uint8_t tno, uint8_t index, uint8_t dataForm,
                            uint8_t scms, const uint8_t* msf)
{
    // Control goes in the high nibble and ADR 1 in the low one, so control 4 gives 41h.
    return CueSheetEntry{static_cast<uint8_t>((control << 4) | kAdrPosition), tno, index, dataForm,
                         scms, msf[0], msf[1], msf[2]};
}

namespace {

CueSheetEntry EntryOf(uint8_t control, uint8_t adr)
{
    CueSheetEntry e{};
    e[0] = static_cast<uint8_t>((control << 4) | adr);
    return e;
}

// Copies `count` characters from `from` into the entry from byte `at` on.
void PutCharacters(CueSheetEntry& e, size_t at, const char* from, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        e[at + i] = static_cast<uint8_t>(from[i]);
}

}  // namespace

CueSheetEntry CatalogEntryFirst(uint8_t control, const std::array<char, 13>& catalog)
{
    CueSheetEntry e = EntryOf(control, kAdrCatalog);
    PutCharacters(e, 1, catalog.data(), 7);
    return e;
}

CueSheetEntry CatalogEntrySecond(uint8_t control, const std::array<char, 13>& catalog)
{
    CueSheetEntry e = EntryOf(control, kAdrCatalog);
    // Digits 8-13 fill bytes 1-6, and byte 7 stays zero from EntryOf.
    PutCharacters(e, 1, catalog.data() + 7, 6);
    return e;
}

CueSheetEntry IsrcEntryFirst(uint8_t control, uint8_t tno, const std::array<char, 12>& isrc)
{
    CueSheetEntry e = EntryOf(control, kAdrIsrc);
    e[1] = tno;
    PutCharacters(e, 2, isrc.data(), 6);
    return e;
}

CueSheetEntry IsrcEntrySecond(uint8_t control, uint8_t tno, const std::array<char, 12>& isrc)
{
    CueSheetEntry e = EntryOf(control, kAdrIsrc);
    e[1] = tno;
    PutCharacters(e, 2, isrc.data() + 6, 6);
    return e;
}

}  // namespace orvane::recording

namespace orvane::recording {

int32_t LbaOf(const CuePoint& p)
{
    return MsfBytesToLba(p.msf.data());
}

namespace {

constexpr int32_t kMinimumTwoPartPregap = 225;
constexpr int32_t kTwoPartFirstPart = 75;
constexpr size_t kCueSheetLimit = 65000;  // one transfer

bool NewTrack(const CueData& cue, size_t i)
{
    // Only adjacent points are compared. Two separate runs of the same track number therefore open
    // two tracks.
    return i == 0 || cue.points[i].track != cue.points[i - 1].track;
}

}  // namespace

bool CueIsSound(const CueData& cue)
{
    const DiscInfo* disc = cue.discInfo;
    if (disc == nullptr || disc->tracks.empty() || disc->tracks.size() > 99 || cue.points.size() < 2)
        return false;
    size_t tracks = 0;
    bool indexOne = false;
    for (size_t i = 0; i < cue.points.size(); ++i) {
        const CuePoint& p = cue.points[i];
        const bool last = i + 1 == cue.points.size();
        if ((p.track == kLeadOutTrack) != last || (!last && (p.track == 0 || p.track > 99)))
            return false;
        // Times must move strictly forward, so two points at the same time are rejected.
        // BuildInto, by contrast, rejects only points that go backwards.
        if (i > 0 && LbaOf(p) <= LbaOf(cue.points[i - 1]))
            return false;
        if (NewTrack(cue, i)) {
            // A track's index-1 check runs when the next track opens. The lead-out point is what
            // checks the last track.
            if (i > 0 && !indexOne)
                return false;
            ++tracks;
            indexOne = false;
        }
        indexOne = indexOne || p.index == 1;
    }
    // The lead-out point counted as a track.
    return tracks - 1 == disc->tracks.size();
}

int MakeMmcCueSheet(const CueData& cue, bool withCdText, std::vector<CueSheetEntry>& out)
{
    out.clear();
    if (!CueIsSound(cue))
        return kCueSheetRejected;
    const DiscInfo& disc = *cue.discInfo;
    const TrackEntry& first = disc.tracks.front();
    // This is an upper bound on entries: one lead-in, two catalogue, one per point, and three per
    // track for the ISRC pair and a split pregap's extra entry. With 10 tracks and 21 points that
    // is 54 entries, or 432 bytes.
    const size_t most = 1 + 2 + cue.points.size() + 3 * disc.tracks.size();
    if (most * sizeof(CueSheetEntry) > kCueSheetLimit)
        return kCueSheetRejected;

    const int leadInForm = GeneratedDataForm(first.dataMode, withCdText);
    if (leadInForm < 0)
        return leadInForm;
    std::vector<CueSheetEntry> sheet;
    sheet.reserve(most);
    // The catalogue number heads the sheet: a drive takes it only before the lead-in entry.
    if (disc.catalogPresent) {
        sheet.push_back(CatalogEntryFirst(TrackControl(first), disc.catalog));
        sheet.push_back(CatalogEntrySecond(TrackControl(first), disc.catalog));
    }
    static constexpr uint8_t kZeroTime[3] = {0, 0, 0};
    sheet.push_back(PositionEntry(TrackControl(first), 0, 0, static_cast<uint8_t>(leadInForm), 0, kZeroTime));

    size_t t = 0;
    const TrackEntry* previous = nullptr;
    const TrackEntry* track = nullptr;
    for (size_t i = 0; i < cue.points.size(); ++i) {
        const CuePoint& p = cue.points[i];
        if (NewTrack(cue, i)) {
            // The lead-out takes index 1 and the gap form of the last track's mode without
            // CD-TEXT, and this entry ends the walk.
            if (p.track == kLeadOutTrack) {
                const TrackEntry& last = disc.tracks.back();
                const int form = GeneratedDataForm(last.dataMode, false);
                if (form < 0)
                    return form;
                sheet.push_back(PositionEntry(TrackControl(last), kLeadOutTrack, 1,
                                              static_cast<uint8_t>(form), 0, p.msf.data()));
                break;
            }
            previous = track;
            // t stays below the track count because CueIsSound matched the number of named tracks
            // to the description.
            track = &disc.tracks[t++];
            if (track->isrcPresent) {
                sheet.push_back(IsrcEntryFirst(TrackControl(*track), p.track, track->isrc));
                sheet.push_back(IsrcEntrySecond(TrackControl(*track), p.track, track->isrc));
            }
        }
        const int form = MainDataForm(*track);
        if (form < 0)
            return form;
        const uint8_t scms = track->copyBit ? kScmsCopy : 0;
        // Only a data track whose mode differs from the track before is split. An audio track
        // after data, or a data track after one of the same mode, keeps a single index-0 entry.
        if (p.index == 0 && previous != nullptr && track->dataMode != 0 &&
            track->dataMode != previous->dataMode) {
            // The pregap of a data track after a track of another mode: its first 75 frames are
            // recorded in the form of the track before, the rest in the new track's own.
            int32_t indexOne = INT32_MIN;
            for (size_t k = i + 1; k < cue.points.size() && cue.points[k].track == p.track; ++k)
                if (cue.points[k].index == 1) {
                    indexOne = LbaOf(cue.points[k]);
                    break;
                }
            if (indexOne == INT32_MIN)
                return kCueSheetRejected;
            // The pregap is measured in LBAs from the index-0 point. A pregap at LBA 1000 with
            // index 1 at 1225 gives 225 and passes; index 1 at 1224 throws rather than returning a
            // code.
            if (indexOne - LbaOf(p) < kMinimumTwoPartPregap)
                ThrowError(kPregapTooShort);
            const int previousForm = MainDataForm(*previous);
            if (previousForm < 0)
                return previousForm;
            sheet.push_back(PositionEntry(TrackControl(*previous), p.track, 0,
                                          static_cast<uint8_t>(previousForm),
                                          previous->copyBit ? kScmsCopy : 0, p.msf.data()));
            uint8_t later[3];
            // The second entry sits 75 frames after the index-0 time and carries the track's own
            // form and SCMS.
            FramesToMsf(MsfToFrames(p.msf.data()) + kTwoPartFirstPart, later);
            sheet.push_back(PositionEntry(TrackControl(*track), p.track, 0, static_cast<uint8_t>(form), scms, later));
            continue;
        }
        sheet.push_back(PositionEntry(TrackControl(*track), p.track, p.index, static_cast<uint8_t>(form), scms,
                                      p.msf.data()));
    }
    // The sheet is built separately and moved into out only on success, so every error path leaves
    // out as cleared above.
    out = std::move(sheet);
    return kOk;
}

}  // namespace orvane::recording
