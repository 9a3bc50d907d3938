/*
 * Maps driver ids to driver families and turns a device's INQUIRY answer into a description, then
 * into a device object. DescribeInquiry trims the identification fields and picks the class and
 * driver id from the peripheral device type and the drive-model tables. CreateModelDevice then
 * finds the id's row in kDriverFamilies and lets the row's models build the object, or builds a
 * plain ScsiDevice when the row has none. FamilyOfDriver, FamilyName and ClassOfDriver read the
 * same table.
 */
#include "recording/device_factory.h"

#include <algorithm>

#include "recording/families/group07/group07_models.h"
#include "recording/families/group10/group10_models.h"
#include "recording/families/group13/group13_models.h"
#include "recording/families/legacy_cue/legacy_cue_models.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/families/mmc_dvd/mmc_dvd_models.h"
#include "recording/families/readers/reader_models.h"
#include "recording/families/subcode/subcode_models.h"

namespace orvane::recording {

namespace {

using F = DeviceFamily;

// The driver families: a new one is a block of its own here, naming its models.
constexpr DriverFamilyRow kDriverFamilies[] = {
    {F::PlainDevice, "ScsiDevice", {{0x0000, 0x0000}}},
    {F::ChangerDevice, "ScsiDevice", {{0x0501, 0x0501}}},

    {F::GenericReader, "GenericReader",
     // clang-format off
     {{0x0001, 0x0001}, {0x2001, 0x2001}, {0x201f, 0x201f}, {0x2023, 0x2023}}, &ReaderModels},
    // clang-format on
    {F::GenericMmcDevice, "GenericMmcDevice",
     // clang-format off
     {{0x0002, 0x0002}, {0x2017, 0x2017}, {0x202e, 0x202e}}, &ReaderModels},
    // clang-format on

    {F::MmcRecorder, "MmcRecorder",
     // clang-format off
     {{0x0100, 0x010b}, {0x010d, 0x010e}, {0x0203, 0x0206}, {0x0404, 0x0405},
      {0x0600, 0x060b}, {0x0701, 0x0704}, {0x0800, 0x0808}, {0x0a04, 0x0a12},
      {0x0c00, 0x0c0e}, {0x0d00, 0x0d02}, {0x0e01, 0x0e10}, {0x0f00, 0x0f0b},
      {0x1005, 0x1013}, {0x1102, 0x110c}, {0x1200, 0x1202}, {0x1302, 0x130f}},
     // clang-format on
     &MmcModels},
    {F::MmcDvdRecorder, "MmcDvdRecorder",
     // clang-format off
     {{0x061b, 0x061b}, {0x062b, 0x062b}, {0x063b, 0x063b}, {0x064b, 0x064b},
      {0x0900, 0x0904}, {0x0b01, 0x0b05}, {0x0c0f, 0x0c10}, {0x0d03, 0x0d06},
      {0x0e11, 0x0e15}, {0x0f0c, 0x0f0c}, {0x1014, 0x1017}, {0x1203, 0x1206}},
     // clang-format on
     &MmcDvdModels},

    {F::LegacyCueRecorder, "LegacyCueRecorder",
     // clang-format off
     {{0x0300, 0x0300}, {0x0500, 0x0500}, {0x0a00, 0x0a03}, {0x0b00, 0x0b00}, {0x0e00, 0x0e00}},
     &LegacyCueModels},
    // clang-format on
    {F::SubcodeRecorder, "SubcodeRecorder", {{0x0400, 0x0403}, {0x1100, 0x1101}}, &SubcodeModels},
    {F::Group07Recorder, "Group07Recorder", {{0x0700, 0x0700}}, &Group07Models},
    {F::Group10Recorder, "Group10Recorder", {{0x1000, 0x1004}}, &Group10Models},
    {F::Group13Recorder, "Group13Recorder", {{0x1300, 0x1301}}, &Group13Models},

    {F::Reader2003, "Reader2003", {{0x2003, 0x2007}}, &ReaderModels},
    {F::Reader2008, "Reader2008", {{0x2008, 0x200f}}, &ReaderModels},
    {F::Reader2010, "Reader2010", {{0x2010, 0x2016}}, &ReaderModels},
    {F::Reader2018, "Reader2018", {{0x2018, 0x201e}, {0x2024, 0x2025}}, &ReaderModels},
    {F::Reader2020, "Reader2020", {{0x2020, 0x2022}}, &ReaderModels},
    {F::Reader2026, "Reader2026", {{0x2026, 0x202d}}, &ReaderModels},
};

// Every byte up to and including the space (NUL, tab and other controls) and DEL; bytes of 0x80
// and above are kept as text.
bool IsBlankOrControl(uint8_t c)
{
    return c <= 0x20 || c == 0x7f;
}

}  // namespace

std::span<const DriverFamilyRow> DriverFamilies()
{
    return kDriverFamilies;
}

const DriverFamilyRow* FindDriverFamily(DriverId id)
{
    // Rows are tried in table order and the first whose ranges hold the id wins, so overlapping
    // ranges would give the id to the earlier row. Example: 0x010c lies between MmcRecorder's
    // 0x0100-0x010b and 0x010d-0x010e and in no other row, so the result is null.
    for (const DriverFamilyRow& row : kDriverFamilies) {
        if (row.ids.Contains(id)) return &row;
    }
    return nullptr;
}

DeviceFamily FamilyOfDriver(DriverId id)
{
    const DriverFamilyRow* row = FindDriverFamily(id);
    return row != nullptr ? row->family : F::None;
}

const char* FamilyName(DeviceFamily family)
{
    // Gives the class name of the family's first row; None has no row and gives "none".
    for (const DriverFamilyRow& row : kDriverFamilies) {
        if (row.family == family) return row.className;
    }
    return "none";
}

const char* ClassOfDriver(DriverId id)
{
    const DriverFamilyRow* row = FindDriverFamily(id);
    if (row == nullptr) return "none";
    // Per-id class names come from the models; a null from them, like a missing row, gives "none"
    // rather than a null pointer.
    const char* name = row->models != nullptr ? row->models->ClassName(id) : row->className;
    return name != nullptr ? name : "none";
}

std::string TrimIdentification(std::span<const uint8_t> field)
{
    // The text stops at the first NUL, or at the field's end; an empty field gives an empty
    // string. Example: bytes "  ABC \0x" give end 6, then begin 2 after the two blanks and end 5
    // after the trailing blank, so "ABC".
    size_t end = std::find(field.begin(), field.end(), uint8_t{0}) - field.begin();
    size_t begin = 0;
    while (begin < end && IsBlankOrControl(field[begin])) ++begin;
    while (end > begin && IsBlankOrControl(field[end - 1])) --end;
    return std::string(reinterpret_cast<const char*>(field.data()) + begin, end - begin);
}

std::optional<DeviceDescription> DescribeInquiry(std::span<const uint8_t, 36> inquiry,
                                                 std::string_view adapterId,
                                                 const ModelTables& tables)
{
    DeviceDescription d;
    // Standard INQUIRY layout: vendor at bytes 8-15, product at 16-31, revision at 32-35.
    d.vendor = TrimIdentification(inquiry.subspan(8, 8));
    d.product = TrimIdentification(inquiry.subspan(16, 16));
    d.revision = TrimIdentification(inquiry.subspan(32, 4));

    const uint8_t type = inquiry[0] & 0x1f;  // the qualifier bits play no part
    switch (type) {
    // Type 0 (direct access) reads no table and takes driver id 0, which the PlainDevice row
    // serves.
    case 0:
        d.deviceClass = kDeviceClassPlain;
        d.driverId = 0;
        return d;
    case 4:
    case 5:
    case 31:
        // Types 4, 5 and 31: the recorder table is searched before the reader table, so a product
        // listed in both becomes a recorder.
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
            // The adapter id is compared ignoring case: "atapi" matches "ATAPI" and gives 0x0002,
            // an unlisted adapter gives 0x0001.
            d.driverId = MatchesAnyName(adapterId, AtapiMiniportNames) ? kGenericMmcDeviceId
                                                                       : kGenericReaderId;
        }
        return d;
    case 8:
        // Type 8 (medium changer) looks in the changer table only; an unlisted changer gets no
        // description.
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
                                              const DeviceDescription& description)
{
    const DriverFamilyRow* row = FindDriverFamily(description.driverId);
    if (row == nullptr) return nullptr;
    // Rows without models (the plain and changer rows) build the base ScsiDevice from the
    // description as given.
    if (row->models == nullptr) return std::make_unique<ScsiDevice>(context, description);
    return row->models->CreateDevice(context, description);
}

}  // namespace orvane::recording
