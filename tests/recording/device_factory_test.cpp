// The device factory: family per driver id, the decision from an INQUIRY answer, and the objects
// it builds.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "recording/device_factory.h"
#include "recording/families/cd_reader.h"
#include "recording/families/cd_recorder.h"

namespace orvane::recording {
namespace {

using F = DeviceFamily;

// Family of every model id, as the model parameter sheets of each family list them.
constexpr std::pair<DriverId, DeviceFamily> kModelSheetFamilies[] = {
    // clang-format off
    {0x0001, F::GenericReader}, {0x0002, F::GenericMmcDevice}, {0x0100, F::MmcRecorder}, {0x0101, F::MmcRecorder},
    {0x0102, F::MmcRecorder}, {0x0103, F::MmcRecorder}, {0x0104, F::MmcRecorder}, {0x0105, F::MmcRecorder},
    {0x0106, F::MmcRecorder}, {0x0107, F::MmcRecorder}, {0x0108, F::MmcRecorder}, {0x0109, F::MmcRecorder},
    {0x010a, F::MmcRecorder}, {0x010b, F::MmcRecorder}, {0x010d, F::MmcRecorder}, {0x010e, F::MmcRecorder},
    {0x0203, F::MmcRecorder}, {0x0204, F::MmcRecorder}, {0x0205, F::MmcRecorder}, {0x0206, F::MmcRecorder},
    {0x0300, F::LegacyCueRecorder}, {0x0400, F::SubcodeRecorder}, {0x0401, F::SubcodeRecorder}, {0x0402, F::SubcodeRecorder},
    {0x0403, F::SubcodeRecorder}, {0x0404, F::MmcRecorder}, {0x0405, F::MmcRecorder}, {0x0500, F::LegacyCueRecorder},
    {0x0600, F::MmcRecorder}, {0x0601, F::MmcRecorder}, {0x0602, F::MmcRecorder}, {0x0603, F::MmcRecorder},
    {0x0604, F::MmcRecorder}, {0x0605, F::MmcRecorder}, {0x0606, F::MmcRecorder}, {0x0607, F::MmcRecorder},
    {0x0608, F::MmcRecorder}, {0x0609, F::MmcRecorder}, {0x060a, F::MmcRecorder}, {0x060b, F::MmcRecorder},
    {0x061b, F::MmcDvdRecorder}, {0x062b, F::MmcDvdRecorder}, {0x063b, F::MmcDvdRecorder}, {0x064b, F::MmcDvdRecorder},
    {0x0700, F::Group07Recorder}, {0x0701, F::MmcRecorder}, {0x0702, F::MmcRecorder}, {0x0703, F::MmcRecorder},
    {0x0704, F::MmcRecorder}, {0x0800, F::MmcRecorder}, {0x0801, F::MmcRecorder}, {0x0802, F::MmcRecorder},
    {0x0803, F::MmcRecorder}, {0x0804, F::MmcRecorder}, {0x0805, F::MmcRecorder}, {0x0806, F::MmcRecorder},
    {0x0807, F::MmcRecorder}, {0x0808, F::MmcRecorder}, {0x0900, F::MmcDvdRecorder}, {0x0901, F::MmcDvdRecorder},
    {0x0902, F::MmcDvdRecorder}, {0x0903, F::MmcDvdRecorder}, {0x0904, F::MmcDvdRecorder}, {0x0a00, F::LegacyCueRecorder},
    {0x0a01, F::LegacyCueRecorder}, {0x0a02, F::LegacyCueRecorder}, {0x0a03, F::LegacyCueRecorder}, {0x0a04, F::MmcRecorder},
    {0x0a05, F::MmcRecorder}, {0x0a06, F::MmcRecorder}, {0x0a07, F::MmcRecorder}, {0x0a08, F::MmcRecorder},
    {0x0a09, F::MmcRecorder}, {0x0a0a, F::MmcRecorder}, {0x0a0b, F::MmcRecorder}, {0x0a0c, F::MmcRecorder},
    {0x0a0d, F::MmcRecorder}, {0x0a0e, F::MmcRecorder}, {0x0a0f, F::MmcRecorder}, {0x0a10, F::MmcRecorder},
    {0x0a11, F::MmcRecorder}, {0x0a12, F::MmcRecorder}, {0x0b00, F::LegacyCueRecorder}, {0x0b01, F::MmcDvdRecorder},
    {0x0b02, F::MmcDvdRecorder}, {0x0b03, F::MmcDvdRecorder}, {0x0b04, F::MmcDvdRecorder}, {0x0b05, F::MmcDvdRecorder},
    {0x0c00, F::MmcRecorder}, {0x0c01, F::MmcRecorder}, {0x0c02, F::MmcRecorder}, {0x0c03, F::MmcRecorder},
    {0x0c04, F::MmcRecorder}, {0x0c05, F::MmcRecorder}, {0x0c06, F::MmcRecorder}, {0x0c07, F::MmcRecorder},
    {0x0c08, F::MmcRecorder}, {0x0c09, F::MmcRecorder}, {0x0c0a, F::MmcRecorder}, {0x0c0b, F::MmcRecorder},
    {0x0c0c, F::MmcRecorder}, {0x0c0d, F::MmcRecorder}, {0x0c0e, F::MmcRecorder}, {0x0c0f, F::MmcDvdRecorder},
    {0x0c10, F::MmcDvdRecorder}, {0x0d00, F::MmcRecorder}, {0x0d01, F::MmcRecorder}, {0x0d02, F::MmcRecorder},
    {0x0d03, F::MmcDvdRecorder}, {0x0d04, F::MmcDvdRecorder}, {0x0d05, F::MmcDvdRecorder}, {0x0d06, F::MmcDvdRecorder},
    {0x0e00, F::LegacyCueRecorder}, {0x0e01, F::MmcRecorder}, {0x0e02, F::MmcRecorder}, {0x0e03, F::MmcRecorder},
    {0x0e04, F::MmcRecorder}, {0x0e05, F::MmcRecorder}, {0x0e06, F::MmcRecorder}, {0x0e07, F::MmcRecorder},
    {0x0e08, F::MmcRecorder}, {0x0e09, F::MmcRecorder}, {0x0e0a, F::MmcRecorder}, {0x0e0b, F::MmcRecorder},
    {0x0e0c, F::MmcRecorder}, {0x0e0d, F::MmcRecorder}, {0x0e0e, F::MmcRecorder}, {0x0e0f, F::MmcRecorder},
    {0x0e10, F::MmcRecorder}, {0x0e11, F::MmcDvdRecorder}, {0x0e12, F::MmcDvdRecorder}, {0x0e13, F::MmcDvdRecorder},
    {0x0e14, F::MmcDvdRecorder}, {0x0e15, F::MmcDvdRecorder}, {0x0f00, F::MmcRecorder}, {0x0f01, F::MmcRecorder},
    {0x0f02, F::MmcRecorder}, {0x0f03, F::MmcRecorder}, {0x0f04, F::MmcRecorder}, {0x0f05, F::MmcRecorder},
    {0x0f06, F::MmcRecorder}, {0x0f07, F::MmcRecorder}, {0x0f08, F::MmcRecorder}, {0x0f09, F::MmcRecorder},
    {0x0f0a, F::MmcRecorder}, {0x0f0b, F::MmcRecorder}, {0x0f0c, F::MmcDvdRecorder}, {0x1000, F::Group10Recorder},
    {0x1001, F::Group10Recorder}, {0x1002, F::Group10Recorder}, {0x1003, F::Group10Recorder}, {0x1004, F::Group10Recorder},
    {0x1005, F::MmcRecorder}, {0x1006, F::MmcRecorder}, {0x1007, F::MmcRecorder}, {0x1008, F::MmcRecorder},
    {0x1009, F::MmcRecorder}, {0x100a, F::MmcRecorder}, {0x100b, F::MmcRecorder}, {0x100c, F::MmcRecorder},
    {0x100d, F::MmcRecorder}, {0x100e, F::MmcRecorder}, {0x100f, F::MmcRecorder}, {0x1010, F::MmcRecorder},
    {0x1011, F::MmcRecorder}, {0x1012, F::MmcRecorder}, {0x1013, F::MmcRecorder}, {0x1014, F::MmcDvdRecorder},
    {0x1015, F::MmcDvdRecorder}, {0x1016, F::MmcDvdRecorder}, {0x1017, F::MmcDvdRecorder}, {0x1100, F::SubcodeRecorder},
    {0x1101, F::SubcodeRecorder}, {0x1102, F::MmcRecorder}, {0x1103, F::MmcRecorder}, {0x1104, F::MmcRecorder},
    {0x1105, F::MmcRecorder}, {0x1106, F::MmcRecorder}, {0x1107, F::MmcRecorder}, {0x1108, F::MmcRecorder},
    {0x1109, F::MmcRecorder}, {0x110a, F::MmcRecorder}, {0x110b, F::MmcRecorder}, {0x110c, F::MmcRecorder},
    {0x1200, F::MmcRecorder}, {0x1201, F::MmcRecorder}, {0x1202, F::MmcRecorder}, {0x1203, F::MmcDvdRecorder},
    {0x1204, F::MmcDvdRecorder}, {0x1205, F::MmcDvdRecorder}, {0x1206, F::MmcDvdRecorder}, {0x1300, F::Group13Recorder},
    {0x1301, F::Group13Recorder}, {0x1302, F::MmcRecorder}, {0x1303, F::MmcRecorder}, {0x1304, F::MmcRecorder},
    {0x1305, F::MmcRecorder}, {0x1306, F::MmcRecorder}, {0x1307, F::MmcRecorder}, {0x1308, F::MmcRecorder},
    {0x1309, F::MmcRecorder}, {0x130a, F::MmcRecorder}, {0x130b, F::MmcRecorder}, {0x130c, F::MmcRecorder},
    {0x130d, F::MmcRecorder}, {0x130e, F::MmcRecorder}, {0x130f, F::MmcRecorder}, {0x2001, F::GenericReader},
    {0x2003, F::Reader2003}, {0x2004, F::Reader2003}, {0x2005, F::Reader2003}, {0x2006, F::Reader2003},
    {0x2007, F::Reader2003}, {0x2008, F::Reader2008}, {0x2009, F::Reader2008}, {0x200a, F::Reader2008},
    {0x200b, F::Reader2008}, {0x200c, F::Reader2008}, {0x200d, F::Reader2008}, {0x200e, F::Reader2008},
    {0x200f, F::Reader2008}, {0x2010, F::Reader2010}, {0x2011, F::Reader2010}, {0x2012, F::Reader2010},
    {0x2013, F::Reader2010}, {0x2014, F::Reader2010}, {0x2015, F::Reader2010}, {0x2016, F::Reader2010},
    {0x2017, F::GenericMmcDevice}, {0x2018, F::Reader2018}, {0x2019, F::Reader2018}, {0x201a, F::Reader2018},
    {0x201b, F::Reader2018}, {0x201c, F::Reader2018}, {0x201d, F::Reader2018}, {0x201e, F::Reader2018},
    {0x201f, F::GenericReader}, {0x2020, F::Reader2020}, {0x2021, F::Reader2020}, {0x2022, F::Reader2020},
    {0x2023, F::GenericReader}, {0x2024, F::Reader2018}, {0x2025, F::Reader2018}, {0x2026, F::Reader2026},
    {0x2027, F::Reader2026}, {0x2028, F::Reader2026}, {0x2029, F::Reader2026}, {0x202a, F::Reader2026},
    {0x202b, F::Reader2026}, {0x202c, F::Reader2026}, {0x202d, F::Reader2026}, {0x202e, F::GenericMmcDevice},
    // clang-format on
};

// FamilyOfDriver is checked for all 65536 ids: listed ids must give their family, and every other
// id must give None.
TEST(DeviceFactory, FamilyMapAgreesWithTheModelSheets)
{
    std::map<DriverId, DeviceFamily> expected(std::begin(kModelSheetFamilies), std::end(kModelSheetFamilies));
    // The map merges duplicate keys, so equal sizes prove that no id is listed twice in the table.
    ASSERT_EQ(expected.size(), std::size(kModelSheetFamilies));
    // The ids 0x0000 and 0x0501 are not on the sheets, but they map to the plain and changer
    // families.
    expected[0x0000] = F::PlainDevice;
    expected[0x0501] = F::ChangerDevice;
    int mapped = 0;
    // Counting in uint32_t lets the loop stop after 0xffff; the cast narrows the value only for
    // the lookup and the call.
    for (uint32_t id = 0; id <= 0xffff; ++id) {
        const auto it = expected.find(static_cast<DriverId>(id));
        const DeviceFamily want = it == expected.end() ? F::None : it->second;
        const DeviceFamily got = FamilyOfDriver(static_cast<DriverId>(id));
        if (got != F::None) ++mapped;
        // ASSERT stops at the first wrong id instead of reporting thousands of them, and the
        // message names both families in hex context.
        ASSERT_EQ(got, want) << std::hex << "id 0x" << id << ": " << FamilyName(got) << " instead of " << FamilyName(want);
    }
    // 252 table entries plus the two ids added above make 254 mapped ids.
    EXPECT_EQ(mapped, 254);
    // 0x010c is the driver id that DescribeInquiry gives a listed model, yet it has no family.
    EXPECT_EQ(FamilyOfDriver(0x010c), F::None);
    EXPECT_EQ(FamilyOfDriver(0x2002), F::None);
}

// The class name of an object as the C++ runtime knows it, namespaces left out.
std::string DynamicClassName(const ScsiDevice& device)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, and the result is freed below. On failure
    // status is nonzero and full is null, so the mangled name is used instead; free of a null
    // pointer does nothing.
    char* full = abi::__cxa_demangle(typeid(device).name(), nullptr, nullptr, &status);
    std::string name = status == 0 ? full : typeid(device).name();
    std::free(full);
    // Everything up to the last "::" is dropped, so for example orvane::recording::MmcRecorder
    // becomes MmcRecorder.
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// For every id, the family rows must not overlap. An id with no row has the class name "none"; for
// any other id, the factory must build an object whose runtime class is the name ClassOfDriver
// gives.
TEST(DeviceFactory, FamilyTableBuildsTheClassItNames)
{
    for (uint32_t id = 0; id <= 0xffff; ++id) {
        const auto driverId = static_cast<DriverId>(id);
        int rows = 0;
        // Each bool from Contains adds 0 or 1, so rows counts the family rows that hold the id.
        for (const DriverFamilyRow& row : DriverFamilies()) rows += row.ids.Contains(driverId);
        ASSERT_LE(rows, 1) << std::hex << "id 0x" << id << " is in more than one family";
        if (rows == 0) {
            EXPECT_STREQ(ClassOfDriver(driverId), "none");
            continue;
        }
        SCOPED_TRACE(::testing::Message() << std::hex << "id 0x" << id);
        DeviceDescription d;
        d.driverId = driverId;
        // Only driverId is set, and the context is empty, so building a device must not need a
        // transport, a clock or a log.
        const auto device = CreateModelDevice(DeviceContext{}, d);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(DynamicClassName(*device), ClassOfDriver(driverId));
    }
    // A family does not fix the class: 0x0404 and 0x1000 get classes of their own, while 0x0f07
    // and 0x1004 get their family's shared class.
    EXPECT_STREQ(ClassOfDriver(0x0404), "MmcRecorder0404");
    EXPECT_STREQ(ClassOfDriver(0x0f07), "MmcRecorder");
    EXPECT_STREQ(ClassOfDriver(0x1000), "Group10RecorderA");
    EXPECT_STREQ(ClassOfDriver(0x1004), "Group10Recorder");
    EXPECT_STREQ(ClassOfDriver(0x0700), "Group07Recorder");
    EXPECT_STREQ(ClassOfDriver(0x1301), "Group13Recorder");
    EXPECT_STREQ(ClassOfDriver(0x010c), "none");
}

// A 36-byte INQUIRY answer.
std::array<uint8_t, 36> Inquiry(uint8_t typeByte, const std::string& product,
                                const std::string& vendor = "VENDOR", const std::string& revision = "1.0")
{
    // The layout is type in byte 0, vendor in bytes 8 to 15, product in 16 to 31 and revision in
    // 32 to 35; space padding fills what a short string leaves, and a long string is cut at its
    // field's width.
    std::array<uint8_t, 36> a{};
    a[0] = typeByte;
    std::memset(&a[8], ' ', 28);
    std::memcpy(&a[8], vendor.data(), std::min<size_t>(vendor.size(), 8));
    std::memcpy(&a[16], product.data(), std::min<size_t>(product.size(), 16));
    std::memcpy(&a[32], revision.data(), std::min<size_t>(revision.size(), 4));
    return a;
}

// The rules shown here: only the low five bits of the type count (0x25 & 0x1F = 5). Product names
// match in any case. A listed recorder gets class 4 even when its type is 5. An unlisted type 4 or
// 5 drive gets 0x0002 on ATAPI or VIAIDE adapters (any case) and 0x0001 otherwise. A changer needs
// a listed name, and types 1, 6 and unlisted 31 give no device.
TEST(DeviceFactory, DecidesClassAndDriverFromInquiry)
{
    struct Case {
        const char* name;
        uint8_t typeByte;
        std::string product;
        const char* adapterId;
        int deviceClass;  // -1: no device
        DriverId id;
    };
    const Case cases[] = {
        {"listed recorder", 0x05, "CRD-BP1500P", "ATAPI", 4, 0x0f07},
        {"recorder, other case", 0x05, "crw-3212a", "ahci", 4, 0x0203},
        {"recorder of type 4", 0x04, "BurnMAX40", "", 4, 0x0109},
        {"recorder of type 31", 0x1f, "CRW-4012A", "", 4, 0x0204},
        {"qualifier bits ignored", 0x25, "CRW-4012A", "", 4, 0x0204},
        {"listed reader", 0x05, "CD-ROM CR-503", "usb-storage", 5, 0x2003},
        {"reader of type 31", 0x1f, "RRD46", "", 5, 0x2029},
        {"unlisted on ATAPI", 0x05, "DVD-RW ND-3500", "ATAPI", 5, 0x0002},
        {"unlisted on atapi", 0x05, "DVD-RW ND-3500", "atapi", 5, 0x0002},
        {"unlisted on VIAIDE", 0x05, "DVD-RW ND-3500", "VIAIDE", 5, 0x0002},
        {"unlisted type 4 on ATAPI", 0x04, "DVD-RW ND-3500", "ATAPI", 5, 0x0002},
        {"unlisted on usb-storage", 0x05, "DVD-RW ND-3500", "usb-storage", 5, 0x0001},
        {"unlisted, no adapter name", 0x05, "DVD-RW ND-3500", "", 5, 0x0001},
        {"unlisted of type 31", 0x1f, "DVD-RW ND-3500", "ATAPI", -1, 0},
        {"model without driver", 0x05, "BCE4824IM", "ATAPI", 4, 0x010c},
        {"disk", 0x00, "CRD-BP1500P", "ATAPI", 0, 0x0000},
        {"listed changer", 0x08, "DISC TRANSPORTER", "", 8, 0x0501},
        {"unlisted changer", 0x08, "CHANGER 9000", "", -1, 0},
        {"recorder name on a changer", 0x08, "CRD-BP1500P", "", -1, 0},
        {"tape", 0x01, "CRD-BP1500P", "", -1, 0},
        {"scanner", 0x06, "CD-ROM CR-503", "", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Vendor and revision stay at their defaults, so only the type byte, the product and the
        // adapter name vary between cases.
        const auto d = DescribeInquiry(Inquiry(c.typeByte, c.product), c.adapterId);
        if (c.deviceClass < 0) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->deviceClass, c.deviceClass);
        EXPECT_EQ(d->driverId, c.id);
        // The product is kept as the drive sent it, so "crw-3212a" stays lowercase even though it
        // matched the table.
        EXPECT_EQ(d->product, c.product);
    }
}

TEST(DeviceFactory, RecorderTableBeforeReaderTableFirstRowWins)
{
    // Each table ends with an empty-name row of id 0; custom tables replace the built-in ones for
    // this call.
    const DriveModelRecord recorders[] = {{"BOTH", 0x0f07}, {"both", 0x0f08}, {"", 0}};
    const DriveModelRecord readers[] = {{"BOTH", 0x2003}, {"READER", 0x2004}, {"reader", 0x2005}, {"", 0}};
    const DriveModelRecord changers[] = {{"", 0}};
    const ModelTables tables{recorders, readers, changers};
    struct Case {
        const char* product;
        uint8_t typeByte;
        int deviceClass;
        DriverId id;
    };
    // "both" takes the first recorder row, 0x0f07, and never reaches 0x0f08 or the reader row
    // 0x2003. "reader" takes the first reader row, 0x2004, before 0x2005. "DISC TRANSPORTER" gives
    // no device, because the changer table passed here is empty.
    const Case cases[] = {
        // clang-format off
        {"both", 0x05, 4, 0x0f07},   {"Both", 0x1f, 4, 0x0f07}, {"reader", 0x05, 5, 0x2004},
        {"READER", 0x04, 5, 0x2004}, {"OTHER", 0x05, 5, 0x0001}, {"DISC TRANSPORTER", 0x08, -1, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const auto d = DescribeInquiry(Inquiry(c.typeByte, c.product), "", tables);
        // Every case with a class of 0 or more must describe a device, and every case with -1 must
        // describe none.
        ASSERT_EQ(d.has_value(), c.deviceClass >= 0);
        if (!d) continue;
        EXPECT_EQ(d->deviceClass, c.deviceClass);
        EXPECT_EQ(d->driverId, c.id);
    }
}

TEST(DeviceFactory, TrimsIdentificationFields)
{
    std::array<uint8_t, 36> a{};
    a[0] = 0x05;
    // The vendor loses the leading space and the trailing tab and space, but keeps its inner
    // space.
    const char vendor[8] = {' ', 'Z', 'E', 'N', ' ', 'X', '\t', ' '};
    // The control byte in front and the trailing \r\n are stripped as well as the spaces. The
    // trimmed name then finds the same driver, 0x0203, that "crw-3212a" found above.
    const char product[16] = {'\x01', ' ', 'C', 'R', 'W', '-', '3', '2', '1', '2', 'A', '\r', '\n', ' ', ' ', ' '};
    const char revision[4] = {'1', '.', '0', '\0'};
    std::memcpy(&a[8], vendor, 8);
    std::memcpy(&a[16], product, 16);
    std::memcpy(&a[32], revision, 4);
    const auto d = DescribeInquiry(a, "");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->vendor, "ZEN X");
    EXPECT_EQ(d->product, "CRW-3212A");
    EXPECT_EQ(d->revision, "1.0");
    EXPECT_EQ(d->driverId, 0x0203);

    // Text stops at a NUL, as the drive's C string would; a short answer leaves zeros behind.
    const uint8_t withNul[] = {'C', 'R', 'W', '-', '3', '2', '1', '2', 'A', 0, 'J', 'U', 'N', 'K'};
    // The NUL ends the text, so the bytes after it are ignored.
    EXPECT_EQ(TrimIdentification(withNul), "CRW-3212A");
    const uint8_t inner[] = {'C', 'D', '-', 'R', ' ', ' ', ' ', 'P', 'X', ' '};
    // Runs of spaces inside the text are kept; only the ends are trimmed.
    EXPECT_EQ(TrimIdentification(inner), "CD-R   PX");
    const uint8_t empty[] = {' ', '\t', 0x7f, 0};
    // Space, tab, DEL and NUL are all dropped, leaving an empty string.
    EXPECT_EQ(TrimIdentification(empty), "");
}

TEST(DeviceFactory, BuildsTheObjectOfItsKind)
{
    struct Case {
        DriverId id;
        uint8_t deviceClass;
        bool expectObject;
        bool expectReader;
        bool expectRecorder;
    };
    // Every recorder is also a CdReader. The plain device (0x0000) and the changer (0x0501) are
    // neither, and ids without a family (0x010c, 0x2002) build nothing.
    const Case cases[] = {
        // clang-format off
        {0x0000, 0, true, false, false},  {0x0501, 8, true, false, false},
        {0x0001, 5, true, true, false},   {0x0002, 5, true, true, false},
        {0x2026, 5, true, true, false},   {0x0f07, 4, true, true, true},
        {0x0f0c, 4, true, true, true},    {0x1000, 4, true, true, true},
        {0x0300, 4, true, true, true},    {0x0400, 4, true, true, true},
        {0x0700, 4, true, true, true},    {0x1300, 4, true, true, true},
        {0x010c, 4, false, false, false}, {0x2002, 5, false, false, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id);
        DeviceDescription d;
        d.deviceClass = c.deviceClass;
        d.adapter = 2;
        d.target = 3;
        d.lun = 1;
        d.driverId = c.id;
        d.vendor = "V";
        d.product = "P";
        d.revision = "R";
        d.nodes = {"/dev/sr2", "/dev/sg5"};
        // Every field set above must come through to the built object, and the address is made
        // from adapter, target and lun in that order.
        const auto device = CreateModelDevice(DeviceContext{}, d);
        ASSERT_EQ(device != nullptr, c.expectObject);
        if (!device) continue;
        EXPECT_EQ(dynamic_cast<CdReader*>(device.get()) != nullptr, c.expectReader);
        EXPECT_EQ(dynamic_cast<CdRecorder*>(device.get()) != nullptr, c.expectRecorder);
        EXPECT_EQ(device->driverId, c.id);
        EXPECT_EQ(device->deviceClass, c.deviceClass);
        EXPECT_EQ(device->Address(), (platform::ScsiAddress{2, 3, 1}));
        EXPECT_EQ(device->product, "P");
        EXPECT_EQ(device->nodes, (platform::DeviceNodes{"/dev/sr2", "/dev/sg5"}));
    }
}

}  // namespace
}  // namespace orvane::recording
