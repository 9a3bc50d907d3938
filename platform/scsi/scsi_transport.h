#pragma once
// The SCSI pass-through the recording engine talks to drives through: host adapters with targets
// and LUNs, one command at a time per device, with sense data and a time limit. Implementations:
// Linux SG_IO, the emulated recorder, and scripted transports in tests.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane::platform {

struct ScsiAddress {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    friend bool operator==(const ScsiAddress&, const ScsiAddress&) = default;
};

// Where a device lives on this machine. A recorder's root is its block node.
struct DeviceNodes {
    std::string block;    // the block device ("/dev/sr0"); empty when there is none
    std::string generic;  // the SCSI generic device ("/dev/sg1"); empty when there is none
    friend bool operator==(const DeviceNodes&, const DeviceNodes&) = default;
};

// What a host adapter says about itself.
struct HostAdapterInfo {
    std::string managerId;  // up to 16 characters, e.g. the transport's name
    std::string adapterId;  // up to 16 characters; "ATAPI" for ATA packet interface adapters
    uint8_t hostScsiId = 7;
    uint8_t maxTargets = 8;
    uint32_t maxTransferLength = 65536;
    uint16_t alignmentMask = 0;
    bool residualSupported = true;
};

enum class DataDirection : uint8_t { None,
                                     In,
                                     Out };

struct ScsiRequest {
    ScsiAddress address;
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLength = 6;  // 6, 10, 12 or 16
    DataDirection direction = DataDirection::None;
    uint8_t* data = nullptr;  // In: filled by the drive; Out: read by the drive
    size_t length = 0;
    // Zero means no time limit (blanking and formatting can take very long).
    std::chrono::milliseconds timeout{0};
};

// Request status, as the engine's status mapping reads it.
enum RequestStatus : uint8_t {
    kRequestPending = 0x00,
    kRequestCompleted = 0x01,
    kRequestAborted = 0x02,
    kRequestAbortFailed = 0x03,
    kRequestError = 0x04,  // see hostStatus and targetStatus
    kRequestInvalidCommand = 0x80,
    kRequestInvalidAdapter = 0x81,
    kRequestNoDevice = 0x82,
    // 0xE0..0xE9: transport-level failures; "busy" (the transport could not take the request
    // now) is retried by the engine.
    kRequestTransportBusy = 0xE5,
};

// Host adapter status values the engine maps (0 when the adapter saw no problem).
enum HostStatus : uint8_t {
    kHostOk = 0x00,
    kHostTimeout = 0x09,
    kHostCommandTimeout = 0x0B,
    kHostMessageRejected = 0x0D,
    kHostBusReset = 0x0E,
    kHostParityError = 0x0F,
    kHostRequestSenseFailed = 0x10,
    kHostSelectionTimeout = 0x11,
    kHostDataOverUnderrun = 0x12,
    kHostUnexpectedBusFree = 0x13,
    kHostPhaseSequenceFailure = 0x14,
};

// SCSI target status values.
enum TargetStatus : uint8_t {
    kTargetGood = 0x00,
    kTargetCheckCondition = 0x02,
    kTargetBusy = 0x08,
    kTargetReservationConflict = 0x18,
};

struct ScsiResult {
    uint8_t requestStatus = kRequestPending;
    uint8_t hostStatus = kHostOk;
    uint8_t targetStatus = kTargetGood;
    // Sense data in fixed format (descriptor-format sense is converted by the transport).
    std::array<uint8_t, 32> sense{};
    uint8_t senseLength = 0;  // bytes of sense actually returned
    // Bytes actually moved to or from the data buffer; never more than the request's length.
    size_t transferred = 0;
    // The time limit ran out before the command completed; the caller aborts the request.
    bool timedOut = false;
};

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;

    // How many host adapters there are; negative when the transport is not usable.
    virtual int AdapterCount() = 0;
    virtual bool InquireAdapter(uint8_t adapter, HostAdapterInfo& info) = 0;
    // The peripheral device type of an address (31 when none) and its device nodes (empty when
    // none).
    virtual bool GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes) = 0;
    // Runs one command to completion, failure or time-out. Never throws.
    virtual ScsiResult Execute(const ScsiRequest& request) = 0;
    // Aborts the request pending on an address; true when the abort completed.
    virtual bool Abort(const ScsiAddress& address) = 0;

    // Claims the device for this program alone while a disc is written, so that no other
    // program's commands (an automounter's probe, another burner) come between the recording's.
    // True when the claim is held, also when it already was; false with the reason (the drive is
    // busy elsewhere, the user may not open it) when not. Transports whose devices no other
    // program can reach hold every claim at once.
    virtual bool Claim(const ScsiAddress& address, std::string& reason)
    {
        (void)address;
        (void)reason;
        return true;
    }
    // Gives a claim back; the device stays usable.
    virtual void Release(const ScsiAddress& address) { (void)address; }
    // Where the transport tells why a device could not be used (no permission, busy elsewhere):
    // the command log. What it had to tell before a sink was set is passed on at once.
    using DiagnosticSink = std::function<void(const std::string&)>;
    virtual void SetDiagnosticSink(DiagnosticSink sink) { (void)sink; }
};

}  // namespace orvane::platform
