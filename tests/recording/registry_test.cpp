// The device registry: scan order, switches, caps, and the lists by class, over a scripted bus.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/bus_fixture.h"
#include "recording/registry.h"

namespace orvane::recording {
namespace {

using orvane::testing::Bus;

// Flattened copy of one listed device, with a defaulted equality so whole expected vectors can be
// compared in order.
struct Listed {
    int adapter, target, lun, deviceClass;
    DriverId id;
    std::string product;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// Prints a device as adapter:target:lun with its class, driver id in hex and product, so a failed
// vector comparison shows which device differs; the stream is put back to decimal after the id.
std::ostream& operator<<(std::ostream& os, const Listed& l)
{
    return os << l.adapter << ":" << l.target << ":" << l.lun << " class " << l.deviceClass << " id 0x"
              << std::hex << l.id << std::dec << " " << l.product;
}

// Sizes the output array to at least one slot so data() stays valid when max is 0 or negative,
// passes max through unchanged, and copies only the first n entries the registry reports, in the
// order it filled them.
std::vector<Listed> List(const DeviceRegistry& registry, uint16_t mask, int max = 1024)
{
    std::vector<ScsiDevice*> out(static_cast<size_t>(std::max(max, 1)), nullptr);
    const int n = registry.ListDevicesByClass(mask, out.data(), max);
    std::vector<Listed> listed;
    for (int i = 0; i < n; ++i) {
        const ScsiDevice* d = out[i];
        listed.push_back({d->adapter, d->target, d->lun, d->deviceClass, d->driverId, d->product});
    }
    return listed;
}

// A context with only the transport set; every other field keeps its default.
DeviceContext ContextOf(platform::ScsiTransport& t)
{
    DeviceContext c;
    c.transport = &t;
    return c;
}

TEST(DeviceRegistry, ScansInOrderAndListsByClass)
{
    Bus bus;
    bus.Adapter("ATAPI");
    bus.Adapter("usb-storage");
    bus.Drive(0, 0, 0, 0x05, "DVD-RW ND-3500");    // unlisted, ATAPI: generic MMC reader
    bus.Drive(0, 1, 0, 0x05, "CRD-BP1500P");       // recorder
    bus.Drive(0, 2, 0, 0x00, "SOME DISK");         // plain device
    bus.Drive(0, 3, 0, 0x05, "BCE4824IM");         // model without a driver: not listed
    bus.Drive(0, 4, 0, 0x1f, "NOTHING KNOWN");     // unknown type, unlisted: not listed
    bus.Drive(0, 5, 0, 0x08, "DISC TRANSPORTER");  // changer
    bus.Drive(1, 2, 0, 0x05, "DVD-RW ND-3500");    // unlisted elsewhere: generic reader
    bus.Drive(1, 6, 0, 0x05, "CD-ROM CR-503");     // listed reader
    bus.Drive(1, 7, 0, 0x05, "crw-3212a");         // recorder
    // Only 1:7:0 gets device nodes; the other devices keep empty nodes, as the checks below show
    // for 0:1:0.
    bus.Transport().SetDeviceType({1, 7, 0}, 5, {"/dev/sr4", "/dev/sg9"});

    DeviceRegistry registry;
    // Attach returns 1 here; with a negative adapter count from the transport it returns -4 (see
    // the last test).
    ASSERT_EQ(registry.Attach(bus.Transport()), 1);
    registry.ScanHostAdapters(ContextOf(bus.Transport()), false, false);

    // Expected in scan order: adapter first, then target. The same unlisted ND-3500 model gets id
    // 0x0002 on the ATAPI adapter and 0x0001 on the other one. Both recorders land in class 4,
    // though INQUIRY reported type 05h for them.
    const std::vector<Listed> drives = {
        {0, 0, 0, 5, 0x0002, "DVD-RW ND-3500"},
        {0, 1, 0, 4, 0x0f07, "CRD-BP1500P"},
        {1, 2, 0, 5, 0x0001, "DVD-RW ND-3500"},
        {1, 6, 0, 5, 0x2003, "CD-ROM CR-503"},
        {1, 7, 0, 4, 0x0203, "crw-3212a"},
    };
    EXPECT_EQ(List(registry, kClassMaskDrives), drives);
    // The recorder mask keeps only the class 4 entries, while the drive mask also keeps class 5.
    const std::vector<Listed> recorders = {drives[1], drives[4]};
    EXPECT_EQ(List(registry, kClassMaskRecorders), recorders);
    const std::vector<Listed> plain = {{0, 2, 0, 0, 0x0000, "SOME DISK"}};
    EXPECT_EQ(List(registry, 1u << kDeviceClassPlain), plain);
    const std::vector<Listed> changers = {{0, 5, 0, 8, 0x0501, "DISC TRANSPORTER"}};
    EXPECT_EQ(List(registry, 1u << kDeviceClassChanger), changers);

    // Adapter records and the device nodes.
    ASSERT_NE(registry.Adapter(0), nullptr);
    // managerId comes from the test bus, and adapterId is the name passed to bus.Adapter.
    EXPECT_EQ(registry.Adapter(0)->managerId, "TEST BUS");
    EXPECT_EQ(registry.Adapter(1)->adapterId, "usb-storage");
    // Adapter 1 holds exactly 1:2:0, 1:6:0 and 1:7:0.
    EXPECT_EQ(registry.Adapter(1)->DeviceCount(), 3u);
    EXPECT_EQ(registry.FindDevice({1, 7, 0})->nodes, (platform::DeviceNodes{"/dev/sr4", "/dev/sg9"}));
    EXPECT_EQ(registry.FindDevice({0, 1, 0})->nodes, platform::DeviceNodes{});
    // A model with no driver gets no device record at all, not just an absence from the lists.
    EXPECT_EQ(registry.FindDevice({0, 3, 0}), nullptr);
    // Targets 0..7 of LUN 0 only, on both adapters.
    EXPECT_EQ(bus.Inquiries(bus.Transport()), 16u);

    // Lists that stop early or never start.
    EXPECT_EQ(List(registry, kClassMaskDrives, 2), (std::vector<Listed>{drives[0], drives[1]}));
    // The sentinel is never dereferenced. It only shows that a max of 0 or below leaves the
    // caller's array untouched.
    ScsiDevice* sentinel = reinterpret_cast<ScsiDevice*>(0x1);
    ScsiDevice* out[1] = {sentinel};
    EXPECT_EQ(registry.ListDevicesByClass(kClassMaskDrives, out, 0), 0);
    EXPECT_EQ(registry.ListDevicesByClass(kClassMaskDrives, out, -3), 0);
    EXPECT_EQ(out[0], sentinel);

    // After all adapters are deleted, the lists come back empty rather than pointing at freed
    // devices.
    registry.DeleteAllAdapters();
    EXPECT_EQ(registry.AdapterCount(), 0);
    EXPECT_TRUE(List(registry, kClassMaskDrives).empty());
}

TEST(DeviceRegistry, TargetAndLunSwitches)
{
    struct Case {
        bool allLuns, sixteen;
        size_t expectedDevices;
        size_t expectedInquiries;
    };
    // Inquiries are 1 adapter × targets (8, or 16 with sixteen) × LUNs (1, or 8 with allLuns): 8,
    // 64, 16, 128. The devices found: 0:0:0 always, 0:0:3 only with allLuns, 0:12:0 only with
    // sixteen, and 0:15:7 only with both, giving 1, 2, 2, 4.
    const Case cases[] = {
        {false, false, 1, 8},
        {true, false, 2, 64},
        {false, true, 2, 16},
        {true, true, 4, 128},
    };
    for (const Case& c : cases) {
        // Failure messages name the case by its two flags, printed as digits such as "10".
        SCOPED_TRACE(::testing::Message() << c.allLuns << c.sixteen);
        // A fresh bus and registry per case, so the inquiry counts of one case never carry into
        // the next.
        Bus bus;
        bus.Adapter("ATAPI");
        bus.Drive(0, 0, 0, 0x05, "CRD-BP1500P");
        bus.Drive(0, 0, 3, 0x05, "CRD-BP1500P");
        bus.Drive(0, 12, 0, 0x05, "CRD-BP1500P");
        bus.Drive(0, 15, 7, 0x05, "CRD-BP1500P");
        DeviceRegistry registry;
        ASSERT_EQ(registry.Attach(bus.Transport()), 1);
        registry.ScanHostAdapters(ContextOf(bus.Transport()), c.allLuns, c.sixteen);
        EXPECT_EQ(List(registry, kClassMaskRecorders).size(), c.expectedDevices);
        EXPECT_EQ(bus.Inquiries(bus.Transport()), c.expectedInquiries);
    }
}

TEST(DeviceRegistry, SeventeenAdaptersAreCutToSixteen)
{
    Bus bus;
    for (int a = 0; a < 17; ++a) {
        bus.Adapter("ATAPI");
        bus.Drive(a, 0, 0, 0x05, "CRD-BP1500P");
    }
    DeviceRegistry registry;
    ASSERT_EQ(registry.Attach(bus.Transport()), 1);
    // Attach still reports all 17 adapters; the limit of sixteen applies only when scanning.
    EXPECT_EQ(registry.AdapterCount(), 17);
    registry.ScanHostAdapters(ContextOf(bus.Transport()), false, false);
    const auto listed = List(registry, kClassMaskRecorders);
    ASSERT_EQ(listed.size(), 16u);
    // The last listed recorder sits on adapter 15, the sixteenth, and adapter 16 gets no record.
    EXPECT_EQ(listed.back().adapter, 15);
    EXPECT_EQ(registry.Adapter(16), nullptr);
    // The seventeenth adapter was never asked anything.
    for (const auto& r : bus.Transport().Requests()) EXPECT_LT(r.address.adapter, 16);
}

TEST(DeviceRegistry, SeventyDevicesAreCutToSixtyFour)
{
    Bus bus;
    bus.Adapter("ATAPI");
    bus.Adapter("ATAPI");
    int placed = 0;
    int addressOf64th = -1;  // scan index of the 64th device
    for (int t = 0; t < 16 && placed < 70; ++t) {
        for (int l = 0; l < 8 && placed < 70; ++l) {
            // Skips scan indices where index mod 9 is 4 (4, 13, …, 67), so the 64th drive is
            // placed at index 71 (target 8, LUN 7), not 63.
            if ((t * 8 + l) % 9 == 4) continue;  // leave some holes
            bus.Drive(0, t, l, 0x05, "CRD-BP1500P");
            if (++placed == 64) addressOf64th = t * 8 + l;
        }
    }
    bus.Drive(1, 0, 0, 0x05, "CD-ROM CR-503");
    DeviceRegistry registry;
    ASSERT_EQ(registry.Attach(bus.Transport()), 1);
    // Both switches on: 16 targets × 8 LUNs on each adapter.
    registry.ScanHostAdapters(ContextOf(bus.Transport()), true, true);
    EXPECT_EQ(registry.Adapter(0)->DeviceCount(), 64u);
    // The scan of the full adapter stopped at its 64th device; the next adapter was scanned.
    size_t adapter0 = 0;
    // Counts every request sent to adapter 0. This equals the scan index plus one (72 here) only
    // if each address up to the 64th device was asked once, LUN by LUN within each target, and
    // nothing after it was asked.
    for (const auto& r : bus.Transport().Requests()) adapter0 += r.address.adapter == 0;
    EXPECT_EQ(adapter0, static_cast<size_t>(addressOf64th + 1));
    const auto drives = List(registry, kClassMaskDrives);
    // 64 recorders from the full adapter plus the one reader from adapter 1.
    ASSERT_EQ(drives.size(), 65u);
    EXPECT_EQ(drives.back().product, "CD-ROM CR-503");
}

TEST(DeviceRegistry, EmptyAndFailedAdapters)
{
    {
        Bus bus;  // no adapter at all
        DeviceRegistry registry;
        ASSERT_EQ(registry.Attach(bus.Transport()), 1);
        registry.ScanHostAdapters(ContextOf(bus.Transport()), false, false);
        // 0xffff selects every class, so any registered device would show up.
        EXPECT_TRUE(List(registry, 0xffff).empty());
    }
    {
        Bus bus;
        bus.Adapter("ATAPI");
        bus.Drive(0, 1, 0, 0x05, "CRD-BP1500P");
        // The transport reports three adapters while the bus defines only one. Adapters 1 and 2
        // get no record, but adapter 0's drive is still listed.
        bus.Transport().SetAdapterCount(3);  // adapters 1 and 2 do not answer their inquiry
        DeviceRegistry registry;
        ASSERT_EQ(registry.Attach(bus.Transport()), 1);
        registry.ScanHostAdapters(ContextOf(bus.Transport()), false, false);
        EXPECT_EQ(registry.Adapter(1), nullptr);
        EXPECT_EQ(registry.Adapter(2), nullptr);
        EXPECT_EQ(List(registry, kClassMaskDrives).size(), 1u);
    }
    {
        Bus bus;
        bus.Transport().SetAdapterCount(-1);
        DeviceRegistry registry;
        // A negative adapter count from the transport makes Attach fail with -4.
        EXPECT_EQ(registry.Attach(bus.Transport()), -4);
    }
}

}  // namespace
}  // namespace orvane::recording
