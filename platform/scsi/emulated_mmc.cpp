/*
 * Runs the emulated recorder's SCSI commands against the drive state in s_: tray, disc, mode
 * pages, the open track, the write cache and the busy window. Run checks the CDB length and
 * answers INQUIRY and REQUEST SENSE before anything else. It then reports a pending medium change
 * or a busy drive, lets RunDvd take DVD commands, and sends the rest to the CD handlers. A write
 * opens a track, turns each block into a 2352-byte sector in s_.cache, and Commit moves the oldest
 * sectors to the disc file. Closing a track or session flushes the cache and records the result in
 * the saved layout.
 */
#include "platform/scsi/emulated_mmc.h"

#include "platform/scsi/emulated_sector.h"

#include <algorithm>
#include <cstring>

namespace orvane::platform {

namespace emulated {

// The sector the drive records for one block of the host's data: raw blocks as they come, cooked
// ones completed with sync, header, subheader, EDC and parity.
void ToRawSector(const uint8_t* block, uint8_t type, int32_t lba, const uint8_t* subheader, uint8_t* out)
{
    // Zeroing first means a type matched by neither switch leaves only sync, header and zeros.
    std::memset(out, 0, EmulatedDisc::kSectorSize);
    // Types 0 to 3 carry a whole 2352-byte sector first, so it is copied unchanged, with no header
    // or codes added.
    if (type <= 3) {
        std::memcpy(out, block, EmulatedDisc::kSectorSize);  // subcode of types 1-3 is not kept
        return;
    }
    static const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(out, kSync, 12);
    uint8_t msf[3];
    LbaMsf(lba, msf);
    // Each header address field is stored as BCD: a value of 47 becomes 0x47.
    for (int i = 0; i < 3; ++i) out[12 + i] = static_cast<uint8_t>(((msf[i] / 10) << 4) | (msf[i] % 10));
    // The mode byte is 1 for type 8 and 2 for every mode-2 type.
    out[15] = type == 8 ? 1 : 2;
    switch (type) {
    case 8: std::memcpy(out + 16, block, 2048); break;
    case 9: std::memcpy(out + 16, block, 2336); break;
    case 10:
    case 12:
        // The 4-byte subheader comes from the caller (mode page 05h at byte 48) and is stored
        // twice. Type 12 sets bit 20h in byte 2 of both copies.
        std::memcpy(out + 16, subheader, 4);
        std::memcpy(out + 20, subheader, 4);
        if (type == 12) {
            out[18] |= 0x20;
            out[22] |= 0x20;
        }
        std::memcpy(out + 24, block, type == 10 ? 2048 : 2324);
        break;
    // Types 11 and 13 bring their own 8-byte subheader ahead of the 2048 or 2324 data bytes.
    case 11: std::memcpy(out + 16, block, 2056); break;
    case 13: std::memcpy(out + 16, block, 2332); break;
    default: break;
    }
    // EDC and parity are computed only after the header, subheader and data are in place.
    switch (type) {
    case 8: FinishMode1Sector(out); break;
    case 10:
    case 11: FinishForm1Sector(out); break;
    case 12:
    case 13: FinishForm2Sector(out); break;
    default: break;  // formless mode 2 carries no error codes
    }
}

// Checks a candidate mode page 05h: write type 0 to 3, multisession field not 2, a block type
// BlockSize knows, and session format 00h, 10h or 20h. ModeSelect calls it before committing any
// page, so an invalid combination leaves all pages unchanged.
bool ValidPage05(const uint8_t* p)
{
    const uint8_t writeType = p[2] & 0x0F;
    const uint8_t multiSession = p[3] >> 6;
    const uint8_t trackMode = p[3] & 0x0F;
    const uint8_t blockType = p[4] & 0x0F;
    // A multisession field of 3 is what CloseTrackSession reads as "next session allowed".
    if (writeType > 3 || multiSession == 2) return false;
    if (BlockSize(blockType) == 0) return false;
    if (p[8] != 0x00 && p[8] != 0x10 && p[8] != 0x20) return false;
    // An audio track carries 2352-byte blocks only; cooked blocks need a data track.
    if ((trackMode & 4) == 0 && blockType > 3) return false;
    // Raw blocks with subcode go with raw writing only.
    if (blockType >= 1 && blockType <= 3 && writeType != 3) return false;
    return true;
}

// Fixed-format sense (70h) with an additional length of 10, 18 bytes in all.
void SetSense(ScsiResult& r, const EmulatedSense& sense)
{
    r.requestStatus = kRequestError;
    r.hostStatus = kHostOk;
    r.targetStatus = kTargetCheckCondition;
    r.sense.fill(0);
    r.sense[0] = 0x70;
    r.sense[2] = sense.key;
    r.sense[7] = 10;
    r.sense[12] = sense.asc;
    r.sense[13] = sense.ascq;
    r.senseLength = 18;
}

// The sense bytes are left as they were; a length of 0 means none are returned.
void SetGood(ScsiResult& r)
{
    r.requestStatus = kRequestCompleted;
    r.hostStatus = kHostOk;
    r.targetStatus = kTargetGood;
    r.senseLength = 0;
}

}  // namespace emulated

// Opens a busy window. Until busyUntil, Run fails every other command with the busy sense, and
// REQUEST SENSE reports progress through it. Immediate commands return at once. Otherwise the call
// sleeps for the duration, or, when that exceeds the request's timeout, for the timeout only; the
// reply is then marked pending and timed out and false is returned, while the window stays open.
bool EmulatedCommands::LongOperation(Reply& r, bool immediate, Clock::Duration duration, EmulatedSense busy)
{
    const Clock::Duration now = clock_.Now();
    s_.busySense = busy;
    s_.busyStart = now;
    s_.busyUntil = now + duration;
    if (immediate) return true;
    if (rq_.timeout.count() > 0 && duration > rq_.timeout) {
        clock_.SleepFor(rq_.timeout);
        r.result.requestStatus = kRequestPending;
        r.result.timedOut = true;
        return false;
    }
    clock_.SleepFor(duration);
    return true;
}

// Writes the first `blocks` cached sectors at cacheLba and drops them from the cache, clamped to
// what is cached. For example, cacheLba 300 with 20 cached and Commit(5) writes LBAs 300 to 304
// and leaves cacheLba at 305. The sectors are dropped even when the write fails; only the return
// value shows the failure.
bool EmulatedCommands::Commit(size_t blocks)
{
    blocks = std::min(blocks, s_.cache.size() / EmulatedDisc::kSectorSize);
    if (blocks == 0) return true;
    const bool ok = s_.disc.WriteSectors(s_.cacheLba, s_.cache.data(), blocks);
    s_.cache.erase(s_.cache.begin(), s_.cache.begin() + static_cast<std::ptrdiff_t>(blocks * EmulatedDisc::kSectorSize));
    s_.cacheLba += static_cast<int32_t>(blocks);
    return ok;
}

// Ends a CD track: the length is the blocks accepted, and the layout is saved unless the track was
// simulated. No session changes here.
bool EmulatedCommands::CloseOpenTrack()
{
    const bool ok = Flush();
    if (!s_.trackSimulated) {
        s_.track.length = s_.written;
        s_.disc.tracks.push_back(s_.track);
        s_.disc.Save();
    }
    s_.trackOpen = false;
    s_.trackSimulated = false;
    s_.written = 0;
    return ok;
}

void EmulatedCommands::Run(Reply& r)
{
    const uint8_t opcode = cdb_[0];
    const size_t needed = CommandLength(opcode);
    // CommandLength gives 0 for unknown opcodes; a CDB shorter than the opcode needs is refused
    // the same way.
    if (needed == 0 || rq_.cdbLength < needed) {
        Fail(r, kInvalidOpcode);
        return;
    }
    // INQUIRY and REQUEST SENSE skip the unit-attention and busy checks, so a host can always
    // identify the drive and read progress.
    if (opcode == kInquiry) return Inquiry(r);
    if (opcode == kRequestSense) return RequestSense(r);

    // A medium change is reported once, to the first other command, then cleared.
    if (s_.mediumChanged) {
        s_.mediumChanged = false;
        Fail(r, kMediumChanged);
        return;
    }
    if (clock_.Now() < s_.busyUntil) {
        Fail(r, s_.busySense);
        return;
    }
    if (RunDvd(r)) return;

    switch (opcode) {
    case kTestUnitReady: NeedMedium(r); return;
    case kModeSense6: return ModeSense(r, false);
    case kModeSense10: return ModeSense(r, true);
    case kModeSelect6: return ModeSelect(r, false);
    case kModeSelect10: return ModeSelect(r, true);
    case kStartStopUnit: return StartStop(r);
    case kPreventAllow: s_.prevent = (cdb_[4] & 1) != 0; return;
    case kReadFormatCapacities: return ReadFormatCapacities(r);
    case kReadCapacity: return ReadCapacity(r);
    case kWrite10: return Write(r);
    case kSynchronizeCache: return SynchronizeCache(r);
    case kReadToc: return ReadToc(r);
    case kReadDiscInformation: return ReadDiscInformation(r);
    case kReadTrackInformation: return ReadTrackInformation(r);
    case kCloseTrackSession: return CloseTrackSession(r);
    case kSendCueSheet: return SendCueSheet(r);
    case kBlank: return Blank(r);
    case kRead10:
    case kReadCd:
    case kReadCdda:
    case kVendorReadCdda: return Read(r);
    case kSetCdSpeed:
        // The requested speeds are stored as given, but page 2Ah's current speeds are capped at
        // the drive's maximums.
        s_.readSpeed = Be16(cdb_ + 2);
        s_.writeSpeed = Be16(cdb_ + 4);
        PutBe16(&s_.page2A[14], std::min<uint16_t>(s_.readSpeed, kMaxReadSpeed));
        PutBe16(&s_.page2A[20], std::min<uint16_t>(s_.writeSpeed, kMaxWriteSpeed));
        return;
    default: Fail(r, kInvalidOpcode); return;
    }
}

void EmulatedCommands::Inquiry(Reply& r)
{
    // EVPD and page codes are not supported: only the standard 36-byte data is returned.
    if ((cdb_[1] & 1) || cdb_[2] != 0) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    r.allocation = Be16(cdb_ + 3);
    r.data.assign(36, 0);
    if (rq_.address.lun != 0) {
        r.data[0] = 0x7F;  // no logical unit here
        return;
    }
    // Peripheral type 5 (an MMC device). Additional length 31 makes 36 bytes in all.
    r.data[0] = 0x05;
    r.data[1] = 0x80;  // removable
    r.data[2] = 0x00;
    r.data[3] = 0x32;
    r.data[4] = 31;
    // Text is cut to the field width and padded with spaces.
    auto put = [&](size_t at, size_t width, const std::string& text) {
        for (size_t i = 0; i < width; ++i) r.data[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    };
    put(8, 8, o_.vendor);
    put(16, 16, o_.product);
    put(32, 4, o_.revision);
}

// Reports one condition, first match wins: a medium change (which is then cleared), a busy drive
// with progress, an open tray, no medium, or none at all.
void EmulatedCommands::RequestSense(Reply& r)
{
    r.allocation = cdb_[4];
    r.data.assign(18, 0);
    EmulatedSense sense = kNoSense;
    bool progress = false;
    if (s_.mediumChanged) {
        sense = kMediumChanged;
        s_.mediumChanged = false;
    } else if (clock_.Now() < s_.busyUntil) {
        sense = s_.busySense;
        progress = true;
    } else if (s_.trayOpen) {
        sense = kTrayOpen;
    } else if (s_.disc.media == EmulatedMedia::None) {
        sense = kNoMedium;
    }
    r.data[0] = 0x70;
    r.data[2] = sense.key;
    r.data[7] = 10;
    r.data[12] = sense.asc;
    r.data[13] = sense.ascq;
    if (progress) {
        // Progress is a fraction of 65536 in the sense-key-specific bytes, bit 7 of byte 15
        // marking them valid. For example, 2.5 s into a 10 s operation gives 16384.
        const auto total = (s_.busyUntil - s_.busyStart).count();
        const auto done = (clock_.Now() - s_.busyStart).count();
        r.data[15] = 0x80;
        PutBe16(&r.data[16], total > 0 ? static_cast<uint32_t>(done * 65536 / total) : 0);
    }
}

// Page control 0 returns current values, 1 the changeable masks, 2 the defaults; 3 (saved) is
// refused. Page 3Fh returns every page. add rewrites each page's code and length bytes from the
// call, whatever the stored arrays hold there.
void EmulatedCommands::ModeSense(Reply& r, bool ten)
{
    const uint8_t page = cdb_[2] & 0x3F;
    const uint8_t control = cdb_[2] >> 6;
    r.allocation = ten ? Be16(cdb_ + 7) : cdb_[4];
    if (control == 3) {
        Fail(r, kSavingNotSupported);
        return;
    }
    std::vector<uint8_t> pages;
    auto add = [&](uint8_t code, const uint8_t* current, const uint8_t* mask, const uint8_t* dflt, size_t size) {
        if (page != code && page != 0x3F) return;
        const uint8_t* src = control == 0 ? current : control == 1 ? mask
                                                                   : dflt;
        const size_t at = pages.size();
        pages.insert(pages.end(), src, src + size);
        pages[at] = code;
        pages[at + 1] = static_cast<uint8_t>(size - 2);
    };
    // Page 2Ah can't be changed: its mask is all zeros and its defaults are its current values.
    std::array<uint8_t, kPage2ASize> noChange{};
    // With olderModePages, page 01h is reported in its 8-byte form.
    const size_t page01Size = o_.read.olderModePages ? 8 : kPage01Size;
    add(0x01, s_.page01.data(), s_.page01Mask.data(), s_.page01Default.data(), page01Size);
    add(0x05, s_.page05.data(), s_.page05Mask.data(), s_.page05Default.data(), kPage05Size);
    add(0x0D, s_.page0D.data(), s_.page0DMask.data(), s_.page0DDefault.data(), kPage0DSize);
    add(0x2A, s_.page2A.data(), noChange.data(), s_.page2A.data(), kPage2ASize);
    if (o_.read.vendorSpeedPages) {
        const std::array<uint8_t, 4> all{0, 0, 0xFF, 0xFF};
        const std::array<uint8_t, 4> d20{0x20, 0x02, 0, 0};
        const std::array<uint8_t, 4> d31{0x31, 0x02, 0, 0};
        // The vendor speed pages let only bytes 2 and 3 change; page 20h may be 3 bytes long.
        add(0x20, s_.page20.data(), all.data(), d20.data(), o_.read.shortSpeedPage20 ? 3 : 4);
        add(0x31, s_.page31.data(), all.data(), d31.data(), 4);
    }
    if (pages.empty()) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    const size_t header = ten ? 8 : 4;
    r.data.assign(header, 0);
    // A block descriptor is returned only for the 6-byte command with DBD clear, and only with
    // olderModePages.
    if (o_.read.olderModePages && !ten && !(cdb_[1] & 0x08)) {
        // One block descriptor: density, no block count, the block length.
        const uint8_t descriptor[8] = {s_.density, 0, 0, 0, 0, static_cast<uint8_t>(s_.blockLength >> 16),
                                       static_cast<uint8_t>(s_.blockLength >> 8), static_cast<uint8_t>(s_.blockLength)};
        r.data.insert(r.data.end(), descriptor, descriptor + 8);
        // Byte 3 of the 6-byte header is the block descriptor length.
        r.data[3] = 8;
    }
    r.data.insert(r.data.end(), pages.begin(), pages.end());
    // The mode data length excludes itself: 2 bytes in the 10-byte header, 1 in the 6-byte one.
    if (ten)
        PutBe16(&r.data[0], static_cast<uint32_t>(r.data.size() - 2));
    else
        r.data[0] = static_cast<uint8_t>(r.data.size() - 1);
}

// Parses the header, an optional block descriptor and the pages into copies of the stored pages.
// The copies replace the drive's pages only after every page is accepted and page 05h passes
// ValidPage05, so a refused command changes nothing.
void EmulatedCommands::ModeSelect(Reply& r, bool ten)
{
    const bool pf = (cdb_[1] & 0x10) != 0;
    if (cdb_[1] & 0x01) {
        Fail(r, kInvalidFieldInCdb);  // saving pages is not supported
        return;
    }
    const size_t length = ten ? Be16(cdb_ + 7) : cdb_[4];
    // A zero-length parameter list is accepted and changes nothing.
    if (length == 0) return;
    if (rq_.direction != DataDirection::Out || rq_.data == nullptr || rq_.length < length) {
        Fail(r, kDataPhaseError);
        return;
    }
    const uint8_t* p = rq_.data;
    const size_t header = ten ? 8 : 4;
    if (length < header) {
        Fail(r, kParameterListLength);
        return;
    }
    const size_t dataLength = ten ? Be16(p) : p[0];
    const size_t descriptors = ten ? Be16(p + 6) : p[3];
    // The mode data length must be 0 in MODE SELECT, and the descriptor length 0 or 8.
    if (dataLength != 0 || (descriptors != 0 && descriptors != 8) || header + descriptors > length) {
        Fail(r, kInvalidFieldInParameters);
        return;
    }
    uint32_t newBlockLength = s_.blockLength;
    uint8_t newDensity = s_.density;
    if (descriptors == 8) {
        const uint8_t* d = p + header;
        newDensity = d[0];
        // A 24-bit block length from descriptor bytes 5 to 7; only the listed sizes are accepted.
        newBlockLength = (static_cast<uint32_t>(d[5]) << 16) | (d[6] << 8) | d[7];
        if (newBlockLength != 2048 && newBlockLength != 2336 && newBlockLength != 2340 && newBlockLength != 2352 &&
            newBlockLength != 2368 && newBlockLength != 2448) {
            Fail(r, kInvalidFieldInParameters);
            return;
        }
    }
    auto page05 = s_.page05;
    auto page01 = s_.page01;
    auto page0D = s_.page0D;
    auto page20 = s_.page20;
    auto page31 = s_.page31;
    size_t at = header + descriptors;
    // Pages may follow only with the PF bit set.
    if (at < length && !pf) {
        Fail(r, kInvalidFieldInParameters);
        return;
    }
    while (at < length) {
        if (length - at < 2) {
            Fail(r, kParameterListLength);
            return;
        }
        const uint8_t code = p[at] & 0x3F;
        const size_t pageLength = p[at + 1];
        // The PS bit is refused, and a page running past the list is a length error.
        if ((p[at] & 0x80) || at + 2 + pageLength > length) {
            Fail(r, (p[at] & 0x80) ? kInvalidFieldInParameters : kParameterListLength);
            return;
        }
        uint8_t* current = nullptr;
        const uint8_t* mask = nullptr;
        size_t size = 0;
        bool exact = true;
        // Page 2Ah is checked against an all-zero mask in a throwaway copy, so only unchanged
        // bytes pass and nothing is stored.
        std::array<uint8_t, kPage2ASize> page2A = s_.page2A;
        std::array<uint8_t, kPage2ASize> noChange{};
        switch (code) {
        case 0x01:
            current = page01.data();
            mask = s_.page01Mask.data();
            size = kPage01Size;
            // Pages 01h and 0Dh may be sent shorter than stored; the others must have their exact
            // length.
            exact = false;
            break;
        case 0x05:
            current = page05.data();
            mask = s_.page05Mask.data();
            size = kPage05Size;
            break;
        case 0x0D:
            current = page0D.data();
            mask = s_.page0DMask.data();
            size = kPage0DSize;
            exact = false;
            break;
        case 0x2A:
            current = page2A.data();
            mask = noChange.data();
            size = kPage2ASize;
            break;
        case 0x20:
        case 0x31:
            if (o_.read.vendorSpeedPages) {
                static const uint8_t kAll[4] = {0, 0, 0xFF, 0xFF};
                current = code == 0x20 ? page20.data() : page31.data();
                mask = kAll;
                size = code == 0x20 && o_.read.shortSpeedPage20 ? 3 : 4;
            }
            break;
        default: break;
        }
        if (current == nullptr || (exact ? pageLength != size - 2 : pageLength > size - 2)) {
            Fail(r, kInvalidFieldInParameters);
            return;
        }
        for (size_t i = 2; i < pageLength + 2; ++i) {
            const uint8_t given = p[at + i];
            // A bit that differs from the current value where the mask has 0 is refused. For
            // example, with mask 0x0F and current 0x30, 0x35 passes but 0x75 fails.
            if ((given ^ current[i]) & ~mask[i]) {
                Fail(r, kInvalidFieldInParameters);  // a field the drive doesn't let change
                return;
            }
            current[i] = given;
        }
        at += 2 + pageLength;
    }
    // Page 05h is checked as a whole after all pages are applied, even when it was not sent.
    if (!ValidPage05(page05.data())) {
        Fail(r, kInvalidFieldInParameters);
        return;
    }
    s_.page05 = page05;
    s_.page01 = page01;
    s_.page0D = page0D;
    s_.page20 = page20;
    s_.page31 = page31;
    s_.blockLength = newBlockLength;
    s_.density = newDensity;
}

void EmulatedCommands::StartStop(Reply& r)
{
    // Only the LoEj bit acts: eject without Start, load with it.
    const bool start = (cdb_[4] & 1) != 0;
    const bool loadEject = (cdb_[4] & 2) != 0;
    if (!loadEject) return;
    if (!start) {
        if (s_.prevent) {
            Fail(r, kRemovalPrevented);
            return;
        }
        // Data still in the write cache never reaches the disc; what did reach it stays, as a
        // damaged track.
        s_.cache.clear();
        s_.dao = {};
        if (s_.trackOpen) {
            // cacheLba - start is what Commit already put on the disc, since cacheLba began at the
            // track start. For example, start 0 with 300 committed gives a 300-sector damaged
            // track.
            const int32_t onDisc = s_.cacheLba - s_.track.start;
            if (!s_.trackSimulated && onDisc > 0) {
                s_.track.length = onDisc;
                s_.track.damaged = true;
                s_.disc.tracks.push_back(s_.track);
                s_.disc.Save();
            }
            s_.trackOpen = false;
            s_.trackSimulated = false;
            s_.written = 0;
        }
        s_.trayOpen = true;
        return;
    }
    if (s_.trayOpen) {
        s_.trayOpen = false;
        // The next command other than INQUIRY or REQUEST SENSE gets the unit attention.
        if (s_.disc.media != EmulatedMedia::None) s_.mediumChanged = true;
    }
}

void EmulatedCommands::ReadDiscInformation(Reply& r)
{
    if (!NeedMedium(r)) return;
    if (cdb_[1] & 0x07) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    r.allocation = Be16(cdb_ + 7);
    const EmulatedDisc& d = s_.disc;
    const bool openReal = s_.trackOpen && !s_.trackSimulated;
    int status = d.DiscStatus();
    int sessionState = d.LastSessionState();
    // A real open track makes a blank disc read as incomplete; a simulated one does not.
    if (openReal && status == 0) status = 1;
    if (openReal && sessionState == 0) sessionState = 1;

    r.data.assign(34, 0);
    PutBe16(&r.data[0], 32);
    // Bit 4 marks an erasable disc, here CD-RW.
    r.data[2] = static_cast<uint8_t>((d.media == EmulatedMedia::CdRw ? 0x10 : 0) | (sessionState << 2) | status);
    r.data[3] = 1;
    int sessions = static_cast<int>(d.sessions.size());
    int firstInLast = 1;
    int lastInLast = 1;
    if (d.complete) {
        const int last = d.sessions.empty() ? 0 : d.sessions.back().number;
        firstInLast = lastInLast = 0;
        for (const EmulatedTrack& t : d.tracks) {
            // On a complete disc, the first and last track numbers are those of the last closed
            // session.
            if (t.session != last) continue;
            if (firstInLast == 0) firstInLast = t.number;
            lastInLast = t.number;
        }
    } else {
        // An incomplete disc also counts its open session, whose last track is the open or next
        // track.
        sessions += 1;
        firstInLast = 0;
        for (const EmulatedTrack& t : d.tracks)
            if (t.session == d.OpenSessionNumber() && firstInLast == 0) firstInLast = t.number;
        const int invisible = s_.trackOpen ? s_.track.number : d.NextTrackNumber();
        if (firstInLast == 0) firstInLast = invisible;
        lastInLast = invisible;
    }
    r.data[4] = static_cast<uint8_t>(sessions);
    r.data[5] = static_cast<uint8_t>(firstInLast);
    r.data[6] = static_cast<uint8_t>(lastInLast);
    r.data[7] = 0x20;  // unrestricted use
    // The disc type is the first session's format, FFh before any session is closed.
    r.data[8] = d.sessions.empty() ? 0xFF : d.sessions.front().format;
    if (d.complete) {
        std::fill(r.data.begin() + 16, r.data.begin() + 24, uint8_t{0xFF});
    } else {
        // The open session's lead-in start and the last possible lead-out start, as MSF.
        LbaMsf(d.OpenSessionLeadIn(), &r.data[17]);
        LbaMsf(d.leadOutLimit, &r.data[21]);
    }
}

void EmulatedCommands::ReadTrackInformation(Reply& r)
{
    if (!NeedMedium(r)) return;
    r.allocation = Be16(cdb_ + 7);
    const EmulatedDisc& d = s_.disc;
    const uint8_t type = cdb_[1] & 0x03;
    const uint32_t number = Be32(cdb_ + 2);
    const int invisibleNumber = s_.trackOpen ? s_.track.number : d.NextTrackNumber();
    // There is an invisible track only on an incomplete disc with a track number left (at most
    // 99).
    const bool hasInvisible = !d.complete && invisibleNumber <= 99;

    const EmulatedTrack* track = nullptr;
    bool invisible = false;
    if (type == 1) {
        // Here a number matching the invisible track never looks at recorded tracks, unlike the
        // DVD path.
        if (number == 0xFF || number == static_cast<uint32_t>(invisibleNumber)) {
            invisible = hasInvisible;
        } else {
            for (const EmulatedTrack& t : d.tracks)
                if (static_cast<uint32_t>(t.number) == number) track = &t;
        }
    } else if (type == 0) {
        const int32_t lba = static_cast<int32_t>(number);
        for (const EmulatedTrack& t : d.tracks)
            if (lba >= std::min(t.pregapStart, t.start) && lba < t.End()) track = &t;
        if (!track && hasInvisible && lba >= d.NextTrackPregapStart() && lba < d.leadOutLimit) invisible = true;
    } else if (type == 2) {
        for (const EmulatedTrack& t : d.tracks)
            if (static_cast<uint32_t>(t.session) == number && !track) track = &t;
        if (!track && hasInvisible && number == static_cast<uint32_t>(d.OpenSessionNumber())) invisible = true;
    }
    if (!track && !invisible) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }

    r.data.assign(36, 0);
    PutBe16(&r.data[0], 34);
    if (track) {
        r.data[2] = static_cast<uint8_t>(track->number);
        r.data[3] = static_cast<uint8_t>(track->session);
        r.data[5] = static_cast<uint8_t>((track->damaged ? 0x20 : 0) | track->control);
        r.data[6] = track->IsData() ? (track->dataBlockType >= 9 ? 0x02 : 0x01) : 0x0F;
        r.data[7] = 0x02;  // last recorded address valid
        PutBe32(&r.data[8], static_cast<uint32_t>(track->start));
        PutBe32(&r.data[24], static_cast<uint32_t>(track->length));
        PutBe32(&r.data[28], static_cast<uint32_t>(track->End() - 1));
        return;
    }
    // The open track's start, or where the next track would start after the drive's pause.
    const int32_t start = s_.trackOpen ? s_.track.start : d.NextTrackStart(Pause());
    const int32_t nwa = start + (s_.trackOpen ? s_.written : 0);
    // Without an open track, the control comes from page 05h's track mode.
    const uint8_t control = s_.trackOpen ? s_.track.control : (s_.page05[3] & 0x0F);
    r.data[2] = static_cast<uint8_t>(invisibleNumber);
    r.data[3] = static_cast<uint8_t>(d.OpenSessionNumber());
    r.data[5] = control;
    r.data[6] = static_cast<uint8_t>((s_.trackOpen ? 0 : 0x40) | 0x0F);
    r.data[7] = static_cast<uint8_t>(0x01 | (s_.trackOpen && s_.written > 0 ? 0x02 : 0));
    PutBe32(&r.data[8], static_cast<uint32_t>(start));
    PutBe32(&r.data[12], static_cast<uint32_t>(nwa));
    // Free blocks run from the next writable address to leadOutLimit, the track size from its
    // start to leadOutLimit.
    PutBe32(&r.data[16], static_cast<uint32_t>(std::max(0, d.leadOutLimit - nwa)));
    PutBe32(&r.data[24], static_cast<uint32_t>(std::max(0, d.leadOutLimit - start)));
    if (s_.trackOpen && s_.written > 0) PutBe32(&r.data[28], static_cast<uint32_t>(nwa - 1));
}

// Format 0 is the TOC, 1 session info, 2 full TOC, 3 PMA, 4 ATIP and 5 CD-TEXT. A format of 0 may
// be overridden by the upper two bits of byte 9. Formats 0 to 2 list only tracks of closed
// sessions.
void EmulatedCommands::ReadToc(Reply& r)
{
    if (!NeedMedium(r)) return;
    const bool msf = (cdb_[1] & 0x02) != 0;
    uint8_t format = cdb_[2] & 0x0F;
    if (format == 0) format = cdb_[9] >> 6;
    if (format == 5) return ReadCdText(r);
    const uint8_t first = cdb_[6];
    r.allocation = Be16(cdb_ + 7);
    const EmulatedDisc& d = s_.disc;
    const int closedSessions = static_cast<int>(d.sessions.size());
    std::vector<const EmulatedTrack*> closed;
    for (const EmulatedTrack& t : d.tracks)
        if (t.session <= closedSessions) closed.push_back(&t);
    auto finish = [&](uint8_t a, uint8_t b) {
        PutBe16(&r.data[0], static_cast<uint32_t>(r.data.size() - 2));
        r.data[2] = a;
        r.data[3] = b;
    };

    switch (format) {
    case 0: {
        if (closed.empty()) break;
        const int lastNumber = closed.back()->number;
        // AAh asks for the lead-out alone; a start past the last track is refused.
        if (first != 0xAA && first > lastNumber) break;
        r.data.assign(4, 0);
        auto add = [&](uint8_t control, uint8_t number, int32_t lba) {
            // ADR 1 in the upper nibble, the track's control in the lower.
            uint8_t e[8] = {0, static_cast<uint8_t>(0x10 | control), number, 0, 0, 0, 0, 0};
            PutAddress(e + 4, lba, msf);
            r.data.insert(r.data.end(), e, e + 8);
        };
        if (first != 0xAA)
            for (const EmulatedTrack* t : closed)
                if (t->number >= first) add(t->control, static_cast<uint8_t>(t->number), t->start);
        // The lead-out entry takes the last track's control and the end of the last closed
        // session.
        add(closed.back()->control, 0xAA, d.ClosedEnd());
        finish(static_cast<uint8_t>(closed.front()->number), static_cast<uint8_t>(lastNumber));
        return;
    }
    case 1: {
        if (closed.empty()) break;
        r.data.assign(12, 0);
        const EmulatedTrack* firstOfLast = nullptr;
        for (const EmulatedTrack* t : closed)
            if (t->session == closedSessions && !firstOfLast) firstOfLast = t;
        r.data[5] = static_cast<uint8_t>(0x10 | firstOfLast->control);
        r.data[6] = static_cast<uint8_t>(firstOfLast->number);
        PutAddress(&r.data[8], firstOfLast->start, msf);
        finish(1, static_cast<uint8_t>(closedSessions));
        return;
    }
    case 2: {
        if (closed.empty()) break;
        r.data.assign(4, 0);
        // Descriptors of 11 bytes; an atime of INT32_MIN leaves the ATIME bytes zero.
        auto add = [&](int session, uint8_t adrControl, uint8_t point, int32_t atime, const uint8_t p[3]) {
            uint8_t e[11] = {static_cast<uint8_t>(session), adrControl, 0, point, 0, 0, 0, 0, p[0], p[1], p[2]};
            if (atime != INT32_MIN) LbaMsf(atime, e + 4);
            r.data.insert(r.data.end(), e, e + 11);
        };
        for (const EmulatedSession& s : d.sessions) {
            std::vector<const EmulatedTrack*> in;
            for (const EmulatedTrack* t : closed)
                if (t->session == s.number) in.push_back(t);
            if (in.empty()) continue;
            const uint8_t ctl = static_cast<uint8_t>(0x10 | in.front()->control);
            // A0h holds the first track and the session format, A1h the last track, A2h the
            // lead-out start.
            const uint8_t a0[3] = {static_cast<uint8_t>(in.front()->number), s.format, 0};
            const uint8_t a1[3] = {static_cast<uint8_t>(in.back()->number), 0, 0};
            uint8_t a2[3];
            LbaMsf(s.leadOutStart, a2);
            add(s.number, ctl, 0xA0, INT32_MIN, a0);
            add(s.number, static_cast<uint8_t>(0x10 | in.back()->control), 0xA1, INT32_MIN, a1);
            add(s.number, static_cast<uint8_t>(0x10 | in.back()->control), 0xA2, INT32_MIN, a2);
            for (const EmulatedTrack* t : in) {
                uint8_t p[3];
                LbaMsf(t->start, p);
                add(s.number, static_cast<uint8_t>(0x10 | t->control), static_cast<uint8_t>(t->number), INT32_MIN, p);
            }
            if (s.nextAllowed && !(s.number == closedSessions && d.complete)) {
                // B0: where the next session's program area may start, and the disc's limit.
                const int32_t leadOutLength = s.number == 1 ? 6750 : 2250;
                uint8_t limit[3];
                LbaMsf(d.leadOutLimit, limit);
                uint8_t e[11] = {static_cast<uint8_t>(s.number), static_cast<uint8_t>(0x50 | in.front()->control), 0, 0xB0,
                                 0, 0, 0, 0, limit[0], limit[1], limit[2]};
                LbaMsf(s.leadOutStart + leadOutLength + 4500 + 150, e + 4);
                // Byte 7 carries the count of mode-5 pointers.
                e[7] = static_cast<uint8_t>(closedSessions);  // mode-5 pointer count
                r.data.insert(r.data.end(), e, e + 11);
            }
        }
        finish(1, static_cast<uint8_t>(closedSessions));
        return;
    }
    case 3: {
        // The PMA lists every recorded track, open session included, with its last and first
        // sector.
        if (d.tracks.empty() || !d.Recordable()) break;
        r.data.assign(4, 0);
        for (const EmulatedTrack& t : d.tracks) {
            uint8_t e[11] = {0, static_cast<uint8_t>(0x10 | t.control), 0, static_cast<uint8_t>(t.number), 0, 0, 0, 0, 0, 0, 0};
            LbaMsf(t.End() - 1, e + 4);
            LbaMsf(t.start, e + 8);
            r.data.insert(r.data.end(), e, e + 11);
        }
        finish(0, 0);
        return;
    }
    // ATIP for CD-R/RW only: bit 6 of byte 6 marks CD-RW, followed by the lead-in start and the
    // last possible lead-out start.
    case 4: {
        if (!d.Recordable()) break;
        r.data.assign(28, 0);
        r.data[4] = 0x50;
        r.data[6] = static_cast<uint8_t>(0x80 | (d.media == EmulatedMedia::CdRw ? 0x40 : 0));
        LbaMsf(d.leadInStart, &r.data[8]);
        LbaMsf(d.leadOutLimit, &r.data[12]);
        finish(0, 0);
        return;
    }
    default: break;
    }
    // Unknown formats, and formats with nothing to report, are refused as invalid fields.
    Fail(r, kInvalidFieldInCdb);
}

void EmulatedCommands::ReadCapacity(Reply& r)
{
    if (!NeedMedium(r)) return;
    r.allocation = 8;
    r.data.assign(8, 0);
    const int32_t end = s_.disc.ClosedEnd();
    // The last LBA of the closed program area (0 when there is none), in 2048-byte blocks.
    PutBe32(&r.data[0], static_cast<uint32_t>(end > 0 ? end - 1 : 0));
    PutBe32(&r.data[4], 2048);
}

void EmulatedCommands::ReadFormatCapacities(Reply& r)
{
    r.allocation = Be16(cdb_ + 7);
    r.data.assign(12, 0);
    r.data[3] = 8;
    const bool present = !s_.trayOpen && s_.disc.media != EmulatedMedia::None;
    PutBe32(&r.data[4], static_cast<uint32_t>(present ? s_.disc.leadOutLimit : 0));
    // 01h unformatted (blank), 02h formatted, 03h no medium present.
    r.data[8] = present ? (s_.disc.DiscStatus() == 0 ? 0x01 : 0x02) : 0x03;
    r.data[10] = 0x08;  // 2048-byte blocks
}

// Track-at-once writing for CD-R/RW; write types 2 and 3 go to WriteAtOnce. It checks the
// transfer, the next writable address, the room left and a damaged track, opens a track on the
// first write, applies any live underrun rule, then caches raw sectors as DvdWrite does.
void EmulatedCommands::Write(Reply& r)
{
    if (!NeedMedium(r)) return;
    EmulatedDisc& d = s_.disc;
    if (!d.Recordable() || d.complete) {
        Fail(r, kInvalidWriteAddress);
        return;
    }
    const uint8_t writeType = s_.page05[2] & 0x0F;
    if (writeType == 2 || writeType == 3) return WriteAtOnce(r);
    if (writeType != 1) {
        Fail(r, kIllegalModeForTrack);  // no packet writing on this drive
        return;
    }
    const int32_t lba = static_cast<int32_t>(Be32(cdb_ + 2));
    const int32_t count = Be16(cdb_ + 7);
    const uint8_t type = s_.page05[4] & 0x0F;
    const size_t blockSize = BlockSize(type);
    const size_t bytes = static_cast<size_t>(count) * blockSize;
    if (rq_.direction != DataDirection::Out || rq_.length != bytes || (bytes > 0 && rq_.data == nullptr)) {
        Fail(r, kDataPhaseError);
        return;
    }
    if (count == 0) return;
    // The address must be the open track's next block, or where the next track would start.
    if (lba != ExpectedWriteAddress()) {
        Fail(r, kInvalidWriteAddress);
        return;
    }
    if (static_cast<int64_t>(lba) + count > d.leadOutLimit) {
        Fail(r, kAddressOutOfRange);  // the disc is full
        return;
    }
    // Once an underrun has spoilt the track, every further write fails until it is closed.
    if (s_.trackOpen && s_.track.damaged) {
        Fail(r, kLossOfStreaming);
        return;
    }
    if (!s_.trackOpen) {
        // A CD holds at most 99 tracks.
        if (d.NextTrackNumber() > 99) {
            Fail(r, kInvalidWriteAddress);
            return;
        }
        s_.trackOpen = true;
        s_.trackSimulated = TestWrite();
        s_.written = 0;
        s_.track = EmulatedTrack{};
        s_.track.number = d.NextTrackNumber();
        s_.track.session = d.OpenSessionNumber();
        s_.track.pregapStart = d.NextTrackPregapStart();
        s_.track.start = lba;
        s_.track.control = s_.page05[3] & 0x0F;
        s_.track.dataBlockType = type;
        s_.cache.clear();
        s_.cacheLba = lba;
    }

    int32_t take = count;
    bool underrun = false;
    // The first live underrun rule whose LBA falls in this write fires. With protection (the drive
    // option plus bit 40h of page 05h byte 2) it is only counted. Otherwise the write stops before
    // it: LBA 1000 for 32 blocks with a rule at 1010 takes 10.
    for (auto& slot : s_.faults) {
        const EmulatedFault& f = slot.rule;
        if (f.kind != EmulatedFault::Kind::Underrun || !slot.Live() || f.lba < lba || f.lba >= lba + count) continue;
        ++slot.fired;
        if (o_.underrunProtection && (s_.page05[2] & 0x40)) {
            ++s_.protectedUnderruns;  // the drive pauses and resumes seamlessly
        } else {
            take = static_cast<int32_t>(f.lba - lba);
            underrun = true;
        }
        break;
    }

    if (!s_.trackSimulated) {
        std::vector<uint8_t> sector(EmulatedDisc::kSectorSize);
        for (int32_t i = 0; i < take; ++i) {
            ToRawSector(rq_.data + static_cast<size_t>(i) * blockSize, type, lba + i, &s_.page05[48], sector.data());
            s_.cache.insert(s_.cache.end(), sector.begin(), sector.end());
        }
        const size_t cached = s_.cache.size() / EmulatedDisc::kSectorSize;
        if (cached > o_.cacheBlocks && !Commit(cached - o_.cacheBlocks)) {
            Fail(r, kWriteError);
            return;
        }
    }
    s_.written += take;
    if (underrun) {
        // The laser ran out of data: what was buffered is on the disc, the track is spoilt.
        if (!s_.trackSimulated) Flush();
        s_.track.damaged = true;
        Fail(r, kLossOfStreaming);
    }
}

void EmulatedCommands::SynchronizeCache(Reply& r)
{
    if (!NeedMedium(r)) return;
    // Session-at-once and raw writing keep their own state and are synchronised by
    // SynchronizeAtOnce.
    if (s_.dao.cueSheet || s_.dao.raw) return SynchronizeAtOnce(r);
    const bool hadData = !s_.cache.empty();
    if (!Flush()) {
        Fail(r, kWriteError);
        return;
    }
    if (hadData) LongOperation(r, (cdb_[1] & 0x02) != 0, o_.flushTime, kLongWriteInProgress);
}

// Function 1 closes the open track, given FFh or its number; function 2 also closes the session. A
// test write simulates fixation without adding a session.
void EmulatedCommands::CloseTrackSession(Reply& r)
{
    if (!NeedMedium(r)) return;
    EmulatedDisc& d = s_.disc;
    const bool immediate = (cdb_[1] & 1) != 0;
    const uint8_t function = cdb_[2] & 0x07;
    const uint16_t number = Be16(cdb_ + 4);
    if (function != 1 && function != 2) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    if (!d.Recordable() || d.complete) {
        Fail(r, kCommandSequenceError);
        return;
    }
    if (function == 1) {
        if (!s_.trackOpen) {
            Fail(r, kCommandSequenceError);  // no track is being written
            return;
        }
        if (number != 0xFF && number != s_.track.number) {
            Fail(r, kInvalidFieldInCdb);
            return;
        }
        if (!CloseOpenTrack()) Fail(r, kWriteError);
        return;
    }
    if (s_.trackOpen && !CloseOpenTrack()) {
        Fail(r, kWriteError);
        return;
    }
    // Under test writing the layout stays as it was; any simulated track was ended above without
    // being recorded.
    if (TestWrite()) {
        LongOperation(r, immediate, o_.fixationTime, kOperationInProgress);  // simulated
        return;
    }
    if (d.OpenSessionTrackCount() == 0) {
        Fail(r, kCommandSequenceError);  // nothing to close
        return;
    }
    EmulatedSession session;
    session.number = d.OpenSessionNumber();
    // A multisession field of 3 allows a next session; byte 8 gives the session format.
    session.nextAllowed = (s_.page05[3] >> 6) == 3;
    session.format = s_.page05[8];
    session.leadOutStart = d.tracks.back().End();
    d.sessions.push_back(session);
    // A disc with no room for another session is finished whatever was asked.
    d.complete = !session.nextAllowed || d.NextTrackStart(Pause()) >= d.leadOutLimit;
    d.Save();
    // Export runs after Save; its result does not affect the reply.
    d.Export();
    LongOperation(r, immediate, o_.fixationTime, kOperationInProgress);
    // The first live rule of this kind fires: the next command gets a medium-changed unit
    // attention.
    for (auto& slot : s_.faults) {
        if (slot.rule.kind != EmulatedFault::Kind::UnitAttentionAfterClose || !slot.Live()) continue;
        ++slot.fired;
        s_.mediumChanged = true;
        break;
    }
}

// CD-RW only. Type 0 (full) and type 1 (minimal) both reset the disc to blank and differ only in
// the time simulated. Bit 10h of CDB byte 1 makes the command immediate.
void EmulatedCommands::Blank(Reply& r)
{
    if (!NeedMedium(r)) return;
    const uint8_t type = cdb_[1] & 0x07;
    if (s_.disc.media != EmulatedMedia::CdRw) {
        Fail(r, kIncompatibleMedium);
        return;
    }
    if (type > 1) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    s_.cache.clear();
    s_.dao = {};
    s_.trackOpen = false;
    s_.trackSimulated = false;
    s_.written = 0;
    s_.disc.Reset(EmulatedMedia::CdRw, s_.disc.leadOutLimit);
    s_.disc.Save();
    LongOperation(r, (cdb_[1] & 0x10) != 0, type == 0 ? o_.fullBlankTime : o_.minimalBlankTime, kOperationInProgress);
}
}  // namespace orvane::platform
