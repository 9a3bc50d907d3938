#include "recording/families/subcode/subcode_recorder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "recording/families/subcode_repairs.h"
#include "recording/layout/msf.h"
#include "recording/write/sector.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_record.h"

namespace orvane::recording {

namespace {

constexpr int kNoStartAddress = -306;

// Vendor opcodes.
constexpr uint8_t kSetSubcode = 0xC2;
constexpr uint8_t kWritePma = 0xE1;
constexpr uint8_t kFixate = 0xE3;
constexpr uint8_t kClearSubcode = 0xE4;
constexpr uint8_t kCalibrateLaser = 0xEC;

// Vendor pages.
constexpr uint8_t kTrackFormatPage = 0x20;
constexpr uint8_t kTestWritePage = 0x21;
constexpr uint8_t kWriteCodePage = 0x22;
constexpr uint8_t kSpeedPage = 0x31;

// Header and block descriptor in front of every page but 20h: 2048-byte blocks.
constexpr size_t kHeaderAndDescriptor = 12;

// The track-at-once gap between the pregap's Q range and the drive's first written sector.
constexpr int32_t kPregapFrames = 150;
constexpr uint32_t kTaoGapSectors = 145;
// Link blocks the drive adds after a track-at-once track.
constexpr int32_t kRunOutBlocks = 2;
// The lead-out start of a PMA entry lies this far beyond the track's last address.
constexpr int32_t kPmaLeadOutDistance = 3;
// PMA entries carry a fixed control and ADR byte.
constexpr uint8_t kPmaControl = 0x41;

}  // namespace

int SubcodeClassByte(uint8_t dataMode)
{
    switch (dataMode) {
    case 0:
    case 1: return 0x00;
    case 2: return 0x20;
    case 3: return 0x10;
    default: return kInvalidDataType;
    }
}

namespace {

void PutLbaBcd(uint8_t* out, int32_t lba)
{
    uint8_t msf[3];
    LbaToMsf(lba, msf);
    for (int i = 0; i < 3; ++i) out[i] = BinToBcd(msf[i]);
}

uint8_t SpeedCode(uint8_t speedIndex)
{
    return speedIndex <= 2 ? speedIndex : 0xFF;
}

}  // namespace

SubcodeRecorder::SubcodeRecorder(const DeviceContext& context, const DeviceDescription& description)
    : CdRecorder(context, description)
{
}

// ---- Reader operations ----

int SubcodeRecorder::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                      int32_t lba)
{
    int code = kOk;
    for (int attempt = 0; attempt < 3; ++attempt) {
        code = ReadCdda(buffer, blockLength, count, lba);
        if (code == kOk)
            break;
    }
    return code;
}

int SubcodeRecorder::SetReadSpeed(uint8_t speedIndex, bool)
{
    const uint8_t page[4] = {kSpeedPage, 2, SpeedCode(speedIndex), 0};
    return SendPage(page, sizeof page);
}

// ---- Commands ----

int SubcodeRecorder::SendPage(const uint8_t* page, uint8_t pageLength, bool throwOnFailure)
{
    std::array<uint8_t, kHeaderAndDescriptor + 16> data{};
    data[3] = 8;         // block descriptor length
    data[4 + 5] = 0x00;  // block length 2048
    data[4 + 6] = 0x08;
    data[4 + 7] = 0x00;
    std::memcpy(data.data() + kHeaderAndDescriptor, page, pageLength);
    return ModeSelect6(data.data(), uint8_t(kHeaderAndDescriptor + pageLength), true,
                       throwOnFailure);
}

void SubcodeRecorder::SetSubcode(uint8_t parameter, const uint8_t* data, uint16_t length)
{
    uint8_t cdb[10] = {kSetSubcode, LunBits()};
    cdb[6] = parameter;
    cdb[7] = uint8_t(length >> 8);
    cdb[8] = uint8_t(length);
    const int code = ExecuteCommand(kCmdDataOut, cdb, 10, const_cast<uint8_t*>(data), length);
    CheckResult(code, "SET SUBCODE", true);
}

void SubcodeRecorder::MarkRange(int32_t first, int32_t count, bool pause, uint8_t control,
                                uint8_t track, uint8_t index)
{
    // A range the drive did not take, or Q values it refused, would leave the disc with wrong
    // subcode while the recording reports success: both are failures.
    CheckResult(SetLimits12(uint32_t(first), uint32_t(count)), "SET LIMITS", true);
    const uint8_t q[4] = {uint8_t(pause ? 1 : 0), uint8_t((control << 4) | 1),
                          track == 0xAA ? uint8_t(0xAA) : BinToBcd(track), BinToBcd(index)};
    SetSubcode(0, q, sizeof q);
}

void SubcodeRecorder::ClearSubcode()
{
    uint8_t cdb[12] = {kClearSubcode, LunBits()};
    cdb[5] = 0x80;
    CheckResult(ExecuteCommand(0, cdb, 12, nullptr, 0), "CLEAR SUBCODE", true);
}

void SubcodeRecorder::WritePma()
{
    const uint8_t cdb[12] = {kWritePma, LunBits()};
    CheckResult(ExecuteCommand(0, cdb, 12, nullptr, 0), "WRITE PMA", true);
}

int SubcodeRecorder::CalibrateLaser()
{
    const uint8_t cdb[12] = {kCalibrateLaser, LunBits()};
    return ExecuteCommand(0, cdb, 12, nullptr, 0);
}

int SubcodeRecorder::SetWriteType(uint8_t writeType)
{
    uint8_t code;
    switch (writeType) {
    case 0: code = 0x00; break;
    case 1: code = 0x02; break;
    case 3: code = 0x04; break;
    default: return kInternalError;
    }
    const uint8_t page[9] = {kWriteCodePage, 7, 0, 0, code};
    return SendPage(page, sizeof page, true);
}

void SubcodeRecorder::ForgetTrackFormat()
{
    trackDensity_ = 0;
    trackBlockLength_ = 0;
}

// ---- Recorder operations ----

int SubcodeRecorder::FixateSession(uint8_t, bool nextSession)
{
    uint8_t cdb[12] = {kFixate, LunBits()};
    cdb[5] = nextSession ? 0x00 : 0x80;
    return ExecuteCommand(0, cdb, 12, nullptr, 0);
}

int SubcodeRecorder::GetNextWritableAddress(uint8_t writeType, int32_t& lba)
{
    const int code = SetWriteType(writeType);
    if (code != kOk)
        return code;
    // The last session's start of the full table of contents, one pregap on; 0 when the disc
    // has none or the table can't be read.
    int32_t start = 0;
    lba = GetLastSessionStart(start) ? start + kPregapFrames : 0;
    return kOk;
}

int SubcodeRecorder::SetTrackFormat(uint8_t dataMode, uint16_t blockLength)
{
    if (dataMode > 3)
        return kInvalidDataType;
    if (!IsUsableBlockLength(blockLength))
        return kInvalidBlockLength;
    uint8_t density;
    if (dataMode == 0) {
        density = 4;
    } else if (dataMode == 1) {
        density = blockLength == 2048 ? 1 : 4;
    } else {
        switch (blockLength) {
        case 2048: density = 0x81; break;
        case 2336: density = 0x82; break;
        case 2352: density = 4; break;
        default: return kInvalidBlockLength;
        }
    }
    if (density == trackDensity_ && blockLength == trackBlockLength_)
        return kOk;
    if (density == 0x81) {
        // Page 20h goes without a block descriptor.
        uint8_t data[12] = {};
        data[4] = kTrackFormatPage;
        data[5] = 6;
        data[4 + 5] = 8;
        const int code = ModeSelect6(data, sizeof data, true);
        if (code != kOk)
            return code;
    }
    trackDensity_ = density;
    trackBlockLength_ = blockLength;
    return SetBlockDescriptor(density, blockLength, 0);
}

int SubcodeRecorder::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    const uint8_t page[3] = {kTestWritePage, 1, uint8_t(testWrite ? 0x03 : 0x02)};
    const int code = SendPage(page, sizeof page);
    if (code != kOk)
        return code;
    return SetReadSpeed(speedIndex);
}

int SubcodeRecorder::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                                 int32_t)
{
    // Byte 9 tells the drive more of the track follows; the write that reaches the track's
    // last address goes without it.
    const bool more = int64_t{nextWritableAddress} + count <= trackLastAddress;
    return Write10(buffer, blockLength, count, nextWritableAddress, more ? 0x02 : 0x00);
}

int SubcodeRecorder::BeginTrack(TrackRecord& track)
{
    TrackEntry& entry = track.entry;
    ForgetTrackFormat();

    std::array<uint8_t, 804> toc{};
    entry.trackNumber = ReadToc(toc.data(), toc.size(), 0) == kOk && LastTransferred() >= 4
                            ? uint8_t(toc[3] + 1)
                            : 1;

    if (SetWriteSpeed(track.speedIndex, track.testWrite != 0) != kOk)
        return kSpeedRefused;
    if (SetWriteType(0) != kOk)
        return kWriteTypeRefused;
    int32_t start = 0;
    if (GetNextWritableAddress(0, start) != kOk)
        return kNoStartAddress;
    if (CalibrateLaser() != kOk)
        return kLaserRefused;

    // The drive takes its Q values from the host: the pregap, then the track and its run-out.
    // Track-at-once tracks are all marked as track 1 here; the PMA written at the track's end
    // carries the real number.
    const uint8_t control = TrackControl(entry);
    const int32_t length = int32_t(entry.dataSectors + entry.paddingSectors);
    ClearSubcode();
    MarkRange(start - kPregapFrames, kPregapFrames, true, control, 1, 0);
    MarkRange(start, length + kRunOutBlocks, false, control, 1, 1);

    trackFirstAddress = start;
    nextWritableAddress = start - int32_t(kTaoGapSectors);
    trackLastAddress = start + length - 1;
    if (SetTrackFormat(entry.dataMode, entry.blockLength) != kOk)
        return kCannotSetBlockLength;
    WriteGapSectors(*this, kGapPregapOfFirstTrack, entry.dataMode, entry.blockLength,
                    kTaoGapSectors, track.progress != 0);
    return kOk;
}

int SubcodeRecorder::EndTrack(TrackRecord& track)
{
    const TrackEntry& entry = track.entry;
    const int classByte = SubcodeClassByte(entry.dataMode);
    if (classByte < 0)
        return classByte;
    ClearSubcode();

    const uint8_t number = BinToBcd(entry.trackNumber);
    std::array<uint8_t, 23> pma{};
    uint8_t* e = pma.data() + 3;
    e[0] = kPmaControl;
    e[1] = number;
    PutLbaBcd(e + 2, trackFirstAddress);
    e += 5;
    e[0] = kPmaControl;
    e[1] = 0xA0;
    e[2] = number;
    e[3] = uint8_t(classByte);
    e += 5;
    e[0] = kPmaControl;
    e[1] = 0xA1;
    e[2] = number;
    e += 5;
    e[0] = kPmaControl;
    e[1] = 0xA2;
    PutLbaBcd(e + 2, trackLastAddress + kPmaLeadOutDistance);

    SetSubcode(0, pma.data(), uint16_t(pma.size()));
    WritePma();
    return kOk;
}

// ---- The model classes ----

int SubcodeRecorder0403::Blank(bool full)
{
    return BlankCommand(full ? 0 : 1, false, 0);
}

void SubcodeRecorder1100::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    RelayoutSubcodeQ(static_cast<uint8_t*>(buffer), blockLength, count);
}

void SubcodeRecorder1101::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Bytewise, as unsigned values; a shorter revision text counts as padded with zeros.
    static constexpr uint8_t kFirstRelayout[4] = {'1', '.', '0', 'F'};
    uint8_t own[4] = {};
    std::memcpy(own, revision.data(), std::min<size_t>(revision.size(), 4));
    if (std::memcmp(own, kFirstRelayout, 4) >= 0)
        RelayoutSubcodeQ(static_cast<uint8_t*>(buffer), blockLength, count);
}

}  // namespace orvane::recording
