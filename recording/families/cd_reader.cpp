/*
 * Implements the generic CD reader on top of the SCSI device. The replaceable operations map
 * straight onto single commands. The checked wrappers pass each result, with a label, through
 * CheckResult, so a caller can choose between a return code and a throw.
 * SetBlockLengthThroughPage01 gives families a read-modify-write of mode data for changing the
 * block length. The TOC helpers parse only bytes the drive actually returned.
 */
#include "recording/families/cd_reader.h"

#include <algorithm>
#include <array>
#include <bit>

#include "recording/layout/msf.h"

namespace orvane::recording {

uint8_t HighestSpeedIndex(uint32_t mask)
{
    // countl_zero counts down from bit 31, so mask 0x07 gives 31 - 29 = 2. An empty mask and a
    // mask of only bit 0 both give 0.
    return mask ? static_cast<uint8_t>(31 - std::countl_zero(mask)) : 0;
}

uint8_t LowestSpeedIndex(uint32_t mask)
{
    // Mask 0x0C has two trailing zeros, so its lowest index is 2.
    return mask ? static_cast<uint8_t>(std::countr_zero(mask)) : 0;
}

CdReader::CdReader(const DeviceContext& context, const DeviceDescription& description)
    : ScsiDevice(context, description)
{
}

void CdReader::SetSpeedMasks(uint32_t maskA, uint32_t maskB)
{
    speedMaskA = maskA;
    speedMaskB = maskB;
    // The top indexes are derived here, so writing the public mask fields directly would leave
    // topSpeedIndexA and topSpeedIndexB stale.
    topSpeedIndexA = HighestSpeedIndex(maskA);
    topSpeedIndexB = HighestSpeedIndex(maskB);
}

int CdReader::Eject()
{
    return StartStopUnit(false, true, false);
}

int CdReader::Load()
{
    return StartStopUnit(true, true, false);
}

int CdReader::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    return ReadCdda(buffer, blockLength, count, lba);
}

int CdReader::ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    return Read10(buffer, blockLength, count, lba);
}

int CdReader::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    if (sectorType == 0)
        return kOk;
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    return SetBlockDescriptor(0, blockLength, 0);
}

int CdReader::SetBlockLengthThroughPage01(uint16_t blockLength, bool clearDensity, int retryCount)
{
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    constexpr uint8_t kLength = 20;
    constexpr size_t kPage = 12;  // after the header and the descriptor
    std::array<uint8_t, kLength> data{};
    size_t pageReceived = 0;
    // The mode data is sensed first, so the page bytes not patched below go back to the drive
    // exactly as it reported them.
    const int code = ModeSense6(data.data(), kLength, 0x01, 0, true, &pageReceived);
    if (code == kFailed)
        return kCannotSetBlockLength;  // the drive has no block descriptor to change
    if (code != kOk)
        return code;
    // The patch below writes at fixed places: it is only sound on one descriptor followed by at
    // least the part of page 01h that goes back to the drive.
    if (data[3] != 8 || (data[kPage] & 0x3F) != 0x01 || pageReceived < kLength - kPage)
        return kCannotSetBlockLength;
    // Zeroes the header's length, medium type and device-specific bytes, and restates the 8-byte
    // descriptor length before sending.
    data[0] = data[1] = data[2] = 0;
    data[3] = 8;
    if (clearDensity)
        data[4] = data[5] = data[6] = data[7] = 0;
    data[9] = 0;
    // The block length goes big-endian into descriptor bytes 9-11; for example, 2048 gives 00 08
    // 00.
    data[10] = static_cast<uint8_t>(blockLength >> 8);
    data[11] = static_cast<uint8_t>(blockLength);
    // A negative retryCount leaves the sensed retry count in place.
    if (retryCount >= 0)
        data[kPage + 3] = static_cast<uint8_t>(retryCount);
    return ModeSelect6(data.data(), kLength, true);
}

int CdReader::SetReadSpeed(uint8_t, bool)
{
    // Base readers have no speed control, so any index is accepted and nothing is sent.
    return kOk;
}

int CdReader::GetLastSessionNumber()
{
    std::array<uint8_t, 12> info{};
    // The answer needs at least its 4-byte header because byte 3 is the session number read below.
    // A failed or short answer falls back to session 1.
    if (ReadToc(info.data(), info.size(), 1) != kOk || LastTransferred() < 4)
        return 1;
    return info[3];
}

void CdReader::FixupReadData(void*, uint16_t, uint16_t) {}

int CdReader::ReadToc(uint8_t* buffer, uint16_t length, uint8_t format)
{
    return ReadTocCommand(buffer, length, format);
}

int CdReader::EjectDisc(bool throwOnFailure)
{
    // The TEST UNIT READY result is not checked; only Eject's result decides the outcome.
    TestUnitReady();
    return CheckResult(Eject(), "EJECT DISC", throwOnFailure);
}

int CdReader::LoadDisc(uint8_t tries, bool wait, bool throwOnFailure)
{
    TestUnitReady();
    int code = Load();
    // With `wait`, the Load result is replaced by WaitUntilReady's, so a refused load still
    // succeeds if a disc becomes ready.
    if (wait) {
        // Drives that load only by hand refuse the command; what counts then is whether a disc
        // becomes ready.
        Clock().SleepFor(std::chrono::seconds(1));
        code = WaitUntilReady(tries);
        // The recorders of a group do not settle at the same moment; give the others time.
        if (code == kOk && GroupLink() != nullptr)
            Clock().SleepFor(kGroupSettleTime);
    }
    return CheckResult(code, "LOAD DISC", throwOnFailure);
}

int CdReader::ReadTocChecked(uint8_t* buffer, uint16_t length, uint8_t format,
                             bool throwOnFailure)
{
    return CheckResult(ReadToc(buffer, length, format), "READ TOC", throwOnFailure);
}

int CdReader::SetReadParametersChecked(uint8_t sectorType, uint16_t blockLength,
                                       bool throwOnFailure)
{
    const int code = SetReadParameters(sectorType, blockLength);
    // readType and readBlockLength change only on success, so after a failure they still describe
    // the last accepted setting.
    if (code == kOk) {
        readType = sectorType;
        readBlockLength = blockLength;
    }
    return CheckResult(code, "SET READ PARAMETERS", throwOnFailure);
}

bool CdReader::GetLastSessionStart(int32_t& lba)
{
    constexpr size_t kTocLength = 2204;
    constexpr size_t kDescriptorLength = 11;
    std::array<uint8_t, kTocLength> toc{};
    if (ReadToc(toc.data(), kTocLength, 2) != kOk)
        return false;
    // Only descriptors the drive both announced and actually sent are read.
    const size_t announced = 2 + (size_t{toc[0]} << 8 | toc[1]);
    // For example, a length field of 0x0018 announces 26 bytes; if at least that many arrived,
    // descriptors at offsets 4 and 15 are read.
    const size_t end = std::min({announced, LastTransferred(), kTocLength});
    bool found = false;
    // Each 11-byte descriptor has its point in byte 3 and a BCD minute, second and frame in bytes
    // 4-6. The loop does not stop at a match, so the last B0h descriptor wins.
    for (size_t at = 4; at + kDescriptorLength <= end; at += kDescriptorLength) {
        const uint8_t* d = toc.data() + at;
        if (d[3] != 0xB0)
            continue;
        lba = MsfToLba(BcdToBin(d[4]), BcdToBin(d[5]), BcdToBin(d[6]));
        found = true;
    }
    return found;
}

}  // namespace orvane::recording
