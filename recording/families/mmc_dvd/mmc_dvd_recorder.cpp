/*
 * Drives a combined CD and DVD recorder. Each operation first finds the media kind, trying in turn
 * the DVD physical format, the format capacity list, the first track's size and then the ATIP.
 * CD-R and CD-RW are handed to the MmcRecorder operations, while DVDs take their own path.
 * BeginDisc and BeginTrack store the kind in currentMediaKind, and EndTrack and FixateSession
 * switch on that stored kind, so a track must be begun before it is ended or fixated. DVD-R and
 * DVD-RW take one reserved session-at-once track on a blank disc; DVD+R and DVD+RW are written
 * from LBA 0 with no page 05h sent.
 */
#include "recording/families/mmc_dvd/mmc_dvd_recorder.h"
#include "recording/scsi/big_endian.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "recording/layout/msf.h"
#include "recording/write/track_record.h"

namespace orvane::recording {

namespace {

// Allocation lengths of READ DVD STRUCTURE, READ FORMAT CAPACITIES (a 4-byte header plus up to 31
// eight-byte descriptors, 4 + 31 * 8 = 252) and READ TRACK INFORMATION.
constexpr uint16_t kDvdStructureLength = 2052;
constexpr uint16_t kFormatCapacitiesLength = 252;
constexpr uint16_t kTrackInfoLength = 28;
constexpr size_t kAtipLength = 28;
// Offsets in the ATIP reply past its 4-byte header: the byte whose bit 40h marks a rewritable
// disc, and the three MSF bytes of the lead-out start.
constexpr size_t kAtipRewritableByte = 4 + 2;
constexpr size_t kAtipLeadOutByte = 4 + 8;
// MODE SENSE(10) length for page 05h: after the 8-byte mode header, 56 bytes are left for the
// page.
constexpr uint16_t kPage05SenseLength = 64;
constexpr size_t kModeHeader = 8;

// A first track this large is no CD's.
constexpr uint32_t kLargerThanCd = 1'000'000;

// Format types of READ FORMAT CAPACITIES and FORMAT UNIT.
constexpr uint8_t kFormatFull = 0x00;
constexpr uint8_t kFormatFullSequential = 0x10;
constexpr uint8_t kFormatQuickMinus = 0x15;
constexpr uint8_t kFormatPlusRw = 0x26;
// Fixed packet size in blocks, set in page 05h and put into the format descriptor for a full
// sequential format.
constexpr uint32_t kFormatPacketBlocks = 16;

// CLOSE TRACK/SESSION functions: close one track, or finalize a DVD+R disc.
constexpr uint8_t kCloseTrack = 1;
constexpr uint8_t kFinalizePlusR = 5;

// Only these two kinds are handed to the CD operations of MmcRecorder.
bool IsCd(int kind)
{
    return kind == kMediaCdR || kind == kMediaCdRw;
}

// The capacity list of READ FORMAT CAPACITIES: its 8-byte descriptors, as many as both the
// list length and the bytes the drive sent hold.
struct FormatCapacities {
    std::array<uint8_t, kFormatCapacitiesLength> data{};
    size_t count = 0;

    // Descriptor i starts after the 4-byte list header. Type is the upper six bits of its byte 4,
    // and Blocks is its first four bytes.
    const uint8_t* Descriptor(size_t i) const { return data.data() + 4 + 8 * i; }
    uint8_t Type(size_t i) const { return Descriptor(i)[4] >> 2; }
    uint32_t Blocks(size_t i) const { return Get32(Descriptor(i)); }
};

// Fills `list` and counts its descriptors: the list length byte divided by 8, capped by the whole
// descriptors actually received. For example, 28 bytes received hold (28 - 4) / 8 = 3 descriptors;
// with a length byte of 16 the count is 2. Fewer than 4 bytes received give 0.
int ReadCapacityList(ScsiDevice& device, FormatCapacities& list)
{
    const int code = device.ReadFormatCapacities(list.data.data(), kFormatCapacitiesLength);
    if (code != kOk)
        return code;
    const size_t received = std::min<size_t>(device.LastTransferred(), kFormatCapacitiesLength);
    const size_t sent = received >= 4 ? (received - 4) / 8 : 0;
    list.count = std::min<size_t>(list.data[3] / 8, sent);
    return kOk;
}

}  // namespace

// ---- Commands ----

int MmcDvdRecorder::ReadDvdStructure(uint8_t format, uint8_t layer, uint32_t address,
                                     uint8_t* buffer, uint16_t allocationLength)
{
    // The buffer is cleared first, so bytes a short reply leaves unwritten read as zero. The CDB
    // has opcode ADh, the address in bytes 2-5, the layer in byte 6, the format in byte 7 and the
    // allocation length in bytes 8-9.
    std::memset(buffer, 0, allocationLength);
    uint8_t cdb[12] = {0xAD, 0};
    Put32(cdb + 2, address);
    cdb[6] = layer;
    cdb[7] = format;
    Put16(cdb + 8, allocationLength);
    return ExecuteCommand(kCmdDataIn, cdb, 12, buffer, allocationLength);
}

// RESERVE TRACK (53h) with the track size in bytes 5-8; the command has no data phase.
int MmcDvdRecorder::ReserveTrack(uint32_t sectors)
{
    uint8_t cdb[10] = {0x53, LunBits()};
    Put32(cdb + 5, sectors);
    return ExecuteCommand(0, cdb, 10, nullptr, 0);
}

// CLOSE TRACK/SESSION (5Bh) puts IMMED in bit 0 of byte 1, the close function in byte 2 and the
// track or session number in bytes 4-5.
int MmcDvdRecorder::CloseTrackSession(bool immediate, uint8_t function, uint16_t number)
{
    uint8_t cdb[10] = {0x5B, static_cast<uint8_t>(LunBits() | (immediate ? 0x01 : 0x00)),
                       function};
    Put16(cdb + 4, number);
    return ExecuteCommand(0, cdb, 10, nullptr, 0);
}

// Reads the size of track 1 through READ TRACK INFORMATION. Address type 1 means bytes 2-5 hold a
// track number, and the size is taken from bytes 24-27 of the reply. A failure comes back as the
// command's code; callers trust only sizes above kLargerThanCd.
int64_t MmcDvdRecorder::FirstTrackSize()
{
    std::array<uint8_t, kTrackInfoLength> info{};
    uint8_t cdb[10] = {0x52, static_cast<uint8_t>(LunBits() | 0x01)};
    Put32(cdb + 2, 1);
    Put16(cdb + 7, kTrackInfoLength);
    const int code = ExecuteCommand(kCmdDataIn, cdb, 10, info.data(), kTrackInfoLength);
    if (code != kOk)
        return code;
    // A reply shorter than 28 bytes does not reach the size field.
    if (LastTransferred() < kTrackInfoLength)
        return kDataOverUnderrun;
    return Get32(info.data() + 24);
}

// Waits out a long operation but reports a failure only while the drive still says it is busy. A
// poll that fails for any other reason counts as finished.
int MmcDvdRecorder::WaitAfter()
{
    const int code = WaitForDiscReady();
    return code != kOk && LongOperationInProgress() ? code : kOk;
}

// ---- The media ----

int MmcDvdRecorder::GetMediaKind(int& out)
{
    // The method always returns kOk. `out` stays unknown only until one of the tests below decides
    // the kind.
    out = kMediaUnknown;

    // The book type of a DVD's physical format.
    std::array<uint8_t, kDvdStructureLength> structure{};
    if (ReadDvdStructure(0, 0, 0, structure.data(), kDvdStructureLength) == kOk &&
        LastTransferred() >= 5) {
        // Byte 4 is the first byte of the physical format after the 4-byte header, and its upper
        // nibble is the book type. Book types not listed fall through to the next tests.
        switch (structure[4] >> 4) {
        case 0: out = kMediaDvdRom; return kOk;
        case 1: out = kMediaDvdRam; return kOk;
        case 2: out = kMediaDvdMinusR; return kOk;
        case 3: out = kMediaDvdMinusRw; return kOk;
        case 8: out = kMediaDvdPlusR; return kOk;
        case 9: out = kMediaDvdPlusRw; return kOk;
        default: break;
        }
    }

    // The formats a rewritable DVD offers; the first descriptor is the current capacity. Where
    // several say something, the last one in the list is taken.
    FormatCapacities list;
    // Descriptor 0 is the current capacity and is skipped, so at least two descriptors are needed.
    // For example, types 15h then 26h give DVD+RW, the later one.
    if (ReadCapacityList(*this, list) == kOk && list.count > 1) {
        int kind = kMediaUnknown;
        for (size_t i = 1; i < list.count; ++i) {
            if (list.Type(i) == kFormatQuickMinus)
                kind = kMediaDvdMinusRw;
            else if (list.Type(i) == kFormatPlusRw)
                kind = kMediaDvdPlusRw;
        }
        if (kind != kMediaUnknown) {
            out = kind;
            return kOk;
        }
    }

    // If neither a book type nor a rewritable format decided the kind, a first track over a
    // million sectors is taken as DVD+R.
    if (FirstTrackSize() > kLargerThanCd) {
        out = kMediaDvdPlusR;
        return kOk;
    }

    // No ATIP, a short reply or a lead-out start of zero means a CD without ATIP. Otherwise bit
    // 40h picks CD-RW over CD-R.
    uint8_t atip[kAtipLength];
    if (ReadAtip(atip) != kOk || LastTransferred() < kAtipLeadOutByte + 3 ||
        CompareMsf(atip + kAtipLeadOutByte, 0, 0, 0) == 0)
        out = kMediaCdWithoutAtip;
    else
        out = (atip[kAtipRewritableByte] & 0x40) ? kMediaCdRw : kMediaCdR;
    return kOk;
}

int MmcDvdRecorder::GetDiscCapacity(int32_t& out)
{
    uint8_t atip[kAtipLength];
    // The ATIP lead-out is trusted only strictly between 00:02:00 and 90:00:00. For example,
    // 74:00:00 gives 74 * 60 * 75 = 333000 frames, less kMsfOffset.
    if (ReadAtip(atip) == kOk && LastTransferred() >= kAtipLeadOutByte + 3 &&
        CompareMsf(atip + kAtipLeadOutByte, 0, 2, 0) > 0 &&
        CompareMsf(atip + kAtipLeadOutByte, 90, 0, 0) < 0) {
        out = MsfToFrames(atip + kAtipLeadOutByte) - kMsfOffset;
        return kOk;
    }

    // Unlike the media kind, the capacity comes from the first fitting descriptor.
    FormatCapacities list;
    if (ReadCapacityList(*this, list) == kOk) {
        for (size_t i = 1; i < list.count; ++i) {
            if (list.Type(i) == kFormatQuickMinus || list.Type(i) == kFormatPlusRw) {
                // Block counts above INT32_MAX are clamped so the result stays positive in
                // int32_t.
                out = static_cast<int32_t>(std::min<uint32_t>(list.Blocks(i), INT32_MAX));
                return kOk;
            }
        }
    }

    const int64_t size = FirstTrackSize();
    if (size > kLargerThanCd) {
        out = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
        return kOk;
    }

    // Last fallback is a non-zero last LBA; otherwise `out` is 0 and kFailed is returned.
    int32_t last = 0;
    if (GetLastLba(last) && last != 0) {
        out = last;
        return kOk;
    }
    out = 0;
    return kFailed;
}

// ---- Writing ----

int MmcDvdRecorder::GetNextWritableAddress(uint8_t writeType, int32_t& lba)
{
    // Every call reads the media kind from the drive anew.
    int kind = kMediaUnknown;
    if (GetMediaKind(kind) != kOk)
        return kDiscTypeNotSupported;
    if (IsCd(kind))
        return MmcRecorder::GetNextWritableAddress(writeType, lba);
    // Kinds whose constants lie from DVD-R through DVD+RW start at LBA 0; any other kind is
    // refused.
    if (kind >= kMediaDvdMinusR && kind <= kMediaDvdPlusRw) {
        lba = 0;
        return kOk;
    }
    return kDiscTypeNotSupported;
}

int MmcDvdRecorder::BeginDisc(const DiscLayout& disc)
{
    int kind = kMediaUnknown;
    if (GetMediaKind(kind) != kOk)
        return kDiscTypeNotSupported;
    // Stored so that the tracks' ends and the fixation later follow the same path without asking
    // the drive again.
    currentMediaKind = static_cast<uint8_t>(kind);
    // A DVD is never written at once.
    return IsCd(kind) ? MmcRecorder::BeginDisc(disc) : kDiscTypeNotSupported;
}

int MmcDvdRecorder::BeginTrack(TrackRecord& track)
{
    int kind = kMediaUnknown;
    if (GetMediaKind(kind) != kOk)
        return kDiscTypeNotSupported;
    currentMediaKind = static_cast<uint8_t>(kind);
    switch (kind) {
    case kMediaCdR:
    case kMediaCdRw:
        return MmcRecorder::BeginTrack(track);
    case kMediaDvdMinusR:
    case kMediaDvdMinusRw: {
        // The reserved track is written in one go: only a blank disc takes it.
        int state = 255;
        if (GetDiscState(state) != kOk || state != 0)
            return kDiscNotWritable;
        return StartSequentialDvdTrack(track);
    }
    case kMediaDvdPlusR:
    case kMediaDvdPlusRw:
        return StartOverwriteDvdTrack(track);
    default:
        return kDiscTypeNotSupported;
    }
}

int MmcDvdRecorder::SetDvdWriteParameters(const TrackRecord& track)
{
    std::array<uint8_t, kPage05SenseLength> mode{};
    size_t received = 0;
    const int code = ModeSense10(mode.data(), kPage05SenseLength, 0x05, 0, false, &received);
    if (code != kOk)
        return code;
    // The page follows the 8-byte mode header.
    uint8_t* page = mode.data() + kModeHeader;
    // Only a whole page 05h is sent back.
    if (received < 2 || (page[0] & 0x3F) != 0x05)
        return kDataOverUnderrun;
    // The page's length byte plus its two-byte header gives the page size. It must lie within what
    // was received, fit the 64-byte buffer after the header and reach byte 16 for the fields set
    // below. For example, a length byte of 32h gives 52 bytes, and 8 + 52 = 60 fits.
    const size_t pageBytes = 2 + size_t{page[1]};
    if (pageBytes > received || kModeHeader + pageBytes > mode.size() || pageBytes < 16)
        return kDataOverUnderrun;

    // The header is cleared and the PS bit dropped so the sensed page can be sent back by MODE
    // SELECT.
    std::memset(mode.data(), 0, kModeHeader);
    page[0] &= 0x7F;
    // Session at once, keeping the drive's buffer-underrun and link-size bits.
    page[2] = static_cast<uint8_t>((page[2] & 0xE0) | (track.testWrite ? 0x10 : 0) | 0x02);
    // Byte 3 is set to 04h. Byte 4 keeps its upper nibble with data block type 8, and byte 7 keeps
    // its two top bits. Session format and packet size are zeroed, and bytes 14-15 get 150.
    page[3] = 0x04;
    page[4] = static_cast<uint8_t>((page[4] & 0xF0) | 0x08);
    page[7] &= 0xC0;
    page[8] = 0;
    Put32(page + 10, 0);
    Put16(page + 14, 150);
    // Bytes 16 up to 47, or up to the page's end, are zeroed. A 52-byte page has bytes 16-47
    // cleared and bytes 48-51 kept.
    if (pageBytes > 16)
        std::fill(page + 16, page + std::min<size_t>(pageBytes, 48), uint8_t{0});
    return ModeSelect10(mode.data(), static_cast<uint16_t>(kModeHeader + pageBytes), true);
}

int MmcDvdRecorder::StartSequentialDvdTrack(const TrackRecord& track)
{
    // The steps run in order: speed, page 05h, underrun protection (its result is not checked),
    // then a reservation of data plus padding sectors, for example 2000000 + 16 = 2000016.
    if (SetCdSpeed(kFastestSpeedIndex, track.speedIndex) != kOk)
        return kCannotSetSpeed;
    if (SetDvdWriteParameters(track) != kOk)
        return kCannotSetTrackParameters;
    if (featureFlags & kFeatureUnderrunProtection)
        SetUnderrunProtection(track.underrunProtection != 0);
    if (ReserveTrack(track.entry.dataSectors + track.entry.paddingSectors) != kOk)
        return kCannotReserveTrack;
    // Writes of the reserved track start at LBA 0.
    nextWritableAddress = 0;
    return kOk;
}

int MmcDvdRecorder::StartOverwriteDvdTrack(const TrackRecord& track)
{
    // The overwrite kinds need neither page 05h nor a reservation; only the speed and the underrun
    // protection are set.
    if (SetCdSpeed(kFastestSpeedIndex, track.speedIndex) != kOk)
        return kCannotSetSpeed;
    if (featureFlags & kFeatureUnderrunProtection)
        SetUnderrunProtection(track.underrunProtection != 0);
    nextWritableAddress = 0;
    return kOk;
}

int MmcDvdRecorder::EndTrack(TrackRecord& track)
{
    // Goes by the kind stored by the last BeginDisc or BeginTrack, not by the drive's current
    // answer.
    switch (currentMediaKind) {
    case kMediaCdR:
    case kMediaCdRw: return MmcRecorder::EndTrack(track);
    case kMediaDvdMinusR:
    case kMediaDvdMinusRw: return EndSequentialDvdTrack(track);
    case kMediaDvdPlusR:
    case kMediaDvdPlusRw: return EndOverwriteDvdTrack(track);
    default: return kDiscTypeNotSupported;
    }
}

int MmcDvdRecorder::EndSequentialDvdTrack(const TrackRecord& track)
{
    const bool progress = track.progress != 0;
    if (progress)
        ReportProgress(kProgressClosingSession, {0});
    // The drive closes the disc once the reserved track is complete and flushed.
    const int code = SynchronizeCache(true);
    if (code != kOk)
        return code;
    // Per WaitAfter, a failure here counts only while the drive is still busy.
    const int wait = WaitAfter();
    if (wait != kOk)
        return wait;
    if (progress)
        ReportProgress(kProgressSessionClosed);
    return kOk;
}

int MmcDvdRecorder::EndOverwriteDvdTrack(const TrackRecord&)
{
    // A non-immediate flush, then track 1 is closed without IMMED; the close's own code is not
    // returned.
    const int code = SynchronizeCache(false);
    if (code != kOk)
        return code;
    CloseTrackSession(false, kCloseTrack, 1);
    return kOk;
}

int MmcDvdRecorder::FixateSession(uint8_t discType, bool nextSession)
{
    switch (currentMediaKind) {
    case kMediaCdR:
    case kMediaCdRw: return MmcRecorder::FixateSession(discType, nextSession);
    case kMediaDvdMinusR:
    case kMediaDvdMinusRw:
    // Nothing is done for these kinds at fixation.
    case kMediaDvdPlusRw: return kOk;
    case kMediaDvdPlusR: {
        // DVD+R is finalized with IMMED set, so WaitAfter does the waiting.
        const int code = CloseTrackSession(true, kFinalizePlusR, 0);
        if (code != kOk)
            return code;
        return WaitAfter();
    }
    default: return kDiscTypeNotSupported;
    }
}

// ---- Formatting ----

int MmcDvdRecorder::FormatDisc(uint32_t sectorLimit, uint32_t packetSize)
{
    int kind = kMediaUnknown;
    if (GetMediaKind(kind) != kOk)
        return kDiscTypeNotSupported;
    // Only CD-RW goes to the CD formatting. CD-R and every DVD kind other than -RW and +RW are
    // refused as not rewritable.
    if (kind == kMediaCdRw)
        return MmcRecorder::FormatDisc(sectorLimit, packetSize);
    if (kind != kMediaDvdMinusRw && kind != kMediaDvdPlusRw)
        return kDiscNotRewritable;

    FormatCapacities list;
    if (ReadCapacityList(*this, list) != kOk || list.count < 2)
        return kDiscNotRewritable;
    // The first format descriptor that fits, after the current capacity's.
    size_t chosen = 0;
    // The loop stops at the first descriptor of type 00h, 10h or 26h. For example, descriptors 1-3
    // of types 15h, 10h and 00h pick descriptor 2.
    for (size_t i = 1; i < list.count && chosen == 0; ++i) {
        const uint8_t type = list.Type(i);
        if (type == kFormatFull || type == kFormatFullSequential || type == kFormatPlusRw)
            chosen = i;
    }
    if (chosen == 0)
        return kDiscNotRewritable;
    uint32_t blocks = list.Blocks(chosen);
    // All ones means no limit; otherwise the smaller count is formatted. A limit of 100000 against
    // 2295104 blocks gives 100000.
    if (sectorLimit != 0xFFFFFFFFu)
        blocks = std::min(blocks, sectorLimit);
    uint8_t type = list.Type(chosen);
    // A full format is sent as full sequential. That needs fixed 16-block packets set in page 05h
    // before FORMAT UNIT.
    if (type == kFormatFull)
        type = kFormatFullSequential;

    if (type == kFormatFullSequential && SetPacketWriteParameters(true, kFormatPacketBlocks) != kOk)
        return kCannotSetWritingMode;

    // The format list header announces one 8-byte descriptor. The descriptor holds the block count
    // in bytes 4-7, the format type in the top six bits of byte 8 and, for type 10h, the packet
    // size in bytes 10-11.
    uint8_t parameters[12] = {0x00, 0x02, 0x00, 0x08};
    Put32(parameters + 4, blocks);
    parameters[8] = static_cast<uint8_t>(type << 2);
    if (type == kFormatFullSequential) {
        parameters[9] = 0;
        Put16(parameters + 10, kFormatPacketBlocks);
    }
    // The drive's format time is covered by WaitAfter afterwards.
    const int code = FormatUnit(1, parameters, sizeof parameters);
    if (code != kOk)
        return code;
    return WaitAfter();
}

// ---- The class variants ----

void MmcDvdRecorder061B::FixupReadData(void*, uint16_t, uint16_t) {}

int MmcDvdRecorder0C0F::FinishDisc(const DiscLayout& disc)
{
    return FinishFlushQuietly(disc);
}

int MmcDvdRecorder0E11::FinishDisc(const DiscLayout& disc)
{
    return FinishFlush(disc);
}

int MmcDvdRecorder0E11::SetUnderrunProtection(bool enable)
{
    return SetUnderrunProtectionPage30(enable);
}

}  // namespace orvane::recording
