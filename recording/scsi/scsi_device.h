#pragma once
// Any SCSI device the engine talks to: its address and identity, and the command layer every
// driver family builds on. All commands go through ExecuteCommand, which logs them, runs them
// through the transport with a time limit, retries busy conditions, maps the outcome to an
// engine code and keeps the status bytes of the last failure for error messages.

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/scsi/scsi_transport.h"
#include "recording/scsi/device_description.h"
#include "recording/scsi/engine_codes.h"
#include "recording/scsi/msgvec.h"

namespace orvane::recording {

class CommandLog;
class EngineContext;
class ScsiDevice;
struct ReadCacheSettings;

// What a device runs its commands through. Everything here outlives the device.
struct DeviceContext {
    platform::ScsiTransport* transport = nullptr;  // null: every command fails with -102
    platform::Clock* clock = nullptr;              // null: the system clock
    CommandLog* log = nullptr;                     // null: no command log
    EngineContext* engine = nullptr;               // null: no client (no reports, no abort)
    // The next recorder of a group that writes the same discs together; every command sent to
    // the device then goes to the whole chain. Null: the device works alone.
    ScsiDevice* groupLink = nullptr;
};

// Flags of ExecuteCommand.
enum CommandFlags : uint32_t {
    kCmdDataIn = 0x08,        // drive to host
    kCmdDataOut = 0x10,       // host to drive
    kCmdNoTimeLimit = 0x100,  // BLANK, FORMAT UNIT: the long time limit instead of the usual one
    kCmdDirect = 0x200,       // move data straight to or from the caller's buffer
    kCmdNoGroup = 0x800,      // to this device alone, also when it belongs to a group
    kCmdFailedOnly = 0x1000,  // in a group: only to the devices already marked failed
    kCmdWriting = 0x2000,     // a writing command (WRITE(10), raw writes): in a group the
                              // failed devices drop out and the others go on
};

// The most bytes one command moves through the device's bounce buffer.
inline constexpr uint32_t kBounceBufferSize = 65000;
// Bytes per data chunk the writing code sends in one command: what the bounce buffer holds.
inline constexpr uint32_t kTransferUnit = kBounceBufferSize;
// How long one command may take before it is aborted.
inline constexpr std::chrono::milliseconds kCommandTimeout{480'000};
// Blanking and formatting have no time limit of their own; a drive that never answers must still
// not hang the engine, so they get two hours.
inline constexpr std::chrono::milliseconds kLongCommandTimeout{2 * 60 * 60 * 1000};
// A group command reaches at most this many devices at once.
inline constexpr int kMaxGroupDevices = 32;
// Once one device of a group has taken a write, how much longer the others may take.
inline constexpr std::chrono::milliseconds kGroupStragglerLimit{1000};
// Submissions of one command when the transport, the target or the device reports busy.
inline constexpr int kMaxSubmissions = 10;
inline constexpr std::chrono::milliseconds kBusyRetryDelay{100};

// The six status bytes of a command: request status, host adapter status, target status, sense
// key, additional sense code, additional sense code qualifier.
using StatusBytes = std::array<uint8_t, 6>;

// The engine code of a transport outcome. `request` is the command as it was sent: a data-out
// command the drive took only in part, and a check condition without sense data, are failures.
int MapCommandStatus(const platform::ScsiResult& result, const platform::ScsiRequest& request);

// Recording speeds in kB/s by speed index: 0-16 the CD speeds 1x to 52x, 17-27 DVD rates.
// Index 255 stands for the drive's fastest speed.
inline constexpr std::array<uint16_t, 28> SpeedTable = {
    // clang-format off
    177,  353,  706,  1059, 1412, 1764, 2117, 2470, 2823, 3176,  3528,  4234,  5645,  7056,
    7762, 8468, 9173, 1385, 2770, 3324, 4155, 5540, 8310, 11080, 13850, 16620, 22160, 27700};
// clang-format on
inline constexpr uint8_t kFastestSpeedIndex = 255;

class ScsiDevice {
public:
    ScsiDevice(const DeviceContext& context, const DeviceDescription& description);
    virtual ~ScsiDevice();
    ScsiDevice(const ScsiDevice&) = delete;
    ScsiDevice& operator=(const ScsiDevice&) = delete;

    // ---- Mode page operations, each family in its own command form ----
    // Error recovery page 01h (recovery flags, read retry count).
    virtual int SetErrorRecovery(uint8_t recoveryFlags, uint8_t retryCount);
    // One block descriptor (density code, block length, block count).
    virtual int SetBlockDescriptor(uint8_t density, uint16_t blockLength, uint32_t blockCount);
    // Inactivity timer multiplier of page 0Dh.
    virtual int SetInactivityTimer(uint8_t multiplier);

    // ---- Command execution ----
    // Runs one command. `flags` is a combination of CommandFlags; `data` is read (data out) or
    // filled (data in) for `length` bytes. Data in is cleared first and only the bytes the drive
    // sent are kept (LastTransferred() tells how many). Result: 1 or a negative engine code.
    int ExecuteCommand(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength, void* data,
                       uint32_t length);
    // The engine code of the last command's outcome.
    int MapCommandStatus() const;
    // Aborts the device's pending request; true when the abort completed.
    bool AbortCommand();
    // Claims the drive for this program alone while a disc is written (no other program's
    // commands come between the recording's); throws -101 with the reason, before anything is
    // sent, when the drive is busy elsewhere or can't be opened. Held until ReleaseClaim.
    void ClaimForWriting();
    void ReleaseClaim();
    // TEST UNIT READY, retried once a second while the drive (or a device of its group) reports
    // "becoming ready" (2/04/xx), at most `tries` times, then once more; the code of the last
    // TEST UNIT READY. In a group, every device that is not ready then has its error record set.
    int WaitUntilReady(uint8_t tries);

    // The next device of the recorder group, null for the last one and for a device alone.
    ScsiDevice* GroupLink() const { return groupLink_; }
    // True when any device of the group starting here (this one included) satisfies `test`.
    template <typename Test>
    bool AnyInGroup(Test test) const
    {
        for (const ScsiDevice* d = this; d != nullptr; d = d->groupLink_)
            if (test(*d))
                return true;
        return false;
    }
    // Clears the error record of this device and of every device after it in the group.
    void ClearGroupErrors();

    // Sense data of the last command (cleared before each command).
    std::span<const uint8_t> Sense() const { return {sense_.data(), senseLength_}; }
    uint8_t GetSenseKey() const { return sense_[2] & 0x0F; }
    uint8_t GetAsc() const { return sense_[12]; }
    uint8_t GetAscq() const { return sense_[13]; }
    bool SenseIs(uint8_t key, uint8_t asc) const { return GetSenseKey() == key && GetAsc() == asc; }
    bool SenseIs(uint8_t key, uint8_t asc, uint8_t ascq) const
    {
        return SenseIs(key, asc) && GetAscq() == ascq;
    }

    uint32_t CommandsSent() const { return commandsSent_; }
    int LastResult() const { return lastResult_; }
    int LastErrorCode() const { return lastErrorCode_; }
    // Of the last failed command; later successful commands leave them alone.
    const StatusBytes& LastStatusBytes() const { return statusBytes_; }
    // Bytes the drive moved in the last command.
    size_t LastTransferred() const { return lastTransferred_; }

    // The device's own error record (cleared before each track).
    bool HasDeviceError() const { return errorFlag_; }
    const MSGVEC& DeviceError() const { return errorRecord_; }
    void SetDeviceError(int32_t code, std::initializer_list<MsgArg> args = {});
    void SetDeviceErrorFromStatus();
    void ClearDeviceError();

    // The record the command wrappers throw: -105 with the label and the device address, the
    // operation's code and the status bytes of the last failed command as the cause.
    MSGVEC CommandError(const char* label, int code) const;
    [[noreturn]] void ThrowCommandError(const char* label, int code) const;
    // `code` as it is, or the -105 record thrown when it is a failure and `throwOnFailure` is set.
    int CheckResult(int code, const char* label, bool throwOnFailure) const;

    // ---- Command builders (LUN in bits 5-7 of CDB byte 1; big-endian fields) ----
    int Inquiry(uint8_t* out36, bool throwOnFailure = false);
    int TestUnitReady(bool throwOnFailure = false);
    int StartStopUnit(bool start, bool loadEject, bool immediate);
    int PreventAllowRemoval(bool prevent);
    int ModeSelect6(const uint8_t* data, uint8_t length, bool pageFormat,
                    bool throwOnFailure = false);
    int ModeSelect10(const uint8_t* data, uint16_t length, bool pageFormat,
                     bool throwOnFailure = false);
    // The mode parameter header (4 bytes; 8 for the 10-byte form, also when the drive answered
    // with a short header), the block descriptors when asked (0 when asked and there are none),
    // then the page, cut to `length`. The header's block descriptor length tells what was handed.
    // `pageReceived`, when given, is set to the bytes of the page the drive actually sent.
    int ModeSense6(uint8_t* out, uint16_t length, uint8_t page, uint8_t pageControl,
                   bool blockDescriptors, size_t* pageReceived = nullptr);
    int ModeSense10(uint8_t* out, uint16_t length, uint8_t page, uint8_t pageControl,
                    bool blockDescriptors, size_t* pageReceived = nullptr);
    int ReadCapacity(uint32_t& lastLba, uint32_t& blockLength, bool throwOnFailure = false);
    int Read10(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba,
               uint8_t vendorBits = 0);
    int Write10(const void* buffer, uint16_t blockLength, uint16_t count, int32_t lba,
                uint8_t vendorBits = 0);
    int SetLimits12(uint32_t first, uint32_t count);
    int SynchronizeCache(bool immediate, bool throwOnFailure = false);
    int BlankCommand(uint8_t type, bool immediate, uint32_t lba);
    int FormatUnit(uint8_t formatCode, const uint8_t* data, uint16_t length);
    int ReadFormatCapacities(uint8_t* out, uint16_t length, bool throwOnFailure = false);
    // READ TOC with the format in bits 6-7 of the control byte.
    int ReadTocCommand(uint8_t* out, uint16_t length, uint8_t format);
    // READ TOC with the format in byte 2 and the MSF bit for formats 2-4; a drive that refuses
    // the MSF bit (illegal request) is asked once more without it.
    int ReadTocMsf(uint8_t* out, uint16_t length, uint8_t format);
    // READ CDDA of 2352, 2368, 2448 or 96-byte blocks (else -143, no command).
    int ReadCdda(void* out, uint16_t blockLength, uint16_t count, int32_t lba);
    // READ CD: kind 0 audio, 1 mode 1, 2 and 3 mode 2 (else -144); block lengths per kind (else
    // -143); no command is sent on a refusal.
    int ReadCd(void* out, uint8_t kind, uint16_t blockLength, uint16_t count, int32_t lba);
    // SET CD SPEED by speed index (255: FFFFh); an index outside SpeedTable is refused with -102.
    int SetCdSpeed(uint8_t readIndex, uint8_t writeIndex);

    // ---- Identity (read by the client and the drivers) ----
    std::string vendor;           // up to 8 characters
    std::string product;          // up to 16 characters
    std::string revision;         // up to 4 characters
    platform::DeviceNodes nodes;  // block node (the drive's root) and SCSI generic node
    DriverId driverId = 0;
    uint8_t deviceClass = kDeviceClassPlain;
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;

    platform::ScsiAddress Address() const { return {adapter, target, lun}; }

    // ---- The engine's client, as the writing code sees it ----
    // A report to the client's progress callback; 1 whether or not anyone listens.
    int ReportProgress(int32_t code, std::initializer_list<int32_t> args = {}) const;
    // True when the client asked the running write to stop.
    bool IsAbortRequested() const;
    // Sounds the end of a track where the client set a way to.
    void BeepDone() const;
    // The read cache's settings of the device's engine (switched off without one).
    ReadCacheSettings CacheSettings() const;

protected:
    enum class ModeForm { Six,
                          Ten };
    // The bodies of the mode page operations in either command form; the MMC families use the
    // 10-byte form.
    int SetErrorRecoveryIn(ModeForm form, uint8_t recoveryFlags, uint8_t retryCount);
    int SetBlockDescriptorIn(ModeForm form, uint8_t density, uint16_t blockLength,
                             uint32_t blockCount);
    int SetInactivityTimerIn(ModeForm form, uint8_t multiplier);

    platform::Clock& Clock() const { return *clock_; }
    uint8_t LunBits() const { return static_cast<uint8_t>(lun << 5); }

private:
    int ExecuteCommandSync(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength, void* data,
                           uint32_t length);
    int ExecuteCommandGroup(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength, void* data,
                            uint32_t length);
    // Starts a command: clears the last command's state and builds the request. kOk, or the
    // code that stops the command before anything is sent.
    int BuildRequest(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength, void* data,
                     uint32_t length);
    // Hands the built request to the transport once: -21 (after an abort) when it ran out of
    // time, -22 when the transport gave no outcome, else the mapped status.
    int SubmitOnce();
    // Ends a command with `code`: keeps its sense, the bytes moved and, on a failure, the code
    // and status bytes; hands bounced data in to `data` when `deliver` is set. Returns the
    // command's status bytes.
    StatusBytes FinishCommand(int code, uint32_t flags, void* data, uint32_t length,
                              bool deliver);
    int ModeSenseInto(bool tenByte, uint8_t* out, uint16_t length, uint8_t page,
                      uint8_t pageControl, bool blockDescriptors, size_t* pageReceived);

    platform::ScsiTransport* transport_;
    platform::Clock* clock_;
    ScsiDevice* groupLink_;  // written by the constructor only
    CommandLog* log_;
    const EngineContext* engine_;

    std::unique_ptr<uint8_t[]> bounce_;  // allocated at the first command that needs it
    platform::ScsiRequest request_;
    platform::ScsiResult result_;
    std::array<uint8_t, 32> sense_{};
    uint8_t senseLength_ = 0;
    size_t lastTransferred_ = 0;

    uint32_t commandsSent_ = 0;
    int lastResult_ = kOk;
    int lastErrorCode_ = kOk;
    StatusBytes statusBytes_{};

    bool errorFlag_ = false;
    MSGVEC errorRecord_;
};

}  // namespace orvane::recording
