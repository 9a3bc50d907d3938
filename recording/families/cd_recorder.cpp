/*
 * Supplies the recorder's default behaviour. Unsupported operations answer not-supported, status
 * queries answer 255 as undetermined, and capacity figures come from READ CAPACITY, the ATIP and
 * the next writable address. Each ATIP query reads into a fresh 28-byte buffer and uses only the
 * fields the drive actually transferred.
 */
#include "recording/families/cd_recorder.h"

#include <cstring>

#include "recording/layout/msf.h"
#include "recording/write/sector.h"

namespace orvane::recording {

namespace {

constexpr size_t kAtipLength = 28;
// ATIP descriptor fields, counted in the answer (after its 4-byte header).
constexpr size_t kAtipLeadInStart = 4 + 4;
// The lead-in start sits at answer bytes 8-10 and the last lead-out at bytes 12-14; each field is
// used only when its offset plus 3 bytes were transferred.
constexpr size_t kAtipLastLeadOut = 4 + 8;

}  // namespace

CdRecorder::CdRecorder(const DeviceContext& context, const DeviceDescription& description)
    : CdReader(context, description)
{
}

void CdRecorder::SetWriteSpeedMask(uint32_t mask)
{
    writeSpeedMask = mask;
    lowWriteSpeedIndex = LowestSpeedIndex(mask);
    topWriteSpeedIndex = HighestSpeedIndex(mask);
}

int CdRecorder::Blank(bool)
{
    return kIllegalRequest;
}

int CdRecorder::FormatDisc(uint32_t, uint32_t)
{
    return kIllegalRequest;
}

int CdRecorder::ReservedQuery(int32_t& out)
{
    out = -1;
    return kOk;
}

int CdRecorder::SetTrackFormat(uint8_t, uint16_t)
{
    return kOk;
}

int CdRecorder::GetLastLba(int32_t& out)
{
    out = 0;
    uint32_t lastLba = 0, blockLength = 0;
    if (ReadCapacity(lastLba, blockLength) != kOk)
        return 0;
    // A last LBA of 0 stays 0 rather than becoming 1; otherwise the count is last + 1, so 359999
    // gives 360000.
    out = lastLba == 0 ? 0 : static_cast<int32_t>(lastLba + 1);
    return 1;
}

int CdRecorder::GetRemainingCapacity(int32_t& out)
{
    out = 0;
    int32_t capacity = 0, next = 0;
    // GetDiscCapacity falls back to the default instead of failing, so only GetNextWritableAddress
    // can make this return 0. For example, capacity 333000 with next writable address 1000 leaves
    // 332000.
    if (GetDiscCapacity(capacity) != kOk || GetNextWritableAddress(0, next) != kOk)
        return 0;
    out = capacity - next;
    return 1;
}

int CdRecorder::GetDiscCapacity(int32_t& out)
{
    out = kDefaultDiscCapacity;
    uint8_t atip[kAtipLength];
    if (ReadAtip(atip) != kOk || LastTransferred() < kAtipLastLeadOut + 3)
        return kOk;
    const uint8_t* leadOut = atip + kAtipLastLeadOut;
    // Only a lead-out after 00:02:00 and before 90:00:00 is trusted; its frame count minus 150
    // becomes the capacity, otherwise the default stays.
    if (CompareMsf(leadOut, 0, 2, 0) > 0 && CompareMsf(leadOut, 90, 0, 0) < 0)
        out = MsfToFrames(leadOut) - 150;
    return kOk;
}

int CdRecorder::GetDiscStatusInfo(std::array<int, 3>& out)
{
    out = {255, 255, 255};
    return kOk;
}

int CdRecorder::GetMediaKind(int& out)
{
    out = 255;
    return kOk;
}

int CdRecorder::GetDiscState(int& out)
{
    out = 255;
    return kOk;
}

void CdRecorder::ReleaseDisc() {}

void CdRecorder::AbortWrite() {}

void CdRecorder::PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Scrambling depends on trackDataMode, so the writing sequence must set it before sectors are
    // prepared.
    ScrambleSyncedSectors(static_cast<uint8_t*>(buffer), blockLength, count, trackDataMode);
}

int CdRecorder::ReadAtip(uint8_t* atip28)
{
    std::memset(atip28, 0, kAtipLength);
    return ReadTocMsf(atip28, kAtipLength, 4);
}

int CdRecorder::GetLeadInStart(std::array<uint8_t, 3>& msf)
{
    msf = {0, 0, 0};
    uint8_t atip[kAtipLength];
    if (ReadAtip(atip) != kOk || LastTransferred() < kAtipLeadInStart + 3)
        return 0;
    std::memcpy(msf.data(), atip + kAtipLeadInStart, 3);
    return 1;
}

}  // namespace orvane::recording
