/*
 * Builds, from a sound cue, the P-Q subcode that each sector of a raw whole-disc write needs.
 * BuildRawSubcodes cuts the disc into regions: the lead-in, one stretch per cue point, the pauses
 * carved off the ends of tracks, and the lead-out. It also assembles the table of contents that
 * the lead-in repeats. MakeQSubcode then turns one LBA into 16 bytes by looking it up in those
 * regions. The tables carry a cursor, current, so MakeQSubcode must be called with LBAs in rising
 * order, starting in the first or second region.
 */
#include "recording/layout/raw_subcode.h"

#include <algorithm>
#include <climits>

#include "recording/layout/msf.h"
#include "recording/scsi/engine_codes.h"

namespace orvane::recording {

namespace {

constexpr int32_t kPauseLength = 150;
constexpr int32_t kLeadOutSteadyFrames = 150;  // P stays set this long into the lead-out
constexpr int32_t kLeadOutFlagPeriod = 19;     // then it toggles every this many frames
constexpr uint8_t kPFlag = 0x80;

// Time in BCD of a frame count from 00:00:00.
void PutBcdTime(uint8_t* out, int32_t frames)
{
    uint8_t msf[3];
    FramesToMsf(frames, msf);
    for (int i = 0; i < 3; ++i)
        out[i] = BinToBcd(msf[i]);
}

uint8_t TrackBcd(uint8_t track)
{
    // The lead-out track number goes into the subcode unchanged; every other number is converted
    // to BCD.
    return track == kLeadOutTrack ? kLeadOutTrack : BinToBcd(track);
}

}  // namespace

int BuildRawSubcodes(const CueData& cue, int32_t leadInStart, RawSubcodeTables& tables)
{
    // Cleared first so that any rejection leaves empty tables, which MakeQSubcode refuses.
    tables = RawSubcodeTables{};
    if (!CueIsSound(cue))
        return kCueSheetRejected;
    const DiscInfo& disc = *cue.discInfo;
    for (const TrackEntry& t : disc.tracks)
        if (t.blockLength != 2352)
            return kInvalidBlockLength;
    // The lead-in must end at LBA -151: with leadInStart -200 its region covers -200 to -151,
    // which is 50 frames. A start of -151 or later is refused, so the region always holds at least
    // two frames.
    if (leadInStart >= -kPauseLength - 1)
        return kCueSheetRejected;
    // One TOC entry per track plus the A0, A1 and A2 entries, so the 102-entry limit admits at
    // most 99 tracks.
    const size_t entries = disc.tracks.size() + 3;
    if (entries > kMaxLeadInTocEntries)
        return kCueSheetRejected;

    // Lead-in, one region per point, the pauses split off the tracks, the lead-out; the list is
    // counted against its capacity before anything is written from it.
    std::vector<RawRegion> list;
    list.reserve(1 + cue.points.size() + disc.tracks.size());
    list.push_back({0, 1, TrackControl(disc.tracks.front()), leadInStart, leadInStart, -kPauseLength - 1,
                    -leadInStart - kPauseLength, false});

    // Where each track's index 1 starts.
    std::vector<int32_t> indexOne(disc.tracks.size(), INT32_MIN);
    std::vector<uint8_t> numbers(disc.tracks.size(), 0);
    {
        size_t t = 0;
        // The last point is the lead-out and is left out. t moves to the next track entry each
        // time the track number changes, so points and track entries pair up in order.
        for (size_t i = 0; i + 1 < cue.points.size(); ++i) {
            if (i > 0 && cue.points[i].track != cue.points[i - 1].track)
                ++t;
            numbers[t] = cue.points[i].track;
            // Only the first index-1 point of a track counts; later index-1 points of the same
            // track don't move its start.
            if (cue.points[i].index == 1 && indexOne[t] == INT32_MIN)
                indexOne[t] = LbaOf(cue.points[i]);
        }
        for (int32_t start : indexOne)
            if (start == INT32_MIN)
                return kCueSheetRejected;  // a track without index 1
    }

    size_t t = 0;
    // Each point except the last gives a region from its own LBA to the LBA before the next point;
    // an index-0 region counts its relative time down.
    for (size_t i = 0; i + 1 < cue.points.size(); ++i) {
        const CuePoint& p = cue.points[i];
        const CuePoint& next = cue.points[i + 1];
        if (i > 0 && p.track != cue.points[i - 1].track)
            ++t;
        const TrackEntry& track = disc.tracks[t];
        const int32_t first = LbaOf(p);
        const int32_t end = LbaOf(next);
        RawRegion region{p.track, p.index, TrackControl(track), indexOne[t], first, end - 1, end - first,
                         p.index == 0};
        const bool lastOfTrack = next.track != p.track;
        if (lastOfTrack && next.track != kLeadOutTrack) {
            // The pause before the next track: 150 frames, less what its own index 0 gives.
            int32_t pause = kPauseLength;
            if (next.index == 0) {
                // pregap is how long the next track's index-0 stretch lasts. For example, 100
                // frames means 50 frames of pause are taken from the end of this region, while 150
                // or more leaves nothing to take.
                const int32_t pregap = indexOne[t + 1] - end;
                pause = std::max(0, kPauseLength - pregap);
            }
            // The pause never takes more than the region holds; if it takes all of it, the region
            // itself is dropped and only the gap is kept.
            pause = std::min(pause, region.length);
            if (pause > 0) {
                region.last -= pause;
                region.length -= pause;
                const TrackEntry& following = disc.tracks[t + 1];
                // The gap belongs to the next track: its number, index 0, the following track's
                // control, and a time counting down to that track's index 1.
                RawRegion gap{next.track, 0, TrackControl(following), indexOne[t + 1], end - pause, end - 1,
                              pause, true};
                if (region.length > 0)
                    list.push_back(region);
                list.push_back(gap);
                continue;
            }
        }
        list.push_back(region);
    }
    const int32_t leadOut = LbaOf(cue.points.back());
    // The lead-out is measured from its own start, so its relative time runs from 0 over its 6750
    // frames.
    list.push_back({kLeadOutTrack, 1, TrackControl(disc.tracks.back()), leadOut, leadOut,
                    leadOut + kRawLeadOutLength - 1, kRawLeadOutLength, false});
    // Checked before the tables are touched, so an overlong list leaves them empty.
    if (list.size() > kMaxRawRegions)
        return kCueSheetRejected;

    std::vector<LeadInTocEntry> toc;
    toc.reserve(entries);
    auto entry = [&](uint8_t control, uint8_t point, uint8_t pmin, uint8_t psec, uint8_t pframe) {
        LeadInTocEntry e{};
        e[0] = static_cast<uint8_t>((control << 4) | 1);
        e[2] = point;
        e[7] = pmin;
        e[8] = psec;
        e[9] = pframe;
        toc.push_back(e);
    };
    for (size_t k = 0; k < disc.tracks.size(); ++k) {
        uint8_t pTime[3];
        // The P time is the absolute time of index 1: an index-1 LBA of 0 becomes frame 150, which
        // is 00:02:00 in BCD.
        PutBcdTime(pTime, indexOne[k] + kMsfOffset);
        entry(TrackControl(disc.tracks[k]), BinToBcd(numbers[k]), pTime[0], pTime[1], pTime[2]);
    }
    const uint8_t firstMode = disc.tracks.front().dataMode;
    // The disc type goes into the PSEC byte of A0: 20h when the first track is mode 2, 10h when it
    // is mode 3, and 0 otherwise.
    const uint8_t discType = firstMode == 2 ? 0x20 : firstMode == 3 ? 0x10
                                                                    : 0x00;
    const uint8_t firstNumber = numbers.front();
    const uint8_t lastNumber = numbers.back();
    uint8_t outTime[3];
    PutBcdTime(outTime, leadOut + kMsfOffset);
    // A0 carries the first track number, A1 the last, and A2 the lead-out start; A0 takes the
    // first track's control, while A1 and A2 take the last track's.
    entry(TrackControl(disc.tracks.front()), 0xA0, BinToBcd(firstNumber), discType, 0);
    entry(TrackControl(disc.tracks.back()), 0xA1, BinToBcd(lastNumber), 0, 0);
    entry(TrackControl(disc.tracks.back()), 0xA2, outTime[0], outTime[1], outTime[2]);

    tables.regions = std::move(list);
    tables.toc = std::move(toc);
    return kOk;
}

int MakeQSubcode(RawSubcodeTables& tables, int32_t lba, uint8_t* q)
{
    std::fill_n(q, kQSubcodeSize, uint8_t{0});
    if (tables.regions.empty() || tables.toc.empty() || tables.current >= tables.regions.size())
        return kInternalError;
    // The cursor moves forward by one region at most and never back. A sector that skips a whole
    // region, or one before the current region, therefore gives kInternalError.
    if (lba > tables.regions[tables.current].last && tables.current + 1 < tables.regions.size())
        ++tables.current;
    const RawRegion& r = tables.regions[tables.current];
    if (lba < r.first || lba > r.last)
        return kInternalError;

    const int32_t relative = lba - r.first;
    if (r.track == 0) {
        // The lead-in repeats its table of contents, each entry in three frames running.
        const LeadInTocEntry& e = tables.toc[static_cast<size_t>(relative / 3) % tables.toc.size()];
        // Bytes 10 to 15 stay zero; bytes 3 to 5 of the copied entry are overwritten next with the
        // time since the lead-in began.
        std::copy(e.begin(), e.begin() + 10, q);
        PutBcdTime(q + 3, relative);
        return kOk;
    }
    q[0] = static_cast<uint8_t>((r.control << 4) | 1);
    q[1] = TrackBcd(r.track);
    q[2] = BinToBcd(r.index);
    // In a pause the time counts down to index 1: with trackStart 1000, LBA 900 gives 99 and LBA
    // 999 gives 0. Elsewhere the time counts up from trackStart.
    PutBcdTime(q + 3, r.pause ? r.trackStart - 1 - lba : lba - r.trackStart);
    // Byte 6 stays zero; bytes 7 to 9 hold the absolute time, which is the LBA plus 150.
    PutBcdTime(q + 7, lba + kMsfOffset);
    bool p = r.pause;
    if (r.track == kLeadOutTrack)
        p = relative < kLeadOutSteadyFrames ||
            ((relative - kLeadOutSteadyFrames) / kLeadOutFlagPeriod) % 2 == 1;
    q[15] = p ? kPFlag : 0;
    return kOk;
}

}  // namespace orvane::recording
