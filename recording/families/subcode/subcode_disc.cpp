// Disc-at-once on the subcode recorders: the host hands the drive the disc's whole subcode before
// the first sector, as ranges of addresses with the Q values each carries, then the table of
// contents.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "recording/families/subcode/subcode_recorder.h"
#include "recording/layout/disc_layout.h"
#include "recording/layout/msf.h"
#include "recording/scsi/msgvec.h"

namespace orvane::recording {

namespace {

// The drive's table of contents: three zero bytes, then 5-byte entries, at most 513 bytes: room
// for 99 tracks besides the A0h, A1h and A2h points.
constexpr size_t kTocCapacity = 513;
constexpr size_t kTocHeader = 3;
constexpr size_t kTocEntry = 5;
constexpr size_t kMaxTrackEntries = (kTocCapacity - kTocHeader) / kTocEntry - 3;

// A two-part pregap: its first 75 frames carry the previous track's control.
constexpr int32_t kTwoPartMinimum = 225;
constexpr int32_t kTwoPartFirstPart = 75;
constexpr int32_t kPauseFrames = 150;

// One range of addresses and the Q position it carries.
struct QRange {
    int32_t first;
    int32_t count;
    bool pause;
    uint8_t control;
    uint8_t track;
    uint8_t index;
};

struct SubcodePlan {
    std::vector<QRange> ranges;
    std::vector<uint8_t> toc;
};

int Frames(const CuePoint& p)
{
    return MsfToFrames(p.msf.data());
}

uint8_t TocControl(uint8_t control)
{
    return uint8_t((control << 4) | 1);
}

void AppendTocEntry(std::vector<uint8_t>& toc, uint8_t controlByte, uint8_t point, uint8_t a,
                    uint8_t b, uint8_t c)
{
    toc.insert(toc.end(), {controlByte, point, a, b, c});
}

// The ranges and the table of a cue, or the reason it can't be written; nothing is sent.
int PlanSubcode(const CueData& cue, SubcodePlan& plan)
{
    const DiscInfo* disc = cue.discInfo;
    const std::vector<CuePoint>& points = cue.points;
    // A run of tracks, in disc order, ending in the lead-out; every track described.
    if (disc == nullptr || disc->tracks.empty() || points.size() < 2 ||
        points.front().track == kLeadOutTrack || points.back().track != kLeadOutTrack ||
        points.back().index == 0)
        return kCueSheetRejected;
    size_t trackChanges = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        if (Frames(points[i]) < Frames(points[i - 1]))
            return kCueSheetRejected;
        if (points[i].track == kLeadOutTrack && i + 1 != points.size())
            return kCueSheetRejected;
        if (points[i].track != points[i - 1].track && points[i].track != kLeadOutTrack)
            ++trackChanges;
    }
    if (trackChanges + 1 > disc->tracks.size())
        return kCueSheetRejected;

    const int classByte = SubcodeClassByte(disc->tracks.front().dataMode);
    if (classByte < 0)
        ThrowError(classByte);

    plan.toc.assign(kTocHeader, 0);
    size_t trackIndex = 0;
    size_t trackEntries = 0;
    uint8_t control = TrackControl(disc->tracks.front());
    uint8_t previousControl = control;
    bool twoPart = false;
    size_t changedAt = SIZE_MAX;  // the point where the current track began (not the first)
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const CuePoint& p = points[i];
        if (i > 0 && p.track != points[i - 1].track) {
            const TrackEntry& previous = disc->tracks[trackIndex];
            const TrackEntry& entry = disc->tracks[++trackIndex];
            twoPart = entry.dataMode != 0 && entry.dataMode != previous.dataMode;
            previousControl = control;
            control = TrackControl(entry);
            changedAt = i;
        }
        int32_t a = MsfBytesToLba(p.msf.data());
        const CuePoint& next = points[i + 1];
        int32_t n = Frames(next) - Frames(p);

        if (p.index == 1) {
            if (++trackEntries > kMaxTrackEntries)
                return kCueSheetRejected;
            AppendTocEntry(plan.toc, TocControl(control), BinToBcd(p.track), BinToBcd(p.msf[0]),
                           BinToBcd(p.msf[1]), BinToBcd(p.msf[2]));
        }
        if (next.track == p.track) {
            if (i == changedAt && p.index == 0 && twoPart) {
                if (n < kTwoPartMinimum)
                    ThrowError(kPregapTooShort);
                plan.ranges.push_back({a, kTwoPartFirstPart, true, previousControl, p.track, 0});
                a += kTwoPartFirstPart;
                n -= kTwoPartFirstPart;
            }
            plan.ranges.push_back({a, n, p.index == 0, control, p.track, p.index});
            continue;
        }
        // The next point starts another track: the end of this one is its pause, shortened by
        // the next track's own index-0 part.
        int32_t share = std::min(kPauseFrames, n);
        if (next.index == 0) {
            const int32_t indexZero = Frames(points[i + 2]) - Frames(next);
            share = indexZero >= kPauseFrames ? 0 : std::min(kPauseFrames - indexZero, n);
        }
        if (n - share != 0)
            plan.ranges.push_back({a, n - share, false, control, p.track, p.index});
        if (share != 0)
            plan.ranges.push_back({a + n - share, share, true, control, p.track, p.index});
    }

    const CuePoint& firstPoint = points.front();
    const CuePoint& lastTrackPoint = points[points.size() - 2];
    const CuePoint& leadOut = points.back();
    AppendTocEntry(plan.toc, TocControl(TrackControl(disc->tracks.front())), 0xA0,
                   BinToBcd(firstPoint.track), uint8_t(classByte), 0x00);
    AppendTocEntry(plan.toc, TocControl(control), 0xA1, BinToBcd(lastTrackPoint.track), 0x00,
                   0x00);
    AppendTocEntry(plan.toc, TocControl(control), 0xA2, BinToBcd(leadOut.msf[0]),
                   BinToBcd(leadOut.msf[1]), BinToBcd(leadOut.msf[2]));
    return kOk;
}

}  // namespace

int SubcodeRecorder::WriteSubcodeToc(const CueData& cue)
{
    SubcodePlan plan;
    const int planned = PlanSubcode(cue, plan);
    if (planned != kOk)
        return planned;
    const DiscInfo& disc = *cue.discInfo;

    ClearSubcode();
    if (disc.catalogPresent) {
        std::array<uint8_t, 15> catalog{0x00, 0x02};
        for (size_t i = 0; i < 13; ++i) catalog[2 + i] = uint8_t(disc.catalog[i] - '0');
        SetSubcode(0, catalog.data(), uint16_t(catalog.size()));
    }
    for (const TrackEntry& track : disc.tracks) {
        if (!track.isrcPresent)
            continue;
        std::array<uint8_t, 15> isrc{0x00, uint8_t((TrackControl(track) << 4) | 3)};
        std::copy(track.isrc.begin(), track.isrc.end(), isrc.begin() + 2);
        SetSubcode(track.trackNumber, isrc.data(), uint16_t(isrc.size()));
    }
    for (const QRange& r : plan.ranges)
        MarkRange(r.first, r.count, r.pause, r.control, r.track, r.index);
    SetSubcode(0, plan.toc.data(), uint16_t(plan.toc.size()));
    return kOk;
}

int SubcodeRecorder::BeginDisc(const DiscLayout& layout)
{
    ForgetTrackFormat();
    if (layout.cueData == nullptr)
        return kCueSheetRejected;
    // The cue is checked before the drive hears of the disc.
    SubcodePlan plan;
    const int planned = PlanSubcode(*layout.cueData, plan);
    if (planned != kOk)
        return planned;

    if (SetWriteSpeed(layout.speedIndex, layout.testWrite) != kOk)
        return kSpeedRefused;
    if (SetWriteType(layout.nextSession ? 3 : 1) != kOk)
        return kWriteTypeRefused;
    if (CalibrateLaser() != kOk)
        return kLaserRefused;
    // A drive left without the disc's subcode would record a disc with wrong Q values.
    if (WriteSubcodeToc(*layout.cueData) != kOk)
        return kCueSheetRejected;
    nextWritableAddress = -150;
    trackLastAddress = layout.cueData->discInfo->producerWord - 1;
    return kOk;
}

int SubcodeRecorder::EndDisc(const DiscLayout&)
{
    return kOk;
}

}  // namespace orvane::recording
