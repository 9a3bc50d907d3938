// The parameters of each reader model, one row per driver id in ascending order (the look-up
// relies on it). The rows are data kept by hand in this file; the reader model tests write the
// columns out on their own and check the readers built from this table against them.
// Columns: id, family, variant, modeBits, speedMaskA, speedMaskB, nativeBlockLength,
// topSpeedIndexA, topSpeedIndexB.

#include "recording/families/readers/reader_models.h"

namespace orvane::recording {

namespace {
// Short names for the DeviceFamily values, so that each row fits on one line.
constexpr DeviceFamily Generic = DeviceFamily::GenericReader;
constexpr DeviceFamily Mmc = DeviceFamily::GenericMmcDevice;
constexpr DeviceFamily R2003 = DeviceFamily::Reader2003;
constexpr DeviceFamily R2008 = DeviceFamily::Reader2008;
constexpr DeviceFamily R2010 = DeviceFamily::Reader2010;
// Only the Reader2018 and Reader2026 rows fill the variant column, with 'a' or 'b'; every other
// row leaves a space there.
constexpr DeviceFamily R2018 = DeviceFamily::Reader2018;
constexpr DeviceFamily R2020 = DeviceFamily::Reader2020;
constexpr DeviceFamily R2026 = DeviceFamily::Reader2026;
}  // namespace

// In every row, each top speed index equals the highest set bit of the mask beside it. For
// example, 157h has bit 8 as its highest bit, so its index is 8, and 841h gives 11. The
// Reader2003, Reader2018 and Reader2020 speed code reads topSpeedIndexB as a clamp, so a new row
// must keep the two in step. The native block length is 2340 only in the Reader2008 and Reader2010
// rows and 2352 in all the others.
const std::array<ReaderModel, kReaderModelCount> ReaderModelParameters = {{
    {0x0001, Generic, ' ', 0x03, 0x157, 0x157, 2352, 8, 8},
    {0x0002, Mmc, ' ', 0x01, 0x157, 0x157, 2352, 8, 8},
    {0x2001, Generic, ' ', 0x03, 0x10000, 0x10000, 2352, 16, 16},
    {0x2003, R2003, ' ', 0x01, 0x07, 0x07, 2352, 2, 2},
    {0x2004, R2003, ' ', 0x01, 0x0B, 0x0B, 2352, 3, 3},
    {0x2005, R2003, ' ', 0x01, 0x13, 0x13, 2352, 4, 4},
    {0x2006, R2003, ' ', 0x01, 0x43, 0x43, 2352, 6, 6},
    {0x2007, R2003, ' ', 0x01, 0x841, 0x841, 2352, 11, 11},
    {0x2008, R2008, ' ', 0x11, 0x01, 0x02, 2340, 0, 1},
    {0x2009, R2008, ' ', 0x11, 0x01, 0x04, 2340, 0, 2},
    {0x200A, R2008, ' ', 0x11, 0x01, 0x08, 2340, 0, 3},
    {0x200B, R2008, ' ', 0x11, 0x01, 0x10, 2340, 0, 4},
    {0x200C, R2008, ' ', 0x11, 0x01, 0x100, 2340, 0, 8},
    {0x200D, R2008, ' ', 0x11, 0x01, 0x800, 2340, 0, 11},
    {0x200E, R2008, ' ', 0x11, 0x01, 0x1000, 2340, 0, 12},
    {0x200F, R2008, ' ', 0x11, 0x01, 0x2000, 2340, 0, 13},
    {0x2010, R2010, ' ', 0x03, 0x07, 0x07, 2340, 2, 2},
    {0x2011, R2010, ' ', 0x13, 0x20, 0x20, 2340, 5, 5},
    {0x2012, R2010, ' ', 0x13, 0x40, 0x40, 2340, 6, 6},
    {0x2013, R2010, ' ', 0x03, 0x40, 0x40, 2340, 6, 6},
    {0x2014, R2010, ' ', 0x03, 0x80, 0x80, 2340, 7, 7},
    {0x2015, R2010, ' ', 0x03, 0x80, 0x80, 2340, 7, 7},
    {0x2016, R2010, ' ', 0x03, 0x100, 0x100, 2340, 8, 8},
    {0x2017, Mmc, ' ', 0x03, 0x80, 0x80, 2352, 7, 7},
    {0x2018, R2018, 'a', 0x07, 0x07, 0x07, 2352, 2, 2},
    {0x2019, R2018, 'a', 0x03, 0x0F, 0x0F, 2352, 3, 3},
    {0x201A, R2018, 'a', 0x07, 0x1F, 0x1F, 2352, 4, 4},
    {0x201B, R2018, 'a', 0x07, 0x17, 0x57, 2352, 4, 6},
    {0x201C, R2018, 'a', 0x07, 0x57, 0x57, 2352, 6, 6},
    {0x201D, R2018, 'a', 0x07, 0x97, 0x97, 2352, 7, 7},
    {0x201E, R2018, 'b', 0x0B, 0x137, 0x137, 2352, 8, 8},
    {0x201F, Generic, ' ', 0x01, 0x03, 0x03, 2352, 1, 1},
    {0x2020, R2020, ' ', 0x07, 0x07, 0x07, 2352, 2, 2},
    {0x2021, R2020, ' ', 0x07, 0x05, 0x45, 2352, 2, 6},
    {0x2022, R2020, ' ', 0x07, 0x05, 0x45, 2352, 2, 6},
    {0x2023, Generic, ' ', 0x07, 0x01, 0x0F, 2352, 0, 3},
    {0x2024, R2018, 'a', 0x07, 0x15, 0x115, 2352, 4, 8},
    {0x2025, R2018, 'a', 0x07, 0x55, 0x1015, 2352, 6, 12},
    {0x2026, R2026, 'a', 0x13, 0x01, 0x02, 2352, 0, 1},
    {0x2027, R2026, 'b', 0x13, 0x01, 0x07, 2352, 0, 2},
    {0x2028, R2026, 'b', 0x13, 0x01, 0x0D, 2352, 0, 3},
    {0x2029, R2026, 'b', 0x13, 0x05, 0x45, 2352, 2, 6},
    {0x202A, R2026, 'b', 0x13, 0x05, 0x85, 2352, 2, 7},
    {0x202B, R2026, 'b', 0x03, 0x08, 0x49, 2352, 3, 6},
    {0x202C, R2026, 'b', 0x03, 0x09, 0x89, 2352, 3, 7},
    {0x202D, R2026, 'b', 0x03, 0x09, 0x109, 2352, 3, 8},
    {0x202E, Mmc, ' ', 0x03, 0x08, 0x1008, 2352, 3, 12},
}};

}  // namespace orvane::recording
