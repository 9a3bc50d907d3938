/*
 * Carries out the overrides of each reader family. GenericMmcDevice sends every mode change in the
 * 10-byte form and reads through READ CD. The vendor families issue their own CD-DA read commands,
 * set the block length through page 01h or a block descriptor, and set the read speed by writing a
 * value into a two-byte vendor page with MODE SELECT(6). The FixupReadData overrides pass each raw
 * read buffer on to a subcode repair routine. No state is kept apart from the variant letter that
 * two of the constructors store.
 */
#include "recording/families/readers/reader_families.h"
#include "recording/scsi/big_endian.h"

#include <algorithm>
#include <array>

#include "recording/families/subcode_repairs.h"
#include "recording/write/sector.h"

namespace orvane::recording {

namespace {

// The vendor CD-DA reads accept only full 2352-byte sectors, and they size the transfer as this
// value times the count: 10 sectors make 23,520 bytes.
constexpr uint16_t kCddaBlockLength = 2352;

// A two-byte vendor page whose first byte carries the setting: MODE SELECT(6) of the four-byte
// zero header and the page.
int SelectVendorPage(ScsiDevice& device, uint8_t page, uint8_t value)
{
    // For example, page 31h with code 03h goes out as {0,0,0,0,0x31,0x02,0x03,0x00}: an empty
    // header, the page code, a page length of 2, the value and a zero byte.
    const std::array<uint8_t, 8> data = {0, 0, 0, 0, page, 0x02, value, 0x00};
    return device.ModeSelect6(data.data(), static_cast<uint8_t>(data.size()), true);
}

// Reader2003 writes a multiplier into this page, and Reader2026 variant b reads it back and
// changes bits in it.
constexpr uint8_t kMultiplierPage = 0x20;
// Reader2010, Reader2018 and Reader2020 each write a speed code into this page.
constexpr uint8_t kSpeedCodePage = 0x31;

}  // namespace

// ---- GenericMmcDevice ----

int GenericMmcDevice::SetErrorRecovery(uint8_t recoveryFlags, uint8_t retryCount)
{
    // The shared helper does the work, and only the 10-byte form is chosen here; the next two
    // overrides follow the same pattern.
    return SetErrorRecoveryIn(ModeForm::Ten, recoveryFlags, retryCount);
}

int GenericMmcDevice::SetBlockDescriptor(uint8_t density, uint16_t blockLength,
                                         uint32_t blockCount)
{
    return SetBlockDescriptorIn(ModeForm::Ten, density, blockLength, blockCount);
}

int GenericMmcDevice::SetInactivityTimer(uint8_t multiplier)
{
    return SetInactivityTimerIn(ModeForm::Ten, multiplier);
}

int GenericMmcDevice::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                       int32_t lba)
{
    // Audio reads always pass sector type 0, while data reads pass the stored readType.
    return ReadCd(buffer, 0, blockLength, count, lba);
}

int GenericMmcDevice::ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                      int32_t lba)
{
    return ReadCd(buffer, readType, blockLength, count, lba);
}

int GenericMmcDevice::SetReadParameters(uint8_t, uint16_t)
{
    return kOk;
}

int GenericMmcDevice::SetReadSpeed(uint8_t speedIndex, bool)
{
    return SetCdSpeed(speedIndex, kFastestSpeedIndex);
}

// ---- Reader2003 ----

int Reader2003::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    // The length is checked before anything is sent, so a wrong length costs no command.
    if (blockLength != kCddaBlockLength)
        return kInvalidBlockLength;
    uint8_t cdb[12] = {0xD4, LunBits()};
    // The LBA is cast to unsigned, so a negative address goes into bytes 2-5 as its
    // two's-complement bits; the count goes into bytes 8-9.
    Put32(cdb + 2, static_cast<uint32_t>(lba));
    Put16(cdb + 8, count);
    return ExecuteCommand(kCmdDataIn | kCmdDirect, cdb, 12, buffer,
                          uint32_t{kCddaBlockLength} * count);
}

int Reader2003::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    // A sector type of 0 leaves the block length alone, while every other type rewrites it through
    // page 01h.
    if (sectorType == 0)
        return kOk;
    return SetBlockLengthThroughPage01(blockLength, true, -1);
}

int Reader2003::SetReadSpeed(uint8_t speedIndex, bool)
{
    // clang-format off
    static constexpr std::array<uint8_t, 13> kMultipliers = {1,  2,  4,  6,  8,  10, 12,
                                                             14, 16, 18, 20, 22, 24};
    // clang-format on
    const size_t index = std::min<size_t>({speedIndex, topSpeedIndexB, kMultipliers.size() - 1});
    // The index is clamped twice, to the model's top index and to the end of the table. On model
    // 2004h (top index 3), index 5 becomes 3, which is a multiplier of 6.
    return SelectVendorPage(*this, kMultiplierPage, kMultipliers[index]);
}

// ---- Reader2008 ----

int Reader2008::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    if (blockLength != kCddaBlockLength)
        return kInvalidBlockLength;
    uint8_t cdb[10] = {0xD4, LunBits()};
    // In this 10-byte form the count sits in bytes 7-8, where the 12-byte form puts it in bytes
    // 8-9.
    Put32(cdb + 2, static_cast<uint32_t>(lba));
    Put16(cdb + 7, count);
    return ExecuteCommand(kCmdDataIn | kCmdDirect, cdb, 10, buffer,
                          uint32_t{kCddaBlockLength} * count);
}

int Reader2008::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    if (sectorType == 0)
        return kOk;
    return SetBlockLengthThroughPage01(blockLength, false, 3);
}

// ---- Reader2010 ----

int Reader2010::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    if (sectorType == 0)
        return kOk;
    return SetBlockLengthThroughPage01(blockLength, true, -1);
}

int Reader2010::SetReadSpeed(uint8_t speedIndex, bool)
{
    // Nothing clamps the index to the model here: 0 maps to 00h, 1 to 01h, 2 to 03h, and every
    // higher index to FFh.
    const uint8_t code = speedIndex == 0 ? 0x00 : speedIndex == 1 ? 0x01
                                              : speedIndex == 2   ? 0x03
                                                                  : 0xFF;
    return SelectVendorPage(*this, kSpeedCodePage, code);
}

void Reader2010::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    SubcodeTrackIndexToBcd(static_cast<uint8_t*>(buffer), blockLength, count);
}

// ---- Reader2018 ----

Reader2018::Reader2018(const DeviceContext& context, const DeviceDescription& description,
                       char variant)
    : CdReader(context, description), variant_(variant)
{
}

int Reader2018::SetReadSpeed(uint8_t speedIndex, bool)
{
    // On model 2019h (top index 3), index 5 is clamped to 3, while index 9 reaches the cut-off and
    // is sent as FFh.
    const uint8_t code = speedIndex >= 7 ? 0xFF : std::min(speedIndex, topSpeedIndexB);
    return SelectVendorPage(*this, kSpeedCodePage, code);
}

void Reader2018::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Buffers from variant a are left exactly as the drive delivered them.
    if (variant_ == 'b')
        SubcodeQToBcd(static_cast<uint8_t*>(buffer), blockLength, count);
}

// ---- Reader2020 ----

int Reader2020::SetReadSpeed(uint8_t speedIndex, bool)
{
    // Here the index is clamped before it is looked up. On 2020h (top index 2), index 5 becomes 2
    // and is sent as 03h; on 2021h (top index 6), index 4 is sent as FFh.
    const uint8_t index = std::min(speedIndex, topSpeedIndexB);
    const uint8_t code = index == 0 ? 0x00 : index == 1 ? 0x01
                                         : index == 2   ? 0x03
                                                        : 0xFF;
    return SelectVendorPage(*this, kSpeedCodePage, code);
}

// ---- Reader2026 ----

Reader2026::Reader2026(const DeviceContext& context, const DeviceDescription& description,
                       char variant)
    : CdReader(context, description), variant_(variant)
{
}

int Reader2026::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    // READ(10) itself carries no sector type; the density that SetReadParameters last set decides
    // which kind of sector comes back.
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    return Read10(buffer, blockLength, count, lba);
}

int Reader2026::ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    return Read10(buffer, blockLength, count, lba);
}

int Reader2026::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    uint8_t density;
    switch (sectorType) {
    case 0: density = 0x82; break;
    // Type 1 gets density 83h only with 2048-byte blocks, and density 00h with any other length.
    case 1: density = blockLength == 2048 ? 0x83 : 0x00; break;
    case 2: density = 0x81; break;
    // The sector type is checked before the block length, so an unknown type returns -144 even
    // when the length is also bad.
    default: return kInvalidDataType;
    }
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    return SetBlockDescriptor(density, blockLength, 0);
}

int Reader2026::SetReadSpeed(uint8_t speedIndex, bool flag)
{
    // Variant a returns success without sending anything.
    if (variant_ != 'b')
        return kOk;
    constexpr uint16_t kLength = 7;  // header and the page's first three bytes
    std::array<uint8_t, kLength> data{};
    size_t pageReceived = 0;
    // The page is changed by reading it and writing it back, so every bit this code doesn't touch
    // keeps the drive's value.
    const int code = ModeSense6(data.data(), kLength, kMultiplierPage, 0, false, &pageReceived);
    if (code != kOk)
        return code;
    if (pageReceived < 3)
        return kDataOverUnderrun;  // the byte to change never came
    // The header that MODE SENSE filled in is zeroed, so the select goes out with a plain
    // four-byte header.
    data[0] = data[1] = data[2] = data[3] = 0;
    uint8_t& bits = data[6];
    if (flag) {
        // Index 0 clears both bits; below the model's top index bit 1, from it on bit 0.
        bits &= static_cast<uint8_t>(~0x03);
        // On model 2029h (top index 6), index 3 sets bit 1 and index 6 sets bit 0.
        if (speedIndex != 0)
            bits |= speedIndex < topSpeedIndexB ? 0x02 : 0x01;
    } else {
        // Bit 4 is set from index 2 upward; bit 5 is always left cleared.
        bits &= static_cast<uint8_t>(~0x30);
        if (speedIndex >= 2)
            bits |= 0x10;
    }
    return ModeSelect6(data.data(), kLength, true);
}

void Reader2026::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    // The relayout runs on every buffer this family reads, whatever block length was used.
    RelayoutSubcodeQ(static_cast<uint8_t*>(buffer), blockLength, count);
}

}  // namespace orvane::recording
