/*
 * Drives CD recorders through MMC commands. It reads disc, track and ATIP information, writes
 * sectors, closes tracks and sessions, and blanks and formats rewritable discs. Every
 * write-parameter change follows one path: ChangeWriteParameters senses mode page 05h, lets a
 * lambda edit it in place, then sends the page back with MODE SELECT(10). BeginTrack sets the
 * speed and the track-at-once page, then stores the drive's next writable address in
 * nextWritableAddress, which the write methods use as their start. Group handling (TestGroupDiscs,
 * WaitForDiscReady) walks the devices linked through GroupLink.
 */
#include "recording/families/mmc/mmc_recorder.h"
#include "recording/scsi/big_endian.h"

#include <algorithm>
#include <cstring>

#include "recording/layout/msf.h"
#include "recording/write/sector.h"
#include "recording/write/track_record.h"

namespace orvane::recording {

namespace {

constexpr uint8_t kWriteParametersPage = 0x05;
// Page 05h is sensed into a 64-byte buffer: the 8-byte mode header plus room for up to 56 page
// bytes.
constexpr uint16_t kPage05SenseLength = 64;
// Length of the MODE SENSE(10)/MODE SELECT(10) header, so every page edited here begins at this
// offset in its buffer.
constexpr size_t kModeHeader = 8;

// Page 05h bytes.
constexpr size_t kWriteTypeByte = 2;  // BUFE 0x40, test write 0x10, write type bits 0-3
constexpr uint8_t kBufe = 0x40;
constexpr uint8_t kTestWrite = 0x10;
constexpr size_t kTrackModeByte = 3;  // multi-session bits 6-7, FP 0x20, copy 0x10, mode 0-3
constexpr uint8_t kMultiSessionNext = 0xC0;
constexpr uint8_t kFixedPackets = 0x20;
constexpr uint8_t kCopy = 0x10;
constexpr size_t kDataBlockTypeByte = 4;
constexpr size_t kApplicationCodeByte = 7;
constexpr size_t kSessionFormatByte = 8;
constexpr size_t kPacketSizeByte = 10;
constexpr size_t kPauseLengthByte = 14;
constexpr size_t kCatalogByte = 16;
constexpr size_t kIsrcByte = 32;
constexpr size_t kSubheaderByte = 48;

// Written into the pause-length field by both the track-at-once and the session-at-once setup.
constexpr uint16_t kAudioPauseLength = 150;

// Disc information bytes.
constexpr size_t kDiscInfoLength = 42;
// Bits 0-1 hold the disc status, bits 2-3 the state of the last session, and bit 4 is read as the
// erasable flag.
constexpr size_t kDiscStatusByte = 2;
constexpr size_t kLastLeadInByte = 17;
constexpr size_t kLastLeadOutByte = 21;

// Track information bytes.
constexpr size_t kTrackInfoLength = 28;
// The NWA valid flag is bit 0 of byte 7; the address is big-endian in bytes 12-15, so a usable
// answer needs at least 16 bytes.
constexpr size_t kNwaValidByte = 7;
constexpr size_t kNwaByte = 12;

// ATIP answer bytes (4-byte header, then the descriptor).
constexpr size_t kAtipRewritableByte = 4 + 2;
constexpr size_t kAtipLeadInByte = 4 + 4;
constexpr size_t kAtipLeadOutByte = 4 + 8;

void SetWriteTypeBits(uint8_t* page, WriteType type)
{
    // Only the low four bits change, so BUFE, test write and the other upper bits keep the drive's
    // values.
    page[kWriteTypeByte] =
        static_cast<uint8_t>((page[kWriteTypeByte] & 0xF0) | static_cast<uint8_t>(type));
}

void SetDataBlockType(uint8_t* page, uint8_t type)
{
    page[kDataBlockTypeByte] = static_cast<uint8_t>((page[kDataBlockTypeByte] & 0xF0) | type);
}

uint8_t SessionFormatOf(uint8_t dataMode)
{
    // For example, mode 2 gives 0x20, mode 3 gives 0x10, and modes 0, 1 and any other value give
    // 0x00.
    return dataMode == 2 ? 0x20 : dataMode == 3 ? 0x10
                                                : 0x00;
}

// The data block type of a track-at-once track; a negative code when none fits.
int DataBlockTypeOf(uint8_t dataMode, uint16_t blockLength)
{
    // For example, mode 1 gives 0 at 2352 and 8 at any other length. Mode 0 gives 0 unless the
    // length is 2448. Mode 2 at 2336 gives kInvalidBlockLength, and mode 4 gives kInvalidDataType.
    switch (dataMode) {
    case 0:
        return blockLength == 2448 ? 3 : 0;
    case 1:
        return blockLength == 2352 ? 0 : 8;
    case 2:
    case 3:
        switch (blockLength) {
        case 2048: return 10;
        case 2056: return 11;
        case 2324: return 12;
        case 2332: return 13;
        default: return kInvalidBlockLength;
        }
    default:
        return kInvalidDataType;
    }
}

bool IsZeroMsf(const uint8_t* msf)
{
    // All three bytes zero is read as an absent time; GetMediaKind treats it as no usable ATIP.
    return msf[0] == 0 && msf[1] == 0 && msf[2] == 0;
}

// A time that can be the start of a disc's lead-out.
bool IsPlausibleLeadOut(const uint8_t* msf)
{
    return CompareMsf(msf, 0, 2, 0) > 0 && CompareMsf(msf, 90, 0, 0) < 0;
}

// Disc status and last-session state: 3 ("other", "complete") is reported as undetermined.
int StatusValue(int value)
{
    // Values 0, 1 and 2 pass unchanged; only 3 becomes 255.
    return value == 3 ? 255 : value;
}

}  // namespace

MmcRecorder::MmcRecorder(const DeviceContext& context, const DeviceDescription& description)
    : CdRecorder(context, description)
{
}

// ---- The 10-byte mode page forms ----

int MmcRecorder::SetErrorRecovery(uint8_t recoveryFlags, uint8_t retryCount)
{
    // These three overrides choose the 10-byte mode command form for the shared setters.
    return SetErrorRecoveryIn(ModeForm::Ten, recoveryFlags, retryCount);
}

int MmcRecorder::SetBlockDescriptor(uint8_t density, uint16_t blockLength, uint32_t blockCount)
{
    return SetBlockDescriptorIn(ModeForm::Ten, density, blockLength, blockCount);
}

int MmcRecorder::SetInactivityTimer(uint8_t multiplier)
{
    return SetInactivityTimerIn(ModeForm::Ten, multiplier);
}

// ---- Reader operations ----

int MmcRecorder::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    // Audio reads pass sector type 0; data reads below pass the readType member.
    return ReadCd(buffer, 0, blockLength, count, lba);
}

int MmcRecorder::ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba)
{
    return ReadCd(buffer, readType, blockLength, count, lba);
}

int MmcRecorder::SetReadParameters(uint8_t, uint16_t)
{
    // The parameters are ignored and the call always succeeds.
    return kOk;
}

int MmcRecorder::SetReadSpeed(uint8_t speedIndex, bool)
{
    // The first speed argument is the read speed and the second the write speed; SetWriteSpeed
    // swaps the roles and leaves reading at the fastest index.
    return SetCdSpeed(speedIndex, kFastestSpeedIndex);
}

void MmcRecorder::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    SubcodeQToBcd(static_cast<uint8_t*>(buffer), blockLength, count);
}

void MmcRecorder::FixupReadDataFromRevision(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Bytewise, as unsigned values; a shorter revision text counts as padded with zeros.
    static constexpr uint8_t kFirstRepaired[4] = {'1', '.', '0', '4'};
    uint8_t own[4] = {};
    // Example: revision "1.03" compares below "1.04" and the data is left as read. "1.1" becomes
    // "1.1\0", whose third byte '1' exceeds '0', so the subcode Q is converted.
    std::memcpy(own, revision.data(), std::min<size_t>(revision.size(), 4));
    if (std::memcmp(own, kFirstRepaired, 4) >= 0)
        SubcodeQToBcd(static_cast<uint8_t*>(buffer), blockLength, count);
}

// ---- Page 05h ----

int MmcRecorder::SenseModePage(uint8_t pageCode, uint8_t* out, uint16_t length,
                               size_t& pageLength)
{
    // Cleared first so that every failing return reports no page.
    pageLength = 0;
    // The buffer must hold the header plus the page's two-byte code and length prefix, or nothing
    // can be checked.
    if (length < kModeHeader + 2)
        return kInternalError;
    // Current values through the command layer, which also reads the answers of drives that
    // send the short header of MODE SENSE(6): the page follows an 8-byte header.
    size_t received = 0;
    const int code = ModeSense10(out, length, pageCode, 0, false, &received);
    if (code != kOk)
        return code;
    // The received header is zeroed because the same buffer is later sent back as MODE SELECT
    // data.
    std::memset(out, 0, kModeHeader);
    // The page is written back whole, so it must have come whole: every byte it claims was
    // received, and it is the page asked for.
    if (received < 2 || (out[kModeHeader] & 0x3F) != pageCode)
        return kDataOverUnderrun;
    // Example: a length byte of 0x32 gives 52 page bytes. This fits when at least 52 were
    // received, since 8 + 52 = 60 is within the 64-byte buffer.
    const size_t bytes = 2 + size_t{out[kModeHeader + 1]};
    if (bytes > received || kModeHeader + bytes > length)
        return kDataOverUnderrun;
    out[kModeHeader] &= 0x7F;  // PS: not to be sent back
    pageLength = bytes - 2;
    return kOk;
}

int MmcRecorder::ChangeWriteParameters(const std::function<int(uint8_t* page)>& change)
{
    // Zero-filled, so any bytes the drive did not send stay zero.
    std::array<uint8_t, kPage05SenseLength> mode{};
    size_t pageLength = 0;
    int code = SenseModePage(kWriteParametersPage, mode.data(), kPage05SenseLength, pageLength);
    if (code != kOk)
        return code;
    // Too short to hold the fields every purpose sets.
    if (pageLength < kPauseLengthByte)
        return kDataOverUnderrun;
    // The lambda edits the page in place. An error from it returns before MODE SELECT, so the
    // drive keeps its current page.
    code = change(mode.data() + kModeHeader);
    if (code != kOk)
        return code;
    // The page is sent back with the length the drive reported. Example: pageLength 50 sends 8 + 2
    // + 50 = 60 bytes; bytes the lambda wrote beyond that length are not sent.
    return ModeSelect10(mode.data(), static_cast<uint16_t>(kModeHeader + 2 + pageLength), true);
}

int MmcRecorder::SetTaoWriteParameters(const TrackRecord& track)
{
    const TrackEntry& entry = track.entry;
    // The block type is checked before any command, so an unsupported mode/length pair fails
    // without touching the drive; its negative code is returned as is.
    const int blockType = DataBlockTypeOf(entry.dataMode, entry.blockLength);
    if (blockType < 0)
        return blockType;
    return ChangeWriteParameters([&](uint8_t* page) {
        // The test-write bit and the write type are replaced; BUFE and the remaining upper bits
        // are kept.
        page[kWriteTypeByte] = static_cast<uint8_t>(
            (page[kWriteTypeByte] & ~(kTestWrite | 0x0F)) | (track.testWrite ? kTestWrite : 0) |
            static_cast<uint8_t>(WriteType::TrackAtOnce));
        // The whole byte is rewritten, which clears the multi-session and fixed-packet bits; only
        // the copy bit and the track's control nibble remain.
        page[kTrackModeByte] =
            static_cast<uint8_t>((entry.copyBit ? kCopy : 0) | (TrackControl(entry) & 0x0F));
        SetDataBlockType(page, static_cast<uint8_t>(blockType));
        // Keeps the top two bits of the application code byte and clears the rest.
        page[kApplicationCodeByte] &= 0xC0;
        page[kSessionFormatByte] = SessionFormatOf(entry.dataMode);
        Put32(page + kPacketSizeByte, 0);
        Put16(page + kPauseLengthByte, kAudioPauseLength);
        std::fill_n(page + kCatalogByte, 16, uint8_t{0});
        std::fill_n(page + kIsrcByte, 16, uint8_t{0});
        // A present ISRC is flagged with 0x80 in the field's first byte, and its characters follow
        // from the next byte on.
        if (entry.isrcPresent) {
            page[kIsrcByte] = 0x80;
            std::memcpy(page + kIsrcByte + 1, entry.isrc.data(), entry.isrc.size());
        }
        std::fill_n(page + kSubheaderByte, 4, uint8_t{0});
        // The subheader is cleared, and only block types 10 and 12 get 0x08 in its third byte.
        if (blockType == 10 || blockType == 12)
            page[kSubheaderByte + 2] = 0x08;
        return kOk;
    });
}

int MmcRecorder::SetSaoWriteParameters(const DiscLayout& layout)
{
    // The session's format comes from the first track, so a layout without cue data, disc info or
    // any track is refused.
    if (layout.cueData == nullptr || layout.cueData->discInfo == nullptr ||
        layout.cueData->discInfo->tracks.empty())
        return kInternalError;
    const uint8_t firstMode = layout.cueData->discInfo->tracks.front().dataMode;
    if (firstMode > 3)
        return kInvalidDataType;
    return ChangeWriteParameters([&](uint8_t* page) {
        // Raw parameters select raw writing; otherwise the session is written at once.
        const WriteType type = layout.rawParameters ? WriteType::Raw : WriteType::SessionAtOnce;
        page[kWriteTypeByte] = static_cast<uint8_t>(
            (page[kWriteTypeByte] & ~(kTestWrite | 0x0F)) | (layout.testWrite ? kTestWrite : 0) |
            static_cast<uint8_t>(type));
        // A raw write never asks for a following session, whatever nextSession says.
        const bool next = !layout.rawParameters && layout.nextSession;
        uint8_t trackMode = page[kTrackModeByte] & 0x0F;
        // A track mode of 7 in the sensed page is replaced by 4; any other mode nibble is kept.
        if (trackMode == 7)
            trackMode = 4;
        page[kTrackModeByte] = static_cast<uint8_t>((next ? kMultiSessionNext : 0) | trackMode);
        // The data block type is only forced for raw writing; session-at-once keeps the drive's
        // value.
        if (layout.rawParameters)
            SetDataBlockType(page, 1);
        page[kApplicationCodeByte] &= 0xC0;
        page[kSessionFormatByte] = SessionFormatOf(firstMode);
        Put32(page + kPacketSizeByte, 0);
        Put16(page + kPauseLengthByte, kAudioPauseLength);
        return kOk;
    });
}

int MmcRecorder::SetCatalogNumber(bool present, const std::array<char, 13>& digits)
{
    return ChangeWriteParameters([&](uint8_t* page) {
        std::fill_n(page + kCatalogByte, 16, uint8_t{0});
        if (present) {
            page[kCatalogByte] = 0x80;
            std::memcpy(page + kCatalogByte + 1, digits.data(), digits.size());
        }
        return kOk;
    });
}

int MmcRecorder::SetWriteType(uint8_t code, uint32_t packetSize)
{
    WriteType type;
    bool fixed = false;
    // Codes 3, 6 and above are rejected before the page is sensed. Codes 4 and 5 both select
    // packet writing, and 5 also sets fixed packets.
    switch (code) {
    case 0: type = WriteType::TrackAtOnce; break;
    case 1: type = WriteType::SessionAtOnce; break;
    case 2: type = WriteType::Raw; break;
    case 4: type = WriteType::Packet; break;
    case 5:
        type = WriteType::Packet;
        fixed = true;
        break;
    default: return kInternalError;
    }
    return ChangeWriteParameters([&](uint8_t* page) {
        SetWriteTypeBits(page, type);
        // Raw writing gets data block type 1 and every other type gets 8. Track mode is 5 for
        // packets and 4 otherwise.
        SetDataBlockType(page, type == WriteType::Raw ? 1 : 8);
        const uint8_t trackMode = type == WriteType::Packet ? 5 : 4;
        // Only the copy bit survives from the old byte, so the multi-session bits are cleared.
        page[kTrackModeByte] = static_cast<uint8_t>((page[kTrackModeByte] & kCopy) |
                                                    (fixed ? kFixedPackets : 0) | trackMode);
        // Stored for every type; callers other than packet writing pass 0.
        Put32(page + kPacketSizeByte, packetSize);
        return kOk;
    });
}

int MmcRecorder::SetCloseParameters(uint8_t discType, bool nextSession)
{
    // Disc types above 3 have no session format and are refused before the page is sensed.
    if (discType > 3)
        return kInvalidDataType;
    return ChangeWriteParameters([&](uint8_t* page) {
        page[kSessionFormatByte] = SessionFormatOf(discType);
        page[kTrackModeByte] = static_cast<uint8_t>((page[kTrackModeByte] & ~kMultiSessionNext) |
                                                    (nextSession ? kMultiSessionNext : 0));
        // As in session-at-once setup, a track mode of 7 is turned into 4.
        if ((page[kTrackModeByte] & 0x0F) == 7)
            page[kTrackModeByte] = static_cast<uint8_t>((page[kTrackModeByte] & 0xF0) | 4);
        return kOk;
    });
}

int MmcRecorder::SetPacketWriteParameters(bool fixedPackets, uint32_t packetSize)
{
    return ChangeWriteParameters([&](uint8_t* page) {
        SetWriteTypeBits(page, WriteType::Packet);
        // The multi-session and copy bits are kept; fixed packets and track mode 5 are set.
        page[kTrackModeByte] =
            static_cast<uint8_t>((page[kTrackModeByte] & (kMultiSessionNext | kCopy)) |
                                 (fixedPackets ? kFixedPackets : 0) | 5);
        SetDataBlockType(page, 8);
        Put32(page + kPacketSizeByte, packetSize);
        return kOk;
    });
}

int MmcRecorder::SetUnderrunProtection(bool enable)
{
    // Without the feature flag, BUFE is cleared even when enable is true.
    const bool on = enable && (featureFlags & kFeatureUnderrunProtection) != 0;
    return ChangeWriteParameters([&](uint8_t* page) {
        page[kWriteTypeByte] =
            static_cast<uint8_t>((page[kWriteTypeByte] & ~kBufe) | (on ? kBufe : 0));
        return kOk;
    });
}

int MmcRecorder::SetUnderrunProtectionPage30(bool enable)
{
    constexpr uint8_t kVendorPage = 0x30;
    constexpr uint16_t kLength = 24;
    std::array<uint8_t, kLength> mode{};
    size_t pageLength = 0;
    // The vendor page 30h is sensed into a 24-byte buffer through the same path as page 05h.
    const int code = SenseModePage(kVendorPage, mode.data(), kLength, pageLength);
    if (code != kOk)
        return code;
    // Bit 0 of page byte 3 is toggled, which needs at least 2 bytes after the page's two-byte
    // prefix.
    if (pageLength < 2)
        return kDataOverUnderrun;
    uint8_t& flags = mode[kModeHeader + 3];
    flags = static_cast<uint8_t>(enable ? (flags | 0x01) : (flags & ~0x01));
    return ModeSelect10(mode.data(), static_cast<uint16_t>(kModeHeader + 2 + pageLength), true);
}

int MmcRecorder::SetWriteSpeed(uint8_t speedIndex, bool testWrite)
{
    // The speed is set first; if the drive refuses it, the page is left untouched.
    const int code = SetCdSpeed(kFastestSpeedIndex, speedIndex);
    if (code != kOk)
        return code;
    return ChangeWriteParameters([&](uint8_t* page) {
        page[kWriteTypeByte] = static_cast<uint8_t>((page[kWriteTypeByte] & ~kTestWrite) |
                                                    (testWrite ? kTestWrite : 0));
        return kOk;
    });
}

// ---- Disc and track information ----

int MmcRecorder::ReadDiscInformation(std::array<uint8_t, 42>& info, size_t& received,
                                     uint32_t extraFlags)
{
    // READ DISC INFORMATION (0x51) with an allocation length of 42 in byte 8.
    const uint8_t cdb[10] = {0x51, LunBits(), 0, 0, 0, 0, 0, 0x00, kDiscInfoLength, 0};
    const int code =
        ExecuteCommand(kCmdDataIn | extraFlags, cdb, 10, info.data(), kDiscInfoLength);
    // received is the drive's transfer count on success and 0 on any error.
    received = code == kOk ? LastTransferred() : 0;
    // The status byte is the least any use of the answer needs.
    if (code == kOk && received <= kDiscStatusByte)
        return kDataOverUnderrun;
    return code;
}

bool MmcRecorder::IsDiscWritable()
{
    std::array<uint8_t, kDiscInfoLength> info{};
    size_t received = 0;
    if (ReadDiscInformation(info, received) != kOk)
        return false;
    // Only disc status 2 counts as not writable; a failed read also gives false.
    return (info[kDiscStatusByte] & 0x03) != 2;
}

bool MmcRecorder::IsDiscErasable()
{
    std::array<uint8_t, kDiscInfoLength> info{};
    size_t received = 0;
    if (ReadDiscInformation(info, received) != kOk)
        return false;
    // A failed read reports the disc as not erasable.
    return (info[kDiscStatusByte] & 0x10) != 0;
}

int MmcRecorder::GetIncompleteTrackNwa(uint8_t track, int32_t& out, uint32_t extraFlags)
{
    std::array<uint8_t, kTrackInfoLength> info{};
    // READ TRACK INFORMATION (0x52). Address type 1 in byte 1 makes bytes 2-5 a track number, and
    // the allocation length goes in byte 8.
    uint8_t cdb[10] = {0x52, static_cast<uint8_t>(LunBits() | 0x01)};
    Put32(cdb + 2, track);
    cdb[8] = kTrackInfoLength;
    // A failed command and an answer shorter than 16 bytes both give kCannotReadTrackInfo.
    if (ExecuteCommand(kCmdDataIn | extraFlags, cdb, 10, info.data(), kTrackInfoLength) != kOk ||
        LastTransferred() < kNwaByte + 4)
        return kCannotReadTrackInfo;
    if ((info[kNwaValidByte] & 0x01) == 0)
        return kNoNextWritableAddress;
    out = static_cast<int32_t>(Get32(info.data() + kNwaByte));
    return kOk;
}

int MmcRecorder::GetLastLeadInStart(int32_t& out)
{
    std::array<uint8_t, kDiscInfoLength> info{};
    size_t received = 0;
    if (ReadDiscInformation(info, received) != kOk || received < kLastLeadInByte + 3)
        return kCannotReadDiscInfo;
    out = MsfBytesToLba(info.data() + kLastLeadInByte);
    return kOk;
}

void MmcRecorder::TestGroupDiscs()
{
    struct Disc {
        bool writable = false;
        int32_t nextAddress = 0;
        int32_t leadInStart = 0;
    };
    // Each recorder answers for its own disc alone.
    const auto test = [](MmcRecorder& recorder) {
        Disc disc;
        std::array<uint8_t, kDiscInfoLength> info{};
        size_t received = 0;
        if (recorder.ReadDiscInformation(info, received, kCmdNoGroup) != kOk ||
            (info[kDiscStatusByte] & 0x03) == 2)
            return disc;
        // When the answer is too short, the lead-in start stays 0, which then still takes part in
        // the comparison.
        if (received >= kLastLeadInByte + 3)
            disc.leadInStart = MsfBytesToLba(info.data() + kLastLeadInByte);
        disc.writable = recorder.GetIncompleteTrackNwa(kIncompleteTrack, disc.nextAddress,
                                                       kCmdNoGroup) == kOk;
        return disc;
    };
    // This recorder's own disc is the reference. When it is not writable, the others are still
    // tested but never marked incompatible.
    const Disc first = test(*this);
    if (!first.writable)
        SetDeviceError(kDiscNotWritable);
    for (ScsiDevice* d = GroupLink(); d != nullptr; d = d->GroupLink()) {
        // Group members that are not MMC recorders are skipped.
        auto* recorder = dynamic_cast<MmcRecorder*>(d);
        if (recorder == nullptr)
            continue;
        const Disc disc = test(*recorder);
        if (!disc.writable)
            recorder->SetDeviceError(kDiscNotWritable);
        else if (first.writable && (disc.nextAddress != first.nextAddress ||
                                    disc.leadInStart != first.leadInStart))
            recorder->SetDeviceError(kDiscIncompatibleInGroup);
    }
}

int MmcRecorder::GetNextWritableAddress(uint8_t writeType, int32_t& lba)
{
    if (!IsDiscWritable())
        return kDiscNotWritable;
    // The write type is set, with packet size 0, before the address is read, so the address is
    // asked for under the chosen type.
    if (SetWriteType(writeType, 0) != kOk)
        return kCannotSetWritingMode;
    return GetIncompleteTrackNwa(kIncompleteTrack, lba);
}

int MmcRecorder::GetDiscCapacity(int32_t& out)
{
    uint8_t atip[28];
    // Tried in order: the ATIP lead-out, then the disc-information lead-out, then the last LBA.
    // Each MSF source is used only when the answer reaches its three bytes and the time lies
    // between 00:02:00 and 90:00:00.
    if (ReadAtip(atip) == kOk && LastTransferred() >= kAtipLeadOutByte + 3 &&
        IsPlausibleLeadOut(atip + kAtipLeadOutByte)) {
        // The lead-out time is turned into frames, and kMsfOffset is subtracted.
        out = MsfToFrames(atip + kAtipLeadOutByte) - kMsfOffset;
        return kOk;
    }
    std::array<uint8_t, kDiscInfoLength> info{};
    size_t received = 0;
    if (ReadDiscInformation(info, received) == kOk && received >= kLastLeadOutByte + 3 &&
        IsPlausibleLeadOut(info.data() + kLastLeadOutByte)) {
        out = MsfToFrames(info.data() + kLastLeadOutByte) - kMsfOffset;
        return kOk;
    }
    int32_t last = 0;
    // A last LBA of 0 is treated as no answer.
    if (GetLastLba(last) && last != 0) {
        out = last;
        return kOk;
    }
    // When every source fails, the default capacity is still written out, but kFailed is returned.
    out = kDefaultDiscCapacity;
    return kFailed;
}

int MmcRecorder::GetMediaKind(int& out)
{
    // Stays 255 when disc information cannot be read.
    out = 255;
    std::array<uint8_t, kDiscInfoLength> info{};
    size_t received = 0;
    if (ReadDiscInformation(info, received) != kOk)
        return kFailed;
    uint8_t atip[28];
    if (ReadAtip(atip) == kOk && LastTransferred() >= kAtipLeadOutByte + 3 &&
        !IsZeroMsf(atip + kAtipLeadInByte) && !IsZeroMsf(atip + kAtipLeadOutByte))
        out = (atip[kAtipRewritableByte] & 0x40) ? 1 : 0;
    else
        out = 9;
    return kOk;
}

int MmcRecorder::GetDiscStatusInfo(std::array<int, 3>& out)
{
    out = {255, 255, 255};
    // The media-kind result is not checked; out[0] keeps 255 when it fails.
    GetMediaKind(out[0]);
    std::array<uint8_t, kDiscInfoLength> info{};
    size_t received = 0;
    if (ReadDiscInformation(info, received) != kOk)
        return kFailed;
    // out[1] is the disc status and out[2] the last-session state, each with 3 reported as 255.
    out[1] = StatusValue(info[kDiscStatusByte] & 0x03);
    out[2] = StatusValue((info[kDiscStatusByte] >> 2) & 0x03);
    return kOk;
}

int MmcRecorder::GetDiscState(int& out)
{
    out = 255;
    std::array<uint8_t, kDiscInfoLength> info{};
    size_t received = 0;
    if (ReadDiscInformation(info, received) != kOk)
        return kFailed;
    out = StatusValue(info[kDiscStatusByte] & 0x03);
    return kOk;
}

// ---- Waits and writes ----

bool MmcRecorder::LongOperationInProgress() const
{
    // These sense triples are the ones that keep WaitForDiscReady polling and that FixateSession
    // treats as an unfinished close.
    return SenseIs(2, 0x04, 0x04) || SenseIs(2, 0x04, 0x07) || SenseIs(2, 0x04, 0x08) ||
           SenseIs(9, 0x80, 0x01) || SenseIs(5, 0x64, 0x00) || SenseIs(6, 0x2E, 0x00);
}

int MmcRecorder::WaitForDiscReady()
{
    // The sleep comes before each poll, so even a drive that is already ready costs one interval.
    const auto start = Clock().Now();
    for (;;) {
        Clock().SleepFor(kDiscReadyPollInterval);
        std::array<uint8_t, kDiscInfoLength> info{};
        size_t received = 0;
        const int code = ReadDiscInformation(info, received);
        if (code == kOk)
            return kOk;
        // Polling goes on only while some device in the group reports one of the long-operation
        // senses.
        const bool waiting = AnyInGroup([](const ScsiDevice& d) {
            const auto* recorder = dynamic_cast<const MmcRecorder*>(&d);
            return recorder != nullptr && recorder->LongOperationInProgress();
        });
        // When polling stops without success, the last READ DISC INFORMATION error is returned.
        if (!waiting || Clock().Now() - start >= kDiscReadyWaitLimit)
            return code;
    }
}

int MmcRecorder::VendorWrite(const void* buffer, uint16_t blockLength, uint16_t count)
{
    // The byte count fits in 32 bits even at the limits: 65535 × 65535 = 4294836225.
    const uint32_t bytes = uint32_t{blockLength} * count;
    // Opcode 0xE1 carries only the byte count, in bytes 6-9; no address is sent.
    uint8_t cdb[12] = {0xE1};
    Put32(cdb + 6, bytes);
    return ExecuteCommand(kCmdWriting | kCmdDirect | kCmdDataOut, cdb, 12,
                          const_cast<void*>(buffer), bytes);
}

int MmcRecorder::WriteSectorsRetry(const void* buffer, uint16_t blockLength, uint16_t count,
                                   int32_t lba, bool vendor)
{
    for (int retry = 0;; ++retry) {
        const int code = vendor ? VendorWrite(buffer, blockLength, count)
                                : Write10(buffer, blockLength, count, lba);
        // Only sense 2/04/08 is retried, so up to kLongWriteRetries + 1 attempts are made, with a
        // delay between them.
        if (code == kOk || !SenseIs(2, 0x04, 0x08) || retry == kLongWriteRetries)
            return code;
        Clock().SleepFor(kLongWriteRetryDelay);
    }
}

int MmcRecorder::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count, int32_t)
{
    // The lba argument is ignored, and writing starts at nextWritableAddress. Raw writing goes
    // through WriteRawWithSubcode.
    if (writeMethod == kWriteRaw)
        return WriteRawWithSubcode(buffer, blockLength, count, nextWritableAddress);
    return WriteSectorsRetry(buffer, blockLength, count, nextWritableAddress);
}

int MmcRecorder::WriteBlocksPlain(const void* buffer, uint16_t blockLength, uint16_t count)
{
    // Raw writing passes address 0 here instead of nextWritableAddress.
    const int32_t lba = writeMethod == kWriteRaw ? 0 : nextWritableAddress;
    return WriteSectorsRetry(buffer, blockLength, count, lba);
}

int MmcRecorder::WriteBlocksVendor(const void* buffer, uint16_t blockLength, uint16_t count)
{
    // The vendor command is used only for disc-at-once writing; the other methods use WRITE(10).
    return WriteSectorsRetry(buffer, blockLength, count, nextWritableAddress,
                             writeMethod == kWriteDiscAtOnce);
}

// ---- Tracks and sessions ----

int MmcRecorder::BeginTrack(TrackRecord& track)
{
    // Stored for PrepareSectors, which scrambles raw sectors by this mode.
    trackDataMode = track.entry.dataMode;
    // The order matters: speed, then track parameters, then the group check, and the next writable
    // address last, after the write parameters are in place.
    if (SetCdSpeed(kFastestSpeedIndex, track.speedIndex) != kOk)
        return kCannotSetSpeed;
    const int code = SetTaoWriteParameters(track);
    // The two validation errors pass through unchanged; any other failure becomes
    // kCannotSetTrackParameters.
    if (code == kInvalidBlockLength || code == kInvalidDataType)
        return code;
    if (code != kOk)
        return kCannotSetTrackParameters;
    // The result is not checked; a drive that refuses BUFE still writes the track.
    if (featureFlags & kFeatureUnderrunProtection)
        SetUnderrunProtection(track.underrunProtection != 0);
    // A group test only marks devices with errors; it does not stop this track.
    if (GroupLink() != nullptr)
        TestGroupDiscs();
    if (!IsDiscWritable())
        return kDiscNotWritable;
    int32_t nwa = 0;
    const int nwaCode = GetIncompleteTrackNwa(kIncompleteTrack, nwa);
    if (nwaCode != kOk)
        return nwaCode;
    // Every following WriteBlocks call starts at this address.
    nextWritableAddress = nwa;
    return kOk;
}

int MmcRecorder::EndTrack(TrackRecord&)
{
    // The cache is flushed first; if that fails, the track is not closed.
    const int code = SynchronizeCache(false);
    if (code != kOk)
        return code;
    // CLOSE TRACK/SESSION (0x5B) with function 1 in byte 2, which closes the track numbered in
    // bytes 4-5. Its result is ignored, so the track end reports success once the flush worked.
    uint8_t cdb[10] = {0x5B, LunBits(), 0x01};
    Put16(cdb + 4, kIncompleteTrack);
    ExecuteCommand(0, cdb, 10, nullptr, 0);
    return kOk;
}

int MmcRecorder::FixateSession(uint8_t discType, bool nextSession)
{
    const int parameters = SetCloseParameters(discType, nextSession);
    // An invalid disc type passes through unchanged; any other parameter failure becomes
    // kCannotSetTrackParameters.
    if (parameters == kInvalidDataType)
        return parameters;
    if (parameters != kOk)
        return kCannotSetTrackParameters;
    // Function 2 in byte 2 closes the session, and bit 0 of byte 1 asks for an immediate return,
    // so completion is then waited for by polling.
    uint8_t cdb[10] = {0x5B, static_cast<uint8_t>(LunBits() | 0x01), 0x02};
    if (ExecuteCommand(0, cdb, 10, nullptr, 0) == kOk) {
        // The drive took the close. Only a drive still busy with it when the wait gives up has
        // not finished it; any other answer to the polls (a unit attention after the fixation,
        // for one) leaves the session closed.
        const int wait = WaitForDiscReady();
        if (wait != kOk && LongOperationInProgress() && !testWriteFlag)
            return wait;
        return kOk;
    }
    // If the immediate form is refused, it is sent once more without that bit. In a test write,
    // that result is ignored.
    cdb[1] = LunBits();
    const int code = ExecuteCommand(0, cdb, 10, nullptr, 0);
    return testWriteFlag ? kOk : code;
}

// ---- Rewritable discs ----

int MmcRecorder::Blank(bool full)
{
    // The second argument is true on the first try, and only that form is followed by
    // WaitForDiscReady. A kIllegalRequest answer retries with false and returns that result
    // directly.
    const uint8_t type = full ? 0 : 1;
    int code = BlankCommand(type, true, 0);
    if (code == kOk)
        return WaitForDiscReady();
    if (code == kIllegalRequest)
        code = BlankCommand(type, false, 0);
    return code;
}

int MmcRecorder::FormatDisc(uint32_t sectorLimit, uint32_t packetSize)
{
    // A disc must be erasable and must report a positive capacity before anything is written to
    // it.
    if (!IsDiscErasable())
        return kDiscNotRewritable;
    int32_t capacity = 0;
    if (GetDiscCapacity(capacity) != kOk || capacity <= 0)
        return kDiscNotRewritable;
    // Packets smaller than 32 sectors are raised to 32.
    if (packetSize < 32)
        packetSize = 32;
    uint32_t sectors = static_cast<uint32_t>(capacity);
    // All-ones means no limit; any other value caps the sectors formatted.
    if (sectorLimit != 0xFFFFFFFFu)
        sectors = std::min(sectors, sectorLimit);
    int code = SetPacketWriteParameters(true, packetSize);
    if (code != kOk)
        return code;
    // Each packet is counted as packetSize + 7 sectors, of which packetSize hold data. Example:
    // 10000 sectors with packets of 32 give 10000 / 39 = 256 packets, so 8192 blocks.
    const uint32_t blocks = sectors / (packetSize + 7) * packetSize;

    uint8_t list[16] = {0x00, 0x02, 0x00, 0x08};
    Put32(list + 12, blocks);
    // The 16-byte format list is tried first, with the block count in bytes 12-15. On
    // kIllegalRequest, a 12-byte list with the count in bytes 8-11 is sent instead.
    code = FormatUnit(7, list, 16);
    if (code == kIllegalRequest) {
        uint8_t shortList[12] = {0x00, 0x02, 0x00, 0x08};
        Put32(shortList + 8, blocks);
        code = FormatUnit(7, shortList, 12);
    }
    if (code != kOk)
        return code;
    return WaitForDiscReady();
}

// ---- Ends of a recording ----

void MmcRecorder::AbortWrite()
{
    // Both results are ignored, so the abort goes ahead even when the drive fails.
    SynchronizeCache(false);
    PreventAllowRemoval(false);
}

void MmcRecorder::ReleaseDisc()
{
    AbortWrite();
    // Dropping rawTables_ after the abort frees the raw-writing tables.
    rawTables_.reset();
}

void MmcRecorder::PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count)
{
    // Only raw writing needs preparation, and it requires 2352-byte blocks; any other length
    // throws kInternalError.
    if (writeMethod != kWriteRaw)
        return;
    if (blockLength != 2352)
        ThrowError(kInternalError);
    ScrambleSyncedSectors(static_cast<uint8_t*>(buffer), blockLength, count, trackDataMode);
}

int MmcRecorder::FinishDisc(const DiscLayout& disc)
{
    return FinishFlushAndWait(disc);
}

// Progress is reported around the final flush only when the layout asks for it.
int MmcRecorder::FinishFlushAndWait(const DiscLayout& disc)
{
    if (disc.progress)
        ReportProgress(kProgressFinalFlush);
    // When the first form of the flush is accepted, the drive is polled until ready. When it is
    // refused, the other form is tried without a wait.
    int code = SynchronizeCache(true);
    if (code == kOk)
        code = WaitForDiscReady();
    else
        code = SynchronizeCache(false);
    if (disc.progress)
        ReportProgress(kProgressFinalFlushDone);
    return code;
}

int MmcRecorder::FinishFlush(const DiscLayout& disc)
{
    if (disc.progress)
        ReportProgress(kProgressFinalFlush);
    // Flushes without waiting for the drive to become ready.
    const int code = SynchronizeCache(false);
    if (disc.progress)
        ReportProgress(kProgressFinalFlushDone);
    return code;
}

int MmcRecorder::FinishWaitOnly(const DiscLayout& disc)
{
    if (disc.progress)
        ReportProgress(kProgressFinalFlush);
    // Sends no flush and only waits for the drive to become ready.
    const int code = WaitForDiscReady();
    if (disc.progress)
        ReportProgress(kProgressFinalFlushDone);
    return code;
}

int MmcRecorder::FinishFlushQuietly(const DiscLayout&)
{
    // Flushes with no progress report and no wait.
    return SynchronizeCache(false);
}

}  // namespace orvane::recording
