/*
 * Keeps the host adapters and SCSI devices found through a transport. Attach binds the transport
 * and notes how many adapters it reports. ScanHostAdapters fills one slot per adapter that
 * answers, and each HostAdapter probes its addresses with INQUIRY, keeping a model-specific device
 * for each one that answers and is recognised. The registry owns the adapters and each adapter
 * owns its devices, so pointers from ListDevicesByClass, FindDevice and Adapter last only until
 * their slot is reset or replaced.
 */
#include "recording/registry.h"

#include <algorithm>
#include <utility>

#include "recording/device_factory.h"

namespace orvane::recording {

namespace {

std::string TrimAdapterText(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // At most the first 16 bytes of the text reach TrimIdentification.
    return TrimIdentification(std::span<const uint8_t>(bytes, std::min<size_t>(text.size(), 16)));
}

}  // namespace

HostAdapter::HostAdapter(const platform::HostAdapterInfo& info, uint8_t number)
    : managerId(TrimAdapterText(info.managerId)),
      adapterId(TrimAdapterText(info.adapterId)),
      adapterNumber(number),
      hostScsiId(info.hostScsiId),
      maxTargets(info.maxTargets),
      maxTransferLength(info.maxTransferLength),
      alignmentMask(info.alignmentMask),
      residualCount(info.residualSupported) {}

std::unique_ptr<ScsiDevice> HostAdapter::CreateDeviceFromInquiry(
    const DeviceContext& context, uint8_t target, uint8_t lun,
    std::span<const uint8_t, 36> inquiry) const
{
    std::optional<DeviceDescription> description = DescribeInquiry(inquiry, adapterId);
    // An INQUIRY that DescribeInquiry can't describe gives no device.
    if (!description) return nullptr;
    description->adapter = adapterNumber;
    description->target = target;
    description->lun = lun;
    // Nodes stay empty unless a transport is present and its GetDeviceType call succeeds.
    description->nodes = {};
    if (context.transport != nullptr) {
        uint8_t type = 31;
        platform::DeviceNodes nodes;
        if (context.transport->GetDeviceType({adapterNumber, target, lun}, type, nodes))
            description->nodes = std::move(nodes);
    }
    return CreateModelDevice(context, *description);
}

void HostAdapter::ScanTargets(const DeviceContext& context, bool scanAllLuns, bool sixteenTargets)
{
    // 8 or 16 targets, with LUN 0 only or LUNs 0 to 7, give up to 128 addresses.
    const int targets = sixteenTargets ? 16 : 8;
    const int luns = scanAllLuns ? 8 : 1;
    for (int target = 0; target < targets; ++target) {
        for (int lun = 0; lun < luns; ++lun) {
            // Stops the whole scan once the adapter holds kMaxDevicesPerAdapter devices.
            if (devices_.size() >= kMaxDevicesPerAdapter) return;
            // A temporary device asks; a failed INQUIRY just means nothing answers there.
            DeviceDescription probe;
            probe.adapter = adapterNumber;
            probe.target = static_cast<uint8_t>(target);
            probe.lun = static_cast<uint8_t>(lun);
            std::array<uint8_t, 36> inquiry{};
            {
                // The probe device lives only in this block, so it is gone before the model device
                // for the same address is created.
                ScsiDevice temporary(context, probe);
                if (temporary.Inquiry(inquiry.data(), false) != kOk) continue;
            }
            if (auto device = CreateDeviceFromInquiry(context, probe.target, probe.lun, inquiry)) {
                devices_.push_back(std::move(device));
            }
        }
    }
}

int DeviceRegistry::Attach(platform::ScsiTransport& transport)
{
    // Clears adapters first, and DeleteAllAdapters also drops the transport, so transport_ is set
    // only afterwards. A negative count gives -4 and leaves the registry empty, with no transport.
    DeleteAllAdapters();
    const int count = transport.AdapterCount();
    if (count < 0) return -4;
    transport_ = &transport;
    // Capped at 255 so that every slot fits the uint8_t number passed to InquireAdapter.
    adapterCount_ = std::min(count, 255);
    return kOk;
}

void DeviceRegistry::ScanHostAdapters(const DeviceContext& context, bool scanAllLuns,
                                      bool sixteenTargets)
{
    if (transport_ == nullptr) return;
    const int scanned = std::min(adapterCount_, kMaxHostAdapters);
    for (int slot = 0; slot < scanned; ++slot) {
        platform::HostAdapterInfo info;
        // A slot whose adapter inquiry fails is skipped and keeps whatever it held.
        if (!transport_->InquireAdapter(static_cast<uint8_t>(slot), info)) continue;
        auto adapter = std::make_unique<HostAdapter>(info, static_cast<uint8_t>(slot));
        adapter->ScanTargets(context, scanAllLuns, sixteenTargets);
        adapters_[slot] = std::move(adapter);
    }
}

int DeviceRegistry::ListDevicesByClass(uint16_t mask, ScsiDevice** out, int max) const
{
    if (max <= 0 || out == nullptr) return 0;
    int copied = 0;
    for (const auto& adapter : adapters_) {
        if (!adapter) continue;
        for (const auto& device : adapter->Devices()) {
            // Bit n of the mask selects class n, and classes 16 and above never match. For
            // example, mask 0021h lists classes 0 and 5, in adapter order and then scan order.
            if (device->deviceClass < 16 && (mask & (1u << device->deviceClass)) != 0) {
                out[copied++] = device.get();
                if (copied == max) return copied;
            }
        }
    }
    return copied;
}

void DeviceRegistry::DeleteAllAdapters()
{
    for (auto& adapter : adapters_) adapter.reset();
    adapterCount_ = 0;
    transport_ = nullptr;
}

const HostAdapter* DeviceRegistry::Adapter(int slot) const
{
    // Out-of-range slots give nullptr, as do slots that were never filled.
    if (slot < 0 || slot >= kMaxHostAdapters) return nullptr;
    return adapters_[slot].get();
}

ScsiDevice* DeviceRegistry::FindDevice(const platform::ScsiAddress& address) const
{
    const HostAdapter* adapter = Adapter(address.adapter);
    if (adapter == nullptr) return nullptr;
    for (const auto& device : adapter->Devices()) {
        // Returns the first device on the adapter with this target and LUN.
        if (device->target == address.target && device->lun == address.lun) return device.get();
    }
    return nullptr;
}

}  // namespace orvane::recording
