// The entries of the MMC cue sheet and the data forms, against bytes written out by hand from
// the cue-sheet format.

#include <gtest/gtest.h>

#include "recording/layout/disc_layout.h"
#include "recording/scsi/engine_codes.h"

namespace orvane::recording {
namespace {

// Pins the cue-sheet entry builders to hand-written bytes. The first argument fills the high
// nibble of byte 0, so PositionEntry(4, ...) gives 0x41, the catalog entry 0x02 and the ISRC entry
// 0x23. The 13 catalog digits split 7 + 6 with a zero pad, and the 12 ISRC characters split 6 + 6
// after track number 7. The form tests fix the code returned for each data mode and block length,
// with kInvalidDataType for modes that have none.
TEST(CueSheetEntries, PositionCatalogAndIsrcEntries)
{
    const uint8_t msf[3] = {1, 2, 3};
    EXPECT_EQ(PositionEntry(4, 2, 1, 0x10, 0x80, msf),
              (CueSheetEntry{0x41, 2, 1, 0x10, 0x80, 1, 2, 3}));

    const std::array<char, 13> mcn{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3'};
    EXPECT_EQ(CatalogEntryFirst(0, mcn), (CueSheetEntry{0x02, '1', '2', '3', '4', '5', '6', '7'}));
    EXPECT_EQ(CatalogEntrySecond(0, mcn), (CueSheetEntry{0x02, '8', '9', '0', '1', '2', '3', 0}));

    const std::array<char, 12> isrc{'D', 'E', 'A', 'B', 'C', '9', '9', '0', '0', '0', '0', '1'};
    EXPECT_EQ(IsrcEntryFirst(2, 7, isrc), (CueSheetEntry{0x23, 7, 'D', 'E', 'A', 'B', 'C', '9'}));
    EXPECT_EQ(IsrcEntrySecond(2, 7, isrc), (CueSheetEntry{0x23, 7, '9', '0', '0', '0', '0', '1'}));
}

TEST(CueSheetEntries, DataForms)
{
    EXPECT_EQ(GeneratedDataForm(0, false), 0x01);
    EXPECT_EQ(GeneratedDataForm(0, true), 0x41);
    EXPECT_EQ(GeneratedDataForm(1, true), 0x14);
    EXPECT_EQ(GeneratedDataForm(2, false), 0x24);
    EXPECT_EQ(GeneratedDataForm(3, false), 0x24);
    // Mode 4 has no generated form.
    EXPECT_EQ(GeneratedDataForm(4, false), kInvalidDataType);

    struct Case {
        uint8_t mode;
        uint16_t length;
        int form;
    };
    // Mode 0 has separate forms for 2352-byte and 2448-byte blocks.
    for (const Case c : {Case{0, 2352, 0x00}, Case{0, 2448, 0xC0}, Case{1, 2048, 0x10},
                         Case{1, 2352, 0x11}, Case{2, 2336, 0x20}, Case{3, 2352, 0x21},
                         Case{5, 2352, kInvalidDataType}}) {
        TrackEntry t;
        t.dataMode = c.mode;
        t.blockLength = c.length;
        EXPECT_EQ(MainDataForm(t), c.form) << int(c.mode) << " " << c.length;
    }
}

}  // namespace
}  // namespace orvane::recording
