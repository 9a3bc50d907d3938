/*
 * Builds the identity an emulated drive presents for a driver id. It has a fixed vendor and
 * revision, and the product of the first table row that DescribeInquiry would map back to that id.
 * Its adapter name steers DescribeInquiry's fallback, and reader-model ids also get their family's
 * read forms. The recorder table is tried before the reader table, the order DescribeInquiry
 * searches them.
 */
#include "recording/emulated_identity.h"

#include "recording/device_factory.h"
#include "recording/families/readers/reader_models.h"

namespace orvane::recording {

namespace {

using Q = platform::EmulatedReadForms::Q;

// The first row of a table that selects the id: a row repeating an earlier product never matches.
const DriveModelRecord* FirstRow(DriverId id, const DriveModelRecord* table)
{
    for (const DriveModelRecord* row = table; row->product[0] != '\0'; ++row) {
        // FindDriveModel returns the earliest row of a product ignoring case, so a later repeat
        // would be read as the earlier row's id; requiring the look-up to land on this row keeps
        // only products that select this id.
        if (row->driverId == id && FindDriveModel(row->Product(), table) == row)
            return row;
    }
    return nullptr;
}

// How a reader family's drives answer where they depart from the common command set.
platform::EmulatedReadForms ReadFormsOf(const ReaderModel& model)
{
    platform::EmulatedReadForms forms;
    switch (model.family) {
    case DeviceFamily::GenericReader:
        forms.olderModePages = true;
        break;
    case DeviceFamily::GenericMmcDevice:
        break;
    case DeviceFamily::Reader2003:
        forms.olderModePages = true;
        forms.vendorSpeedPages = true;
        break;
    case DeviceFamily::Reader2008:
        forms.olderModePages = true;
        break;
    case DeviceFamily::Reader2010:
        forms.olderModePages = true;
        forms.vendorSpeedPages = true;
        forms.q = Q::PlainTrackIndex;
        break;
    case DeviceFamily::Reader2018:
        forms.vendorSpeedPages = true;
        if (model.variant == 'b')
            forms.q = Q::PlainPosition;
        break;
    case DeviceFamily::Reader2020:
        forms.vendorSpeedPages = true;
        break;
    case DeviceFamily::Reader2026:
        forms.olderModePages = true;
        forms.vendorSpeedPages = true;
        forms.q = Q::SplitControl;
        forms.shortSpeedPage20 = true;
        break;
    default: break;
    }
    return forms;
}

}  // namespace

std::optional<platform::EmulatedIdentity> EmulatedIdentityOf(DriverId id)
{
    platform::EmulatedIdentity identity;
    identity.vendor = "EMULATED";
    identity.revision = "1.00";
    identity.adapterName = "ATAPI";
    const DriveModelRecord* row = FirstRow(id, RecorderModelTable);
    if (row == nullptr)
        row = FirstRow(id, ReaderModelTable);
    if (row != nullptr) {
        identity.product = std::string(row->Product());
    } else if (id == kGenericReaderId || id == kGenericMmcDeviceId) {
        identity.product = kUnlistedEmulatedProduct;
        // An unlisted drive is read with the MMC commands behind an ATAPI adapter only.
        identity.adapterName = id == kGenericMmcDeviceId ? "ATAPI" : "EMULATED";
    } else {
        return std::nullopt;
    }
    // Ids outside the reader models keep the forms as a default-built EmulatedReadForms leaves
    // them.
    if (const ReaderModel* model = ReaderModels.Find(id))
        identity.read = ReadFormsOf(*model);
    return identity;
}

}  // namespace orvane::recording
