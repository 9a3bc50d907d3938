#pragma once
// The Linux SCSI transport: CD and DVD drives found in sysfs (the SCSI generic class, else the
// sr block devices, else the /dev/sr* nodes themselves), commands sent with the SG_IO ioctl.
//
// Host adapters are the (host, channel) pairs that carry at least one CD/DVD drive or medium
// changer, in host order. Disks are left out: nothing of the engine asks for them, and opening
// them needs privileges a user should not need to list drives. Adapters driven by libata (AHCI,
// PATA and SATA controllers) call themselves "ATAPI", so that an unlisted drive on them is known
// to speak the MMC command set.
//
// Outcomes are reported in the engine's request/host/target status terms; the SG_IO result is
// mapped as follows:
//   ioctl fails: EINTR is reissued; EBUSY, EAGAIN -> request 0xE5 (busy, retried by the engine);
//     ENOMEM -> 0xE9; EINVAL -> 0xE0; EPERM, EACCES -> 0x80 (a command only privileged users
//     may send); ENODEV, ENXIO, EBADF -> 0x82; EIO on a transfer above the adapter's limit ->
//     0xE6; anything else -> request 0x04 with host and target status 0.
//   time-out (driver or host status) -> timedOut, request still pending.
//   host status: no connect, bad target, fail-fast -> host 0x11; bus busy, retry, requeue,
//     disrupted, soft error -> request 0xE5; abort -> request 0x02; parity -> host 0x0F;
//     reset -> host 0x0E; error -> host 0x14; other -> host 0xFF.
//   SCSI status: good -> request 0x01 (a data-out transfer short of its length -> host 0x12);
//     check condition -> target 0x02 with the sense in fixed format (descriptor-format sense is
//     converted); busy and task set full -> target 0x08; reservation conflict -> 0x18; any
//     other status is passed on as the target status.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scsi/scsi_transport.h"

namespace orvane::platform {

// The system calls the transport makes; tests replace them.
class SgSystem {
public:
    virtual ~SgSystem() = default;
    // Returns a descriptor, or -1 with the error number in `error`.
    virtual int Open(const std::string& path, int flags, int& error);
    virtual int Close(int fd);
    // Returns the ioctl's result; on failure -1 with the error number in `error`.
    virtual int Ioctl(int fd, unsigned long request, void* argument, int& error);
};

struct SgTransportOptions {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    SgSystem* system = nullptr;  // null: the real system calls
    // Told why a device could not be used (no permission, a command the kernel refused).
    std::function<void(const std::string&)> diagnostic;
};

class SgTransport final : public ScsiTransport {
public:
    explicit SgTransport(SgTransportOptions options = {});
    ~SgTransport() override;
    SgTransport(const SgTransport&) = delete;
    SgTransport& operator=(const SgTransport&) = delete;

    int AdapterCount() override;
    bool InquireAdapter(uint8_t adapter, HostAdapterInfo& info) override;
    bool GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes) override;
    ScsiResult Execute(const ScsiRequest& request) override;
    // The kernel aborts a command whose time limit ran out before SG_IO returns, so there is
    // never a pending request left to abort.
    bool Abort(const ScsiAddress& address) override;
    // Reopens the device node with O_EXCL (the sg driver then lets no other program open it) and
    // holds the drive's block node with O_EXCL as well where it has one (no mount, no probe that
    // asks for it exclusively). A node busy elsewhere is refused with a text that says so.
    bool Claim(const ScsiAddress& address, std::string& reason) override;
    void Release(const ScsiAddress& address) override;
    void SetDiagnosticSink(DiagnosticSink sink) override;

    // The device node commands go to ("/dev/sg1", "/dev/sr0"), empty when there is no device.
    std::string DeviceNode(const ScsiAddress& address) const;
    // The block device node of a drive (its "root"), empty when there is none.
    std::string BlockNode(const ScsiAddress& address) const;

    // Time limit used for a request that asks for none: SG_IO has no "wait for ever".
    static constexpr uint32_t kUnlimitedTimeoutMs = 2u * 60u * 60u * 1000u;

private:
    struct Device {
        uint8_t target = 0;
        uint8_t lun = 0;
        uint8_t type = 31;
        std::string node;       // what commands go to
        std::string blockNode;  // "/dev/srN" or empty
        uint32_t maxTransfer = 0;
        int fd = -1;
        int claimFd = -1;       // the block node, held exclusively while claimed
        bool claimed = false;   // `fd` was opened exclusively
        bool readOnly = false;  // `fd` was opened for reading only
    };
    struct Adapter {
        int host = 0;
        int channel = 0;
        HostAdapterInfo info;
        std::vector<Device> devices;
    };

    // The steps of a command (see Execute).
    Device* CheckRequest(const ScsiRequest& request, ScsiResult& result);
    bool OpenDevice(Device& device, ScsiResult& result);
    void MapIoctlFailure(const Device& device, const ScsiRequest& request, int error,
                         ScsiResult& result) const;

    void Enumerate();
    Device* Find(const ScsiAddress& address);
    const Device* Find(const ScsiAddress& address) const;
    void Diagnose(const std::string& text) const;

    SgTransportOptions options_;
    mutable std::vector<std::string> pendingDiagnostics_;  // told before there was a sink
    std::unique_ptr<SgSystem> ownSystem_;
    SgSystem* system_ = nullptr;
    std::vector<Adapter> adapters_;
};

// "cannot open NODE: REASON", and for a node the user may not open, who may: the node's group
// and mode, and whether this user is in that group.
std::string OpenFailureText(const std::string& node, int error);

// Converts sense data to fixed format (response code 70h/71h, key in byte 2, ASC and ASCQ in
// bytes 12 and 13). Fixed-format input is copied; descriptor-format input (72h/73h) is rebuilt
// from its header, information and sense-key-specific descriptors. Only the `length` bytes
// received are read. Returns the length of the fixed-format result (0 for no usable sense).
size_t NormaliseSense(const uint8_t* sense, size_t length, std::array<uint8_t, 32>& out);

}  // namespace orvane::platform
