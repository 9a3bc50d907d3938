#pragma once
// The recorder models of the families from before the MMC command set that this engine drives
// through their vendor commands: Group07 (0x0700), Group10 (0x1000-0x1004) and Group13
// (0x1300-0x1301), with the parameter values each model's constructor stores.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recording/scsi/device_description.h"
#include "recording/families/vendor_recorder.h"

namespace orvane::recording {

enum class VendorFamily : uint8_t { Group07, Group10, Group13 };

struct VendorModel {
    DriverId id;
    VendorFamily family;
    uint32_t modeBits;
    uint32_t speedMaskA;
    uint32_t speedMaskB;
    uint8_t topSpeedIndexA;
    uint8_t topSpeedIndexB;
    uint32_t featureFlags;
    uint32_t mediaKinds;
    uint32_t cdrWriteSpeedMask;
    uint32_t writeSpeedMask;
    uint8_t lowWriteSpeedIndex;
    uint8_t topWriteSpeedIndex;
};

inline constexpr size_t kVendorModelCount = 8;

// Ordered by id.
extern const std::array<VendorModel, kVendorModelCount> VendorModelTable;

// The model of an id, or null.
const VendorModel* FindVendorModel(DriverId id);

// The recorder object of the description's model of `family`, its parameters stored; null when
// the id is no model of that family. Sends no command.
std::unique_ptr<VendorRecorder> CreateVendorRecorder(VendorFamily family,
                                                     const DeviceContext& context,
                                                     const DeviceDescription& description);

} // namespace orvane::recording
