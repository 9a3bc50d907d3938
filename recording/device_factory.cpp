#include "recording/device_factory.h"

#include <algorithm>
#include <iterator>

#include "recording/devices/cd_reader.h"
#include "recording/devices/cd_recorder.h"
#include "recording/mmc/mmc_models.h"

namespace orvane::recording {

namespace {

struct IdRange {
    DriverId first;
    DriverId last;
    DeviceFamily family;
};

using F = DeviceFamily;

// Driver id to family. Ids in no range have no driver.
constexpr IdRange kFamilyMap[] = {
    {0x0000, 0x0000, F::PlainDevice},
    {0x0501, 0x0501, F::ChangerDevice},

    {0x0001, 0x0001, F::GenericReader},
    {0x2001, 0x2001, F::GenericReader},
    {0x201f, 0x201f, F::GenericReader},
    {0x2023, 0x2023, F::GenericReader},

    {0x0002, 0x0002, F::GenericMmcDevice},
    {0x2017, 0x2017, F::GenericMmcDevice},
    {0x202e, 0x202e, F::GenericMmcDevice},

    {0x0100, 0x010b, F::MmcRecorder},
    {0x010d, 0x010e, F::MmcRecorder},
    {0x0203, 0x0206, F::MmcRecorder},
    {0x0404, 0x0405, F::MmcRecorder},
    {0x0600, 0x060b, F::MmcRecorder},
    {0x0701, 0x0704, F::MmcRecorder},
    {0x0800, 0x0808, F::MmcRecorder},
    {0x0a04, 0x0a12, F::MmcRecorder},
    {0x0c00, 0x0c0e, F::MmcRecorder},
    {0x0d00, 0x0d02, F::MmcRecorder},
    {0x0e01, 0x0e10, F::MmcRecorder},
    {0x0f00, 0x0f0b, F::MmcRecorder},
    {0x1005, 0x1013, F::MmcRecorder},
    {0x1102, 0x110c, F::MmcRecorder},
    {0x1200, 0x1202, F::MmcRecorder},
    {0x1302, 0x130f, F::MmcRecorder},

    {0x061b, 0x061b, F::MmcDvdRecorder},
    {0x062b, 0x062b, F::MmcDvdRecorder},
    {0x063b, 0x063b, F::MmcDvdRecorder},
    {0x064b, 0x064b, F::MmcDvdRecorder},
    {0x0900, 0x0904, F::MmcDvdRecorder},
    {0x0b01, 0x0b05, F::MmcDvdRecorder},
    {0x0c0f, 0x0c10, F::MmcDvdRecorder},
    {0x0d03, 0x0d06, F::MmcDvdRecorder},
    {0x0e11, 0x0e15, F::MmcDvdRecorder},
    {0x0f0c, 0x0f0c, F::MmcDvdRecorder},
    {0x1014, 0x1017, F::MmcDvdRecorder},
    {0x1203, 0x1206, F::MmcDvdRecorder},

    {0x0300, 0x0300, F::LegacyCueRecorder},
    {0x0500, 0x0500, F::LegacyCueRecorder},
    {0x0a00, 0x0a03, F::LegacyCueRecorder},
    {0x0b00, 0x0b00, F::LegacyCueRecorder},
    {0x0e00, 0x0e00, F::LegacyCueRecorder},

    {0x0400, 0x0403, F::SubcodeRecorder},
    {0x1100, 0x1101, F::SubcodeRecorder},

    {0x0700, 0x0700, F::Group07Recorder},
    {0x1000, 0x1004, F::Group10Recorder},
    {0x1300, 0x1301, F::Group13Recorder},

    {0x2003, 0x2007, F::Reader2003},
    {0x2008, 0x200f, F::Reader2008},
    {0x2010, 0x2016, F::Reader2010},
    {0x2018, 0x201e, F::Reader2018},
    {0x2024, 0x2025, F::Reader2018},
    {0x2020, 0x2022, F::Reader2020},
    {0x2026, 0x202d, F::Reader2026},
};

// A recorder model whose family driver is not in the engine yet: identified and listed, with
// the writing operations answering "not implemented".
class InterimRecorder final : public CdRecorder {
public:
    using CdRecorder::CdRecorder;

    int FixateSession(uint8_t, bool) override { return kNotImplemented; }
    int GetNextWritableAddress(uint8_t, int32_t&) override { return kNotImplemented; }
    int SetWriteSpeed(uint8_t, bool) override { return kNotImplemented; }
    int WriteBlocks(const void*, uint16_t, uint16_t, int32_t) override { return kNotImplemented; }
    int BeginDisc(const DiscInfo&) override { return kNotImplemented; }
    int EndDisc(const DiscInfo&) override { return kNotImplemented; }
    int BeginTrack(TrackRecord&) override { return kNotImplemented; }
    int EndTrack(TrackRecord&) override { return kNotImplemented; }
};

bool IsBlankOrControl(uint8_t c) {
    return c <= 0x20 || c == 0x7f;
}

} // namespace

DeviceFamily FamilyOfDriver(DriverId id) {
    for (const IdRange& r : kFamilyMap) {
        if (id >= r.first && id <= r.last) return r.family;
    }
    return DeviceFamily::None;
}

const char* FamilyName(DeviceFamily family) {
    switch (family) {
    case F::None: return "none";
    case F::PlainDevice: return "ScsiDevice";
    case F::ChangerDevice: return "ScsiDevice (changer)";
    case F::GenericReader: return "GenericReader";
    case F::GenericMmcDevice: return "GenericMmcDevice";
    case F::MmcRecorder: return "MmcRecorder";
    case F::MmcDvdRecorder: return "MmcDvdRecorder";
    case F::LegacyCueRecorder: return "LegacyCueRecorder";
    case F::SubcodeRecorder: return "SubcodeRecorder";
    case F::Group07Recorder: return "Group07Recorder";
    case F::Group10Recorder: return "Group10Recorder";
    case F::Group13Recorder: return "Group13Recorder";
    case F::Reader2003: return "Reader2003";
    case F::Reader2008: return "Reader2008";
    case F::Reader2010: return "Reader2010";
    case F::Reader2018: return "Reader2018";
    case F::Reader2020: return "Reader2020";
    case F::Reader2026: return "Reader2026";
    }
    return "none";
}

bool IsRecorderFamily(DeviceFamily family) {
    switch (family) {
    case F::MmcRecorder:
    case F::MmcDvdRecorder:
    case F::LegacyCueRecorder:
    case F::SubcodeRecorder:
    case F::Group07Recorder:
    case F::Group10Recorder:
    case F::Group13Recorder:
        return true;
    default:
        return false;
    }
}

bool IsInterimFamily(DeviceFamily family) {
    return family != F::None && family != F::PlainDevice && family != F::ChangerDevice &&
           family != F::MmcRecorder;
}

std::string TrimIdentification(std::span<const uint8_t> field) {
    size_t end = std::find(field.begin(), field.end(), uint8_t{0}) - field.begin();
    size_t begin = 0;
    while (begin < end && IsBlankOrControl(field[begin])) ++begin;
    while (end > begin && IsBlankOrControl(field[end - 1])) --end;
    return std::string(reinterpret_cast<const char*>(field.data()) + begin, end - begin);
}

std::optional<DeviceDescription> DescribeInquiry(std::span<const uint8_t, 36> inquiry,
                                                 std::string_view adapterId,
                                                 const ModelTables& tables) {
    DeviceDescription d;
    d.vendor = TrimIdentification(inquiry.subspan(8, 8));
    d.product = TrimIdentification(inquiry.subspan(16, 16));
    d.revision = TrimIdentification(inquiry.subspan(32, 4));

    const uint8_t type = inquiry[0] & 0x1f;  // the qualifier bits play no part
    switch (type) {
    case 0:
        d.deviceClass = kDeviceClassPlain;
        d.driverId = 0;
        return d;
    case 4:
    case 5:
    case 31:
        if (const DriveModelRecord* row = FindDriveModel(d.product, tables.recorders)) {
            d.deviceClass = kDeviceClassRecorder;
            d.driverId = row->driverId;
        } else if (const DriveModelRecord* row = FindDriveModel(d.product, tables.readers)) {
            d.deviceClass = kDeviceClassReader;
            d.driverId = row->driverId;
        } else if (type == 31) {
            return std::nullopt;
        } else {
            // A drive no table knows is read, never written.
            d.deviceClass = kDeviceClassReader;
            d.driverId = MatchesAnyName(adapterId, AtapiMiniportNames) ? kGenericMmcDeviceId
                                                                       : kGenericReaderId;
        }
        return d;
    case 8:
        if (const DriveModelRecord* row = FindDriveModel(d.product, tables.changers)) {
            d.deviceClass = kDeviceClassChanger;
            d.driverId = row->driverId;
            return d;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::unique_ptr<ScsiDevice> CreateModelDevice(const DeviceContext& context,
                                              const DeviceDescription& description) {
    const DeviceFamily family = FamilyOfDriver(description.driverId);
    switch (family) {
    case F::None:
        return nullptr;
    case F::PlainDevice:
    case F::ChangerDevice:
        return std::make_unique<ScsiDevice>(context, description);
    case F::MmcRecorder:
        return CreateMmcRecorder(context, description);
    default:
        break;
    }
    if (IsRecorderFamily(family)) return std::make_unique<InterimRecorder>(context, description);
    return std::make_unique<CdReader>(context, description);
}

} // namespace orvane::recording
