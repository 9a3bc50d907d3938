#pragma once
// A CD recorder in software: one MMC drive on one host adapter, behind the same transport the
// engine uses for real drives, so every engine path runs unchanged against it. It is strict where
// real drives are strict (a write anywhere but the next writable address is refused, data sits in
// the drive's write cache until flushed, a test write records nothing, a finalised disc takes no
// more data), keeps its disc in a folder, and can be told to misbehave command by command.
//
// Long operations (fixation, blanking, an immediate flush) take time on the injected clock: the
// drive reports "not ready, operation in progress" until that much time has passed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/folder_claim.h"
#include "platform/scsi/emulated_disc.h"
#include "platform/scsi/scsi_transport.h"

namespace orvane::platform {

// The environment variable that turns the emulated recorder on for the program; its value is the
// folder holding the emulated disc.
inline constexpr const char* kEmulatedRecorderVariable = "ORVANE_EMULATED_RECORDER";
// Set (non-empty) alongside it, the drive's long operations (fixation, blanking, cache flushing)
// finish at once instead of taking a real drive's time.
inline constexpr const char* kEmulatedRecorderInstantVariable = "ORVANE_EMULATED_RECORDER_INSTANT";
// The medium in the drive ("cdr", "cdrw", "pressed", "dvd-r", "dvd-rw", "dvd+r", "dvd+rw",
// "dvd-rom", "none"); without it, a file named "media" in the folder holding one of the names.
// A disc of another kind kept in the folder is replaced by a fresh one of the named kind.
inline constexpr const char* kEmulatedRecorderMediaVariable = "ORVANE_EMULATED_RECORDER_MEDIA";
inline constexpr const char* kEmulatedRecorderMediaFile = "media";
// The driver id the drive identifies as (hexadecimal, "0x1015" or "1015"): it answers INQUIRY
// with the first product of the drive-model tables that selects the id, and a reader id's drive
// reads in the forms of its family (EmulatedIdentity, resolved by the engine).
inline constexpr const char* kEmulatedRecorderIdVariable = "ORVANE_EMULATED_RECORDER_ID";

struct EmulatedSense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    friend bool operator==(const EmulatedSense&, const EmulatedSense&) = default;
};

// One rule of misbehaviour. A rule looks at the commands whose opcode it names (or all commands),
// lets `skip` of them pass, then fires on the next `times` (forever when negative).
struct EmulatedFault {
    enum class Kind : uint8_t {
        Sense,                    // CHECK CONDITION with `sense`
        CheckWithoutSense,        // CHECK CONDITION, but no sense data comes back
        TargetBusy,               // target status BUSY
        TransportBusy,            // the transport can't take the request now
        Timeout,                  // the command doesn't complete within the request's time limit
        ShortAnswer,              // the command succeeds but returns only `bytes` bytes of data
        TransportError,           // the request ends with `requestStatus` and `hostStatus`
        Underrun,                 // the write reaching `lba` finds the drive's buffer run dry: a
                                  // failed write and a damaged track unless underrun protection is on
        UnitAttentionAfterClose,  // a session close the drive took leaves a unit attention,
                                  // "medium may have changed" (6/28/00), for the next command
        ShortModeHeader,          // MODE SENSE(10) is answered with the 4-byte header of MODE SENSE(6)
    };

    Kind kind = Kind::Sense;
    int opcode = -1;  // -1: any command
    int skip = 0;
    int times = 1;
    EmulatedSense sense{};
    size_t bytes = 0;
    uint8_t requestStatus = kRequestError;
    uint8_t hostStatus = kHostOk;
    int64_t lba = -1;  // WRITE(10) only: the rule matches writes that cover this LBA

    // 2/04/08, "long write in progress", on `times` WRITE(10) commands.
    static EmulatedFault LongWriteInProgress(int times);
    static EmulatedFault SenseOn(uint8_t opcode, EmulatedSense sense, int times = 1, int skip = 0);
    static EmulatedFault BusyOn(uint8_t opcode, int times);
    static EmulatedFault TimeoutOn(uint8_t opcode, int times = 1);
    static EmulatedFault ShortAnswerOn(uint8_t opcode, size_t bytes, int times = 1);
    static EmulatedFault UnderrunAt(int64_t lba);
    static EmulatedFault UnitAttentionAfterClose(int times = 1);
    static EmulatedFault ShortModeHeader(int times = -1);
};

// How a drive reads where it departs from the common command set: reading drives of older
// families answer in older mode forms, take vendor speed pages and deliver the Q subchannel of
// 2368-byte reads in forms of their own. Every drive answers READ(10), READ CD, READ CDDA (D8h)
// and the vendor CD-DA read D4h (10 or 12 bytes) on the sectors of its disc.
struct EmulatedReadForms {
    enum class Q : uint8_t {
        Bcd,              // control and ADR, track, index, both times in BCD, zero byte
        PlainTrackIndex,  // track number and index as plain numbers
        PlainPosition,    // track, index and both times as plain numbers
        SplitControl,     // control and ADR in two bytes, the positions one byte later
    };
    Q q = Q::Bcd;
    // MODE SENSE(6) answers with a block descriptor, and the error recovery page (01h) is the
    // 8-byte page of older drives.
    bool olderModePages = false;
    // The vendor speed pages 20h and 31h (two bytes each) can be sensed and selected.
    bool vendorSpeedPages = false;
    // Page 20h carries one byte instead of two.
    bool shortSpeedPage20 = false;
};

// What a drive identifies as, for the identity a driver id names.
struct EmulatedIdentity {
    std::string vendor;
    std::string product;
    std::string revision;
    std::string adapterName;
    EmulatedReadForms read;
};

// The identity of a driver id, or none when the id names no drive (supplied by the engine, which
// knows the drive models).
using EmulatedIdentityLookup = std::function<std::optional<EmulatedIdentity>(uint16_t driverId)>;

struct EmulatedRecorderOptions {
    // Where the disc lives. Required.
    std::filesystem::path folder;
    std::string vendor = "EMULATED";
    std::string product = "CRD-BP1500P";
    std::string revision = "1.00";
    std::string adapterName = "ATAPI";
    EmulatedReadForms read;
    uint8_t target = 0;
    // The disc in the drive at start, unless `keepDisc` finds one in the folder.
    EmulatedMedia media = EmulatedMedia::CdR;
    bool keepDisc = true;
    // With keepDisc: a kept disc of another kind than `media` is replaced all the same.
    bool keepOnlySameMedia = false;
    // Last possible start of the lead-out (LBA): the disc's capacity.
    int32_t leadOutLimit = EmulatedDiscLayout::kDefaultLeadOutLimit;
    // The drive's write cache, in 2352-byte blocks; older data reaches the disc when it is full.
    size_t cacheBlocks = 1024;
    bool underrunProtection = true;  // the drive offers BUFE in page 05h
    Clock::Duration fixationTime{std::chrono::seconds(45)};
    Clock::Duration minimalBlankTime{std::chrono::seconds(90)};
    Clock::Duration fullBlankTime{std::chrono::seconds(600)};
    Clock::Duration flushTime{std::chrono::seconds(2)};
    // How long a command that times out keeps the caller when the request sets no time limit.
    Clock::Duration hangTime{std::chrono::seconds(600)};
};

class EmulatedRecorder final : public ScsiTransport {
public:
    struct TraceEntry {
        std::array<uint8_t, 16> cdb{};
        uint8_t cdbLength = 0;
        std::vector<uint8_t> dataOut;  // parameter data of non-WRITE commands
        ScsiResult result;
        Clock::Duration at{0};
    };

    explicit EmulatedRecorder(EmulatedRecorderOptions options, Clock& clock = Clock::System());
    ~EmulatedRecorder() override;

    // The disc folder could be used.
    bool Valid() const;

    int AdapterCount() override;
    bool InquireAdapter(uint8_t adapter, HostAdapterInfo& info) override;
    bool GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes) override;
    ScsiResult Execute(const ScsiRequest& request) override;
    bool Abort(const ScsiAddress& address) override;
    // The drive's disc folder is locked for the writer (a lock file every emulated drive on the
    // folder honours, in this process or another): a second program writing into the same
    // folder finds the drive busy. Claimed, the drive reads its disc afresh from the folder,
    // where another program may have recorded since.
    bool Claim(const ScsiAddress& address, std::string& reason) override;
    void Release(const ScsiAddress& address) override;

    ScsiAddress Address() const { return {0, options_.target, 0}; }

    // Misbehaviour, medium handling and inspection for tests and tools.
    void AddFault(const EmulatedFault& fault);
    void ClearFaults();
    // Puts a fresh disc in and closes the tray (the drive then reports a medium change).
    void InsertDisc(EmulatedMedia media);
    // Takes the disc out; the tray stays closed.
    void RemoveDisc();
    // The latest commands, oldest first (the trace keeps the last 65536).
    std::vector<TraceEntry> Trace() const;
    void ClearTrace();
    // A copy of the disc's recorded state, and its sectors (unrecorded ones read as zeros).
    EmulatedDiscLayout Disc() const;
    std::vector<uint8_t> ReadDiscSectors(int32_t lba, size_t count) const;
    // The current values of a mode page (without header), empty when the drive has no such page.
    std::vector<uint8_t> ModePage(uint8_t page) const;
    // The drive's current density code (of the last block descriptor selected).
    uint8_t DensityCode() const;
    // Speeds asked for by the last SET CD SPEED, in kB/s (FFFFh: the fastest).
    uint16_t RequestedReadSpeed() const;
    uint16_t RequestedWriteSpeed() const;
    bool TrayOpen() const;
    bool RemovalPrevented() const;
    size_t CachedBlocks() const;
    int ProtectedUnderruns() const;
    int Aborts() const;
    std::filesystem::path BinPath() const { return options_.folder / "disc.bin"; }
    std::filesystem::path CuePath() const { return options_.folder / "disc.cue"; }

private:
    friend class EmulatedCommands;
    struct State;
    EmulatedRecorderOptions options_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
    FileLock lock_;  // the folder's lock file, held while claimed
};

// The emulated recorder the program uses when ORVANE_EMULATED_RECORDER names a folder (created,
// private, when missing); null when the variable is unset or empty, or the folder can't be used.
// With ORVANE_EMULATED_RECORDER_ID set, the drive takes the identity `lookup` gives for the id;
// null when the id is not a hexadecimal number or `lookup` finds no drive for it.
std::unique_ptr<EmulatedRecorder> CreateEmulatedRecorderFromEnvironment(Clock& clock = Clock::System(),
                                                                        const EmulatedIdentityLookup& lookup = {});

}  // namespace orvane::platform
