/*
 * Drives the Group07 family through vendor commands and mode pages. Reads use a vendor CDDA
 * command, and speed and test-write settings go through SelectPage. Disc-at-once sends a cue sheet
 * built from the cue data. Track-at-once opens each track with a vendor write-track command after
 * setting speed, block length and the track page. Blocks go out as plain WRITE(10); ending a track
 * or disc flushes the drive cache, and releasing or aborting flushes and allows removal.
 */
#include "recording/families/group07/group07_recorder.h"
#include "recording/scsi/big_endian.h"

#include <vector>

#include "recording/layout/vendor_cue_sheet.h"
#include "recording/track_options.h"
#include "recording/write/sector.h"
#include "recording/write/track_record.h"

namespace orvane::recording {

namespace {

constexpr uint8_t kReadCdda = 0xD4;
constexpr uint8_t kWriteTrack = 0xE2;
constexpr uint8_t kFixate = 0xE3;
constexpr uint8_t kSendCueSheet = 0xE6;
constexpr uint8_t kTrackInformation = 0xE9;

constexpr uint8_t kReadSpeedPage = 0x20;
constexpr uint8_t kTestWritePage = 0x23;
constexpr uint8_t kTrackPage = 0x24;

// The sector code of the write-track command for a data mode of 0-3.
uint8_t SectorCodeOf(uint8_t dataMode, uint16_t blockLength)
{
    // Mode 1 with 2048-byte blocks gives 2, and mode 2 or 3 with 2336-byte blocks gives 3. Every
    // other pairing, audio included, gives 0.
    if (dataMode == 1)
        return blockLength == 2048 ? 2 : 0;
    if (dataMode >= 2)
        return blockLength == 2336 ? 3 : 0;
    return 0;
}

}  // namespace

int Group07Recorder::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                      int32_t lba)
{
    // Only raw sectors are accepted, so the transfer length is always count times the raw sector
    // size.
    if (blockLength != kRawSectorSize)
        return kInvalidBlockLength;
    uint8_t cdb[12] = {kReadCdda, LunBits()};
    // The address and the block count go big-endian into bytes 2-5 and 6-9 of the 12-byte CDB.
    Put32(cdb + 2, static_cast<uint32_t>(lba));
    Put32(cdb + 6, count);
    return SendVendorIn(cdb, 12, buffer, uint32_t{count} * kRawSectorSize, true);
}

int Group07Recorder::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    if (sectorType == 0)
        return kOk;
    // Density code and block count stay as the drive has them.
    return SetBlockLengthThroughPage01(blockLength, false, -1);
}

int Group07Recorder::SetReadSpeed(uint8_t speedIndex, bool)
{
    static constexpr uint8_t kMultipliers[5] = {1, 2, 4, 6, 8};
    uint8_t index = ClampSpeedIndex(speedIndex, topSpeedIndexB);
    // The clamped index is capped at 4 because the table holds five multipliers; for example,
    // index 3 sends a multiplier of 6.
    if (index > 4)
        index = 4;
    const uint8_t page[4] = {kReadSpeedPage, 2, kMultipliers[index], 0};
    return SelectPage(page, sizeof page);
}

int Group07Recorder::FixateSession(uint8_t, bool nextSession)
{
    Cdb10 c = VendorCdb(kFixate);
    // Byte 8 carries the next-session switch; the disc type argument is not used.
    c.bytes[8] = nextSession ? 1 : 0;
    return SendVendor(c.bytes, 10);
}

int Group07Recorder::ReadTrackInformation(uint8_t (&answer)[12])
{
    Cdb10 c = VendorCdb(kTrackInformation);
    c.bytes[8] = sizeof answer;
    c.bytes[9] = 0x40;
    const int code = SendVendorIn(c.bytes, 10, answer, sizeof answer);
    // An answer shorter than 8 bytes can't hold the address read from bytes 4-7, so it counts as
    // an underrun even when the command succeeded.
    if (code == kOk && LastTransferred() < 8)
        return kDataOverUnderrun;
    return code;
}

int Group07Recorder::GetNextWritableAddress(uint8_t, int32_t& lba)
{
    uint8_t answer[12];
    const int code = ReadTrackInformation(answer);
    if (code != kOk)
        return code;
    // The 32-bit value at bytes 4-7 is offset by 150, so a reported 0 gives address 150.
    lba = static_cast<int32_t>(Get32(answer + 4)) + 150;
    return kOk;
}

int Group07Recorder::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    // The read-speed result is ignored; only the test-write page decides the answer.
    SetReadSpeed(speedIndex, true);
    // Byte 3 of the test-write page is 02h for a test write and 0 for a real one.
    const uint8_t page[4] = {kTestWritePage, 2, 0, uint8_t(testWrite ? 0x02 : 0x00)};
    return SelectPage(page, sizeof page);
}

int Group07Recorder::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                                 int32_t lba)
{
    return Write10(buffer, blockLength, count, lba);
}

int Group07Recorder::SendCueSheet(const CueData* cue)
{
    std::vector<uint8_t> sheet;
    const int code = BuildVendorCueEntries(cue, VendorCueFormat::Group07, true, sheet);
    if (code != kOk)
        return code;
    Cdb10 c = VendorCdb(kSendCueSheet);
    c.bytes[2] = Group07DiscType(*cue);
    c.bytes[7] = static_cast<uint8_t>(sheet.size() >> 8);
    c.bytes[8] = static_cast<uint8_t>(sheet.size());
    return SendVendorOut(c.bytes, 10, sheet.data(), static_cast<uint32_t>(sheet.size()));
}

int Group07Recorder::BeginDisc(const DiscLayout& disc)
{
    if (SetWriteSpeed(disc.speedIndex, disc.testWrite) != kOk)
        return kCannotSetSpeed;
    // Both progress reports bracket the cue sheet even when sending fails, so the client sees the
    // pair before the error.
    if (disc.progress)
        ReportProgress(kProgressDiscStart);
    const int code = SendCueSheet(disc.cueData);
    if (disc.progress)
        ReportProgress(kProgressDiscStarted);
    if (code != kOk)
        return kCueSheetRejected;
    // After an accepted cue sheet, writing begins at address -150.
    nextWritableAddress = -150;
    return kOk;
}

int Group07Recorder::EndDisc(const DiscLayout& disc)
{
    if (disc.progress)
        ReportProgress(kProgressFinalFlush);
    const int code = SynchronizeCache(false, false);
    if (disc.progress)
        ReportProgress(kProgressFinalFlushDone);
    return code == kOk ? kOk : kCannotFlushCache;
}

int Group07Recorder::BeginTrack(TrackRecord& track)
{
    TrackEntry& entry = track.entry;
    // The write-track command has no sector code for any other data mode; nothing is sent.
    if (entry.dataMode > 3)
        return kInvalidDataType;
    if (SetWriteSpeed(track.speedIndex, track.testWrite != 0) != kOk)
        return kCannotSetSpeed;
    // Passing false makes a failure return a code instead of throwing; that code is mapped here to
    // the track-level error.
    if (SetReadParametersChecked(entry.dataMode, entry.blockLength, false) != kOk)
        return kCannotSetBlockLength;
    // A 12-byte track page carrying only its code and a length of 10; every parameter byte is
    // zero.
    const uint8_t page[12] = {kTrackPage, 10};
    if (SelectPage(page, sizeof page) != kOk)
        return kCannotSetDiscParameters;
    uint8_t answer[12];
    if (ReadTrackInformation(answer) != kOk)
        return kCannotReadTrackInfo;
    // The drive's track number from answer byte 3 is stored back into the entry and sent in the
    // write-track command.
    entry.trackNumber = answer[3];

    Cdb10 c = VendorCdb(kWriteTrack);
    c.bytes[2] = SectorCodeOf(entry.dataMode, entry.blockLength);
    // The track control fills the high nibble, and 02h is added only for audio written with
    // 2448-byte blocks; for example, control 0 with audio at 2448 gives 02h.
    c.bytes[3] = static_cast<uint8_t>(TrackControl(entry) << 4 |
                                      (entry.dataMode == 0 && entry.blockLength == 2448 ? 0x02 : 0));
    c.bytes[4] = entry.trackNumber;
    c.bytes[5] = 1;
    c.bytes[9] = 0x40;
    if (SendVendor(c.bytes, 10) != kOk)
        return kCannotSetTrackParameters;
    return kOk;
}

int Group07Recorder::EndTrack(TrackRecord&)
{
    // The cache is flushed after every track, and the flush result becomes the track's result.
    return SynchronizeCache(false);
}

void Group07Recorder::ReleaseDisc()
{
    FlushAndAllowRemoval();
}

void Group07Recorder::AbortWrite()
{
    FlushAndAllowRemoval();
}

}  // namespace orvane::recording
