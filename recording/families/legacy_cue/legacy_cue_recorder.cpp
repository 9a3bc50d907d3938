/*
 * Implements the legacy cue recorder's reader and recorder operations, and the alternative forms
 * that its model subclasses choose between. Speed settings go to the drive as small mode pages
 * (23h or 31h) through SelectPage. Tray, track and gap commands go as 10-byte vendor CDBs through
 * SendVendor or SendVendorIn. Raw 2352-byte sectors are handled per sector on the way out
 * (PrepareSectors) and on the way back (FixupReadData): each one is either byte-swapped in 16-bit
 * words or passed through ScrambleSector. BeginTrack sets the write speed and read parameters
 * before it sends E6h, and stops at the first step that fails.
 */
#include "recording/families/legacy_cue/legacy_cue_recorder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "recording/write/sector.h"
#include "recording/write/track_record.h"
#include "recording/write/track_source.h"

namespace orvane::recording {

namespace {

// Vendor opcodes.
constexpr uint8_t kWriteTrack = 0xE6;
constexpr uint8_t kMoveTray = 0xE7;
constexpr uint8_t kGapLengths = 0xEE;

// Vendor pages.
constexpr uint8_t kMode2Page = 0x20;
constexpr uint8_t kSpeedPage = 0x23;
constexpr uint8_t kSpeedPage31 = 0x31;

// Speed codes looked up by index.
constexpr uint8_t kSmallCodes[4] = {1, 2, 4, 0};
constexpr uint8_t kTableCodes[4] = {1, 2, 4, 6};

// Caps the index at both the model's top index and the last table slot; for example, index 5 with
// top 3 gives 3, and index 2 with top 1 gives 1.
uint8_t Clamp(uint8_t index, uint8_t top, size_t tableSize)
{
    return uint8_t(std::min<size_t>(std::min(index, top), tableSize - 1));
}

// Reverses the two bytes of every 16-bit word across the whole raw sector.
void SwapSector(uint8_t* sector)
{
    SwapBytes16(sector, kRawSectorSize);
}

}  // namespace

// ---- Reader operations ----

int LegacyCueRecorder::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                        int32_t lba)
{
    // Audio uses the same plain READ(10) as data, with the block length set beforehand by
    // SetReadParameters.
    return Read10(buffer, blockLength, count, lba);
}

int LegacyCueRecorder::SetReadParameters(uint8_t, uint16_t blockLength)
{
    // An unusable length is refused before the drive's block descriptor is changed.
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    return SetBlockDescriptor(0, blockLength, 0);
}

int LegacyCueRecorder::SetReadSpeed(uint8_t speedIndex, bool)
{
    // The table is consulted only for indexes 0 and 1, so the clamp matters only when
    // topSpeedIndexB is 0; for example, index 1 with top 3 gives code 2, and index 2 gives 0.
    const uint8_t code =
        speedIndex <= 1 ? kSmallCodes[Clamp(speedIndex, topSpeedIndexB, 4)] : uint8_t{0};
    // Page code and page length come first; all other bytes start at zero.
    uint8_t page[8] = {kSpeedPage, 6};
    // One model takes the code where the write speed goes.
    if (driverId == 0x0a02)
        page[2] = code;
    else
        page[4] = code;
    return SelectPage(page, sizeof page);
}

void LegacyCueRecorder::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Only raw sectors are repaired; buffers read at any other length are left exactly as read.
    if (blockLength != kRawSectorSize)
        return;
    auto* p = static_cast<uint8_t*>(buffer);
    // Sectors are taken as contiguous 2352-byte blocks, count of them.
    for (uint16_t i = 0; i < count; ++i, p += kRawSectorSize)
        if (!HasSyncPattern(p))
            SwapSector(p);
}

void LegacyCueRecorder::FixupDescrambleOrSwap(void* buffer, uint16_t blockLength, uint16_t count)
{
    if (blockLength != kRawSectorSize)
        return;
    auto* p = static_cast<uint8_t*>(buffer);
    // Synced sectors go through the same scrambler call used on writing, which undoes the
    // scrambling; all others are swapped back.
    for (uint16_t i = 0; i < count; ++i, p += kRawSectorSize) {
        if (HasSyncPattern(p))
            ScrambleSector(p, false, false, true);  // the scrambler undoes itself
        else
            SwapSector(p);
    }
}

int LegacyCueRecorder::GetLastSessionNumber()
{
    // Calls CdReader's version directly, bypassing Group13Recorder's; the Group13 form is the one
    // that LastSessionFromByte2 offers to models that want it.
    return CdReader::GetLastSessionNumber();
}

int LegacyCueRecorder::EjectOrLoadVendor(bool eject)
{
    Cdb10 c = VendorCdb(kMoveTray);
    // Byte 8 selects the direction: 1 ejects and 0 loads.
    c.bytes[8] = eject ? 1 : 0;
    return SendVendor(c.bytes, 10);
}

// ---- Speeds ----

int LegacyCueRecorder::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    // Only index 0 sets byte 2, so every higher index sends 0 there; byte 3 carries the test-write
    // flag.
    const uint8_t page[8] = {kSpeedPage, 6, uint8_t(speedIndex == 0 ? 1 : 0),
                             uint8_t(testWrite ? 1 : 0)};
    return SelectPage(page, sizeof page);
}

int LegacyCueRecorder::SetSpeedTable(uint8_t speedIndex, uint8_t top, bool write, bool testWrite)
{
    // For example, index 3 with top 1 clamps to 1 and sends code 2; the test flag is set only when
    // writing.
    const uint8_t page[8] = {kSpeedPage, 6, kTableCodes[Clamp(speedIndex, top, 4)],
                             uint8_t(write && testWrite ? 1 : 0)};
    return SelectPage(page, sizeof page);
}

int LegacyCueRecorder::SetSpeedTwoCodes(uint8_t speedIndex, bool write, bool testWrite)
{
    // Only index 1 gives code 2; index 0 and every other index give 4.
    const uint8_t page[8] = {kSpeedPage, 6, uint8_t(speedIndex == 1 ? 2 : 4),
                             uint8_t(write && testWrite ? 1 : 0)};
    return SelectPage(page, sizeof page);
}

int LegacyCueRecorder::SetSpeedPage31(uint8_t speedIndex, uint8_t top, bool write, bool testWrite)
{
    // The code goes into the high nibble of byte 3 and the test flag into bit 0; for example,
    // index 1 with top 2 gives 0x20, or 0x21 for a test write.
    const uint8_t code = kSmallCodes[Clamp(speedIndex, top, 4)];
    const uint8_t page[4] = {kSpeedPage31, 2, 0,
                             uint8_t((code << 4) | (write && testWrite ? 1 : 0))};
    return SelectPage(page, sizeof page);
}

// ---- Recorder operations ----

int LegacyCueRecorder::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                                   int32_t lba)
{
    return Write10(buffer, blockLength, count, lba);
}

int LegacyCueRecorder::BeginTrack(TrackRecord& track)
{
    const TrackEntry& entry = track.entry;
    // Modes above 3 are refused before anything is sent to the drive.
    if (entry.dataMode > 3)
        return kInvalidDataType;
    // Any failure of the speed page is reported as kCannotSetSpeed; read-parameter failures, in
    // contrast, pass through unchanged.
    if (SetWriteSpeed(track.speedIndex, track.testWrite != 0) != kOk)
        return kCannotSetSpeed;
    int code = SetReadParametersChecked(entry.dataMode, entry.blockLength, false);
    if (code != kOk)
        return code;
    if (entry.dataMode == 2) {
        // Only mode 2 tracks send page 20h, with byte 5 set to 8.
        const uint8_t page[8] = {kMode2Page, 6, 0, 0, 0, 8, 0, 0};
        code = SelectPage(page, sizeof page);
        if (code != kOk)
            return code;
    }
    uint8_t mode;
    switch (entry.dataMode) {
    // Audio gets 4, or 5 with pre-emphasis; mode 1 gets 1; modes 2 and 3 both get 2.
    case 0: mode = uint8_t(0x04 | (entry.preEmphasis ? 1 : 0)); break;
    case 1: mode = 1; break;
    default: mode = 2; break;
    }
    Cdb10 c = VendorCdb(kWriteTrack);
    c.bytes[5] = entry.trackNumber;
    c.bytes[6] = mode;
    // Every failure of E6h collapses into kCannotSetTrackParameters.
    return SendVendor(c.bytes, 10) == kOk ? kOk : kCannotSetTrackParameters;
}

void LegacyCueRecorder::PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Blocks of any other length are written unchanged.
    if (blockLength != kRawSectorSize)
        return;
    // A sample stream may hold the sync pattern without being a sector: only data tracks have
    // their synced sectors scrambled.
    const bool dataTrack = trackDataMode != 0;
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < count; ++i, p += kRawSectorSize) {
        if (dataTrack && HasSyncPattern(p))
            ScrambleSector(p, true, false, true);
        else
            SwapSector(p);
    }
}

int LegacyCueRecorder::FinalFlush()
{
    // A disc whose last sectors never left the drive's cache is not recorded.
    return SynchronizeCache(false) == kOk ? kOk : kCannotFlushCache;
}

int LegacyCueRecorder::ReadGapLengths(uint16_t& leadIn, uint16_t& leadOut)
{
    Cdb10 c = VendorCdb(kGapLengths);
    // Byte 8 is the allocation length, matching the 4-byte answer.
    c.bytes[8] = 4;
    std::array<uint8_t, 4> answer{};
    const int code = SendVendorIn(c.bytes, 10, answer.data(), answer.size());
    if (code != kOk)
        return code;
    // A short answer is refused, so leadIn and leadOut are assigned only on full success.
    if (LastTransferred() < answer.size())
        return kDataOverUnderrun;
    // Values are big-endian; bytes 00 96 give 150.
    leadIn = uint16_t(answer[0] << 8 | answer[1]);
    leadOut = uint16_t(answer[2] << 8 | answer[3]);
    return kOk;
}

// ---- The model classes ----

int LegacyCueRecorder0500::Eject() { return EjectOrLoadVendor(true); }
int LegacyCueRecorder0500::Load() { return EjectOrLoadVendor(false); }
int LegacyCueRecorder0500::SetReadSpeed(uint8_t speedIndex, bool)
{
    // Both read and write use the four-code table, but the read speed is capped by topSpeedIndexB
    // and the write speed by topWriteSpeedIndex; for model 0x0a00, write index 2 clamps to 1 and
    // sends code 2.
    return SetSpeedTable(speedIndex, topSpeedIndexB, false, false);
}
int LegacyCueRecorder0500::GetLastSessionNumber() { return LastSessionFromByte2(); }
void LegacyCueRecorder0500::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    FixupDescrambleOrSwap(buffer, blockLength, count);
}
int LegacyCueRecorder0500::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    return SetSpeedTable(speedIndex, topWriteSpeedIndex, true, testWrite);
}

int LegacyCueRecorder0A00::Eject() { return EjectOrLoadVendor(true); }
int LegacyCueRecorder0A00::Load() { return EjectOrLoadVendor(false); }
int LegacyCueRecorder0A00::SetReadSpeed(uint8_t speedIndex, bool)
{
    return SetSpeedTable(speedIndex, topSpeedIndexB, false, false);
}
int LegacyCueRecorder0A00::GetLastSessionNumber() { return LastSessionFromByte2(); }
void LegacyCueRecorder0A00::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    FixupDescrambleOrSwap(buffer, blockLength, count);
}
int LegacyCueRecorder0A00::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    return SetSpeedTable(speedIndex, topWriteSpeedIndex, true, testWrite);
}

int LegacyCueRecorder0A02::GetLastSessionNumber() { return LastSessionFromByte2(); }
void LegacyCueRecorder0A02::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    FixupDescrambleOrSwap(buffer, blockLength, count);
}

void LegacyCueRecorder0A03::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    FixupDescrambleOrSwap(buffer, blockLength, count);
}

int LegacyCueRecorder0B00::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                            int32_t lba)
{
    // Returns to CdReader's audio read and read parameters instead of the family's READ(10) and
    // block-descriptor form.
    return CdReader::ReadAudioSectors(buffer, blockLength, count, lba);
}
int LegacyCueRecorder0B00::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    return CdReader::SetReadParameters(sectorType, blockLength);
}
int LegacyCueRecorder0B00::SetReadSpeed(uint8_t speedIndex, bool)
{
    // Read speed uses the two-code page with the test flag forced off.
    return SetSpeedTwoCodes(speedIndex, false, false);
}
void LegacyCueRecorder0B00::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    FixupDescrambleOrSwap(buffer, blockLength, count);
}
int LegacyCueRecorder0B00::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    return SetSpeedTwoCodes(speedIndex, true, testWrite);
}

int LegacyCueRecorder0E00::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                            int32_t lba)
{
    return CdReader::ReadAudioSectors(buffer, blockLength, count, lba);
}
int LegacyCueRecorder0E00::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    return CdReader::SetReadParameters(sectorType, blockLength);
}
int LegacyCueRecorder0E00::SetReadSpeed(uint8_t speedIndex, bool)
{
    // Page 31h is capped by topSpeedIndexB for reading and by topWriteSpeedIndex for writing.
    return SetSpeedPage31(speedIndex, topSpeedIndexB, false, false);
}
int LegacyCueRecorder0E00::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    return SetSpeedPage31(speedIndex, topWriteSpeedIndex, true, testWrite);
}

}  // namespace orvane::recording
