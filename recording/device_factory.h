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

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recording/drive_models.h"
#include "recording/scsi/device_description.h"
#include "recording/scsi/scsi_device.h"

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

class DeviceModels;

struct DriverIdRange {
    DriverId first;
    DriverId last;
};

// The driver ids of one family: a handful of inclusive ranges.
struct DriverIdRanges {
    static constexpr std::size_t kMaxRanges = 16;
    std::array<DriverIdRange, kMaxRanges> ranges{};
    std::size_t count = 0;

    constexpr DriverIdRanges(std::initializer_list<DriverIdRange> list)
    {
        if (list.size() > kMaxRanges) throw "a family has more id ranges than kMaxRanges";
        for (const DriverIdRange& r : list) ranges[count++] = r;
    }
    constexpr bool Contains(DriverId id) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (id >= ranges[i].first && id <= ranges[i].last) return true;
        }
        return false;
    }
};

// One driver family: the name of its class, the ids it serves and the models that build their
// objects (families/model_family.h). The plain devices have no models: each of their ids builds a
// ScsiDevice.
struct DriverFamilyRow {
    DeviceFamily family;
    const char* className;
    DriverIdRanges ids;
    const DeviceModels* models = nullptr;
};

// Every driver family, one row each; ids in no row have no driver (0x010c among them).
std::span<const DriverFamilyRow> DriverFamilies();

// The family row of an id, or null.
const DriverFamilyRow* FindDriverFamily(DriverId id);

// The driver family of an id; None for ids outside every family.
DeviceFamily FamilyOfDriver(DriverId id);
const char* FamilyName(DeviceFamily family);

// The driver class of an id ("none" when the factory builds nothing for it).
const char* ClassOfDriver(DriverId id);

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
// and the device nodes are left for the caller. Empty when the device gets no object.
// `adapterId` is the host adapter's identifier, compared with the ATAPI adapter names.
std::optional<DeviceDescription> DescribeInquiry(std::span<const uint8_t, 36> inquiry,
                                                 std::string_view adapterId,
                                                 const ModelTables& tables = {});

// The device object of the description's driver id, or null when the id has no family.
std::unique_ptr<ScsiDevice> CreateModelDevice(const DeviceContext& context,
                                              const DeviceDescription& description);

}  // namespace orvane::recording
