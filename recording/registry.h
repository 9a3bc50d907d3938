#pragma once
// The host adapters and the devices found on them, filled once at engine start and emptied at
// shutdown; devices attached in between are not seen.
//
// Adapters are scanned in number order, at most 16 of them; on each adapter targets 0..7 (or
// 0..15) in order and, for each target, LUN 0 (or 0..7). Every address that answers INQUIRY is
// handed to the device factory; at most 64 devices are kept per adapter.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/scsi/scsi_transport.h"
#include "recording/scsi/scsi_device.h"

namespace orvane::recording {

inline constexpr int kMaxHostAdapters = 16;
inline constexpr int kMaxDevicesPerAdapter = 64;

// Class masks for ListDevicesByClass: bit n selects device class n.
inline constexpr uint16_t kClassMaskRecorders = 1u << kDeviceClassRecorder;                     // 16
inline constexpr uint16_t kClassMaskDrives = kClassMaskRecorders | (1u << kDeviceClassReader);  // 48

class HostAdapter {
public:
    HostAdapter(const platform::HostAdapterInfo& info, uint8_t adapterNumber);
    HostAdapter(const HostAdapter&) = delete;
    HostAdapter& operator=(const HostAdapter&) = delete;

    // Fills the device list (see above).
    void ScanTargets(const DeviceContext& context, bool scanAllLuns, bool sixteenTargets);
    // The device object for an INQUIRY answer at an address of this adapter, or null.
    std::unique_ptr<ScsiDevice> CreateDeviceFromInquiry(const DeviceContext& context,
                                                        uint8_t target, uint8_t lun,
                                                        std::span<const uint8_t, 36> inquiry) const;

    std::span<const std::unique_ptr<ScsiDevice>> Devices() const { return devices_; }
    size_t DeviceCount() const { return devices_.size(); }

    std::string managerId;  // trimmed, up to 16 characters
    std::string adapterId;  // trimmed, up to 16 characters
    uint8_t adapterNumber = 0;
    uint8_t hostScsiId = 7;
    uint8_t maxTargets = 8;
    uint32_t maxTransferLength = 0;
    uint16_t alignmentMask = 0;
    bool residualCount = false;

private:
    std::vector<std::unique_ptr<ScsiDevice>> devices_;
};

class DeviceRegistry {
public:
    DeviceRegistry() = default;
    ~DeviceRegistry() { DeleteAllAdapters(); }
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;

    // Takes the transport's adapter count: 1, or -4 when the transport can't say (a negative
    // count). The transport must outlive the registry's devices.
    int Attach(platform::ScsiTransport& transport);
    // Scans the first (up to) 16 adapters. An adapter that does not answer leaves its slot empty.
    void ScanHostAdapters(const DeviceContext& context, bool scanAllLuns, bool sixteenTargets);
    // Copies devices whose class bit is set in `mask`, adapters and devices in scan order, at
    // most `max`; the number copied (0 when `max` <= 0).
    int ListDevicesByClass(uint16_t mask, ScsiDevice** out, int max) const;
    // Deletes every device and adapter; the count becomes 0.
    void DeleteAllAdapters();

    int AdapterCount() const { return adapterCount_; }
    // The adapter of a slot; null for an empty slot or a slot beyond the scanned ones.
    const HostAdapter* Adapter(int slot) const;
    // The device at an address, or null.
    ScsiDevice* FindDevice(const platform::ScsiAddress& address) const;

private:
    platform::ScsiTransport* transport_ = nullptr;
    int adapterCount_ = 0;
    std::array<std::unique_ptr<HostAdapter>, kMaxHostAdapters> adapters_;
};

}  // namespace orvane::recording
