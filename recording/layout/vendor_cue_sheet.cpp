/*
 * Turns a checked cue into the 8-byte cue sheet entries of three older recorder families.
 * BuildVendorCueEntries checks the layout with IsWellFormed; Walk then appends entries through a
 * SheetWriter that enforces the buffer capacity. ValuesOf translates each track's mode, block
 * length and copy bit into the bytes its family uses, and the entry builders combine those bytes
 * with a track, an index and a time. Walk keeps the values of the current and the previous track
 * so that it can emit the two-part pregap. It places catalogue and ISRC entries before or after
 * the position entries according to the format.
 */
#include "recording/layout/vendor_cue_sheet.h"

#include <array>

#include "recording/layout/msf.h"
#include "recording/scsi/engine_codes.h"
#include "recording/scsi/msgvec.h"

namespace orvane::recording {

namespace {

using Entry = std::array<uint8_t, kVendorCueEntryLength>;

constexpr uint8_t kAdrPositionEntry = 1;
constexpr uint8_t kAdrCatalogEntry = 2;
constexpr uint8_t kAdrIsrcEntry = 3;

// What the entries of one track carry in bytes 0, 3 and 4, and what its lead-out entry carries
// in byte 3, in the family's terms.
struct TrackValues {
    // The TrackControl value, which goes into the high nibble of byte 0 of every entry of the
    // track.
    uint8_t control = 0;
    uint8_t form = 0;     // byte 3 of the track's entries
    uint8_t extra = 0;    // byte 4 of the track's entries
    uint8_t leadOut = 0;  // byte 3 of the lead-out entry
    uint8_t dataMode = 0;
};

// The track values of `track`; -144 for a data mode above 3.
int ValuesOf(const TrackEntry& track, VendorCueFormat format, TrackValues& v)
{
    if (track.dataMode > 3)
        return kInvalidDataType;
    const uint8_t mode = track.dataMode;
    const uint16_t length = track.blockLength;
    v.control = TrackControl(track);
    v.dataMode = mode;
    switch (format) {
    case VendorCueFormat::Group10: {
        // The Group10 class by mode is 00h for audio, 10h for mode 1, and 20h for modes 2 and 3;
        // it fills byte 3 of the lead-out and lead-in entries.
        const uint8_t cls = mode == 0 ? 0x00 : mode == 1 ? 0x10
                                                         : 0x20;
        // For example, mode 1 with 2048-byte blocks gives 11h and with any other length 14h; modes
        // 2 and 3 with 2336-byte blocks give 24h, else 14h.
        if (mode == 0)
            v.form = length == 2448 ? 0xC1 : 0x01;
        else if (mode == 1)
            v.form = length == 2048 ? 0x11 : 0x14;
        else
            v.form = length == 2336 ? 0x24 : 0x14;
        v.extra = track.copyBit ? 0x80 : 0x00;
        v.leadOut = cls;
        break;
    }
    case VendorCueFormat::Group07: {
        uint8_t form = 0;
        if (mode == 1)
            form = length == 2048 ? 2 : 0;
        else if (mode >= 2)
            form = length == 2336 ? 3 : 0;
        // 20h marks audio with 2448-byte blocks; the lead-out byte keeps the form without that
        // bit.
        v.form = static_cast<uint8_t>(form | (mode == 0 && length == 2448 ? 0x20 : 0));
        v.extra = 0;
        v.leadOut = form;
        break;
    }
    case VendorCueFormat::Group13: {
        // Indexed by data mode, which was checked above to be at most 3; the same class fills byte
        // 3 of both position and lead-out entries.
        static constexpr uint8_t kClass[4] = {0, 2, 5, 4};
        v.form = kClass[mode];
        // extra is the block code: 30h for audio with 2448-byte blocks, 3 for mode 1 with 2048 or
        // modes 2 and 3 with 2336, and 0 otherwise.
        if (mode == 0)
            v.extra = length == 2448 ? 0x30 : 0;
        else if (mode == 1)
            v.extra = length == 2048 ? 3 : 0;
        else
            v.extra = length == 2336 ? 3 : 0;
        v.leadOut = kClass[mode];
        break;
    }
    }
    return kOk;
}

// Only control/ADR and the format's bytes are set; track, index and time stay zero.
Entry LeadInEntry(const TrackEntry& first, const TrackValues& v, VendorCueFormat format)
{
    Entry e{};
    e[0] = static_cast<uint8_t>(v.control << 4 | kAdrPositionEntry);
    switch (format) {
    case VendorCueFormat::Group10:
        e[3] = v.leadOut;  // the track class
        e[6] = first.dataMode == 2 ? 0x20 : first.dataMode == 3 ? 0x10
                                                                : 0x00;
        break;
    case VendorCueFormat::Group07:
        // Group07 gives 0 for audio, 2 for mode 1, and 8 for modes 2 and 3.
        e[3] = first.dataMode == 0 ? 0 : first.dataMode == 1 ? 2
                                                             : 8;
        break;
    case VendorCueFormat::Group13:
        e[3] = v.form;  // the class, block code 0
        break;
    }
    return e;
}

// frames counts from 00:00:00, as MsfToFrames gives it, so the entry carries the cue point's own
// time; the track and index go in as BCD.
Entry PositionEntryOf(const TrackValues& v, uint8_t track, uint8_t index, int frames)
{
    uint8_t msf[3];
    FramesToMsf(frames, msf);
    return Entry{static_cast<uint8_t>(v.control << 4 | kAdrPositionEntry), BinToBcd(track),
                 BinToBcd(index), v.form, v.extra, BinToBcd(msf[0]), BinToBcd(msf[1]),
                 BinToBcd(msf[2])};
}

Entry LeadOutEntry(const TrackValues& v, int frames)
{
    Entry e = PositionEntryOf(v, 0, 1, frames);
    // The lead-out number replaces the BCD 0 unchanged; the index stays 1, and byte 4 is cleared
    // whatever the format put there.
    e[1] = kLeadOutTrack;
    e[3] = v.leadOut;
    e[4] = 0;
    return e;
}

int Frames(const CuePoint& p)
{
    return MsfToFrames(p.msf.data());
}

// The checks that let the walk read every track entry and point it needs and nothing else.
bool IsWellFormed(const CueData& cue)
{
    const DiscInfo* disc = cue.discInfo;
    // These checks let Walk read safely: the first point begins a track, and because the lead-out
    // point ends the list, any other point has a successor.
    if (disc == nullptr || disc->tracks.empty() || cue.points.size() < 2 ||
        cue.points.back().track != kLeadOutTrack || cue.points.front().track == kLeadOutTrack)
        return false;
    size_t tracksBegun = 0;
    int previousTrack = -1;
    for (size_t i = 0; i < cue.points.size(); ++i) {
        const CuePoint& p = cue.points[i];
        // Minutes aren't checked; seconds must be below 60 and frames below 75. Equal times in a
        // row pass; only a step back in time fails.
        if (p.msf[1] >= 60 || p.msf[2] >= kFramesPerSecond)
            return false;
        if (i > 0 && Frames(p) < Frames(cue.points[i - 1]))
            return false;
        if (p.track == kLeadOutTrack && i + 1 != cue.points.size())
            return false;
        // Counts each change to a non-lead-out track number, so a number that comes back counts
        // again. Walk takes one track entry per such change, and this bound keeps it inside
        // disc->tracks.
        if (p.track != previousTrack && p.track != kLeadOutTrack)
            ++tracksBegun;
        previousTrack = p.track;
    }
    return tracksBegun <= disc->tracks.size();
}

class SheetWriter {
public:
    explicit SheetWriter(std::vector<uint8_t>& sheet) : sheet_(sheet) {}
    // False once the sheet would grow past the family's buffer.
    bool Add(const Entry& e)
    {
        // With 8-byte entries this allows 1250 entries; a refused Add writes nothing.
        if (sheet_.size() + e.size() > kVendorCueSheetCapacity)
            return false;
        sheet_.insert(sheet_.end(), e.begin(), e.end());
        return true;
    }

private:
    // Refers to the caller's vector, which must outlive the writer.
    std::vector<uint8_t>& sheet_;
};

// The catalogue entries of Group07 and Group13: the characters as stored.
bool AddCatalogAsCharacters(SheetWriter& w, const DiscInfo& disc)
{
    if (!disc.catalogPresent)
        return true;
    // Byte 0 holds only ADR 2, with no control bits. The 13 characters go 7 to the first entry
    // (bytes 1 to 7) and 6 to the second (bytes 1 to 6, with byte 7 zero).
    Entry first{kAdrCatalogEntry};
    Entry second{kAdrCatalogEntry};
    for (int i = 0; i < 7; ++i)
        first[1 + i] = static_cast<uint8_t>(disc.catalog[i]);
    for (int i = 0; i < 6; ++i)
        second[1 + i] = static_cast<uint8_t>(disc.catalog[7 + i]);
    return w.Add(first) && w.Add(second);
}

// The ISRC entries of Group07 and Group13, before a track's first entry.
bool AddIsrcAsCharacters(SheetWriter& w, const TrackEntry& track, const TrackValues& v,
                         uint8_t trackNumber)
{
    if (!track.isrcPresent)
        return true;
    Entry first{}, second{};
    // Both ISRC entries carry the track's control, the BCD track number, and then six characters
    // each.
    first[0] = second[0] = static_cast<uint8_t>(v.control << 4 | kAdrIsrcEntry);
    first[1] = second[1] = BinToBcd(trackNumber);
    for (int i = 0; i < 6; ++i) {
        first[2 + i] = static_cast<uint8_t>(track.isrc[i]);
        second[2 + i] = static_cast<uint8_t>(track.isrc[6 + i]);
    }
    return w.Add(first) && w.Add(second);
}

// The catalogue and ISRC entries Group10 puts after the lead-out: the digits packed in nibbles.
bool AddPackedCodes(SheetWriter& w, const DiscInfo& disc)
{
    if (disc.catalogPresent) {
        Entry e{kAdrCatalogEntry};
        for (int i = 0; i < 13; ++i) {
            const uint8_t digit = static_cast<uint8_t>(disc.catalog[i]) & 0x0F;
            // Takes the low nibble of each character and packs two per byte from byte 1, even
            // positions high; 13 digits fill bytes 1 to 6 and the high nibble of byte 7.
            e[1 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
        }
        if (!w.Add(e))
            return false;
    }
    for (const TrackEntry& t : disc.tracks) {
        if (!t.isrcPresent)
            continue;
        auto c = [&](int i) { return static_cast<uint8_t>(t.isrc[i]); };
        // The first entry keeps characters 0 to 4 as characters in bytes 3 to 7. The second packs
        // characters 5 to 11 as nibble pairs, so '1','2' become 12h and character 11 sits alone in
        // byte 7's high nibble. The track number comes from the track entry.
        Entry first{kAdrIsrcEntry, BinToBcd(t.trackNumber), 0, c(0), c(1), c(2), c(3), c(4)};
        Entry second{kAdrIsrcEntry,
                     BinToBcd(t.trackNumber),
                     0,
                     0,
                     static_cast<uint8_t>(c(5) << 4 | (c(6) & 0x0F)),
                     static_cast<uint8_t>(c(7) << 4 | (c(8) & 0x0F)),
                     static_cast<uint8_t>(c(9) << 4 | (c(10) & 0x0F)),
                     static_cast<uint8_t>(c(11) << 4)};
        if (!w.Add(first) || !w.Add(second))
            return false;
    }
    return true;
}

int Walk(const CueData& cue, VendorCueFormat format, bool withCodes, SheetWriter& w)
{
    const DiscInfo& disc = *cue.discInfo;
    // Group07 and Group13 put the catalogue ahead of the lead-in and each ISRC ahead of its track;
    // Group10 puts the codes after the lead-out.
    const bool codesFirst = format != VendorCueFormat::Group10;
    if (codesFirst && !AddCatalogAsCharacters(w, disc))
        return kCueSheetRejected;

    size_t trackIndex = 0;
    TrackValues current, previous;
    int code = ValuesOf(disc.tracks[0], format, current);
    if (code != kOk)
        return code;
    if (!w.Add(LeadInEntry(disc.tracks[0], current, format)))
        return kCueSheetRejected;

    int previousTrack = -1;
    for (size_t i = 0; i < cue.points.size(); ++i) {
        const CuePoint& p = cue.points[i];
        int frames = Frames(p);
        // On a track change, the lead-out point ends the walk; any other change moves current on
        // to the next track entry.
        if (p.track != previousTrack) {
            if (p.track == kLeadOutTrack) {
                // The lead-out entry takes the values of the last track walked.
                if (!w.Add(LeadOutEntry(current, frames)))
                    return kCueSheetRejected;
                break;
            }
            bool twoPartPregap = false;
            if (previousTrack != -1) {
                previous = current;
                code = ValuesOf(disc.tracks[++trackIndex], format, current);
                if (code != kOk)
                    return code;
                // Only a data track (mode 1 to 3) whose mode differs from the previous track's
                // gets the two-part pregap; audio never does, and neither does the first track.
                twoPartPregap = current.dataMode != 0 && current.dataMode != previous.dataMode;
            }
            if (codesFirst && !AddIsrcAsCharacters(w, disc.tracks[trackIndex], current, p.track))
                return kCueSheetRejected;
            if (twoPartPregap && p.index == 0) {
                // Example: index 0 at frame 1000 and the next point at 1300 leave 300 frames,
                // which is enough, so entries go at 1000 in the previous form and at 1075 in the
                // track's own. A next point at 1200 leaves 200 frames and throws.
                if (Frames(cue.points[i + 1]) - frames < kShortestTwoPartPregap)
                    ThrowError(kPregapTooShort);
                if (!w.Add(PositionEntryOf(previous, p.track, 0, frames)))
                    return kCueSheetRejected;
                frames += kTwoPartPregapShift;
            } else if (format == VendorCueFormat::Group13 && p.index != 0) {
                if (!w.Add(PositionEntryOf(current, p.track, 0, frames)))
                    return kCueSheetRejected;
            }
        }
        // Every point except the lead-out gets its own entry; for a two-part pregap, frames has
        // already been shifted by 75.
        if (!w.Add(PositionEntryOf(current, p.track, p.index, frames)))
            return kCueSheetRejected;
        previousTrack = p.track;
    }

    if (format == VendorCueFormat::Group10 && withCodes && !AddPackedCodes(w, disc))
        return kCueSheetRejected;
    return kOk;
}

}  // namespace

int BuildVendorCueEntries(const CueData* cue, VendorCueFormat format, bool withCodes,
                          std::vector<uint8_t>& sheet)
{
    sheet.clear();
    // Checked before Walk so that Walk can index tracks and points without checking bounds.
    if (cue == nullptr || !IsWellFormed(*cue))
        return kCueSheetRejected;
    sheet.reserve(kVendorCueSheetCapacity);
    SheetWriter writer(sheet);
    const int code = Walk(*cue, format, withCodes, writer);
    if (code != kOk)
        sheet.clear();
    return code;
}

uint8_t Group07DiscType(const CueData& cue)
{
    if (cue.discInfo == nullptr || cue.discInfo->tracks.empty())
        return 0;
    const uint8_t mode = cue.discInfo->tracks[0].dataMode;
    // Mode 2 gives 20h, mode 3 gives 10h, and any other mode 0, the same mapping as byte 6 of the
    // Group10 lead-in entry.
    return mode == 2 ? 0x20 : mode == 3 ? 0x10
                                        : 0x00;
}

}  // namespace orvane::recording
