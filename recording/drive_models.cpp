/*
 * Implements the look-ups over the drive-model tables and the ATAPI adapter names. Products and
 * names match only at equal length, compared after ASCII case folding, and each table or list is
 * walked until its terminating empty entry.
 */
#include "recording/drive_models.h"

#include <cstring>

namespace orvane::recording {

namespace {

char FoldCase(char c)
{
    // Only ASCII a-z fold; every other byte, 0x80 and above included, compares as it is.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

}  // namespace

const char* const AtapiMiniportNames[] = {
    // clang-format off
    "AGAATAPI", "AMDEIDE",  "ATAPI",    "ATAPI_CD", "ATDISK",   "BAYMGR",    "BMIDE",
    "CPATAPI",  "CSA64XX",  "CTQATAPI", "CX5530",   "EPATAP9X", "EPATAPNT",  "ESDI_506",
    "ESDIO_506", "ETEQDSK", "FX001IDE", "IDE",      "IDEATAPI", "IMGATAPI",  "INTELATA",
    "M5229",    "MKEATAPI", "NS87410",  "PIIXDRV",  "PIIXIDE",  "PPA3NT",    "PTCDRUSB",
    "SBIDE",    "SIIG66",   "SISIDE",   "SISIDE3X", "SISIDE40", "TXHDD",     "TXIDE",
    "TYNBMNT4", "ULTRA",    "UM8673",   "VIADSK",   "VIAIDE",   "",
    // clang-format on
};

std::string_view DriveModelRecord::Product() const
{
    // strnlen caps the length at the 18 bytes of the field, so a product that fills all of them
    // without a NUL ends at the field's end.
    return std::string_view(product, strnlen(product, sizeof product));
}

const DriveModelRecord* FindDriveModel(std::string_view product, const DriveModelRecord* table)
{
    if (table == nullptr) return nullptr;
    // The first matching row wins, so a later row with the same product in any case is never
    // returned; a null table gives null.
    for (const DriveModelRecord* row = table; row->product[0] != '\0'; ++row) {
        if (EqualsIgnoringCase(row->Product(), product)) return row;
    }
    return nullptr;
}

bool MatchesAnyName(std::string_view text, const char* const* names, bool exact)
{
    if (names == nullptr) return false;
    for (const char* const* name = names; (*name)[0] != '\0'; ++name) {
        if (exact ? text == *name : EqualsIgnoringCase(text, *name)) return true;
    }
    return false;
}

std::size_t TableRowCount(const DriveModelRecord* table)
{
    std::size_t n = 0;
    while (table != nullptr && table[n].product[0] != '\0') ++n;
    return n;
}

}  // namespace orvane::recording
