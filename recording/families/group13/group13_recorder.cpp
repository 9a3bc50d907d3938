/*
 * Implements the Group13 recorder through vendor CDBs, mode pages 31h, 32h and 20h, and WRITE(10).
 * Read and write speed share byte 3 of page 31h, so each select replaces the other's code.
 * Disc-at-once runs BeginDisc (speed, page 32h, cue sheet, E6h), then WriteBlocks, then EndDisc,
 * which flushes and waits for the drive. Track-at-once brackets each track's blocks with
 * BeginTrack and EndTrack. GetDiscState derives the disc state from the next writable address
 * alone.
 */
#include "recording/families/group13/group13_recorder.h"
#include "recording/scsi/big_endian.h"

#include <array>
#include <vector>

#include "recording/layout/vendor_cue_sheet.h"
#include "recording/track_options.h"
#include "recording/write/track_record.h"

namespace orvane::recording {

namespace {

constexpr uint8_t kNextWritableAddress = 0xE2;
constexpr uint8_t kWriteTrack = 0xE6;
constexpr uint8_t kFixate = 0xE9;
constexpr uint8_t kSendCueSheet = 0xEA;

constexpr uint8_t kXaPage = 0x20;
constexpr uint8_t kSpeedPage = 0x31;
constexpr uint8_t kDiscPage = 0x32;

// The speed code of page 31h by a speed index already clamped to the model's top.
uint8_t SpeedCodeOf(uint8_t index)
{
    // Clamped indexes 0-2 map to themselves; 3 and above map back to 0.
    static constexpr uint8_t kCodes[4] = {0, 1, 2, 0};
    return kCodes[index < 3 ? index : 3];
}

// The flags of the write-track command for a data mode of 0-3.
uint8_t TrackFlagsOf(const TrackEntry& track)
{
    // Bits 0-1 hold 0 for audio, 1 for pre-emphasised audio or mode 1, and 2 for modes 2 and 3.
    // 04h marks audio and 08h marks copy permission, so copyable pre-emphasised audio gives 0Dh.
    uint8_t mode = 2;
    if (track.dataMode == 0)
        mode = track.preEmphasis ? 1 : 0;
    else if (track.dataMode == 1)
        mode = 1;
    return static_cast<uint8_t>((track.copyPermitted ? 0x08 : 0) |
                                (track.dataMode == 0 ? 0x04 : 0) | mode);
}

}  // namespace

int Group13Recorder::SetReadSpeed(uint8_t speedIndex, bool)
{
    const uint8_t code = SpeedCodeOf(ClampSpeedIndex(speedIndex, topSpeedIndexB));
    const uint8_t page[4] = {kSpeedPage, 2, 0, static_cast<uint8_t>(code << 4)};
    return SelectPage(page, sizeof page);
}

int Group13Recorder::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    const uint8_t code = SpeedCodeOf(ClampSpeedIndex(speedIndex, topWriteSpeedIndex));
    // A clamped index of 2 for a test write gives 21h in byte 3.
    const uint8_t page[4] = {kSpeedPage, 2, 0, static_cast<uint8_t>(code << 4 | (testWrite ? 1 : 0))};
    return SelectPage(page, sizeof page);
}

int Group13Recorder::GetLastSessionNumber()
{
    std::array<uint8_t, 12> info{};
    // A failed read, or an answer shorter than 3 bytes, falls back to session 1 because byte 2
    // never arrived.
    if (ReadToc(info.data(), info.size(), 1) != kOk || LastTransferred() < 3)
        return 1;
    return info[2];
}

int Group13Recorder::FixateSession(uint8_t discType, bool nextSession)
{
    // Disc type 2 with a next session allowed gives 03h | 08h = 0Bh in byte 8.
    static constexpr uint8_t kTocCodes[4] = {0, 1, 3, 4};
    if (discType > 3)
        return kInvalidDataType;
    Cdb10 c = VendorCdb(kFixate);
    c.bytes[8] = static_cast<uint8_t>(kTocCodes[discType] | (nextSession ? 0x08 : 0));
    return SendVendor(c.bytes, 10);
}

int Group13Recorder::GetNextWritableAddress(uint8_t, int32_t& lba)
{
    uint8_t answer[6];
    Cdb10 c = VendorCdb(kNextWritableAddress);
    c.bytes[3] = 1;
    c.bytes[8] = sizeof answer;
    int code = SendVendorIn(c.bytes, 10, answer, sizeof answer);
    // Bytes 1-4 are read, so an answer under 5 bytes counts as an underrun; lba is written only on
    // success.
    if (code == kOk && LastTransferred() < 5)
        code = kDataOverUnderrun;
    if (code == kOk)
        lba = static_cast<int32_t>(Get32(answer + 1));
    return code;
}

int Group13Recorder::GetDiscState(int& out)
{
    int32_t lba = 0;
    // The method always succeeds; a drive that gives no address is taken as a complete disc.
    if (GetNextWritableAddress(0, lba) == kOk)
        out = lba > 0 ? 1 : 0;
    else
        out = 2;
    return kOk;
}

int Group13Recorder::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                                 int32_t lba)
{
    // Retry 0 is the first send, so a drive that stays busy gets 61 sends and 60 pauses. Any other
    // result, success included, returns at once.
    for (int retry = 0;; ++retry) {
        const int code = Write10(buffer, blockLength, count, lba);
        if (code != kDeviceBusy || retry == kBusyWriteRetries)
            return code;
        Clock().SleepFor(kBusyWriteRetryDelay);
    }
}

int Group13Recorder::SendCueSheet(const CueData* cue)
{
    std::vector<uint8_t> sheet;
    const int code = BuildVendorCueEntries(cue, VendorCueFormat::Group13, true, sheet);
    if (code != kOk)
        return code;
    Cdb10 c = VendorCdb(kSendCueSheet);
    // The sheet length goes in bytes 7-8, high byte first.
    c.bytes[7] = static_cast<uint8_t>(sheet.size() >> 8);
    c.bytes[8] = static_cast<uint8_t>(sheet.size());
    return SendVendorOut(c.bytes, 10, sheet.data(), static_cast<uint32_t>(sheet.size()));
}

int Group13Recorder::BeginDisc(const DiscLayout& disc)
{
    if (SetWriteSpeed(disc.speedIndex, disc.testWrite) != kOk)
        return kCannotSetSpeed;
    const uint8_t page[8] = {kDiscPage, 6, 0, 4, 0, 0, 0, 0};
    if (SelectPage(page, sizeof page) != kOk)
        return kCannotSetDiscParameters;
    if (SendCueSheet(disc.cueData) != kOk)
        return kCueSheetRejected;
    // E6h without a track number starts the disc. The -150 start is stored only if it succeeds, so
    // a refusal leaves the previous address.
    const Cdb10 c = VendorCdb(kWriteTrack);
    const int code = SendVendor(c.bytes, 10);
    if (code == kOk)
        nextWritableAddress = -150;
    return code;
}

int Group13Recorder::EndDisc(const DiscLayout& disc)
{
    SynchronizeCache(false, true);
    if (disc.progress)
        ReportProgress(kProgressFinalFlush);
    int code = TestUnitReady();
    // After the first check there are at most 61 five-second pauses, about five minutes in all.
    // Any result other than kCommandAborted ends polling at once.
    for (int polls = 0; code == kCommandAborted && polls < kEndDiscPolls; ++polls) {
        Clock().SleepFor(kEndDiscPollInterval);
        code = TestUnitReady();
    }
    if (disc.progress)
        ReportProgress(kProgressFinalFlushDone);
    // A drive still busy with the disc after the last poll has not finished it.
    return code == kCommandAborted ? kCannotFlushCache : kOk;
}

int Group13Recorder::BeginTrack(TrackRecord& track)
{
    const TrackEntry& entry = track.entry;
    // The write-track command has no flags for any other data mode; nothing is sent for one.
    if (entry.dataMode > 3)
        return kInvalidDataType;
    int code = SetWriteSpeed(track.speedIndex, track.testWrite != 0);
    if (code != kOk)
        return code;
    code = SetReadParametersChecked(entry.dataMode, entry.blockLength, false);
    if (code != kOk)
        return code;
    // Only mode 2 tracks select page 20h, with 8 in byte 5; for other modes the page is left as it
    // was.
    if (entry.dataMode == 2) {
        const uint8_t page[8] = {kXaPage, 6, 0, 0, 0, 8, 0, 0};
        code = SelectPage(page, sizeof page);
        if (code != kOk)
            return code;
    }
    Cdb10 c = VendorCdb(kWriteTrack);
    c.bytes[5] = entry.trackNumber;
    c.bytes[6] = TrackFlagsOf(entry);
    return SendVendor(c.bytes, 10);
}

int Group13Recorder::EndTrack(TrackRecord&)
{
    return SynchronizeCache(false);
}

void Group13Recorder::ReleaseDisc()
{
    FlushAndAllowRemoval();
}

void Group13Recorder::AbortWrite()
{
    FlushAndAllowRemoval();
}

}  // namespace orvane::recording
