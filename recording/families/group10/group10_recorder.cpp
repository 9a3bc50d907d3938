/*
 * Implements both Group10 recorder classes through vendor CDBs and vendor mode pages: each method
 * either builds a CDB with VendorCdb and sends it, or edits a page and selects it. Pages 22h and
 * 23h are written back only after being sensed, with just the needed bytes changed, so every page
 * offset below is added to the 4-byte header. Disc-at-once on variant B runs BeginDisc (speed,
 * page 22h, cue sheet) before WriteBlocks, which sends no address. Track-at-once brackets each
 * track's blocks with BeginTrack and EndTrack. Group10RecorderA replaces the read, speed and load
 * paths and answers kIllegalRequest to the track and session commands.
 */
#include "recording/families/group10/group10_recorder.h"
#include "recording/scsi/big_endian.h"

#include "recording/layout/vendor_cue_sheet.h"
#include "recording/write/sector.h"
#include "recording/write/track_record.h"

namespace orvane::recording {

namespace {

// F0h serves both EndTrack and AbortWrite; E6h takes its load or eject choice in byte 3.
constexpr uint8_t kSendCueSheet = 0xE0;
constexpr uint8_t kWrite = 0xE1;
constexpr uint8_t kRelease = 0xE2;
constexpr uint8_t kRead = 0xE4;
constexpr uint8_t kLoadEject = 0xE6;
constexpr uint8_t kEndTrack = 0xF0;
constexpr uint8_t kFixate = 0xF1;
constexpr uint8_t kBeginTrack = 0xF5;

constexpr uint8_t kWritePage = 0x20;
constexpr uint8_t kReadSpeedPageA = 0x21;
constexpr uint8_t kDiscPage = 0x22;
constexpr uint8_t kTrackPage = 0x23;
constexpr uint8_t kReadSpeedPageB = 0x31;

constexpr size_t kHeader = 4;  // mode parameter header before the page
// Page 22h bytes (counted from the page code byte).
constexpr size_t kDiscPageFinalize = 2;
// GetNextWritableAddress copies byte 5 of page 22h into byte 18 and writes the page back before it
// reads page 23h.
constexpr size_t kDiscPageNwaSource = 5;
constexpr size_t kDiscPageState = 16;
constexpr size_t kDiscPageNwaTarget = 18;
// Page 23h bytes.
constexpr size_t kTrackPageByte5 = 5;
// Page 23h byte 7 equal to 1 marks bytes 12-15 as a big-endian address; any other value leaves the
// address at 0.
constexpr size_t kTrackPageNwaValid = 7;
constexpr size_t kTrackPageSettings = 8;
constexpr size_t kTrackPageNwa = 12;

// E1h and E4h carry a 24-bit byte count.
constexpr uint32_t kMaxTransferBytes = 0xFFFFFF;

// The track settings of page 23h byte 8 for a data mode of 0-3.
uint8_t TrackSettingsOf(const TrackEntry& track)
{
    // Data modes 2 and 3 keep 12h; mode 0 gives 00h, or 02h with pre-emphasis; mode 1 gives 10h.
    // Copy permission adds 80h, so a copyable mode 1 track gives 90h.
    uint8_t code = 0x12;
    if (track.dataMode == 0)
        code = track.preEmphasis ? 0x02 : 0x00;
    else if (track.dataMode == 1)
        code = 0x10;
    return static_cast<uint8_t>((track.copyPermitted ? 0x80 : 0x00) | code);
}

}  // namespace

// ---- Variant B (and what both variants share) ----

int Group10Recorder::SetReadSpeed(uint8_t speedIndex, bool)
{
    // Clamped indexes 0, 1 and 2 give 00h, 01h and 03h; any clamped index of 3 or more gives FFh.
    static constexpr uint8_t kCodes[4] = {0x00, 0x01, 0x03, 0xFF};
    const uint8_t index = ClampSpeedIndex(speedIndex, topSpeedIndexB);
    const uint8_t page[4] = {kReadSpeedPageB, 2, kCodes[index < 3 ? index : 3], 0};
    return SelectPage(page, sizeof page);
}

int Group10Recorder::SelectWritePage(uint8_t settings)
{
    // Only byte 3 differs between callers; the length byte is 6 and byte 5 is always 3.
    const uint8_t page[8] = {kWritePage, 6, 0, settings, 0, 3, 0, 0};
    return SelectPage(page, sizeof page);
}

int Group10Recorder::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    // A write page the drive refused is not made good by a read speed it took.
    const int code = SelectWritePage(testWrite ? 0x02 : 0x00);
    if (code != kOk)
        return code;
    return SetReadSpeed(speedIndex, true);
}

int Group10Recorder::FixateSession(uint8_t, bool nextSession)
{
    Cdb10 c = VendorCdb(kFixate);
    c.bytes[8] = nextSession ? 1 : 0;
    const int code = SendVendor(c.bytes, 10);
    // The drive reports the end of a fixation it completed as a unit attention.
    return code != kOk && SenseIs(6, 0xD4) ? kOk : code;
}

int Group10Recorder::GetNextWritableAddress(uint8_t, int32_t& lba)
{
    // Zeroed first, so every early return and an invalid page 23h leave 0 rather than a stale
    // value.
    lba = 0;
    uint8_t disc[kPage22Length];
    int code = SensePage(kDiscPage, disc, sizeof disc);
    if (code != kOk)
        return code;
    disc[kHeader + kDiscPageNwaTarget] = disc[kHeader + kDiscPageNwaSource];
    code = SelectSensed(disc, sizeof disc);
    if (code != kOk)
        return code;
    uint8_t track[kPage23Length];
    code = SensePage(kTrackPage, track, sizeof track);
    if (code != kOk)
        return code;
    if (track[kHeader + kTrackPageNwaValid] == 1)
        lba = static_cast<int32_t>(Get32(track + kHeader + kTrackPageNwa));
    return kOk;
}

int Group10Recorder::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count, int32_t)
{
    // Both factors are 16-bit, so the product can't overflow 32 bits. The 24-bit limit then
    // refuses 7134 blocks of 2352 bytes (16,779,168 bytes) while 7133 blocks (16,776,816) pass.
    const uint32_t bytes = uint32_t{blockLength} * count;
    if (bytes > kMaxTransferBytes)
        return kInternalError;
    // The byte count fills bytes 1-3 and the lba argument is dropped.
    Cdb10 c = VendorCdb(kWrite, false);
    Put24(c.bytes + 1, bytes);
    const int code = SendVendorOut(c.bytes, 10, buffer, bytes, true, true);
    // The drive reports some completed writes with this sense.
    if (code != kOk && (SenseIs(0, 0x80) || SenseIs(6, 0x80)))
        return kOk;
    return code;
}

int Group10Recorder::BuildVendorCueSheet(const CueData* cue)
{
    std::vector<uint8_t> sheet;
    // A refused cue returns its code before this method sends anything. The variant check sets
    // both the builder's flag and bit 4 of CDB byte 1.
    const int code = BuildVendorCueEntries(cue, VendorCueFormat::Group10, IsVariantA(), sheet);
    if (code != kOk)
        return code;
    Cdb10 c = VendorCdb(kSendCueSheet);
    if (IsVariantA())
        c.bytes[1] |= 0x10;
    // The sheet length goes in bytes 2-3, high byte first.
    c.bytes[2] = static_cast<uint8_t>(sheet.size() >> 8);
    c.bytes[3] = static_cast<uint8_t>(sheet.size());
    return SendVendorOut(c.bytes, 10, sheet.data(), static_cast<uint32_t>(sheet.size()));
}

int Group10Recorder::BeginDisc(const DiscLayout& disc)
{
    // The speed is set before page 22h and the cue sheet, and a speed failure stops before the
    // disc page is touched.
    if (SetWriteSpeed(disc.speedIndex, disc.testWrite) != kOk)
        return kCannotSetSpeed;
    FinishDisc(disc);
    if (BuildVendorCueSheet(disc.cueData) != kOk)
        return kCueSheetRejected;
    // Disc-at-once writing starts at -150, the start of the 150-frame pregap before logical block
    // 0.
    nextWritableAddress = -150;
    return kOk;
}

int Group10Recorder::EndDisc(const DiscLayout&)
{
    return kOk;
}

int Group10Recorder::BeginTrack(TrackRecord& track)
{
    const TrackEntry& entry = track.entry;
    // Page 23h has no setting for any other data mode; nothing is sent for one.
    if (entry.dataMode > 3)
        return kInvalidDataType;
    // A failed speed maps to kCannotSetSpeed, and a read-parameter failure passes its own code
    // through. Every later failure becomes kCannotSetTrackParameters.
    if (SetWriteSpeed(track.speedIndex, track.testWrite != 0) != kOk)
        return kCannotSetSpeed;
    const int code = SetReadParametersChecked(entry.dataMode, entry.blockLength, false);
    if (code != kOk)
        return code;
    uint8_t page[kPage23Length];
    if (SensePage(kTrackPage, page, sizeof page) != kOk)
        return kCannotSetTrackParameters;
    // Only bytes 8 and 5 change; every other byte goes back as the drive reported it.
    page[kHeader + kTrackPageSettings] = TrackSettingsOf(entry);
    page[kHeader + kTrackPageByte5] = 0;
    if (SelectSensed(page, sizeof page) != kOk)
        return kCannotSetTrackParameters;
    Cdb10 c = VendorCdb(kBeginTrack);
    c.bytes[5] = entry.trackNumber;
    if (SendVendor(c.bytes, 10) != kOk)
        return kCannotSetTrackParameters;
    return kOk;
}

int Group10Recorder::EndTrack(TrackRecord&)
{
    const Cdb10 c = VendorCdb(kEndTrack);
    return SendVendor(c.bytes, 10);
}

int Group10Recorder::DiscStateOf(uint8_t byte16)
{
    // Bits 6-7 index this table, so 80h gives 2 and C0h gives 255.
    static constexpr int kStates[4] = {0, 1, 2, 255};  // empty, appendable, complete, other
    return kStates[byte16 >> 6];
}

int Group10Recorder::GetDiscStatusInfo(std::array<int, 3>& out)
{
    // A failed sense leaves all three values at 255.
    out = {255, 255, 255};
    uint8_t page[kPage22Length];
    if (SensePage(kDiscPage, page, sizeof page) != kOk)
        return kFailed;
    // Bits 0-1 pick the last-session value: 2 when bit 0 is clear, 1 when it is set.
    static constexpr int kLastSession[4] = {2, 1, 2, 1};
    const uint8_t state = page[kHeader + kDiscPageState];
    out[1] = DiscStateOf(state);
    out[2] = kLastSession[state & 0x03];
    return kOk;
}

int Group10Recorder::GetDiscState(int& out)
{
    uint8_t page[kPage22Length];
    if (SensePage(kDiscPage, page, sizeof page) != kOk)
        return kFailed;
    out = DiscStateOf(page[kHeader + kDiscPageState]);
    return kOk;
}

void Group10Recorder::ReleaseDisc()
{
    const Cdb10 c = VendorCdb(kRelease);
    // Both results are dropped, since the method returns nothing.
    SendVendor(c.bytes, 10);
    PreventAllowRemoval(false);
}

void Group10Recorder::AbortWrite()
{
    const Cdb10 c = VendorCdb(kEndTrack);
    // Aborting sends the end-track command F0h rather than E2h and likewise ignores both results.
    SendVendor(c.bytes, 10);
    PreventAllowRemoval(false);
}

int Group10Recorder::FinishDisc(const DiscLayout&)
{
    uint8_t page[kPage22Length];
    const int code = SensePage(kDiscPage, page, sizeof page);
    if (code != kOk)
        return code;
    page[kHeader + kDiscPageFinalize] = 0;
    return SelectSensed(page, sizeof page);
}

// ---- Variant A ----

int Group10RecorderA::Eject()
{
    Cdb10 c = VendorCdb(kLoadEject);
    c.bytes[3] = 4;
    return SendVendor(c.bytes, 10);
}

int Group10RecorderA::Load()
{
    Cdb10 c = VendorCdb(kLoadEject);
    c.bytes[3] = 5;
    return SendVendor(c.bytes, 10);
}

int Group10RecorderA::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t)
{
    // Uses the same 24-bit byte-count limit as WriteBlocks; the lba argument is ignored.
    const uint32_t bytes = uint32_t{blockLength} * count;
    if (bytes > kMaxTransferBytes)
        return kInternalError;
    Cdb10 c = VendorCdb(kRead, false);
    Put24(c.bytes + 1, bytes);
    return SendVendorIn(c.bytes, 10, buffer, bytes, true);
}

int Group10RecorderA::ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                      int32_t lba)
{
    return ReadAudioSectors(buffer, blockLength, count, lba);
}

int Group10RecorderA::SetReadParameters(uint8_t, uint16_t)
{
    return kOk;
}

int Group10RecorderA::SetReadSpeed(uint8_t speedIndex, bool)
{
    // Byte 3 is 1 for any speed index above 0, else 0; the model's top speed index is not
    // consulted.
    const uint8_t page[8] = {kReadSpeedPageA, 6, 0, uint8_t(speedIndex > 0 ? 1 : 0), 0, 0, 0, 0};
    return SelectPage(page, sizeof page);
}

void Group10RecorderA::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Buffers of any other block length are left untouched.
    if (blockLength != kRawSectorSize)
        return;
    auto* sectors = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* sector = sectors + size_t(i) * kRawSectorSize;
        // Sectors without the sync pattern stay as the drive sent them; each matching sector is
        // processed in place.
        if (HasSyncPattern(sector))
            ScrambleSector(sector, false, false, true);
    }
}

int Group10RecorderA::FixateSession(uint8_t, bool)
{
    return kIllegalRequest;
}

int Group10RecorderA::GetNextWritableAddress(uint8_t, int32_t&)
{
    return kIllegalRequest;
}

int Group10RecorderA::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    // Variant A sends only page 20h, with no read speed. A test write at index 2 gives 04h|02h|01h
    // = 07h.
    const uint8_t settings =
        static_cast<uint8_t>(0x04 | (testWrite ? 0x02 : 0) | (speedIndex > 0 ? 0x01 : 0));
    return SelectWritePage(settings);
}

int Group10RecorderA::BeginTrack(TrackRecord&)
{
    return kIllegalRequest;
}

int Group10RecorderA::EndTrack(TrackRecord&)
{
    return kIllegalRequest;
}

int Group10RecorderA::GetDiscStatusInfo(std::array<int, 3>& out)
{
    out = {255, 255, 255};
    return kFailed;
}

int Group10RecorderA::GetDiscState(int& out)
{
    // Bypasses Group10Recorder's page-22h reading and calls the CdRecorder version directly.
    return CdRecorder::GetDiscState(out);
}

int Group10RecorderA::FinishDisc(const DiscLayout&)
{
    return kOk;
}

}  // namespace orvane::recording
