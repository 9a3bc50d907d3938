// Every MMC recorder model: the factory's object for each driver id, its class and the parameter
// values the model table gives, and which product rows of the drive-model database reach it.
// The expectations below are the model table's own columns, written out here independently of
// the engine's data file.

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <typeindex>

#include "platform/scsi/scripted_transport.h"
#include "recording/bus_fixture.h"
#include "recording/device_factory.h"
#include "recording/drive_models.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/families/mmc/mmc_variants.h"

namespace orvane::recording {
namespace {

// One expected model: the class letter is resolved through ClassOf, and the four numeric columns
// are compared field by field with the built object.
struct ModelRow {
    DriverId id;
    char classLetter;
    int productRows;           // rows of the recorder table that select the id
    const char* firstProduct;  // the first of them, or null
    uint32_t modeBits;
    uint32_t featureFlags;
    uint32_t mediaKinds;
    uint32_t writeSpeedMask;
};

// One row per driver id that FamilyOfDriver maps to the MMC family. 0x010C has no row here;
// DrivesOfId010CGetNoDevice checks that it builds nothing.
constexpr ModelRow kModels[] = {
    {0x0100, 'A', 0, nullptr, 0xB, 0x397, 0x3, 0x76},
    {0x0101, 'A', 3, "CDRW/DVD SBW-161", 0xB, 0x397, 0x3, 0x176},
    {0x0102, 'A', 0, nullptr, 0xB, 0x397, 0x3, 0x576},
    {0x0103, 'A', 0, nullptr, 0xB, 0x397, 0x3, 0x576},
    {0x0104, 'A', 0, nullptr, 0xB, 0x397, 0x3, 0xD76},
    {0x0105, 'A', 0, nullptr, 0xB, 0x397, 0x3, 0xD76},
    {0x0106, 'A', 4, "BCE2408IM", 0xB, 0x397, 0x3, 0xD76},
    {0x0107, 'A', 0, nullptr, 0xB, 0x397, 0x3, 0x1D76},
    {0x0108, 'A', 3, "BCE3212IM", 0xB, 0x397, 0x3, 0x1D76},
    {0x0109, 'A', 23, "BCP 8000+", 0xB, 0x397, 0x3, 0x3D74},
    {0x010A, 'A', 0, nullptr, 0xB, 0x397, 0x3, 0x3D74},
    {0x010B, 'A', 12, "BCE4812IM", 0xB, 0x397, 0x3, 0xBD74},
    {0x010D, 'A', 27, "BCE5216IM", 0xB, 0x397, 0x3, 0x1BD54},
    {0x010E, 'A', 4, "BCE5232IM", 0xB, 0x397, 0x3, 0x1BD54},
    {0x0203, 'A', 2, "CRW-3212A", 0xF, 0x3D7, 0x3, 0x1D76},
    {0x0204, 'A', 1, "CRW-4012A", 0xF, 0x3D7, 0x3, 0x3D76},
    {0x0205, 'A', 4, "CRW-4816A", 0xF, 0x3D7, 0x3, 0xBD76},
    {0x0206, 'A', 2, "CRW-5224A", 0xF, 0x3D7, 0x3, 0x1BD76},
    {0x0404, 'B', 8, "XR-W2080", 0x3, 0x217, 0x3, 0x3},
    {0x0405, 'B', 17, "XR-W4080", 0x3, 0x217, 0x3, 0x7},
    {0x0600, 'H', 2, "CD-RW CED-8041B", 0x3, 0x217, 0x3, 0x7},
    {0x0601, 'H', 1, "CD-RW CED-8042B", 0x3, 0x217, 0x3, 0x7},
    {0x0602, 'H', 1, "CD-RW CED-8083B", 0x3, 0x217, 0x3, 0x7},
    {0x0603, 'H', 14, "CD-RW CED-8080B", 0xF, 0x2D7, 0x3, 0x16},
    {0x0604, 'H', 5, "CD-RW CED-8120B", 0xF, 0x2D7, 0x3, 0x56},
    {0x0605, 'G', 7, "CD-RW GCE-8160B", 0xF, 0x3D7, 0x3, 0x176},
    {0x0606, 'G', 6, "CD-RW GCE-8240B", 0xF, 0x3D7, 0x3, 0x976},
    {0x0607, 'G', 3, "CD-RW GCE-8320B", 0xF, 0x3D7, 0x3, 0x1176},
    {0x0608, 'G', 6, "CD-RW GCE-8400B", 0xF, 0x3D7, 0x3, 0x3974},
    {0x0609, 'G', 1, "CD-RW GCE-8480B", 0xF, 0x3D7, 0x3, 0xA574},
    {0x060A, 'G', 8, "CD-RW GCE-8481B", 0xF, 0x3D7, 0x3, 0xA574},
    {0x060B, 'G', 7, "CD-RW GCE-8520B", 0xF, 0x3D7, 0x3, 0x1A974},
    {0x0701, 'B', 1, "CD-R   CW-7502", 0x3, 0x217, 0x1, 0x7},
    {0x0702, 'B', 1, "CD-R   CW-7503", 0xB, 0x297, 0x1, 0x17},
    {0x0703, 'B', 3, "CD-R   CW-7582", 0x1, 0x217, 0x1, 0x7},
    {0x0704, 'B', 11, "CD-RW  CW-7585", 0xB, 0x297, 0x3, 0x17},
    {0x0800, 'A', 1, "CR-4801TE", 0x1, 0x217, 0x1, 0x7},
    {0x0801, 'C', 2, "CR-4802TE", 0x1, 0x217, 0x3, 0x7},
    {0x0802, 'B', 4, "CR-4804TE", 0xB, 0x20B, 0x3, 0x7},
    {0x0803, 'B', 7, "CR-4805TE", 0xB, 0x20B, 0x3, 0x16},
    {0x0804, 'B', 4, "CR-4808TE", 0xB, 0x20B, 0x3, 0x116},
    {0x0805, 'B', 6, "CR-4809TE", 0xB, 0x28B, 0x3, 0x956},
    {0x0806, 'B', 14, "CR-48XATE", 0xB, 0x28B, 0x3, 0x1916},
    {0x0807, 'B', 9, "CR-48XCTE", 0xB, 0x28B, 0x3, 0x3956},
    {0x0808, 'B', 8, "CR-48XFTE", 0xB, 0x28B, 0x3, 0xB956},
    {0x0A04, 'A', 32, "CDD3610", 0x1, 0x20B, 0x3, 0x3},
    {0x0A05, 'A', 11, "CDD3801 CD-R/RW", 0x1, 0x20B, 0x3, 0x3},
    {0x0A06, 'B', 25, "CDD4201 CD-R/RW", 0x3, 0x20B, 0x3, 0x7},
    {0x0A07, 'B', 6, "CDD4401 CD-R/RW", 0x3, 0x20B, 0x3, 0x7},
    {0x0A08, 'B', 4, "CD-R/RW 6X4X30", 0x3, 0x20B, 0x3, 0xF},
    {0x0A09, 'B', 25, "CDD4801 CD-R/RW", 0x3, 0x20B, 0x3, 0x17},
    {0x0A0A, 'B', 2, "CD-R/RW 10X4X32", 0x3, 0x20B, 0x3, 0x3E},
    {0x0A0B, 'B', 14, "PCRW1208", 0x3, 0x20B, 0x3, 0x56},
    {0x0A0C, 'B', 18, "PCRW1610", 0x3, 0x303, 0x3, 0x176},
    {0x0A0D, 'B', 9, "PCRW2010", 0x3, 0x303, 0x3, 0x574},
    {0x0A0E, 'B', 17, "PCRW2410", 0x3, 0x303, 0x3, 0xD74},
    {0x0A0F, 'B', 7, "CDRW3210", 0x3, 0x303, 0x3, 0x1D74},
    {0x0A10, 'B', 8, "CDRW4012", 0x3, 0x303, 0x3, 0x3D74},
    {0x0A11, 'B', 5, "CDRW4824", 0x3, 0x303, 0x3, 0xBD74},
    {0x0A12, 'B', 3, "CDRW5224", 0x3, 0x303, 0x3, 0x1BD74},
    {0x0C00, 'J', 1, "CD-R   PX-R412C", 0x7, 0x257, 0x1, 0x7},
    {0x0C01, 'F', 3, "CD-R   PX-R820T", 0xF, 0x257, 0x1, 0x17},
    {0x0C02, 'F', 1, "CD-R   PX-W4220T", 0xF, 0x2D7, 0x3, 0x7},
    {0x0C03, 'F', 3, "CD-R   PX-W8220T", 0xF, 0x2D7, 0x3, 0x17},
    {0x0C04, 'F', 4, "CD-R   PX-W8432T", 0xF, 0x2D7, 0x3, 0x17},
    {0x0C05, 'F', 3, "CD-R   PX-W124T", 0xF, 0x2D7, 0x3, 0x56},
    {0x0C06, 'F', 5, "CD-R   PX-W1210A", 0xF, 0x3D7, 0x3, 0x77},
    {0x0C07, 'F', 4, "CD-R   PX-W1610A", 0xF, 0x3D7, 0x3, 0x177},
    {0x0C08, 'F', 6, "CD-R   PX-W2410A", 0xF, 0x3D7, 0x3, 0xD65},
    {0x0C09, 'F', 3, "CD-R   PX-W4012A", 0xF, 0x3D7, 0x3, 0x3D75},
    {0x0C0A, 'F', 2, "CD-R   PX-W4824A", 0xF, 0x3D7, 0x3, 0xBD34},
    {0x0C0B, 'F', 1, "CD-R   PX-W5224A", 0xF, 0x3D7, 0x3, 0x13D34},
    {0x0C0C, 'F', 1, "CD-R   PREMIUM", 0xF, 0x3D7, 0x3, 0x13D34},
    {0x0C0D, 'F', 1, "CD-R   PX-320A", 0xF, 0x3D7, 0x3, 0x535},
    {0x0C0E, 'F', 4, "CD-R   PX-S88T", 0xF, 0x1D7, 0x3, 0x16},
    {0x0D00, 'A', 4, "CDRW/DVD SBW-241", 0xF, 0x3D7, 0x3, 0xD74},
    {0x0D01, 'A', 1, "CDRW/DVD DBW-481", 0xF, 0x3D7, 0x3, 0xB974},
    {0x0D02, 'A', 2, "CDRW/DVD DBW-521", 0xF, 0x3D7, 0x3, 0x1B974},
    {0x0E01, 'L', 7, "MP6200S", 0x1, 0x20B, 0x3, 0x3},
    {0x0E02, 'K', 5, "MP6200A", 0x1, 0x20B, 0x3, 0x3},
    {0x0E03, 'C', 21, "CD-R/RW MP7030A", 0xB, 0x297, 0x3, 0x7},
    {0x0E04, 'C', 22, "CD-R/RW MP7060A", 0xB, 0x297, 0x3, 0xF},
    {0x0E05, 'C', 12, "CD-R/RW MP7080A", 0xB, 0x297, 0x3, 0x17},
    {0x0E06, 'C', 5, "CD-R/RW MP7120A", 0xB, 0x297, 0x3, 0x76},
    {0x0E07, 'E', 19, "CD-R/RW MP7125A", 0xB, 0x397, 0x3, 0x76},
    {0x0E08, 'E', 17, "CD-R/RW MP7163A", 0xB, 0x397, 0x3, 0x176},
    {0x0E09, 'E', 11, "CD-R/RW MP7200A", 0xB, 0x397, 0x3, 0x576},
    {0x0E0A, 'E', 28, "CD-R/RW MP7240A", 0xB, 0x397, 0x3, 0xD76},
    {0x0E0B, 'E', 19, "CD-R/RW MP7320A", 0xB, 0x397, 0x3, 0x1134},
    {0x0E0C, 'E', 29, "CD-R/RW MP7400A", 0xB, 0x397, 0x3, 0x3D74},
    {0x0E0D, 'E', 20, "CD-R/RW MP7480A", 0xB, 0x397, 0x3, 0xBD74},
    {0x0E0E, 'E', 17, "CD-R/RW MP7520A", 0xB, 0x397, 0x3, 0x1BD54},
    {0x0E0F, 'C', 9, "CD-R/RW MP8040A", 0xB, 0x97, 0x3, 0x7},
    {0x0E10, 'C', 10, "CD-R/RW MP8080A", 0xB, 0x97, 0x3, 0x17},
    {0x0F00, 'A', 3, "CD-R CRD-R800S", 0x1, 0x217, 0x1, 0x17},
    {0x0F01, 'A', 8, "CRD-RW1", 0x1, 0x297, 0x3, 0x17},
    {0x0F02, 'A', 2, "LTR-0841", 0x1, 0x397, 0x3, 0x57},
    {0x0F03, 'A', 11, "CRD-BP900F", 0x1, 0x397, 0x3, 0x57},
    {0x0F04, 'A', 23, "CRD-BP1300P", 0x1, 0x397, 0x3, 0x77},
    {0x0F05, 'A', 31, "CRD-BP1400P", 0x1, 0x397, 0x3, 0x177},
    {0x0F06, 'A', 2, "CDR-2040MC", 0x1, 0x397, 0x3, 0x577},
    {0x0F07, 'A', 87, "CRD-BP1500P", 0x1, 0x397, 0x3, 0xD76},
    {0x0F08, 'A', 73, "CRD-BP1600P", 0x1, 0x397, 0x3, 0x1D74},
    {0x0F09, 'A', 68, "CRD-BP1700P", 0x1, 0x397, 0x3, 0x3D54},
    {0x0F0A, 'A', 74, "CRD-BP1800P", 0x1, 0x397, 0x3, 0xBD54},
    {0x0F0B, 'A', 54, "CRD-BP1900P", 0x1, 0x397, 0x3, 0x1BD54},
    {0x1005, 'D', 3, "CD-RW  CRX100E", 0xF, 0x2D7, 0x3, 0x7},
    {0x1006, 'D', 1, "CD-R   CRX110E", 0xF, 0x2D7, 0x1, 0x7},
    {0x1007, 'D', 1, "CD-Writer+ 7500", 0xF, 0x2D7, 0x3, 0x3},
    {0x1008, 'D', 6, "CD-RW  CRX120E", 0xF, 0x2D7, 0x3, 0x7},
    {0x1009, 'D', 2, "CD-RW  CRX130E", 0xF, 0x2D7, 0x3, 0x7},
    {0x100A, 'D', 9, "CD-RW  CRX140E", 0xF, 0x2D7, 0x3, 0x16},
    {0x100B, 'D', 6, "CD-RW  CRX145E", 0xF, 0x2D7, 0x3, 0x37},
    {0x100C, 'D', 6, "CD-RW  CRX160E", 0xB, 0x2D7, 0x3, 0x56},
    {0x100D, 'D', 2, "CD-RW  CRX168B", 0xB, 0x3D7, 0x3, 0x154},
    {0x100E, 'D', 3, "CD-RW  CRX85A", 0xB, 0x1D7, 0x3, 0x574},
    {0x100F, 'D', 5, "CD-RW  CRX175A", 0xB, 0x3D7, 0x3, 0x974},
    {0x1010, 'D', 4, "CD-RW  CRX185A", 0xB, 0x3D7, 0x3, 0x1D54},
    {0x1011, 'D', 2, "CD-RW  CRX195A", 0xB, 0x3D7, 0x3, 0x2174},
    {0x1012, 'D', 2, "CD-RW  CRX225A", 0xB, 0x3D7, 0x3, 0x12954},
    {0x1013, 'D', 1, "CD-RW  CRX300E", 0xB, 0x3D7, 0x3, 0xA954},
    {0x1102, 'C', 4, "CD-R56S", 0xB, 0x297, 0x1, 0xF},
    {0x1103, 'C', 1, "CD-R56S4", 0xB, 0x297, 0x1, 0x7},
    {0x1104, 'C', 2, "CD-R58S", 0xB, 0x297, 0x1, 0x1F},
    {0x1105, 'C', 5, "CD-W24E", 0xF, 0x2D7, 0x3, 0x7},
    {0x1106, 'C', 4, "CD-W28E", 0xF, 0x2D7, 0x3, 0x17},
    {0x1107, 'C', 8, "CD-W512E", 0xF, 0x3D7, 0x3, 0x77},
    {0x1108, 'C', 5, "CD-W216E", 0xF, 0x3D7, 0x3, 0x174},
    {0x1109, 'C', 5, "CD-W524E", 0xF, 0x3D7, 0x3, 0x974},
    {0x110A, 'C', 3, "CD-W540E", 0xF, 0x3D7, 0x3, 0x3974},
    {0x110B, 'C', 3, "CD-W548E", 0xF, 0x3D7, 0x3, 0xB954},
    {0x110C, 'C', 4, "CD-W552E", 0xF, 0x3D7, 0x3, 0x1B974},
    {0x1200, 'B', 2, "DVD-ROM SD-R1002", 0xB, 0x297, 0x3, 0x7},
    {0x1201, 'B', 3, "DVD-ROM SD-R1102", 0xB, 0x297, 0x3, 0x17},
    {0x1202, 'B', 2, "DVD-ROM SD-R1202", 0xB, 0x297, 0x3, 0x176},
    {0x1302, 'A', 3, "CDR200", 0x7, 0x257, 0x1, 0x3},
    {0x1303, 'A', 7, "CDR401", 0x7, 0x257, 0x1, 0x7},
    {0x1304, 'A', 2, "CRW2260", 0x7, 0x257, 0x3, 0x3},
    {0x1305, 'A', 6, "CRW2216E", 0x7, 0x257, 0x3, 0x3},
    {0x1306, 'A', 16, "CRW4001", 0x7, 0x257, 0x3, 0x7},
    {0x1307, 'A', 6, "CRW4416E", 0x7, 0x257, 0x3, 0x7},
    {0x1308, 'A', 1, "CRW6416S", 0x7, 0x257, 0x3, 0xF},
    {0x1309, 'A', 3, "CRW8424E", 0x7, 0x257, 0x3, 0x1F},
    {0x130A, 'A', 1, "CRW8824E", 0x7, 0x257, 0x3, 0x1F},
    {0x130B, 'A', 4, "CRW2100E", 0xB, 0x2D7, 0x3, 0x177},
    {0x130C, 'A', 4, "CRW2200E", 0xB, 0x3D7, 0x3, 0x577},
    {0x130D, 'A', 6, "CRW3200E", 0xB, 0x3D7, 0x3, 0x977},
    {0x130E, 'A', 3, "CRW-F1E", 0xB, 0x3D7, 0x3, 0x4977},
    {0x130F, 'A', 1, "CRW-70", 0xB, 0x197, 0x3, 0x57},
};

// Maps each letter to the exact dynamic type the factory must build. An unknown letter makes at()
// throw std::out_of_range, which gtest reports as a failure of the running test.
std::type_index ClassOf(char letter)
{
    static const std::map<char, std::type_index> classes = {
        // clang-format off
        {'A', typeid(MmcRecorder)},     {'B', typeid(MmcRecorder0404)},
        {'C', typeid(MmcRecorder0801)}, {'D', typeid(MmcRecorder1005)},
        {'E', typeid(MmcRecorder0E07)}, {'F', typeid(MmcRecorder0C01)},
        {'G', typeid(MmcRecorder0605)}, {'H', typeid(MmcRecorder0600)},
        {'J', typeid(MmcRecorder0C00)}, {'K', typeid(MmcRecorder0E02)},
        {'L', typeid(MmcRecorder0E01)},
        // clang-format on
    };
    return classes.at(letter);
}

// Gives the index of the highest or lowest set bit, or -1 for an empty mask. For example, 0x76
// gives 6 and 1, and 0x1BD54 gives 16 and 2.
int Highest(uint32_t mask) { return mask ? 31 - std::countl_zero(mask) : -1; }
int Lowest(uint32_t mask) { return mask ? std::countr_zero(mask) : -1; }

// Sets the driver id directly, so the factory is reached without the product lookup that
// DescribeInquiry performs in ProductRowsReachTheirModels.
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

class MmcModels : public ::testing::Test {
protected:
    // The scripted transport records every request it receives; the clock and the third context
    // slot are null for every model built here.
    platform::ScriptedTransport transport;
    DeviceContext context{&transport, nullptr, nullptr};

    // Returns the factory's result as is, so a null pointer means the factory built nothing for
    // the id.
    std::unique_ptr<ScsiDevice> Create(DriverId id)
    {
        return CreateModelDevice(context, RecorderWithId(id));
    }
};

TEST_F(MmcModels, EveryIdGetsItsClassAndTabledParameters)
{
    // Models whose write-index pair departs from the lowest and highest bit of their mask.
    const std::map<DriverId, std::pair<int, int>> departing = {{0x0D02, {2, 15}},
                                                               {0x1201, {1, 4}}};
    // ASSERT_* returns from the whole test function, so a wrong family or a null device ends the
    // loop at that row. EXPECT_* failures let the remaining rows run.
    for (const ModelRow& row : kModels) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << row.id);
        ASSERT_EQ(FamilyOfDriver(row.id), DeviceFamily::MmcRecorder);
        const auto device = Create(row.id);
        ASSERT_NE(device, nullptr);
        const auto& made = *device;
        // typeid of the dereferenced object yields its dynamic type, so a subclass built where
        // plain MmcRecorder is expected, or the reverse, is caught.
        EXPECT_EQ(std::type_index(typeid(made)), ClassOf(row.classLetter));
        const auto* r = dynamic_cast<const MmcRecorder*>(device.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->driverId, row.id);
        EXPECT_EQ(r->modeBits, row.modeBits);
        EXPECT_EQ(r->featureFlags, row.featureFlags);
        EXPECT_EQ(r->mediaKinds, row.mediaKinds);
        EXPECT_EQ(r->writeSpeedMask, row.writeSpeedMask);
        // Every MMC model is expected to report 2352-byte native blocks, whatever its class.
        EXPECT_EQ(r->nativeBlockLength, 2352);

        // The relations every MMC model keeps.
        EXPECT_GE(r->topSpeedIndexA, Highest(r->speedMaskA));
        EXPECT_GE(r->topSpeedIndexB, Highest(r->speedMaskB));
        EXPECT_NE(r->cdrWriteSpeedMask, 0u);
        // mediaKinds without bit 0x2, such as 0x1 for 0x1302, must come with an empty CD-RW
        // write-speed mask. With the bit set, the mask is not checked here.
        if ((row.mediaKinds & 0x2) == 0) {
            EXPECT_EQ(r->cdrwWriteSpeedMask, 0u);
        }
        // ORing the five DVD write-speed masks checks in one comparison that none of them is set
        // for any MMC model.
        EXPECT_EQ(r->dvdMinusRWriteSpeedMask | r->dvdMinusRwWriteSpeedMask |
                      r->dvdPlusRWriteSpeedMask | r->dvdPlusRwWriteSpeedMask |
                      r->dvdRamWriteSpeedMask,
                  0u);
        const auto special = departing.find(row.id);
        // Without a departing entry, the expected pair is the lowest and highest bit of the tabled
        // mask. For example, 0x0100's mask 0x76 expects 1 and 6.
        const std::pair<int, int> writeIndexes =
            special != departing.end() ? special->second
                                       : std::pair{Lowest(row.writeSpeedMask), Highest(row.writeSpeedMask)};
        EXPECT_EQ(r->lowWriteSpeedIndex, writeIndexes.first);
        EXPECT_EQ(r->topWriteSpeedIndex, writeIndexes.second);
    }
    // Building a model talks to no drive.
    EXPECT_TRUE(transport.Requests().empty());
}

TEST_F(MmcModels, TellingRowsCarryTheirOwnSpeedParameters)
{
    // Speed fields outside the table columns, for a chosen set of models, so a change to their
    // values fails even where the general relations above still hold.
    struct Telling {
        DriverId id;
        uint32_t speedMaskA, speedMaskB;
        int topA, topB;
        uint32_t cdrMask, cdrwMask;
        int lowWrite, topWrite;
    };
    // For example, 0x0603's topB of 12 exceeds bit 7, the highest bit of its speedMaskB 0x97,
    // which the ≥ relation allows. 0x0109's mask 0x8134 reaches bit 15, equal to its top index.
    const Telling rows[] = {
        {0x0109, 0x8134, 0x8134, 15, 15, 0x3D54, 0x54, 2, 13},
        {0x010D, 0x10134, 0x10134, 16, 16, 0x1BD54, 0xD54, 2, 16},
        {0x0603, 0x17, 0x97, 4, 12, 0x16, 0x4, 1, 4},
        {0x0A04, 0x7, 0xB, 2, 3, 0x3, 0x2, 0, 1},
        {0x1302, 0xF, 0xF, 3, 3, 0x3, 0x0, 0, 1},  // a CD-R-only model: no CD-RW speeds
        {0x130E, 0x4117, 0x4117, 14, 14, 0x4115, 0x976, 0, 14},
        {0x0D02, 0x2117, 0x10117, 13, 16, 0x1B910, 0x1964, 2, 15},
        {0x1201, 0x2, 0x802, 1, 11, 0x16, 0x16, 1, 4},
    };
    for (const Telling& t : rows) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << t.id);
        const auto device = Create(t.id);
        const auto* r = dynamic_cast<const MmcRecorder*>(device.get());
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

TEST_F(MmcModels, ProductRowsReachTheirModels)
{
    // Rows whose product repeats an earlier row never match and are not counted.
    std::map<DriverId, int> counted;
    std::map<DriverId, std::string> first;
    // The recorder table ends at the first row with an empty product. FindDriveModel returning a
    // row other than this one means an earlier row has the same product, so this row is skipped.
    for (const DriveModelRecord* row = RecorderModelTable; !row->Product().empty(); ++row) {
        if (FindDriveModel(row->Product(), RecorderModelTable) != row) continue;
        // The post-increment sees 0 only for the first counted row of each id, so only that row's
        // product is stored.
        if (counted[row->driverId]++ == 0) first[row->driverId] = std::string(row->Product());
    }
    for (const ModelRow& row : kModels) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << row.id);
        // operator[] inserts 0 for an id with no counted rows, so the zero entries in kModels are
        // checked as well.
        EXPECT_EQ(counted[row.id], row.productRows);
        // Ids without product rows are checked only by count; no INQUIRY path reaches them.
        if (row.firstProduct == nullptr) continue;
        EXPECT_EQ(first[row.id], row.firstProduct);

        // The drive as the scan sees it: INQUIRY answer, description, object.
        const auto inquiry = testing::InquiryAnswer(0x05, row.firstProduct);
        const auto description = DescribeInquiry(inquiry, "ATAPI");
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(description->driverId, row.id);
        EXPECT_EQ(description->deviceClass, kDeviceClassRecorder);
        const auto device = CreateModelDevice(context, *description);
        ASSERT_NE(device, nullptr);
        const auto& made = *device;
        EXPECT_EQ(std::type_index(typeid(made)), ClassOf(row.classLetter));
    }
}

TEST_F(MmcModels, DrivesOfId010CGetNoDevice)
{
    // 0x010C belongs to no family and has no MmcModels entry, so creation yields null even though
    // ten rows of the recorder table carry that id.
    EXPECT_EQ(FamilyOfDriver(0x010C), DeviceFamily::None);
    EXPECT_EQ(recording::MmcModels.Find(0x010C), nullptr);
    EXPECT_EQ(Create(0x010C), nullptr);
    int rows = 0;
    for (const DriveModelRecord* row = RecorderModelTable; !row->Product().empty(); ++row)
        rows += row->driverId == 0x010C;
    EXPECT_EQ(rows, 10);
    // Each of these products must describe as 0x010C through the INQUIRY path and still build no
    // device.
    for (const char* product : {"BCE4824IM", "IDE4832", "BurnMAX48EX"}) {
        SCOPED_TRACE(product);
        const auto description = DescribeInquiry(testing::InquiryAnswer(0x05, product), "ATAPI");
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(description->driverId, 0x010C);
        EXPECT_EQ(CreateModelDevice(context, *description), nullptr);
    }
}

TEST_F(MmcModels, SharedFactoryBuildsIdenticalObjects)
{
    // 0x0F02 and 0x0F03 share one factory: each builds this object, every parameter written out
    // here (the tabled ones as the model table gives them, the others as the model data holds
    // them), so a change to either row fails, not only a difference between the two.
    for (const DriverId id : {DriverId{0x0F02}, DriverId{0x0F03}}) {
        SCOPED_TRACE(::testing::Message() << "driver id 0x" << std::hex << id);
        const auto device = Create(id);
        const auto* r = dynamic_cast<const MmcRecorder*>(device.get());
        ASSERT_NE(r, nullptr);
        // Both ids must build plain MmcRecorder, not one of the lettered subclasses.
        EXPECT_EQ(std::type_index(typeid(*r)), std::type_index(typeid(MmcRecorder)));
        EXPECT_EQ(r->driverId, id);
        // Each value is widened to uint64_t so one table can hold the unsigned masks and the int
        // indexes. The indexes follow the lowest-and-highest-bit relation: mask 0x57 sets bits 0,
        // 1, 2, 4 and 6, giving 0 and 6.
        const struct {
            const char* name;
            uint64_t value, expected;
        } fields[] = {
            {"modeBits", r->modeBits, 0x1},
            {"featureFlags", r->featureFlags, 0x397},
            {"mediaKinds", r->mediaKinds, 0x3},
            {"writeSpeedMask", r->writeSpeedMask, 0x57},
            {"lowWriteSpeedIndex", r->lowWriteSpeedIndex, 0},
            {"topWriteSpeedIndex", r->topWriteSpeedIndex, 6},
            {"nativeBlockLength", r->nativeBlockLength, 2352},
            {"speedMaskA", r->speedMaskA, 0x57},
            {"speedMaskB", r->speedMaskB, 0x57},
            {"topSpeedIndexA", r->topSpeedIndexA, 6},
            {"topSpeedIndexB", r->topSpeedIndexB, 6},
            {"cdrWriteSpeedMask", r->cdrWriteSpeedMask, 0x57},
            {"cdrwWriteSpeedMask", r->cdrwWriteSpeedMask, 0x57},
        };
        for (const auto& field : fields)
            EXPECT_EQ(field.value, field.expected) << field.name;
    }
}

}  // namespace
}  // namespace orvane::recording
