#pragma once
// The drive-model database: three tables that map a drive's INQUIRY product identification to
// the driver id of its model, and the look-ups over them.

#include <cstdint>
#include <string_view>

#include "recording/scsi/device_description.h"

namespace orvane::recording {

// One row of a drive-model table: an 18-byte NUL-padded product identification and the id.
// A table ends with a row whose product is empty.
struct DriveModelRecord {
    char product[18];
    DriverId driverId;

    std::string_view Product() const;
};
static_assert(sizeof(DriveModelRecord) == 20);

extern const DriveModelRecord* const RecorderModelTable;
extern const DriveModelRecord* const ReaderModelTable;
extern const DriveModelRecord* const ChangerModelTable;

// Names of IDE/ATAPI host adapter drivers, ended by an empty name. An unlisted drive behind one
// of them speaks the MMC command set.
extern const char* const AtapiMiniportNames[];

// The first row whose product equals `product` ignoring case (ASCII), or null. Inner blanks are
// significant; the caller trims the INQUIRY text.
const DriveModelRecord* FindDriveModel(std::string_view product, const DriveModelRecord* table);

// True when `text` equals one of `names` (ended by an empty name), ignoring case unless `exact`.
bool MatchesAnyName(std::string_view text, const char* const* names, bool exact = false);

// Number of rows of a table before its end row.
std::size_t TableRowCount(const DriveModelRecord* table);

}  // namespace orvane::recording
