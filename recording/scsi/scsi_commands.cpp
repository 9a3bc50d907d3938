// The standard SCSI and MMC command blocks every driver family uses, and the mode-page helpers
// built on them.

#include "recording/scsi/big_endian.h"
#include <algorithm>
#include <array>
#include <cstring>

#include "recording/scsi/scsi_device.h"

namespace orvane::recording {

namespace {

// The allocation length sent in byte 4 of MODE SENSE(6); it also caps how much of the local buffer
// that form can fill.
constexpr uint8_t kModeSense6Length = 204;
// Sets both the local answer buffer size and the allocation length 0x02 0x00 written into bytes
// 7-8 of the 10-byte CDB.
constexpr uint16_t kModeSense10Length = 512;

}  // namespace

int ScsiDevice::Inquiry(uint8_t* out36, bool throwOnFailure)
{
    const uint8_t cdb[6] = {0x12, LunBits(), 0, 0, 36, 0};
    // The 36 in byte 4 is the allocation length, matching the fixed-size output buffer.
    return CheckResult(ExecuteCommand(kCmdDataIn, cdb, 6, out36, 36), "INQUIRY", throwOnFailure);
}

int ScsiDevice::TestUnitReady(bool throwOnFailure)
{
    const uint8_t cdb[6] = {0x00, LunBits(), 0, 0, 0, 0};
    return CheckResult(ExecuteCommand(0, cdb, 6, nullptr, 0), "TEST UNIT READY", throwOnFailure);
}

int ScsiDevice::StartStopUnit(bool start, bool loadEject, bool immediate)
{
    // The immediate flag goes into bit 0 of byte 1; start and load/eject go into bits 0 and 1 of
    // byte 4. The result is not passed through CheckResult, unlike Inquiry.
    const uint8_t cdb[6] = {0x1B, static_cast<uint8_t>(LunBits() | (immediate ? 1 : 0)), 0, 0,
                            static_cast<uint8_t>((start ? 1 : 0) | (loadEject ? 2 : 0)), 0};
    return ExecuteCommand(0, cdb, 6, nullptr, 0);
}

int ScsiDevice::PreventAllowRemoval(bool prevent)
{
    const uint8_t cdb[6] = {0x1E, LunBits(), 0, 0, static_cast<uint8_t>(prevent ? 1 : 0), 0};
    return ExecuteCommand(0, cdb, 6, nullptr, 0);
}

int ScsiDevice::ModeSelect6(const uint8_t* data, uint8_t length, bool pageFormat,
                            bool throwOnFailure)
{
    // pageFormat sets 0x10 in byte 1, and the one-byte parameter length goes in byte 4.
    const uint8_t cdb[6] = {0x15, static_cast<uint8_t>(LunBits() | (pageFormat ? 0x10 : 0)), 0, 0,
                            length, 0};
    // The const_cast only adapts the pointer to ExecuteCommand's parameter; the direction flag
    // marks the buffer as data sent out.
    return CheckResult(ExecuteCommand(kCmdDataOut, cdb, 6, const_cast<uint8_t*>(data), length),
                       "MODE SELECT", throwOnFailure);
}

int ScsiDevice::ModeSelect10(const uint8_t* data, uint16_t length, bool pageFormat,
                             bool throwOnFailure)
{
    uint8_t cdb[10] = {0x55, static_cast<uint8_t>(LunBits() | (pageFormat ? 0x10 : 0))};
    // The 10-byte form carries the parameter length in bytes 7-8, so it can exceed 255.
    Put16(cdb + 7, length);
    return CheckResult(ExecuteCommand(kCmdDataOut, cdb, 10, const_cast<uint8_t*>(data), length),
                       "MODE SELECT", throwOnFailure);
}

int ScsiDevice::ModeSense6(uint8_t* out, uint16_t length, uint8_t page, uint8_t pageControl,
                           bool blockDescriptors, size_t* pageReceived)
{
    return ModeSenseInto(false, out, length, page, pageControl, blockDescriptors, pageReceived);
}

int ScsiDevice::ModeSense10(uint8_t* out, uint16_t length, uint8_t page, uint8_t pageControl,
                            bool blockDescriptors, size_t* pageReceived)
{
    return ModeSenseInto(true, out, length, page, pageControl, blockDescriptors, pageReceived);
}

int ScsiDevice::ModeSenseInto(bool tenByte, uint8_t* out, uint16_t length, uint8_t page,
                              uint8_t pageControl, bool blockDescriptors, size_t* pageReceived)
{
    // The output is zeroed first, so every failure path leaves an all-zero buffer and a received
    // page length of 0.
    std::memset(out, 0, length);
    if (pageReceived)
        *pageReceived = 0;
    // The page code fills the low six bits and the page control the top two; page 0x0D with
    // control 0 gives 0x0D.
    const uint8_t pageByte = static_cast<uint8_t>((page & 0x3F) | (pageControl << 6));
    std::array<uint8_t, kModeSense10Length> answer{};
    int code;
    if (tenByte) {
        const uint8_t cdb[10] = {0x5A, LunBits(), pageByte, 0, 0, 0, 0, 0x02, 0x00, 0};
        code = ExecuteCommand(kCmdDataIn, cdb, 10, answer.data(), kModeSense10Length);
    } else {
        const uint8_t cdb[6] = {0x1A, LunBits(), pageByte, 0, kModeSense6Length, 0};
        code = ExecuteCommand(kCmdDataIn, cdb, 6, answer.data(), kModeSense6Length);
    }
    if (code != kOk)
        return code;

    // Everything below is read from the bytes the drive actually sent; lengths it claims beyond
    // them are not trusted.
    const size_t received = LastTransferred();
    const uint8_t* a = answer.data();
    std::array<uint8_t, 8> header{};
    size_t headerLength;  // in the answer
    size_t blockLength;   // block descriptor bytes in the answer
    if (!tenByte) {
        headerLength = 4;
        if (received < headerLength)
            return kDataOverUnderrun;
        std::copy_n(a, 4, header.begin());
        blockLength = a[3];
    } else if (received >= 1 && a[0] > 2) {
        // A drive that answers MODE SENSE(10) with the 4-byte header of MODE SENSE(6).
        headerLength = 4;
        if (received < headerLength)
            return kDataOverUnderrun;
        // A 10-byte length counts two bytes fewer for itself but covers four more header bytes,
        // hence +3; a short-form length of 27 becomes 30.
        Put16(header.data(), a[0] + 3u);
        header[2] = a[1];
        header[3] = a[2];
        blockLength = a[3];
    } else {
        headerLength = 8;
        if (received < headerLength)
            return kDataOverUnderrun;
        std::copy_n(a, 8, header.begin());
        blockLength = size_t{a[6]} << 8 | a[7];
    }
    const size_t handedHeader = tenByte ? 8 : 4;
    const size_t blockStart = headerLength;
    // received is at least headerLength here, so this subtraction cannot wrap.
    const size_t available = received - blockStart;
    const size_t blocks = std::min(blockLength, available);
    // Pages start after the full claimed descriptor length; with a 6-byte header and a descriptor
    // length of 8, the page starts at byte 12.
    const size_t pageStart = blockStart + blockLength;

    size_t handedBlocks = 0;
    if (blockDescriptors) {
        // A caller that asks for block descriptors gets kFailed when the drive sent none.
        if (blockLength == 0)
            return kFailed;
        handedBlocks = blocks;
    }
    // This also catches a descriptor length that points past the received data, because pageStart
    // then lies beyond received.
    if (pageStart + 2 > received)
        return kDataOverUnderrun;
    // The page length is its own length byte plus 2, cut to what arrived; a length byte of 0x0A
    // with 30 bytes after pageStart gives 12.
    const size_t pageLength = std::min<size_t>(a[pageStart + 1] + 2u, received - pageStart);
    if (pageReceived)
        *pageReceived = pageLength;

    // The header handed on describes what follows it.
    if (tenByte)
        Put16(header.data() + 6, static_cast<uint32_t>(handedBlocks));
    else
        header[3] = static_cast<uint8_t>(handedBlocks);

    size_t at = 0;
    auto hand = [&](const uint8_t* from, size_t n) {
        // Every copy stops at the caller's length, so a small buffer receives a truncated header,
        // descriptors and page without overflow.
        const size_t take = std::min<size_t>(n, length > at ? length - at : 0);
        std::memcpy(out + at, from, take);
        at += take;
    };
    hand(header.data(), handedHeader);
    hand(a + blockStart, handedBlocks);
    hand(a + pageStart, pageLength);
    return kOk;
}

int ScsiDevice::ReadCapacity(uint32_t& lastLba, uint32_t& blockLength, bool throwOnFailure)
{
    lastLba = 0;
    blockLength = 0;
    const uint8_t cdb[10] = {0x25, LunBits()};
    uint8_t answer[8];
    int code = ExecuteCommand(kCmdDataIn, cdb, 10, answer, sizeof answer);
    // A short answer is reported as kDataOverUnderrun rather than being parsed from an
    // uninitialised buffer.
    if (code == kOk && LastTransferred() < sizeof answer)
        code = kDataOverUnderrun;
    if (code == kOk) {
        // The outputs stay 0 unless all eight bytes arrived.
        lastLba = Get32(answer);
        blockLength = Get32(answer + 4);
    }
    return CheckResult(code, "READ CAPACITY", throwOnFailure);
}

int ScsiDevice::Read10(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba,
                       uint8_t vendorBits)
{
    uint8_t cdb[10] = {0x28, LunBits()};
    // The signed LBA is sent as its 32-bit pattern, and the block count is 16 bits in bytes 7-8.
    Put32(cdb + 2, static_cast<uint32_t>(lba));
    Put16(cdb + 7, count);
    // Only the low two bits of vendorBits survive the shift into the top of the control byte.
    cdb[9] = static_cast<uint8_t>(vendorBits << 6);
    // The byte count is computed in 32 bits; the largest possible product, 65535 × 65535, still
    // fits.
    return ExecuteCommand(kCmdDataIn | kCmdDirect, cdb, 10, buffer, uint32_t{blockLength} * count);
}

int ScsiDevice::Write10(const void* buffer, uint16_t blockLength, uint16_t count, int32_t lba,
                        uint8_t vendorBits)
{
    uint8_t cdb[10] = {0x2A, LunBits()};
    Put32(cdb + 2, static_cast<uint32_t>(lba));
    Put16(cdb + 7, count);
    cdb[9] = static_cast<uint8_t>(vendorBits << 6);
    // The writing flag is set alongside the data-out direction flag.
    return ExecuteCommand(kCmdWriting | kCmdDirect | kCmdDataOut, cdb, 10,
                          const_cast<void*>(buffer), uint32_t{blockLength} * count);
}

int ScsiDevice::SetLimits12(uint32_t first, uint32_t count)
{
    uint8_t cdb[12] = {0xB3, LunBits()};
    Put32(cdb + 2, first);
    Put32(cdb + 6, count);
    return ExecuteCommand(0, cdb, 12, nullptr, 0);
}

int ScsiDevice::SynchronizeCache(bool immediate, bool throwOnFailure)
{
    // The immediate flag is 0x02 in byte 1.
    const uint8_t cdb[10] = {0x35, static_cast<uint8_t>(LunBits() | (immediate ? 0x02 : 0))};
    return CheckResult(ExecuteCommand(0, cdb, 10, nullptr, 0), "SYNCHRONIZE CACHE",
                       throwOnFailure);
}

int ScsiDevice::BlankCommand(uint8_t type, bool immediate, uint32_t lba)
{
    // Only the low three bits of type are used, and immediate is 0x10 in the same byte.
    uint8_t cdb[12] = {0xA1, static_cast<uint8_t>((immediate ? 0x10 : 0) | (type & 0x07))};
    Put32(cdb + 2, lba);
    // Like FormatUnit, this is flagged kCmdNoTimeLimit.
    return ExecuteCommand(kCmdNoTimeLimit, cdb, 12, nullptr, 0);
}

int ScsiDevice::FormatUnit(uint8_t formatCode, const uint8_t* data, uint16_t length)
{
    // 0x10 is always set in byte 1, and the format code keeps only its low three bits.
    const uint8_t cdb[6] = {0x04, static_cast<uint8_t>(0x10 | (formatCode & 0x07)), 0, 0, 0, 0};
    return ExecuteCommand(kCmdNoTimeLimit | kCmdDataOut, cdb, 6, const_cast<uint8_t*>(data),
                          length);
}

int ScsiDevice::ReadFormatCapacities(uint8_t* out, uint16_t length, bool throwOnFailure)
{
    uint8_t cdb[10] = {0x23};
    Put16(cdb + 7, length);
    return CheckResult(ExecuteCommand(kCmdDataIn, cdb, 10, out, length), "READ FORMAT CAPACITIES",
                       throwOnFailure);
}

int ScsiDevice::ReadTocCommand(uint8_t* out, uint16_t length, uint8_t format)
{
    uint8_t cdb[10] = {0x43, LunBits()};
    Put16(cdb + 7, length);
    // This form puts the format in the top two bits of the last byte, not in byte 2 as ReadTocMsf
    // does.
    cdb[9] = static_cast<uint8_t>(format << 6);
    return ExecuteCommand(kCmdDataIn, cdb, 10, out, length);
}

int ScsiDevice::ReadTocMsf(uint8_t* out, uint16_t length, uint8_t format)
{
    // Only formats 2 through 4 request the MSF bit, 0x02 in byte 1.
    const bool msf = format >= 2 && format <= 4;
    uint8_t cdb[10] = {0x43, static_cast<uint8_t>(LunBits() | (msf ? 0x02 : 0)),
                       static_cast<uint8_t>(format & 0x0F)};
    Put16(cdb + 7, length);
    int code = ExecuteCommand(kCmdDataIn, cdb, 10, out, length);
    // If the drive refuses the MSF request with kIllegalRequest, it is sent once more with the bit
    // cleared; any other failure is returned unchanged.
    if (code == kIllegalRequest && msf) {
        cdb[1] = LunBits();
        code = ExecuteCommand(kCmdDataIn, cdb, 10, out, length);
    }
    return code;
}

int ScsiDevice::ReadCdda(void* out, uint16_t blockLength, uint16_t count, int32_t lba)
{
    uint8_t subcode;
    // The block length picks the subcode value: 2352→0, 2368→1, 2448→2, 96→3. Any other length
    // fails before anything is sent.
    switch (blockLength) {
    case 2352: subcode = 0; break;
    case 2368: subcode = 1; break;
    case 2448: subcode = 2; break;
    case 96: subcode = 3; break;
    default: return kInvalidBlockLength;
    }
    uint8_t cdb[12] = {0xD8, LunBits()};
    Put32(cdb + 2, static_cast<uint32_t>(lba));
    // The block count goes in bytes 8-9, and bytes 6-7 stay 0.
    Put16(cdb + 8, count);
    cdb[10] = subcode;
    return ExecuteCommand(kCmdDataIn | kCmdDirect, cdb, 12, out, uint32_t{blockLength} * count);
}

int ScsiDevice::ReadCd(void* out, uint8_t kind, uint16_t blockLength, uint16_t count, int32_t lba)
{
    if (kind > 3)
        return kInvalidDataType;
    uint8_t expected, selection, subchannel = 0;
    // Kind 0 always uses expected-type 1 and byte 9 value 0x10, and its block length only chooses
    // the subchannel field: 2352→0, 2368→2, 2448→4.
    if (kind == 0) {
        expected = 1;
        selection = 0x10;
        switch (blockLength) {
        case 2352: break;
        case 2368: subchannel = 2; break;
        case 2448: subchannel = 4; break;
        default: return kInvalidBlockLength;
        }
    } else {
        // For kinds 1 to 3 the block length can override the kind: 2336 forces expected-type 3,
        // while 2340, 2352 and 2368 force 0 and change byte 9.
        expected = kind == 1 ? 2 : 4;
        switch (blockLength) {
        case 2048: selection = 0x10; break;
        case 2336:
            expected = 3;
            selection = 0x10;
            break;
        case 2340:
            expected = 0;
            selection = 0x78;
            break;
        case 2352:
            expected = 0;
            selection = 0xF8;
            break;
        case 2368:
            expected = 0;
            selection = 0xF8;
            subchannel = 2;
            break;
        default: return kInvalidBlockLength;
        }
    }
    // The expected-type value is shifted left by 2 into byte 1, and the count takes three bytes
    // starting at byte 6.
    uint8_t cdb[12] = {0xBE, static_cast<uint8_t>(expected << 2)};
    Put32(cdb + 2, static_cast<uint32_t>(lba));
    Put24(cdb + 6, count);
    cdb[9] = selection;
    cdb[10] = subchannel & 0x07;
    return ExecuteCommand(kCmdDataIn | kCmdDirect, cdb, 12, out, uint32_t{blockLength} * count);
}

int ScsiDevice::SetCdSpeed(uint8_t readIndex, uint8_t writeIndex)
{
    auto speed = [](uint8_t index, uint16_t& kbps) {
        // The fastest-speed index sends 0xFFFF instead of a table value.
        if (index == kFastestSpeedIndex) {
            kbps = 0xFFFF;
            return true;
        }
        if (index >= SpeedTable.size())
            return false;
        kbps = SpeedTable[index];
        return true;
    };
    uint16_t readSpeed, writeSpeed;
    // An index that is not in the table fails with kInternalError before any command is sent.
    if (!speed(readIndex, readSpeed) || !speed(writeIndex, writeSpeed))
        return kInternalError;
    uint8_t cdb[12] = {0xBB, 0};
    Put16(cdb + 2, readSpeed);
    Put16(cdb + 4, writeSpeed);
    return ExecuteCommand(0, cdb, 12, nullptr, 0);
}

int ScsiDevice::SetBlockDescriptorIn(ModeForm form, uint8_t density, uint16_t blockLength,
                                     uint32_t blockCount)
{
    std::array<uint8_t, 16> data{};
    const size_t header = form == ModeForm::Six ? 4 : 8;
    // The descriptor length of 8 plus a 4- or 8-byte header explains the 12- and 16-byte parameter
    // lengths used below.
    data[header - 1] = 8;  // block descriptor length
    uint8_t* d = data.data() + header;
    d[0] = density;
    // Only the low 24 bits of blockCount are sent; byte 4 of the descriptor stays 0.
    Put24(d + 1, blockCount);
    Put24(d + 5, blockLength);
    if (form == ModeForm::Six)
        return ModeSelect6(data.data(), 12, false);
    return ModeSelect10(data.data(), 16, false);
}

int ScsiDevice::SetErrorRecoveryIn(ModeForm form, uint8_t recoveryFlags, uint8_t retryCount)
{
    std::array<uint8_t, 16> data{};
    const size_t header = form == ModeForm::Six ? 4 : 8;
    uint8_t* page = data.data() + header;
    // Page 0x01 with a page length of 6 makes an 8-byte page, so 4+8=12 and 8+8=16; page bytes 4-7
    // are sent as 0.
    page[0] = 0x01;
    page[1] = 0x06;
    page[2] = recoveryFlags;
    page[3] = retryCount;
    if (form == ModeForm::Six)
        return ModeSelect6(data.data(), 12, true);
    return ModeSelect10(data.data(), 16, true);
}

int ScsiDevice::SetInactivityTimerIn(ModeForm form, uint8_t multiplier)
{
    std::array<uint8_t, 16> data{};
    const bool six = form == ModeForm::Six;
    const size_t header = six ? 4 : 8;
    const uint16_t length = six ? 12 : 16;
    // The current page 0x0D is read without block descriptors, so the page starts right after the
    // header in the buffer.
    int code = six ? ModeSense6(data.data(), length, 0x0D, 0, false)
                   : ModeSense10(data.data(), length, 0x0D, 0, false);
    if (code != kOk)
        return code;
    data[0] = 0;  // mode data length is reserved in MODE SELECT
    if (!six)
        data[1] = 0;
    // Only the low nibble of page byte 3 is replaced; the high nibble keeps the value the drive
    // reported.
    uint8_t& timer = data[header + 3];
    timer = static_cast<uint8_t>((timer & 0xF0) | (multiplier & 0x0F));
    return six ? ModeSelect6(data.data(), static_cast<uint8_t>(length), true)
               : ModeSelect10(data.data(), length, true);
}

}  // namespace orvane::recording
