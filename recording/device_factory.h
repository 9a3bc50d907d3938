#pragma once
// The device factory: from a device's INQUIRY answer to its class, its driver id and the device
// object of its driver family.
//
// The decision rests on the drive-model tables (drive_models.h) and looks at the product
// identification only. Direct-access devices become plain devices; CD and DVD drives (and
// devices of unknown type) are looked up in the recorder table, then the reader table; a CD
// or DVD drive found in neither becomes a reader: the generic MMC reader behind an ATAPI
// adapter, the generic reader elsewhere. Unknown-type devices and changers found in no table,
// other device types, and ids without a family get no device object.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recording/device_description.h"
#include "recording/drive_models.h"
#include "recording/scsi_device.h"

namespace orvane::recording {

enum class DeviceFamily : uint8_t {
    None,  // no device for this id
    PlainDevice,
    ChangerDevice,
    GenericReader,
    GenericMmcDevice,
    MmcRecorder,
    MmcDvdRecorder,
    LegacyCueRecorder,
    SubcodeRecorder,
    Group07Recorder,
    Group10Recorder,
    Group13Recorder,
    Reader2003,
    Reader2008,
    Reader2010,
    Reader2018,
    Reader2020,
    Reader2026,
};

// The driver family of an id; None for ids outside the map (0x010c among them).
DeviceFamily FamilyOfDriver(DriverId id);
const char* FamilyName(DeviceFamily family);
bool IsRecorderFamily(DeviceFamily family);

// Families whose own driver class is not in the engine yet. Their devices are built as the base
// class of their kind (a recorder or a reader) with the model's id recorded, so they are listed
// and identified, but operations beyond the base class's defaults answer "not implemented".
bool IsInterimFamily(DeviceFamily family);

// Fallback driver ids for drives that no table names.
inline constexpr DriverId kGenericReaderId = 0x0001;
inline constexpr DriverId kGenericMmcDeviceId = 0x0002;

// INQUIRY text field as a C string: up to the first NUL, blanks and control characters removed
// at both ends.
std::string TrimIdentification(std::span<const uint8_t> field);

// The tables a decision looks products up in.
struct ModelTables {
    const DriveModelRecord* recorders = RecorderModelTable;
    const DriveModelRecord* readers = ReaderModelTable;
    const DriveModelRecord* changers = ChangerModelTable;
};

// Class, driver id and identity of a device from its 36-byte INQUIRY answer; the address fields
// and the drive letter are left for the caller. Empty when the device gets no object.
// `adapterId` is the host adapter's identifier, compared with the ATAPI adapter names.
std::optional<DeviceDescription> DescribeInquiry(std::span<const uint8_t, 36> inquiry,
                                                 std::string_view adapterId,
                                                 const ModelTables& tables = {});

// The device object of the description's driver id, or null when the id has no family.
std::unique_ptr<ScsiDevice> CreateModelDevice(const DeviceContext& context,
                                              const DeviceDescription& description);

} // namespace orvane::recording
