// The DVD-capable MMC recorders on scripted drives: every model's class and parameters (the DVD
// write-speed masks written out as the lists of speed indexes the model table gives), and the
// media kind and capacity the recorders find from small hand-made drive answers.

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <typeindex>

#include "platform/scsi/scripted_transport.h"
#include "recording/bus_fixture.h"
#include "recording/device_factory.h"
#include "recording/drive_models.h"
#include "recording/families/mmc_dvd/mmc_dvd_models.h"

namespace orvane::recording {
namespace {

using platform::ScriptedTransport;
using Reply = ScriptedTransport::Reply;

// One row per driver id: the class letter ClassOf resolves, how many RecorderModelTable rows
// resolve to this id, the first such product (nullptr when the count is 0), the parameter words
// the recorder must carry, and the DVD speed lists as MaskOf strings.
struct DvdModelRow {
    DriverId id;
    char classLetter;
    int productRows;
    const char* firstProduct;
    uint32_t modeBits;
    uint32_t featureFlags;
    uint32_t mediaKinds;
    uint32_t writeSpeedMask;
    // Speed indexes of the DVD-R, DVD-RW, DVD+R, DVD+RW and DVD-RAM write speeds.
    const char* dvdMinusR;
    const char* dvdMinusRw;
    const char* dvdPlusR;
    const char* dvdPlusRw;
    const char* dvdRam;
};

// An empty speed string means the model has no speeds for that DVD kind, because MaskOf turns it
// into 0. Rows with productRows 0 have no product to send in an inquiry, so
// ProductRowsReachTheirModels checks only their count.
constexpr DvdModelRow kModels[] = {
    {0x061B, 'Q', 2, "DVDRAM GMA-4020B", 0xB, 0x397, 0x133, 0x54, "17 18", "17", "", "", "17 18"},
    {0x062B, 'Q', 2, "DVDRAM GSA-4040B", 0xB, 0x397, 0x1F3, 0x954, "18 21", "17 18", "19 21", "19", "18 20"},
    {0x063B, 'Q', 2, "DVDRAM GSA-4080B", 0xB, 0x397, 0x1F3, 0x914, "18 21", "17 18", "19 21 23", "19 21", "18 20"},
    {0x064B, 'Q', 1, "DVDRAM GSA-4082B", 0xB, 0x397, 0x1F3, 0x914, "18 21 23", "17 18 21", "19 21 23", "19 21", "18"},
    {0x0900, 'P', 1, "DVD+RW ND-1000A", 0xB, 0x317, 0xC3, 0x174, "", "", "19", "19", ""},
    {0x0901, 'P', 17, "DVD+RW ND-1100A", 0xB, 0x317, 0xC3, 0x174, "", "", "19 21", "19", ""},
    {0x0902, 'P', 6, "DVD_RW ND-1300A", 0xB, 0x317, 0x37, 0x174, "18 21", "18", "19 21", "19", ""},
    {0x0903, 'P', 2, "DVD+RW ND-2100A", 0xB, 0x317, 0x7, 0x1914, "", "", "0 1 2 4 19 21", "19 21", ""},
    {0x0904, 'P', 3, "DVD_RW ND-2500A", 0xB, 0x317, 0x37, 0x1914, "18 21 23", "18 21", "0 1 2 4 19 21", "19 21", ""},
    {0x0B01, 'Q', 3, "DVD-RW  DVR-103", 0xF, 0x213, 0x33, 0x14, "17 18", "17", "", "", ""},
    {0x0B02, 'Q', 4, "DVD-RW  DVR-104", 0xF, 0x313, 0x33, 0x14, "17 18", "17", "", "", ""},
    {0x0B03, 'Q', 12, "DVD-RW  DVR-105", 0xF, 0x313, 0x33, 0x154, "17 18 21", "17 18", "", "", ""},
    {0x0B04, 'Q', 6, "DVD-RW  DVR-106", 0xF, 0x313, 0xF3, 0x174, "17 18 21", "17 18", "19 21", "19", ""},
    {0x0B05, 'Q', 6, "DVD-RW  DVR-107", 0xF, 0x313, 0xF3, 0x974, "17 18 21 23", "17 18 21", "19 21 22 23", "19 21", ""},
    {0x0C0F, 'R', 1, "DVDR   PX-504A", 0xF, 0x3D7, 0xC3, 0x134, "", "", "19 21", "19", ""},
    {0x0C10, 'R', 2, "DVDR   PX-708A", 0xF, 0x3D7, 0x37, 0x3934, "18 21", "18", "19 21 23", "19 21", ""},
    {0x0D03, 'P', 1, "DVDRW SDW-041", 0xF, 0x3D7, 0x7, 0x974, "", "", "19 21", "19 21", ""},
    {0x0D04, 'P', 1, "DVDRW DDW-041", 0xF, 0x3D7, 0x7, 0x1974, "", "", "19 21", "19 21", ""},
    {0x0D05, 'P', 1, "DVDRW DDW-061", 0xF, 0x3D7, 0x7, 0x1974, "", "", "19 21", "19 21", ""},
    {0x0D06, 'P', 1, "DVDRW DDW-082", 0xF, 0x3D7, 0x37, 0x1974, "17 18 21", "17 18 21", "19 21 23", "19 21", ""},
    {0x0E11, 'S', 3, "DVD+RW MP8160", 0xB, 0x197, 0xC3, 0x176, "", "", "19 21", "19", ""},
    {0x0E12, 'S', 6, "DVD+RW MP5120", 0xB, 0x397, 0x83, 0x76, "", "", "", "19", ""},
    {0x0E13, 'S', 24, "DVD+RW MP5125", 0xB, 0x397, 0xC3, 0x76, "", "", "19", "19", ""},
    {0x0E14, 'S', 0, nullptr, 0xB, 0x397, 0xC3, 0x134, "", "", "19 21", "19", ""},
    {0x0E15, 'S', 7, "DVD+RW MP5240", 0xB, 0x397, 0xC3, 0x874, "", "", "19 21", "19 21", ""},
    {0x0F0C, 'P', 2, "CRD-BPDV2", 0xB, 0x317, 0x37, 0x974, "18 21", "18", "19 21", "19", ""},
    {0x1014, 'P', 4, "DVD RW DRU-500A", 0xB, 0x397, 0xF3, 0x964, "17 18 21", "17 18", "19", "19", ""},
    {0x1015, 'P', 15, "DVD RW DRU-510A", 0xB, 0x397, 0xF3, 0x964, "17 18 21", "17 18", "19 21", "19 21", ""},
    {0x1016, 'P', 3, "DVD RW DRU-530A", 0xB, 0x397, 0xF3, 0x2964, "17 18 21", "17 18", "19 21", "19 21 23", ""},
    {0x1017, 'P', 1, "DVD RW DW-U50A", 0xB, 0x197, 0xF3, 0x154, "17", "17", "18", "18", ""},
    {0x1203, 'Q', 0, nullptr, 0xF, 0x313, 0x33, 0x174, "17 18", "17", "", "", ""},
    {0x1204, 'Q', 0, nullptr, 0xF, 0x313, 0x33, 0x174, "17 18 21", "17 18", "", "", ""},
    {0x1205, 'Q', 0, nullptr, 0xF, 0x313, 0x33, 0x174, "17", "17", "", "", ""},
    {0x1206, 'Q', 0, nullptr, 0xF, 0x313, 0x33, 0x174, "17 18", "17", "", "", ""},
};

// Reads whitespace-separated decimal indexes and sets one bit per index, so "17 18" gives (1 <<
// 17) | (1 << 18) = 0x60000. An empty string stops the loop at once and yields 0. Each index must
// be 0 to 31 for the shift to be defined.
uint32_t MaskOf(const char* indexes)
{
    uint32_t mask = 0;
    std::istringstream in(indexes);
    for (int index; in >> index;) mask |= 1u << index;
    return mask;
}

// Returns the bit index of the highest set bit, or -1 for 0. For 0x1974 the highest set bit is bit
// 12: countl_zero gives 19, and 31 - 19 = 12. Lowest gives 2 for the same mask, because bit 2
// (0x4) is its lowest set bit.
int Highest(uint32_t mask) { return mask ? 31 - std::countl_zero(mask) : -1; }
int Lowest(uint32_t mask) { return mask ? std::countr_zero(mask) : -1; }

// The map is built on the first call and reused. at() throws for a letter not listed, so a row
// with an unknown letter ends the test.
const std::type_index& ClassOf(char letter)
{
    static const std::map<char, std::type_index> classes = {
        {'P', typeid(MmcDvdRecorder)},
        {'Q', typeid(MmcDvdRecorder061B)},
        {'R', typeid(MmcDvdRecorder0C0F)},
        {'S', typeid(MmcDvdRecorder0E11)},
    };
    return classes.at(letter);
}

// Vendor, product and revision are the same for every id, so the factory can tell models apart
// only by driverId.
DeviceDescription RecorderWithId(DriverId id)
{
    DeviceDescription d;
    d.deviceClass = kDeviceClassRecorder;
    d.driverId = id;
    d.vendor = "VENDOR";
    d.product = "MODEL";
    d.revision = "1.00";
    return d;
}

// The transport has no script and the context's other two pointers are null. Any command a
// constructor sent would show up in transport.Requests().
class DvdModels : public ::testing::Test {
protected:
    ScriptedTransport transport;
    DeviceContext context{&transport, nullptr, nullptr};

    std::unique_ptr<ScsiDevice> Create(DriverId id) { return CreateModelDevice(context, RecorderWithId(id)); }
};

TEST_F(DvdModels, EveryIdGetsItsClassAndTabledParameters)
{
    for (const DvdModelRow& row : kModels) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << row.id);
        ASSERT_EQ(FamilyOfDriver(row.id), DeviceFamily::MmcDvdRecorder);
        const auto device = Create(row.id);
        ASSERT_NE(device, nullptr);
        const auto& made = *device;
        // typeid on the dereferenced object gives its dynamic type, so a 'P' row fails if it
        // builds a subclass of MmcDvdRecorder. The match must be exact.
        EXPECT_EQ(std::type_index(typeid(made)), ClassOf(row.classLetter));
        // Every class letter must still cast to MmcDvdRecorder, because the field checks below
        // read members through that base.
        const auto* r = dynamic_cast<const MmcDvdRecorder*>(device.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->driverId, row.id);
        EXPECT_EQ(r->modeBits, row.modeBits);
        EXPECT_EQ(r->featureFlags, row.featureFlags);
        EXPECT_EQ(r->mediaKinds, row.mediaKinds);
        EXPECT_EQ(r->writeSpeedMask, row.writeSpeedMask);
        EXPECT_EQ(r->dvdMinusRWriteSpeedMask, MaskOf(row.dvdMinusR));
        EXPECT_EQ(r->dvdMinusRwWriteSpeedMask, MaskOf(row.dvdMinusRw));
        EXPECT_EQ(r->dvdPlusRWriteSpeedMask, MaskOf(row.dvdPlusR));
        EXPECT_EQ(r->dvdPlusRwWriteSpeedMask, MaskOf(row.dvdPlusRw));
        EXPECT_EQ(r->dvdRamWriteSpeedMask, MaskOf(row.dvdRam));
        EXPECT_EQ(r->nativeBlockLength, 2352);
        EXPECT_EQ(r->currentMediaKind, kMediaUnknown);

        // The relations the model table keeps: each DVD kind the model writes has its speeds
        // (and the models marked with bit 2 have DVD+ speeds too); the write-index pair spans
        // the user's speed mask.
        const bool plus = (row.mediaKinds & 0xC4) != 0;
        EXPECT_EQ(r->dvdMinusRWriteSpeedMask != 0, (row.mediaKinds & 0x10) != 0);
        EXPECT_EQ(r->dvdMinusRwWriteSpeedMask != 0, (row.mediaKinds & 0x20) != 0);
        EXPECT_EQ(r->dvdPlusRWriteSpeedMask != 0 || r->dvdPlusRwWriteSpeedMask != 0, plus);
        EXPECT_EQ(r->dvdRamWriteSpeedMask != 0, (row.mediaKinds & 0x100) != 0);
        // The check is only a lower bound: the top index may lie above the highest bit of its
        // mask. The next test pins the exact values for four ids.
        EXPECT_GE(r->topSpeedIndexA, Highest(r->speedMaskA));
        EXPECT_GE(r->topSpeedIndexB, Highest(r->speedMaskB));
        EXPECT_NE(r->cdrWriteSpeedMask, 0u);
        // For 0x061B the write mask 0x54 has bits 2, 4 and 6 set, so the low write index must be 2
        // and the top one 6.
        EXPECT_EQ(r->lowWriteSpeedIndex, Lowest(row.writeSpeedMask));
        EXPECT_EQ(r->topWriteSpeedIndex, Highest(row.writeSpeedMask));
    }
    // Building every model must not send a single command to the drive.
    EXPECT_TRUE(transport.Requests().empty());
}

// These fields are not in the model table, so four ids pin them exactly. Their write-index pairs
// agree with the tabled masks: 0x0E13's 0x76 has bits 1 to 6 minus 3, giving 1 and 6.
TEST_F(DvdModels, TellingRowsCarryTheirOwnSpeedParameters)
{
    struct Telling {
        DriverId id;
        uint32_t speedMaskA, speedMaskB;
        int topA, topB;
        uint32_t cdrMask, cdrwMask;
        int lowWrite, topWrite;
    };
    const Telling rows[] = {
        {0x0901, 0x2854, 0x2854, 13, 13, 0x154, 0x24, 2, 8},
        {0x0B03, 0x35, 0x1855, 5, 12, 0x154, 0x14, 2, 8},
        {0x0E13, 0x1414, 0x1414, 12, 12, 0x56, 0x26, 1, 6},
        {0x1015, 0x1834, 0x1834, 12, 12, 0x944, 0x124, 2, 11},
    };
    for (const Telling& t : rows) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << t.id);
        const auto device = Create(t.id);
        const auto* r = dynamic_cast<const MmcDvdRecorder*>(device.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->speedMaskA, t.speedMaskA);
        EXPECT_EQ(r->speedMaskB, t.speedMaskB);
        EXPECT_EQ(r->topSpeedIndexA, t.topA);
        EXPECT_EQ(r->topSpeedIndexB, t.topB);
        EXPECT_EQ(r->cdrWriteSpeedMask, t.cdrMask);
        EXPECT_EQ(r->cdrwWriteSpeedMask, t.cdrwMask);
        EXPECT_EQ(r->lowWriteSpeedIndex, t.lowWrite);
        EXPECT_EQ(r->topWriteSpeedIndex, t.topWrite);
    }
}

TEST_F(DvdModels, ProductRowsReachTheirModels)
{
    // Per driver id, `counted` holds the number of table rows that resolve to it, and `first`
    // holds the product of the earliest of those rows.
    std::map<DriverId, int> counted;
    std::map<DriverId, std::string> first;
    // The table ends at the first record with an empty product, and that record is not counted.
    for (const DriveModelRecord* row = RecorderModelTable; !row->Product().empty(); ++row) {
        // A row counts only if FindDriveModel returns that same row for its own product. A row
        // whose product finds an earlier row is never used and so is skipped.
        if (FindDriveModel(row->Product(), RecorderModelTable) != row) continue;
        // The post-increment returns 0 only for the first row of an id, so `first` keeps the
        // earliest product and later rows do not overwrite it.
        if (counted[row->driverId]++ == 0) first[row->driverId] = std::string(row->Product());
    }
    for (const DvdModelRow& row : kModels) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << row.id);
        EXPECT_EQ(counted[row.id], row.productRows);
        if (row.firstProduct == nullptr) continue;
        EXPECT_EQ(first[row.id], row.firstProduct);
        // An inquiry answer carrying the first product must resolve to the row's id and then build
        // the same class as building by id does.
        const auto description = DescribeInquiry(testing::InquiryAnswer(0x05, row.firstProduct), "ATAPI");
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(description->driverId, row.id);
        const auto device = CreateModelDevice(context, *description);
        ASSERT_NE(device, nullptr);
        const auto& made = *device;
        EXPECT_EQ(std::type_index(typeid(made)), ClassOf(row.classLetter));
        // STREQ compares the strings themselves, not their pointers.
        EXPECT_STREQ(ClassOfDriver(row.id), MmcDvdModels.ClassName(row.id));
    }
}

TEST_F(DvdModels, Ids0D04And0D05BuildIdenticalObjects)
{
    // 0x0D04 and 0x0D05 share one factory: each builds this object, every parameter written out
    // here (the tabled ones as the model table gives them, DVD+R and DVD+RW at speed indexes 19
    // and 21, the others as the model data holds them), so a change to either row fails, not only
    // a difference between the two.
    for (const DriverId id : {DriverId{0x0D04}, DriverId{0x0D05}}) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << id);
        const auto device = Create(id);
        const auto* r = dynamic_cast<const MmcDvdRecorder*>(device.get());
        ASSERT_NE(r, nullptr);
        // typeid on *r gives the dynamic type, so this fails if either id builds a subclass
        // instead of MmcDvdRecorder itself.
        EXPECT_EQ(std::type_index(typeid(*r)), ClassOf('P'));
        EXPECT_EQ(r->driverId, id);
        // Every field is widened to uint64_t so that masks, indexes and the block length compare
        // in one loop. The failure message names the field.
        const struct {
            const char* name;
            uint64_t value, expected;
        } fields[] = {
            {"modeBits", r->modeBits, 0xF},
            {"featureFlags", r->featureFlags, 0x3D7},
            {"mediaKinds", r->mediaKinds, 0x7},
            {"writeSpeedMask", r->writeSpeedMask, 0x1974},
            {"lowWriteSpeedIndex", r->lowWriteSpeedIndex, 2},
            {"topWriteSpeedIndex", r->topWriteSpeedIndex, 12},
            {"dvdMinusRWriteSpeedMask", r->dvdMinusRWriteSpeedMask, 0},
            {"dvdMinusRwWriteSpeedMask", r->dvdMinusRwWriteSpeedMask, 0},
            {"dvdPlusRWriteSpeedMask", r->dvdPlusRWriteSpeedMask, (1u << 19) | (1u << 21)},
            {"dvdPlusRwWriteSpeedMask", r->dvdPlusRwWriteSpeedMask, (1u << 19) | (1u << 21)},
            {"dvdRamWriteSpeedMask", r->dvdRamWriteSpeedMask, 0},
            {"nativeBlockLength", r->nativeBlockLength, 2352},
            {"speedMaskA", r->speedMaskA, 0x1974},
            {"speedMaskB", r->speedMaskB, 0x1974},
            {"topSpeedIndexA", r->topSpeedIndexA, 12},
            {"topSpeedIndexB", r->topSpeedIndexB, 12},
            {"cdrWriteSpeedMask", r->cdrWriteSpeedMask, 0x1974},
            {"cdrwWriteSpeedMask", r->cdrwWriteSpeedMask, 0x1974},
        };
        for (const auto& field : fields)
            EXPECT_EQ(field.value, field.expected) << field.name;
    }
}

// The four classes differ only in read repair, the end of a disc written at once and the page
// of the underrun protection.
TEST(DvdClasses, DifferWhereTheirVariantsDo)
{
    const struct {
        DriverId id;
        bool repairsQ;
        std::vector<uint8_t> finish;  // the flush command's byte 1, then what follows
        uint8_t underrunPage;
    } cases[] = {
        {0x1015, true, {0x35, 0x02, 0x51}, 0x05},   // P: flush and wait
        {0x061B, false, {0x35, 0x02, 0x51}, 0x05},  // Q: no read repair
        {0x0C0F, true, {0x35, 0x00}, 0x05},         // R: quiet flush
        {0x0E11, true, {0x35, 0x00}, 0x30},         // S: plain flush, vendor page 30h
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << c.id);
        // Each case gets its own clock and transport, so the request log starts empty. The default
        // reply answers every command with good status and 42 zero bytes.
        platform::FakeClock clock;
        ScriptedTransport transport(&clock);
        transport.SetDefault(Reply::Good(std::vector<uint8_t>(42, 0)));  // disc information, for one
        auto r = MmcDvdModels.Create(DeviceContext{&transport, &clock, nullptr}, RecorderWithId(c.id));
        ASSERT_NE(r, nullptr);

        // Two raw sectors of 2368 bytes each. Offset 2353 is the second byte after the first
        // sector's 2352 bytes of main data.
        std::vector<uint8_t> sectors(2 * 2368, 0);
        sectors[2352 + 1] = 12;  // track number of the first sector's Q position
        const std::vector<uint8_t> before = sectors;
        // The repairing classes must rewrite the binary 12 as 0x12, its BCD form. Class Q must
        // leave both sectors byte for byte unchanged.
        r->FixupReadData(sectors.data(), 2368, 2);
        EXPECT_EQ(sectors != before, c.repairsQ);
        if (c.repairsQ) {
            EXPECT_EQ(sectors[2352 + 1], 0x12);
        }

        DiscLayout quiet;
        EXPECT_EQ(r->FinishDisc(quiet), kOk);
        // Only opcodes are recorded, plus byte 1 of each 0x35 command. {0x35, 0x02, 0x51}
        // therefore means a flush with byte 1 set to 0x02 followed by an 0x51 command, and {0x35,
        // 0x00} means a lone flush.
        std::vector<uint8_t> sent;
        for (const auto& q : transport.Requests()) {
            sent.push_back(q.cdb[0]);
            if (q.cdb[0] == 0x35) sent.push_back(q.cdb[1]);
        }
        EXPECT_EQ(sent, c.finish);

        // The request count is taken before the call, so that the first command
        // SetUnderrunProtection sends can be found at that index.
        const size_t at = transport.Requests().size();
        r->SetUnderrunProtection(true);
        ASSERT_GT(transport.Requests().size(), at);
        EXPECT_EQ(transport.Requests()[at].cdb[0], 0x5A);
        // The low six bits of byte 2 are the page code. The mask drops the page-control bits above
        // them.
        EXPECT_EQ(transport.Requests()[at].cdb[2] & 0x3F, c.underrunPage);
    }
}

// ---- Media kind and capacity from drive answers ----

// What a scripted drive answers to the four probes and READ CAPACITY; an empty answer is a
// refusal (illegal request, incompatible format).
struct Answers {
    // Each field left at nullopt makes the drive refuse that command, so an Answers with nothing
    // set refuses every probe.
    std::optional<std::vector<uint8_t>> structure = std::nullopt;
    std::optional<std::vector<uint8_t>> formats = std::nullopt;
    std::optional<std::vector<uint8_t>> track1 = std::nullopt;
    std::optional<std::vector<uint8_t>> atip = std::nullopt;
    std::optional<std::vector<uint8_t>> capacity = std::nullopt;
};

// READ DVD STRUCTURE format 0: the physical format with this book type.
std::vector<uint8_t> Structure(uint8_t category)
{
    // 2052 bytes are 4 header bytes plus 2048 of data. The header's length word 0x0802 = 2050
    // counts every byte after itself. The book type goes in the high nibble of byte 4.
    std::vector<uint8_t> d(2052, 0);
    d[0] = 0x08;
    d[1] = 0x02;
    d[4] = static_cast<uint8_t>(category << 4 | 0x01);
    return d;
}

// READ FORMAT CAPACITIES: the current capacity, then one descriptor per (type, blocks).
std::vector<uint8_t> Formats(std::vector<std::pair<uint8_t, uint32_t>> descriptors,
                             uint32_t current = 2295104)
{
    // The header's byte 3 counts 8 bytes per descriptor, the current-capacity descriptor included.
    // Formats({{0x26, 2295104}}) therefore says 16 and is 20 bytes long.
    std::vector<uint8_t> d = {0, 0, 0, static_cast<uint8_t>(8 * (descriptors.size() + 1))};
    // Each descriptor holds a big-endian block count, a type byte and a 3-byte block length of
    // 0x000800.
    auto add = [&](uint32_t blocks, uint8_t typeByte) {
        const uint8_t e[8] = {static_cast<uint8_t>(blocks >> 24), static_cast<uint8_t>(blocks >> 16),
                              static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks), typeByte, 0, 0x08, 0};
        d.insert(d.end(), e, e + 8);
    };
    // The current-capacity descriptor's type byte 0x02 keeps its type in the low two bits. Format
    // descriptors carry their type shifted left by two, so 0x26 becomes 0x98.
    add(current, 0x02);
    for (auto [type, blocks] : descriptors) add(blocks, static_cast<uint8_t>(type << 2));
    return d;
}

// READ FORMAT CAPACITIES with a single descriptor, of this format type.
std::vector<uint8_t> LoneDescriptor(uint8_t type)
{
    // The length byte 8 covers only one descriptor, which is therefore the current capacity even
    // though its type byte looks like a format type.
    return {0, 0, 0, 8, 0x00, 0x23, 0x05, 0x40, static_cast<uint8_t>(type << 2), 0, 0x08, 0};
}

// READ TRACK INFORMATION: a track of this size.
std::vector<uint8_t> Track(uint32_t size)
{
    // Byte 1 is 34, which is 36 minus the two length bytes. Byte 2 asks for track 1, and bytes 24
    // to 27 hold the big-endian track size.
    std::vector<uint8_t> d(36, 0);
    d[1] = 34;
    d[2] = 1;
    d[24] = static_cast<uint8_t>(size >> 24);
    d[25] = static_cast<uint8_t>(size >> 16);
    d[26] = static_cast<uint8_t>(size >> 8);
    d[27] = static_cast<uint8_t>(size);
    return d;
}

// The ATIP: rewritable or not, and the last possible start of the lead-out.
std::vector<uint8_t> Atip(bool rewritable, uint8_t m, uint8_t s, uint8_t f)
{
    // Byte 1 is 26, which is 28 minus the two length bytes. Byte 6 tells a rewritable disc (0xC0)
    // from a write-once one (0x80), and bytes 12 to 14 are the lead-out start as minutes, seconds
    // and frames.
    std::vector<uint8_t> d(28, 0);
    d[1] = 26;
    d[4] = 0x80;
    d[6] = rewritable ? 0xC0 : 0x80;
    d[8] = 97;
    d[9] = 26;
    d[10] = 66;
    d[12] = m;
    d[13] = s;
    d[14] = f;
    return d;
}

// READ CAPACITY answers with the last block address, so Capacity(999) stands for 1000 sectors,
// followed by a block length of 0x800.
std::vector<uint8_t> Capacity(uint32_t lastLba)
{
    return {static_cast<uint8_t>(lastLba >> 24), static_cast<uint8_t>(lastLba >> 16),
            static_cast<uint8_t>(lastLba >> 8), static_cast<uint8_t>(lastLba), 0, 0, 8, 0};
}

// Every probe drive is the 0x1015 model, class P. Opcodes() lists the first CDB byte of each
// request in order.
class DvdProbes : public ::testing::Test {
protected:
    std::unique_ptr<MmcDvdRecorder> Drive(const Answers& a)
    {
        // Each call replaces the transport, so Requests() and Opcodes() see only the newest
        // drive's commands.
        transport = std::make_unique<ScriptedTransport>();
        // The lambda captures the Answers by value, so the drive keeps its script after the
        // caller's temporary is gone.
        transport->SetResponder([a](const platform::ScsiRequest& r) -> std::optional<Reply> {
            const std::optional<std::vector<uint8_t>>* answer = nullptr;
            switch (r.cdb[0]) {
            case 0xAD: answer = &a.structure; break;
            case 0x23: answer = &a.formats; break;
            case 0x52: answer = &a.track1; break;
            case 0x43: answer = &a.atip; break;
            case 0x25: answer = &a.capacity; break;
            // An opcode outside the five probes gets sense key 5 with ASC 0x20. A probe with no
            // answer gets sense key 5, ASC 0x30 and ASCQ 0x02, so the two refusals stay distinct.
            default: return Reply::Check(5, 0x20, 0);
            }
            if (!answer->has_value()) return Reply::Check(5, 0x30, 0x02);
            return Reply::Good(**answer);
        });
        context = DeviceContext{transport.get(), nullptr, nullptr};
        return MmcDvdModels.Create(context, RecorderWithId(0x1015));
    }
    std::vector<uint8_t> Opcodes() const
    {
        std::vector<uint8_t> out;
        for (const auto& r : transport->Requests()) out.push_back(r.cdb.at(0));
        return out;
    }

    std::unique_ptr<ScriptedTransport> transport;
    DeviceContext context;
};

TEST_F(DvdProbes, MediaKindTakesTheFirstStepThatKnowsTheDisc)
{
    const struct {
        const char* name;
        Answers answers;
        int kind;
    } cases[] = {
        {"read-only DVD", {Structure(0)}, 11},
        {"DVD-RAM", {Structure(1)}, 8},
        {"DVD-R", {Structure(2)}, 4},
        {"DVD-RW", {Structure(3)}, 5},
        {"category 8 is DVD+R", {Structure(8)}, 6},
        {"DVD+RW", {Structure(9)}, 7},
        // The structure is asked first: its category wins over what the descriptors say.
        {"category 8 with a DVD+RW format", {Structure(8), Formats({{0x26, 2295104}})}, 6},
        // Category 10 is none of the list: the formats, then the first track decide.
        {"category 10, large first track", {Structure(10), Formats({}), Track(2295104)}, 6},
        {"category 10, DVD+RW format", {Structure(10), Formats({{0x26, 2295104}})}, 7},
        // Several fitting descriptors: the last one decides.
        {"15h then 26h", {std::nullopt, Formats({{0x15, 1000}, {0x26, 2000}})}, 7},
        {"26h then 15h", {std::nullopt, Formats({{0x00, 10}, {0x26, 2000}, {0x10, 20}, {0x15, 1000}})}, 5},
        {"only other types", {std::nullopt, Formats({{0x00, 10}, {0x10, 20}}), Track(100), Atip(true, 79, 59, 74)}, 1},
        // The first descriptor is the current capacity, never a format.
        {"a lone descriptor", {std::nullopt, LoneDescriptor(0x15), std::nullopt, Atip(false, 79, 59, 74)}, 0},
        {"first track of exactly 1000000", {std::nullopt, std::nullopt, Track(1000000), Atip(false, 79, 59, 74)}, 0},
        {"first track of 1000001", {std::nullopt, std::nullopt, Track(1000001), Atip(false, 79, 59, 74)}, 6},
        {"CD-R", {std::nullopt, Formats({}), Track(359849), Atip(false, 79, 59, 74)}, 0},
        {"CD-RW", {std::nullopt, Formats({}), Track(359849), Atip(true, 74, 30, 0)}, 1},
        {"CD without ATIP", {std::nullopt, Formats({}), Track(359849), std::nullopt}, 9},
        {"ATIP with no lead-out", {std::nullopt, Formats({}), Track(359849), Atip(true, 0, 0, 0)}, 9},
        {"nothing answers", {}, 9},
    };
    // Every case must return kOk, even "nothing answers": an unknown disc is reported through the
    // kind, not as a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Drive(c.answers);
        int kind = -1;
        EXPECT_EQ(r->GetMediaKind(kind), kOk);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST_F(DvdProbes, ProbesGoInTheirOrderWithTheirOwnCommands)
{
    // With every probe refused, the media-kind search runs all of its steps, so the whole command
    // order shows.
    auto r = Drive({});
    int kind = -1;
    r->GetMediaKind(kind);
    // The ATIP is asked twice: in MSF, then (refused as an illegal request) in LBA form.
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0xAD, 0x23, 0x52, 0x43, 0x43}));
    const auto& q = transport->Requests();
    // Bytes 8 and 9 hold the allocation length 0x0804 = 2052, the same as the transfer length
    // checked next.
    EXPECT_EQ(q[0].cdb, (std::vector<uint8_t>{0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}));
    EXPECT_EQ(q[0].length, 2052u);
    EXPECT_EQ(q[1].cdb, (std::vector<uint8_t>{0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0}));
    // Byte 1 set to 0x01 addresses by track number, byte 5 names track 1, and the allocation
    // length is 0x1C.
    EXPECT_EQ(q[2].cdb, (std::vector<uint8_t>{0x52, 0x01, 0, 0, 0, 1, 0, 0, 0x1C, 0}));
    // Format 4 in the low nibble of byte 2 asks READ TOC for the ATIP.
    EXPECT_EQ(q[3].cdb[2] & 0x0F, 4);
}

// Success returns 1 and failure returns 0 with the sector count set to 0. On an 80-minute disc an
// in-range ATIP wins even over a fitting 26h descriptor.
TEST_F(DvdProbes, CapacityTakesTheFirstStepThatKnowsIt)
{
    const struct {
        const char* name;
        Answers answers;
        int result;
        int32_t sectors;
    } cases[] = {
        {"ATIP of an 80-minute disc", {std::nullopt, Formats({{0x26, 5}}), std::nullopt, Atip(false, 79, 59, 74)}, 1, 359849},
        {"ATIP of a 74-minute disc", {std::nullopt, std::nullopt, std::nullopt, Atip(true, 74, 30, 0)}, 1, 335100},
        // The lead-out must lie strictly between 00:02:00 and 90:00:00.
        {"ATIP at 00:02:00", {std::nullopt, std::nullopt, std::nullopt, Atip(false, 0, 2, 0), Capacity(999)}, 1, 1000},
        {"ATIP at 90:00:00", {std::nullopt, std::nullopt, std::nullopt, Atip(false, 90, 0, 0), Capacity(999)}, 1, 1000},
        // Unlike the media kind, the first fitting descriptor gives the capacity.
        {"15h then 26h", {std::nullopt, Formats({{0x00, 7}, {0x15, 1000}, {0x26, 2000}})}, 1, 1000},
        {"26h then 15h", {std::nullopt, Formats({{0x26, 2000}, {0x15, 1000}})}, 1, 2000},
        {"first track over 1000000", {std::nullopt, Formats({{0x10, 5}}), Track(2295104)}, 1, 2295104},
        {"first track of 1000000", {std::nullopt, std::nullopt, Track(1000000), std::nullopt, Capacity(4999)}, 1, 5000},
        {"READ CAPACITY says 0", {std::nullopt, std::nullopt, Track(5), std::nullopt, Capacity(0)}, 0, 0},
        {"nothing answers", {}, 0, 0},
    };
    // An out-of-range ATIP or a first track of 1000000 falls through to READ CAPACITY, whose last
    // address 999 gives 1000. A last address of 0 counts as no answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Drive(c.answers);
        int32_t sectors = -1;
        EXPECT_EQ(r->GetDiscCapacity(sectors), c.result);
        EXPECT_EQ(sectors, c.sectors);
    }
}

// The format-capacity list claims more descriptors than the drive sent: only those sent count.
TEST_F(DvdProbes, DescriptorsAreBoundedByWhatTheDriveSent)
{
    // Byte 3 is set to claim 20 descriptors (160 bytes), while only the current capacity and one
    // 15h descriptor are sent. The 15h descriptor still decides, giving kind 5.
    std::vector<uint8_t> list = Formats({{0x15, 1000}});
    list[3] = 8 * 20;
    auto r = Drive({std::nullopt, list, std::nullopt, Atip(false, 79, 59, 74)});
    int kind = -1;
    r->GetMediaKind(kind);
    EXPECT_EQ(kind, 5);
    // Twelve bytes keep the header and the current capacity only. The length byte now claims two
    // descriptors, and with no format sent the ATIP decides, giving kind 0.
    list.resize(12);  // the current capacity only
    list[3] = 16;
    r = Drive({std::nullopt, list, std::nullopt, Atip(false, 79, 59, 74)});
    r->GetMediaKind(kind);
    EXPECT_EQ(kind, 0);
}

}  // namespace
}  // namespace orvane::recording
