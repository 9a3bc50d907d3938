// Checks of the drive-model tables against figures kept independently of the table data: the
// number of product rows each model's parameter sheet says selects it, and the first of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "recording/drive_models.h"

namespace orvane::recording {
namespace {

// Checks the changer, reader and recorder model tables that FindDriveModel searches: their row
// counts, the shape of every product string, and that no product folds to the same key twice
// across the recorder and reader tables. It also checks that the rows per driver id, and the first
// product under each id, match the hand-kept kExpectedModels list. Each table is followed, just
// past its TableRowCount rows, by a row whose driverId is 0. The lookup tests show that matching
// ignores case but not blanks, and that the first matching row is returned.
struct ExpectedModel {
    DriverId id;
    int rows;
    const char* firstProduct;  // "" when the sheet does not name the first row
};

// Rows per driver id as the model parameter sheets give them.
constexpr ExpectedModel kExpectedModels[] = {
    // Readers (the fall-backs 0x0001 and 0x0002 have no row).
    {0x0001, 0, ""},
    {0x0002, 0, ""},
    {0x2001, 1, ""},
    {0x2003, 6, ""},
    {0x2004, 1, ""},
    {0x2005, 3, ""},
    {0x2006, 2, ""},
    {0x2007, 2, ""},
    {0x2008, 1, ""},
    {0x2009, 3, ""},
    {0x200a, 2, ""},
    {0x200b, 1, ""},
    {0x200c, 1, ""},
    {0x200d, 1, ""},
    {0x200e, 1, ""},
    {0x200f, 1, ""},
    {0x2010, 8, ""},
    {0x2011, 1, ""},
    {0x2012, 1, ""},
    {0x2013, 2, ""},
    {0x2014, 2, ""},
    {0x2015, 3, ""},
    {0x2016, 1, ""},
    {0x2017, 1, ""},
    {0x2018, 3, ""},
    {0x2019, 1, ""},
    {0x201a, 1, ""},
    {0x201b, 2, ""},
    {0x201c, 2, ""},
    {0x201d, 2, ""},
    {0x201e, 3, ""},
    {0x201f, 5, ""},
    {0x2020, 1, ""},
    {0x2021, 1, ""},
    {0x2022, 2, ""},
    {0x2023, 1, ""},
    {0x2024, 1, ""},
    {0x2025, 2, ""},
    {0x2026, 6, ""},
    {0x2027, 8, ""},
    {0x2028, 2, ""},
    {0x2029, 2, ""},
    {0x202a, 2, ""},
    {0x202b, 0, ""},
    {0x202c, 2, ""},
    {0x202d, 1, ""},
    {0x202e, 1, ""},
    // MMC recorders.
    {0x0100, 0, ""},
    {0x0101, 3, "CDRW/DVD SBW-161"},
    {0x0102, 0, ""},
    {0x0103, 0, ""},
    {0x0104, 0, ""},
    {0x0105, 0, ""},
    {0x0106, 4, "BCE2408IM"},
    {0x0107, 0, ""},
    {0x0108, 3, "BCE3212IM"},
    {0x0109, 23, "BCP 8000+"},
    {0x010a, 0, ""},
    {0x010b, 12, "BCE4812IM"},
    {0x010d, 27, "BCE5216IM"},
    {0x010e, 4, "BCE5232IM"},
    {0x0203, 2, "CRW-3212A"},
    {0x0204, 1, "CRW-4012A"},
    {0x0205, 4, "CRW-4816A"},
    {0x0206, 2, "CRW-5224A"},
    {0x0404, 8, "XR-W2080"},
    {0x0405, 17, "XR-W4080"},
    {0x0600, 2, "CD-RW CED-8041B"},
    {0x0601, 1, "CD-RW CED-8042B"},
    {0x0602, 1, "CD-RW CED-8083B"},
    {0x0603, 14, "CD-RW CED-8080B"},
    {0x0604, 5, "CD-RW CED-8120B"},
    {0x0605, 7, "CD-RW GCE-8160B"},
    {0x0606, 6, "CD-RW GCE-8240B"},
    {0x0607, 3, "CD-RW GCE-8320B"},
    {0x0608, 6, "CD-RW GCE-8400B"},
    {0x0609, 1, "CD-RW GCE-8480B"},
    {0x060a, 8, "CD-RW GCE-8481B"},
    {0x060b, 7, "CD-RW GCE-8520B"},
    {0x0701, 1, "CD-R   CW-7502"},
    {0x0702, 1, "CD-R   CW-7503"},
    {0x0703, 3, "CD-R   CW-7582"},
    {0x0704, 11, "CD-RW  CW-7585"},
    {0x0800, 1, "CR-4801TE"},
    {0x0801, 2, "CR-4802TE"},
    {0x0802, 4, "CR-4804TE"},
    {0x0803, 7, "CR-4805TE"},
    {0x0804, 4, "CR-4808TE"},
    {0x0805, 6, "CR-4809TE"},
    {0x0806, 14, "CR-48XATE"},
    {0x0807, 9, "CR-48XCTE"},
    {0x0808, 8, "CR-48XFTE"},
    {0x0a04, 32, "CDD3610"},
    {0x0a05, 11, "CDD3801 CD-R/RW"},
    {0x0a06, 25, "CDD4201 CD-R/RW"},
    {0x0a07, 6, "CDD4401 CD-R/RW"},
    {0x0a08, 4, "CD-R/RW 6X4X30"},
    {0x0a09, 25, "CDD4801 CD-R/RW"},
    {0x0a0a, 2, "CD-R/RW 10X4X32"},
    {0x0a0b, 14, "PCRW1208"},
    {0x0a0c, 18, "PCRW1610"},
    {0x0a0d, 9, "PCRW2010"},
    {0x0a0e, 17, "PCRW2410"},
    {0x0a0f, 7, "CDRW3210"},
    {0x0a10, 8, "CDRW4012"},
    {0x0a11, 5, "CDRW4824"},
    {0x0a12, 3, "CDRW5224"},
    {0x0c00, 1, "CD-R   PX-R412C"},
    {0x0c01, 3, "CD-R   PX-R820T"},
    {0x0c02, 1, "CD-R   PX-W4220T"},
    {0x0c03, 3, "CD-R   PX-W8220T"},
    {0x0c04, 4, "CD-R   PX-W8432T"},
    {0x0c05, 3, "CD-R   PX-W124T"},
    {0x0c06, 5, "CD-R   PX-W1210A"},
    {0x0c07, 4, "CD-R   PX-W1610A"},
    {0x0c08, 6, "CD-R   PX-W2410A"},
    {0x0c09, 3, "CD-R   PX-W4012A"},
    {0x0c0a, 2, "CD-R   PX-W4824A"},
    {0x0c0b, 1, "CD-R   PX-W5224A"},
    {0x0c0c, 1, "CD-R   PREMIUM"},
    {0x0c0d, 1, "CD-R   PX-320A"},
    {0x0c0e, 4, "CD-R   PX-S88T"},
    {0x0d00, 4, "CDRW/DVD SBW-241"},
    {0x0d01, 1, "CDRW/DVD DBW-481"},
    {0x0d02, 2, "CDRW/DVD DBW-521"},
    {0x0e01, 7, "MP6200S"},
    {0x0e02, 5, "MP6200A"},
    {0x0e03, 21, "CD-R/RW MP7030A"},
    {0x0e04, 22, "CD-R/RW MP7060A"},
    {0x0e05, 12, "CD-R/RW MP7080A"},
    {0x0e06, 5, "CD-R/RW MP7120A"},
    {0x0e07, 19, "CD-R/RW MP7125A"},
    {0x0e08, 17, "CD-R/RW MP7163A"},
    {0x0e09, 11, "CD-R/RW MP7200A"},
    {0x0e0a, 28, "CD-R/RW MP7240A"},
    {0x0e0b, 19, "CD-R/RW MP7320A"},
    {0x0e0c, 29, "CD-R/RW MP7400A"},
    {0x0e0d, 20, "CD-R/RW MP7480A"},
    {0x0e0e, 17, "CD-R/RW MP7520A"},
    {0x0e0f, 9, "CD-R/RW MP8040A"},
    {0x0e10, 10, "CD-R/RW MP8080A"},
    {0x0f00, 3, "CD-R CRD-R800S"},
    {0x0f01, 8, "CRD-RW1"},
    {0x0f02, 2, "LTR-0841"},
    {0x0f03, 11, "CRD-BP900F"},
    {0x0f04, 23, "CRD-BP1300P"},
    {0x0f05, 31, "CRD-BP1400P"},
    {0x0f06, 2, "CDR-2040MC"},
    {0x0f07, 87, "CRD-BP1500P"},
    {0x0f08, 73, "CRD-BP1600P"},
    {0x0f09, 68, "CRD-BP1700P"},
    {0x0f0a, 74, "CRD-BP1800P"},
    {0x0f0b, 54, "CRD-BP1900P"},
    {0x1005, 3, "CD-RW  CRX100E"},
    {0x1006, 1, "CD-R   CRX110E"},
    {0x1007, 1, "CD-Writer+ 7500"},
    {0x1008, 6, "CD-RW  CRX120E"},
    {0x1009, 2, "CD-RW  CRX130E"},
    {0x100a, 9, "CD-RW  CRX140E"},
    {0x100b, 6, "CD-RW  CRX145E"},
    {0x100c, 6, "CD-RW  CRX160E"},
    {0x100d, 2, "CD-RW  CRX168B"},
    {0x100e, 3, "CD-RW  CRX85A"},
    {0x100f, 5, "CD-RW  CRX175A"},
    {0x1010, 4, "CD-RW  CRX185A"},
    {0x1011, 2, "CD-RW  CRX195A"},
    {0x1012, 2, "CD-RW  CRX225A"},
    {0x1013, 1, "CD-RW  CRX300E"},
    {0x1102, 4, "CD-R56S"},
    {0x1103, 1, "CD-R56S4"},
    {0x1104, 2, "CD-R58S"},
    {0x1105, 5, "CD-W24E"},
    {0x1106, 4, "CD-W28E"},
    {0x1107, 8, "CD-W512E"},
    {0x1108, 5, "CD-W216E"},
    {0x1109, 5, "CD-W524E"},
    {0x110a, 3, "CD-W540E"},
    {0x110b, 3, "CD-W548E"},
    {0x110c, 4, "CD-W552E"},
    {0x1200, 2, "DVD-ROM SD-R1002"},
    {0x1201, 3, "DVD-ROM SD-R1102"},
    {0x1202, 2, "DVD-ROM SD-R1202"},
    {0x1302, 3, "CDR200"},
    {0x1303, 7, "CDR401"},
    {0x1304, 2, "CRW2260"},
    {0x1305, 6, "CRW2216E"},
    {0x1306, 16, "CRW4001"},
    {0x1307, 6, "CRW4416E"},
    {0x1308, 1, "CRW6416S"},
    {0x1309, 3, "CRW8424E"},
    {0x130a, 1, "CRW8824E"},
    {0x130b, 4, "CRW2100E"},
    {0x130c, 4, "CRW2200E"},
    {0x130d, 6, "CRW3200E"},
    {0x130e, 3, "CRW-F1E"},
    {0x130f, 1, "CRW-70"},
    // Legacy cue-sheet recorders.
    {0x0300, 1, ""},
    {0x0500, 1, ""},
    {0x0a00, 4, ""},
    {0x0a01, 3, ""},
    {0x0a02, 13, ""},
    {0x0a03, 6, ""},
    {0x0b00, 2, ""},
    {0x0e00, 3, ""},
    // Subcode recorders.
    {0x0400, 3, ""},
    {0x0401, 2, ""},
    {0x0402, 4, ""},
    {0x0403, 3, ""},
    {0x1100, 5, ""},
    {0x1101, 6, ""},
    // DVD-capable MMC recorders.
    {0x061b, 2, "DVDRAM GMA-4020B"},
    {0x062b, 2, "DVDRAM GSA-4040B"},
    {0x063b, 2, "DVDRAM GSA-4080B"},
    {0x064b, 1, "DVDRAM GSA-4082B"},
    {0x0900, 1, "DVD+RW ND-1000A"},
    {0x0901, 17, "DVD+RW ND-1100A"},
    {0x0902, 6, "DVD_RW ND-1300A"},
    {0x0903, 2, "DVD+RW ND-2100A"},
    {0x0904, 3, "DVD_RW ND-2500A"},
    {0x0b01, 3, "DVD-RW  DVR-103"},
    {0x0b02, 4, "DVD-RW  DVR-104"},
    {0x0b03, 12, "DVD-RW  DVR-105"},
    {0x0b04, 6, "DVD-RW  DVR-106"},
    {0x0b05, 6, "DVD-RW  DVR-107"},
    {0x0c0f, 1, "DVDR   PX-504A"},
    {0x0c10, 2, "DVDR   PX-708A"},
    {0x0d03, 1, "DVDRW SDW-041"},
    {0x0d04, 1, "DVDRW DDW-041"},
    {0x0d05, 1, "DVDRW DDW-061"},
    {0x0d06, 1, "DVDRW DDW-082"},
    {0x0e11, 3, "DVD+RW MP8160"},
    {0x0e12, 6, "DVD+RW MP5120"},
    {0x0e13, 24, "DVD+RW MP5125"},
    {0x0e14, 0, ""},
    {0x0e15, 7, "DVD+RW MP5240"},
    {0x0f0c, 2, "CRD-BPDV2"},
    {0x1014, 4, "DVD RW DRU-500A"},
    {0x1015, 15, "DVD RW DRU-510A"},
    {0x1016, 3, "DVD RW DRU-530A"},
    {0x1017, 1, "DVD RW DW-U50A"},
    {0x1203, 0, ""},
    {0x1204, 0, ""},
    {0x1205, 0, ""},
    {0x1206, 0, ""},
    // Group 07 and group 13 recorders.
    {0x0700, 4, ""},
    {0x1300, 1, ""},
    {0x1301, 1, ""},
    // Group 10 recorders.
    {0x1000, 1, ""},
    {0x1001, 4, ""},
    {0x1002, 5, ""},
    {0x1003, 0, ""},
    {0x1004, 1, ""},
};

// Ten recorder rows carry an id that has no model at all.
constexpr DriverId kIdWithoutModel = 0x010c;
// Rows under 0x010c are checked separately because kExpectedModels has no entry for that id; the
// total check adds them back.
constexpr int kRowsWithoutModel = 10;

std::string Upper(std::string_view s)
{
    // Upper-cases the string so that products differing only in case collide as keys, as they do
    // in lookups.
    std::string u(s);
    // The cast to unsigned char avoids passing a negative char to toupper, which is undefined.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

TEST(DriveModelTables, RowCounts)
{
    EXPECT_EQ(TableRowCount(ChangerModelTable), 1u);
    EXPECT_EQ(TableRowCount(ReaderModelTable), 96u);
    // These figures are also the total, 1553 + 96, that the per-id check must reach.
    EXPECT_EQ(TableRowCount(RecorderModelTable), 1553u);
}

TEST(DriveModelTables, RowsAreWellFormed)
{
    for (const DriveModelRecord* table : {ChangerModelTable, ReaderModelTable, RecorderModelTable}) {
        const std::size_t n = TableRowCount(table);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view p = table[i].Product();
            SCOPED_TRACE(std::string(p));
            // Products have at most 16 characters and no leading or trailing blank, since lookups
            // compare blanks exactly.
            EXPECT_LE(p.size(), 16u);
            EXPECT_NE(p.front(), ' ');
            EXPECT_NE(p.back(), ' ');
            // Only printable ASCII from 0x20 to 0x7E is allowed.
            EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
        }
        // The row just past the counted ones must carry driverId 0.
        EXPECT_EQ(table[n].driverId, 0);
    }
}

// A product listed twice (in one table, or in both the recorder and the reader table) could never
// reach its later row.
TEST(DriveModelTables, NoProductCanMatchTwice)
{
    // Keys are upper-cased products. Recorder rows go in first, so a reader row that repeats a
    // recorder product is reported against the recorder row.
    std::map<std::string, std::string> seen;  // folded product -> where first seen
    for (const auto& [name, table] : {std::pair{"recorder", RecorderModelTable},
                                      std::pair{"reader", ReaderModelTable}}) {
        for (std::size_t i = 0; i < TableRowCount(table); ++i) {
            const std::string key = Upper(table[i].Product());
            // On a duplicate key, emplace inserts nothing and returns the earlier entry, which
            // names where the product was first seen.
            const auto [it, inserted] = seen.emplace(key, std::string(name) + " row " + std::to_string(i));
            EXPECT_TRUE(inserted) << key << " in " << name << " row " << i << " repeats " << it->second;
        }
    }
}

TEST(DriveModelTables, RowsPerDriverIdMatchTheModelSheets)
{
    std::map<DriverId, int> counted;
    std::map<DriverId, std::string> first;
    // Only the recorder and reader tables are counted; the changer table has no entries in
    // kExpectedModels.
    for (const DriveModelRecord* table : {RecorderModelTable, ReaderModelTable}) {
        for (std::size_t i = 0; i < TableRowCount(table); ++i) {
            // The post-increment tests the old count, so first records the product of the first
            // row met for each id.
            if (counted[table[i].driverId]++ == 0) first[table[i].driverId] = table[i].Product();
        }
    }
    std::set<DriverId> expectedIds;
    int expectedTotal = 0;
    for (const ExpectedModel& m : kExpectedModels) {
        // The trace shows the id in hex, matching how kExpectedModels writes it.
        SCOPED_TRACE(::testing::Message() << std::hex << "id 0x" << m.id);
        EXPECT_TRUE(expectedIds.insert(m.id).second) << "listed twice";
        // count() avoids operator[] inserting a zero entry, which the unknown-id loop below would
        // otherwise visit.
        EXPECT_EQ(counted.count(m.id) ? counted[m.id] : 0, m.rows);
        // An empty firstProduct means the sheet names no first row, so only the count is checked
        // for that id.
        if (m.firstProduct[0] != '\0') {
            EXPECT_EQ(first[m.id], m.firstProduct);
        }
        expectedTotal += m.rows;
    }
    // All ten rows under the model-less id must be present.
    EXPECT_EQ(counted[kIdWithoutModel], kRowsWithoutModel);
    for (const auto& [id, n] : counted) {
        // Any id found in the tables must be either listed or the one model-less id.
        EXPECT_TRUE(expectedIds.count(id) || id == kIdWithoutModel)
            << std::hex << "rows under unknown id 0x" << id;
    }
    // Every row of both tables must be accounted for: the listed counts plus the ten model-less
    // rows must equal 1553 + 96 = 1649.
    EXPECT_EQ(expectedTotal + kRowsWithoutModel, 1553 + 96);
}

TEST(DriveModelTables, KnownLookups)
{
    struct Case {
        const char* product;
        const DriveModelRecord* table;
        int expected;  // -1: no row
    };
    const Case cases[] = {
        {"BurnMAX40", RecorderModelTable, 0x0109},
        {"TwelveMAXX 1032", RecorderModelTable, 0x0e06},
        {"CD-R/RW 32X10", RecorderModelTable, 0x0806},  // its first row, not the later duplicate
        {"crw-3212a", RecorderModelTable, 0x0203},
        {"CRW-3212A", RecorderModelTable, 0x0203},
        {"CRD-BP1500P", RecorderModelTable, 0x0f07},
        {"CD-RW  CRX195A", RecorderModelTable, 0x1011},
        {"CD-RW CRX195A", RecorderModelTable, -1},  // inner blanks are significant
        {"CD-R   PX-W1210A", RecorderModelTable, 0x0c06},
        {"BurnMAX40 ", RecorderModelTable, -1},  // the caller trims
        {"", RecorderModelTable, -1},
        {"MBR-7.4", ReaderModelTable, 0x2009},
        {"rrd46", ReaderModelTable, 0x2029},
        {"CD-ROM UCR-415", RecorderModelTable, -1},
        {"disc transporter", ChangerModelTable, 0x0501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        // Lookup ignores case (crw-3212a finds 0x0203), but inner and trailing blanks count, and
        // an empty name finds nothing.
        const DriveModelRecord* row = FindDriveModel(c.product, c.table);
        if (c.expected < 0) {
            EXPECT_EQ(row, nullptr);
        } else {
            // ASSERT stops the case before a null row would be dereferenced.
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->driverId, c.expected);
        }
    }
}

TEST(DriveModelTables, FirstMatchingRowWins)
{
    // The local table ends with a {"", 0} row, like the real tables.
    const DriveModelRecord table[] = {
        // clang-format off
        {"ALPHA", 0x0101}, {"Beta 2", 0x0102}, {"alpha", 0x0103}, {"BETA 2", 0x0104}, {"", 0},
        // clang-format on
    };
    // Both ALPHA and alpha match Alpha, and the earlier row, 0x0101, is returned.
    EXPECT_EQ(FindDriveModel("Alpha", table)->driverId, 0x0101);
    EXPECT_EQ(FindDriveModel("beta 2", table)->driverId, 0x0102);
    EXPECT_EQ(FindDriveModel("gamma", table), nullptr);
    // A null table yields no row.
    EXPECT_EQ(FindDriveModel("ALPHA", nullptr), nullptr);
}

TEST(DriveModelTables, AtapiMiniportNames)
{
    const char* const* names = AtapiMiniportNames;
    std::size_t n = 0;
    while (names[n][0] != '\0') ++n;
    // The name list ends at an empty string, and 40 names come before it.
    EXPECT_EQ(n, 40u);
    // By default the comparison ignores case.
    EXPECT_TRUE(MatchesAnyName("ATAPI", names));
    EXPECT_TRUE(MatchesAnyName("atapi", names));
    // exact=true makes case significant, so lowercase atapi no longer matches.
    EXPECT_FALSE(MatchesAnyName("atapi", names, /*exact=*/true));
    EXPECT_TRUE(MatchesAnyName("viaide", names));
    EXPECT_TRUE(MatchesAnyName("AGAATAPI", names));
    EXPECT_FALSE(MatchesAnyName("ahci", names));
    // A trailing blank defeats the match, and the empty name matches nothing.
    EXPECT_FALSE(MatchesAnyName("ATAPI ", names));
    EXPECT_FALSE(MatchesAnyName("", names));
}

}  // namespace
}  // namespace orvane::recording
