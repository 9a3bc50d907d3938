#pragma once
// Inside the emulated recorder: the drive's state and the MMC command handlers. Private to the
// emulator's own sources.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/emulated_sao.h"

namespace orvane::platform {

namespace emulated {

// Opcodes the drive answers.
enum : uint8_t {
    kTestUnitReady = 0x00,
    kRequestSense = 0x03,
    kInquiry = 0x12,
    kModeSelect6 = 0x15,
    kModeSense6 = 0x1A,
    kStartStopUnit = 0x1B,
    kPreventAllow = 0x1E,
    kReadFormatCapacities = 0x23,
    kReadCapacity = 0x25,
    kRead10 = 0x28,
    kWrite10 = 0x2A,
    kSynchronizeCache = 0x35,
    kReadToc = 0x43,
    kReadDiscInformation = 0x51,
    kReadTrackInformation = 0x52,
    kModeSelect10 = 0x55,
    kModeSense10 = 0x5A,
    kCloseTrackSession = 0x5B,
    kSendCueSheet = 0x5D,
    kBlank = 0xA1,
    kSetCdSpeed = 0xBB,
    kReadCd = 0xBE,
    kVendorReadCdda = 0xD4,  // 10 or 12 bytes, by the drive's family
    kReadCdda = 0xD8,
    kFormatUnit = 0x04,
    kGetConfiguration = 0x46,
    kReserveTrack = 0x53,
    kReadDvdStructure = 0xAD,
};

inline constexpr uint16_t kMaxReadSpeed = 7056;   // 40x
inline constexpr uint16_t kMaxWriteSpeed = 4234;  // 24x
inline constexpr size_t kPage05Size = 52;
inline constexpr size_t kPage2ASize = 26;
inline constexpr size_t kPage01Size = 12;
inline constexpr size_t kPage0DSize = 8;
inline constexpr size_t kTraceDataLimit = 4096;
inline constexpr size_t kTraceEntries = 65536;

// Sense conditions.
inline constexpr EmulatedSense kNoSense{0, 0, 0};
inline constexpr EmulatedSense kNoMedium{2, 0x3A, 0x00};
inline constexpr EmulatedSense kTrayOpen{2, 0x3A, 0x02};
inline constexpr EmulatedSense kOperationInProgress{2, 0x04, 0x07};
inline constexpr EmulatedSense kLongWriteInProgress{2, 0x04, 0x08};
inline constexpr EmulatedSense kWriteError{3, 0x0C, 0x00};
inline constexpr EmulatedSense kLossOfStreaming{3, 0x0C, 0x09};
inline constexpr EmulatedSense kInvalidOpcode{5, 0x20, 0x00};
inline constexpr EmulatedSense kAddressOutOfRange{5, 0x21, 0x00};
inline constexpr EmulatedSense kInvalidWriteAddress{5, 0x21, 0x02};
inline constexpr EmulatedSense kInvalidFieldInCdb{5, 0x24, 0x00};
inline constexpr EmulatedSense kLunNotSupported{5, 0x25, 0x00};
inline constexpr EmulatedSense kInvalidFieldInParameters{5, 0x26, 0x00};
inline constexpr EmulatedSense kParameterListLength{5, 0x1A, 0x00};
inline constexpr EmulatedSense kIncompatibleMedium{5, 0x30, 0x05};
inline constexpr EmulatedSense kCommandSequenceError{5, 0x2C, 0x00};
inline constexpr EmulatedSense kSavingNotSupported{5, 0x39, 0x00};
inline constexpr EmulatedSense kRemovalPrevented{5, 0x53, 0x02};
inline constexpr EmulatedSense kIllegalModeForTrack{5, 0x64, 0x00};
inline constexpr EmulatedSense kMediumChanged{6, 0x28, 0x00};
inline constexpr EmulatedSense kDataPhaseError{0x0B, 0x4B, 0x00};
inline constexpr EmulatedSense kIncompatibleFormat{5, 0x30, 0x02};
inline constexpr EmulatedSense kWriteProtected{7, 0x27, 0x00};

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void PutBe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Minute, second and frame of an LBA; lead-in addresses (below -150) count from 100 minutes back.
inline void LbaMsf(int32_t lba, uint8_t* out)
{
    const int32_t value = lba < -150 ? lba + 450150 : lba + 150;
    out[0] = static_cast<uint8_t>(value / 4500);
    out[1] = static_cast<uint8_t>((value % 4500) / 75);
    out[2] = static_cast<uint8_t>(value % 75);
}

// A four-byte address field: the LBA, or 0, minute, second, frame.
inline void PutAddress(uint8_t* p, int32_t lba, bool msf)
{
    if (msf) {
        p[0] = 0;
        LbaMsf(lba, p + 1);
    } else {
        PutBe32(p, static_cast<uint32_t>(lba));
    }
}

// Bytes per block for a data block type of page 05h; 0 when the type is not valid.
inline size_t BlockSize(uint8_t dataBlockType)
{
    switch (dataBlockType) {
    case 0: return 2352;
    case 1: return 2368;
    case 2:
    case 3: return 2448;
    case 8: return 2048;
    case 9: return 2336;
    case 10: return 2048;
    case 11: return 2056;
    case 12: return 2324;
    case 13: return 2332;
    default: return 0;
    }
}

inline size_t CommandLength(uint8_t opcode)
{
    if (opcode < 0x20) return 6;
    if (opcode < 0x60) return 10;
    if (opcode >= 0xA0 && opcode < 0xC0) return 12;
    if (opcode == kVendorReadCdda) return 10;
    if (opcode == kReadCdda) return 12;
    return 0;
}

// The sector the drive records for one block of the host's data (2352 bytes into `out`).
void ToRawSector(const uint8_t* block, uint8_t type, int32_t lba, const uint8_t* subheader, uint8_t* out);
// Whether a write parameters page holds a combination the drive can record.
bool ValidPage05(const uint8_t* page);

void SetSense(ScsiResult& r, const EmulatedSense& sense);
void SetGood(ScsiResult& r);

}  // namespace emulated

// This header is only included by the emulator's own sources.
using namespace emulated;

struct EmulatedRecorder::State {
    explicit State(const std::filesystem::path& folder) : disc(folder) {}

    struct FaultSlot {
        EmulatedFault rule;
        int seen = 0;
        int fired = 0;
        bool Live() const { return rule.times < 0 || fired < rule.times; }
    };

    // What one command answers.
    struct Reply {
        ScsiResult result;
        std::vector<uint8_t> data;  // data in, before the allocation length is applied
        size_t allocation = 0;
    };

    EmulatedDisc disc;
    bool trayOpen = false;
    bool prevent = false;
    bool mediumChanged = false;
    Clock::Duration busyUntil{0};
    Clock::Duration busyStart{0};
    EmulatedSense busySense = kOperationInProgress;

    std::array<uint8_t, kPage05Size> page05{};
    std::array<uint8_t, kPage05Size> page05Mask{};
    std::array<uint8_t, kPage05Size> page05Default{};
    std::array<uint8_t, kPage2ASize> page2A{};
    std::array<uint8_t, kPage01Size> page01{};
    std::array<uint8_t, kPage01Size> page01Mask{};
    std::array<uint8_t, kPage01Size> page01Default{};
    std::array<uint8_t, kPage0DSize> page0D{};
    std::array<uint8_t, kPage0DSize> page0DMask{};
    std::array<uint8_t, kPage0DSize> page0DDefault{};
    uint32_t blockLength = 2048;
    uint8_t density = 0;
    // The vendor speed pages of older reading drives (EmulatedReadForms::vendorSpeedPages).
    std::array<uint8_t, 4> page20{0x20, 0x02, 0x00, 0x00};
    std::array<uint8_t, 4> page31{0x31, 0x02, 0x00, 0x00};
    uint16_t readSpeed = 0xFFFF;
    uint16_t writeSpeed = 0xFFFF;

    // The track being written: opened by its first WRITE, ended by CLOSE TRACK/SESSION.
    bool trackOpen = false;
    bool trackSimulated = false;
    EmulatedTrack track;
    int32_t written = 0;         // blocks taken into the track, cached ones included
    std::vector<uint8_t> cache;  // raw sectors not yet on the disc
    int32_t cacheLba = 0;

    std::vector<FaultSlot> faults;
    std::deque<EmulatedRecorder::TraceEntry> trace;  // the latest kTraceEntries commands
    int protectedUnderruns = 0;
    int aborts = 0;

    // A session written at once (emulated_sao.cpp).
    DiscAtOnce dao;
    // DVD-R and DVD-RW: the size of the track RESERVE TRACK set aside, 0 when none.
    int32_t dvdReserved = 0;
};

// The command handlers. They run under the recorder's lock.
class EmulatedCommands {
public:
    using State = EmulatedRecorder::State;
    using Reply = State::Reply;

    EmulatedCommands(const EmulatedRecorderOptions& options, Clock& clock, State& s, const ScsiRequest& request)
        : o_(options), clock_(clock), s_(s), rq_(request), cdb_(request.cdb.data())
    {
    }

    void Run(Reply& reply);
    // The DVD commands, and the commands a DVD in the drive answers otherwise than a CD
    // (emulated_dvd.cpp). False when the CD handlers answer the command.
    bool RunDvd(Reply& reply);

private:
    bool Fail(Reply& r, const EmulatedSense& sense)
    {
        SetSense(r.result, sense);
        return false;
    }
    bool NeedMedium(Reply& r)
    {
        if (s_.trayOpen) return Fail(r, kTrayOpen);
        if (s_.disc.media == EmulatedMedia::None) return Fail(r, kNoMedium);
        return true;
    }
    bool TestWrite() const { return (s_.page05[2] & 0x10) != 0; }
    int32_t Pause() const { return Be16(&s_.page05[14]); }
    int32_t ExpectedWriteAddress() const
    {
        return s_.trackOpen ? s_.track.start + s_.written : s_.disc.NextTrackStart(Pause());
    }
    // Takes `duration` of the drive's time: at once in the background for immediate commands (the
    // drive answers `busy` meanwhile), else before the command completes. False when the
    // request's time limit ran out first.
    bool LongOperation(Reply& r, bool immediate, Clock::Duration duration, EmulatedSense busy);
    bool Commit(size_t blocks);
    bool Flush() { return Commit(s_.cache.size() / EmulatedDisc::kSectorSize); }
    bool CloseOpenTrack();

    void Inquiry(Reply& r);
    void RequestSense(Reply& r);
    void ModeSense(Reply& r, bool ten);
    void ModeSelect(Reply& r, bool ten);
    void StartStop(Reply& r);
    void ReadDiscInformation(Reply& r);
    void ReadTrackInformation(Reply& r);
    void ReadToc(Reply& r);
    void ReadCapacity(Reply& r);
    void ReadFormatCapacities(Reply& r);
    void Write(Reply& r);
    void SynchronizeCache(Reply& r);
    void CloseTrackSession(Reply& r);
    void Blank(Reply& r);
    // READ(10), READ CD, READ CDDA and the vendor CD-DA read (emulated_read.cpp).
    void Read(Reply& r);

    // Session-at-once and raw writing, and the CD-TEXT they leave (emulated_sao.cpp).
    void SendCueSheet(Reply& r);
    void WriteAtOnce(Reply& r);
    void WriteRaw(Reply& r);
    void SynchronizeAtOnce(Reply& r);
    void ReadCdText(Reply& r);
    bool FinishDiscAtOnce();
    void ReadDvdStructure(Reply& r);
    void GetConfiguration(Reply& r);
    void FormatUnit(Reply& r);
    void ReserveTrack(Reply& r);
    void DvdDiscInformation(Reply& r);
    void DvdTrackInformation(Reply& r);
    void DvdFormatCapacities(Reply& r);
    void DvdWrite(Reply& r);
    void DvdSynchronizeCache(Reply& r);
    void DvdCloseTrackSession(Reply& r);
    // Ends the track being written on a DVD: recorded, and for DVD+RW merged with what the disc
    // held before. With `close`, the disc is closed behind it.
    bool EndDvdTrack(bool close);

    const EmulatedRecorderOptions& o_;
    Clock& clock_;
    State& s_;
    const ScsiRequest& rq_;
    const uint8_t* cdb_;
};

}  // namespace orvane::platform
