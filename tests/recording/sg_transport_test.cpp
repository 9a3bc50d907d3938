// The Linux SG_IO transport against sysfs trees built in a temporary folder and a fake ioctl.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/scsi/sg_transport.h"
#include "recording/engine.h"
#include "recording/write/track_record.h"
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs-shaped tree: real folders, files and symlinks under a private folder.
class SysfsTree {
public:
    // Each tree gets a folder named after the process id and a per-process counter, so trees built
    // in one test (the no-sysfs test builds two) never share a root.
    SysfsTree() : root_(fs::temp_directory_path() / ("sgtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
    {
        // Removes whatever already sits at that path, so every tree starts empty.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // The destructor deletes the whole tree, symlinks included, when the tree goes out of scope.
    ~SysfsTree() { fs::remove_all(root_); }

    const fs::path& root() const { return root_; }

    // Writes the text plus a trailing newline, since sysfs attribute values end with one; missing
    // parent folders are created first.
    void File(const std::string& path, const std::string& text)
    {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text << "\n";
    }
    // Both ends are taken relative to the root, so the link holds an absolute path into this tree
    // and resolving it never leaves the temporary folder.
    void Link(const std::string& path, const std::string& target)
    {
        fs::create_directories((root_ / path).parent_path());
        fs::create_symlink(root_ / target, root_ / path);
    }
    // A SCSI host at a device path, with its driver name.
    void Host(int host, const std::string& devicePath, const std::string& procName)
    {
        // The host's real folder sits below its device path, e.g. host 1 at .../ata2 gives
        // .../ata2/host1/scsi_host/host1, so following class/scsi_host/host1 leads under the ata2
        // port folder.
        const std::string real = devicePath + "/host" + std::to_string(host) + "/scsi_host/host" + std::to_string(host);
        File(real + "/proc_name", procName);
        File(real + "/this_id", "-1");
        Link("class/scsi_host/host" + std::to_string(host), real);
    }
    // A SCSI device with its sg node and, for CD drives, its sr block device.
    void Device(const std::string& hctl, int type, int sg, int sr = -1, int maxKb = 512)
    {
        // All devices share one devices/bus folder keyed by their host:channel:target:lun text,
        // and every class link of the device points there.
        const std::string real = "devices/bus/" + hctl;
        File(real + "/type", std::to_string(type));
        // A negative sg number leaves the drive out of the generic class, as the block-device
        // fallback test needs.
        if (sg >= 0) Link("class/scsi_generic/sg" + std::to_string(sg) + "/device", real);
        if (sr >= 0) {
            const std::string block = real + "/block/sr" + std::to_string(sr);
            // The transfer limit lives in the block device's queue folder; 256 here becomes a
            // maxTransferLength of 256 * 1024 bytes in the enumeration test.
            File(block + "/queue/max_hw_sectors_kb", std::to_string(maxKb));
            // Two block links are made: device leads back to the SCSI device folder, queue to the
            // folder holding the transfer limit.
            Link("block/sr" + std::to_string(sr) + "/device", real);
            Link("block/sr" + std::to_string(sr) + "/queue", block + "/queue");
        }
    }

private:
    // Shared by all trees of the process and only ever incremented.
    static inline int counter_ = 0;
    fs::path root_;
};

// Takes the place of the system calls the transport makes: each open and SG_IO request is
// recorded, and a test chooses open errors and the kernel's reply.
class FakeSystem : public SgSystem {
public:
    struct OpenCall {
        std::string path;
        int flags;
    };
    std::vector<OpenCall> opens;
    // Consumed front first, one entry per Open call; once empty, every further open succeeds.
    std::deque<int> openErrors;  // error of each coming open; 0 = succeeds
    // Headers are copied whole at the time of the call, so pointer fields such as cmdp and dxferp
    // in a stored header must not be followed afterwards.
    std::vector<sg_io_hdr_t> requests;
    // The command bytes of each request as the call saw them: a request's cmdp points into the
    // transport's own buffer, which is gone once the call returns.
    std::vector<std::vector<uint8_t>> commands;
    // Plays the kernel's part for one SG_IO call; returns the ioctl result.
    std::function<int(sg_io_hdr_t&, int&)> sgio = [](sg_io_hdr_t&, int&) { return 0; };
    // Handles every ioctl other than SG_IO; by default it refuses with ENOTTY, so probes such as
    // SCSI_IOCTL_GET_IDLUN fail unless a test replaces it.
    std::function<int(unsigned long, void*, int&)> other = [](unsigned long, void*, int& e) {
        e = ENOTTY;
        return -1;
    };

    // The call is recorded before its error is decided, so refused opens still take a slot in
    // opens and NodeOf stays aligned with descriptors.
    int Open(const std::string& path, int flags, int& error) override
    {
        opens.push_back({path, flags});
        error = 0;
        if (!openErrors.empty()) {
            error = openErrors.front();
            openErrors.pop_front();
            if (error != 0) return -1;
        }
        // Descriptors count from 101 in open order, refused opens included: the first open gives
        // 101, the second 102, which NodeOf undoes by subtracting 101.
        return 100 + static_cast<int>(opens.size());
    }
    // Closing always succeeds and is not recorded, so tests see only how often a node is opened.
    int Close(int) override { return 0; }
    // The descriptor of the latest Ioctl call, read by fake replies to learn which node a command
    // reached.
    int lastFd = -1;
    // The node a descriptor of Open belongs to.
    const std::string& NodeOf(int fd) const { return opens.at(static_cast<size_t>(fd - 101)).path; }

    // SG_IO requests are logged and answered by sgio; all other requests go straight to other
    // without being logged.
    int Ioctl(int fd, unsigned long request, void* argument, int& error) override
    {
        lastFd = fd;
        error = 0;
        if (request != SG_IO) return other(request, argument, error);
        auto& io = *static_cast<sg_io_hdr_t*>(argument);
        requests.push_back(io);
        // Copies exactly cmd_len bytes, so commands shows the length the transport sent, not the
        // whole cdb array of the request.
        commands.emplace_back(io.cmdp, io.cmdp + io.cmd_len);
        return sgio(io, error);
    }
};

// devRoot is /dev so expected node names read as /dev/sgN, while every open goes to the fake
// system and no device node is touched.
SgTransportOptions Options(const SysfsTree& tree, FakeSystem& system)
{
    SgTransportOptions o;
    o.sysfsRoot = tree.root();
    o.devRoot = "/dev";
    o.system = &system;
    return o;
}

// A machine with a SATA burner, a disk, a USB reader and a changer with a high SCSI id.
void TypicalMachine(SysfsTree& t)
{
    // Host 0 holds only a disk and the numbers jump 1, 4, 6, so the transport's adapters 0, 1 and
    // 2 are hosts 1, 4 and 6 in that order.
    t.Host(0, "devices/pci0000:00/0000:00:1f.2/ata1", "ahci");
    t.Host(1, "devices/pci0000:00/0000:00:1f.2/ata2", "ahci");
    t.Host(4, "devices/pci0000:00/usb1/1-1/1-1:1.0", "usb-storage");
    t.Host(6, "devices/pci0000:00/0000:03:00.0", "mptspi");
    t.Device("0:0:0:0", 0, 0);          // disk: not an adapter of ours
    t.Device("1:0:0:0", 5, 1, 0, 256);  // SATA DVD writer
    t.Device("4:0:0:0", 5, 2, 1, 120);  // USB DVD drive
    // Type 8 with no sr number: the changer has only the generic node sg3.
    t.Device("6:0:9:0", 8, 3);          // changer at SCSI id 9
    // The default maxKb of 512 applies, giving this adapter 512 * 1024 bytes in the enumeration
    // test.
    t.Device("6:0:2:0", 5, 4, 2);       // CD drive on the same bus
}

TEST(SgTransport, EnumeratesDrivesFromTheGenericClass)
{
    SysfsTree tree;
    TypicalMachine(tree);
    FakeSystem system;
    SgTransport transport(Options(tree, system));

    // Three adapters: host 0 carries only the type 0 disk and is not counted.
    ASSERT_EQ(transport.AdapterCount(), 3);
    struct Expected {
        const char* adapterId;
        uint8_t target;
        uint8_t type;
        const char* node;
        const char* block;
        uint32_t maxTransfer;
    };
    // Rows follow adapter order; target is where the drive appears, 0 for the two single-drive
    // hosts and 2 for the mptspi CD drive, whose id 2 stays unchanged.
    const Expected expected[] = {
        {"ATAPI", 0, 5, "/dev/sg1", "/dev/sr0", 256 * 1024},
        {"usb-storage", 0, 5, "/dev/sg2", "/dev/sr1", 120 * 1024},
        {"mptspi", 2, 5, "/dev/sg4", "/dev/sr2", 512 * 1024},
    };
    for (uint8_t a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        HostAdapterInfo info;
        ASSERT_TRUE(transport.InquireAdapter(a, info));
        EXPECT_EQ(info.adapterId, expected[a].adapterId);
        // this_id is -1 in every tree, yet the host id is reported as 7.
        EXPECT_EQ(info.hostScsiId, 7);
        EXPECT_EQ(info.maxTransferLength, expected[a].maxTransfer);
        uint8_t type = 0;
        DeviceNodes nodes;
        // Addresses read adapter, target, lun; DeviceNodes holds the block node first and the
        // generic node second.
        EXPECT_TRUE(transport.GetDeviceType({a, expected[a].target, 0}, type, nodes));
        EXPECT_EQ(type, expected[a].type);
        EXPECT_EQ(nodes, (DeviceNodes{expected[a].block, expected[a].node}));
        EXPECT_EQ(transport.DeviceNode({a, expected[a].target, 0}), expected[a].node);
        EXPECT_EQ(transport.BlockNode({a, expected[a].target, 0}), expected[a].block);
    }
    // The changer's SCSI id 9 is moved to the lowest free target.
    uint8_t type = 0;
    DeviceNodes nodes;
    EXPECT_TRUE(transport.GetDeviceType({2, 0, 0}, type, nodes));
    EXPECT_EQ(type, 8);
    EXPECT_EQ(transport.DeviceNode({2, 0, 0}), "/dev/sg3");
    EXPECT_EQ(nodes, (DeviceNodes{"", "/dev/sg3"}));  // a changer has no block device
    // Nothing elsewhere.
    EXPECT_FALSE(transport.GetDeviceType({0, 1, 0}, type, nodes));
    // A failed query still writes its outputs: type becomes 31 and nodes, which held the changer's
    // values, become empty.
    EXPECT_EQ(type, 31);
    EXPECT_EQ(nodes, DeviceNodes{});
    // Adapter 3 is past the three that exist, so both this query and the adapter inquiry fail.
    EXPECT_FALSE(transport.GetDeviceType({3, 0, 0}, type, nodes));
    HostAdapterInfo info;
    EXPECT_FALSE(transport.InquireAdapter(3, info));
    // Enumeration runs from sysfs alone; not one Open call is made.
    EXPECT_TRUE(system.opens.empty()) << "listing opens no device";
}

TEST(SgTransport, NamesLibataAdaptersAtapi)
{
    struct Case {
        const char* procName;
        const char* hostPath;
        const char* expected;
    };
    // Known libata driver names give ATAPI; an unknown driver is still recognised by the ataN port
    // folder in its host path; any other driver keeps its own name cut to 16 characters, e.g.
    // a_very_long_driver_name becomes a_very_long_driv.
    const Case cases[] = {
        {"ahci", "devices/pci0000:00/0000:00:1f.2", "ATAPI"},
        {"ata_piix", "devices/pci0000:00/0000:00:1f.1", "ATAPI"},
        {"pata_via", "devices/pci0000:00/0000:00:0f.1", "ATAPI"},
        {"sata_nv", "devices/pci0000:00/0000:00:08.0", "ATAPI"},
        {"some_new_sata", "devices/pci0000:00/0000:00:1f.2/ata7", "ATAPI"},  // known by its port
        {"usb-storage", "devices/pci0000:00/usb2/2-1/2-1:1.0", "usb-storage"},
        {"uas", "devices/pci0000:00/usb2/2-1/2-1:1.0", "uas"},
        {"a_very_long_driver_name", "devices/platform/x", "a_very_long_driv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procName);
        // A fresh tree per case with host 3 as its only host, so the drive's adapter is always 0.
        SysfsTree tree;
        tree.Host(3, c.hostPath, c.procName);
        tree.Device("3:0:0:0", 5, 0, 0);
        FakeSystem system;
        SgTransport transport(Options(tree, system));
        HostAdapterInfo info;
        ASSERT_TRUE(transport.InquireAdapter(0, info));
        EXPECT_EQ(info.adapterId, c.expected);
    }
}

TEST(SgTransport, FallsBackToBlockDevicesWithoutTheGenericClass)
{
    SysfsTree tree;
    tree.Host(2, "devices/pci0000:00/0000:00:1f.1/ata3", "ata_piix");
    // sg is -1 for both drives: no scsi_generic links exist, only block devices, each with a 64
    // KiB limit.
    tree.Device("2:0:1:0", 5, -1, 0, 64);
    tree.Device("2:0:0:0", 5, -1, 3, 64);
    FakeSystem system;
    SgTransport transport(Options(tree, system));
    ASSERT_EQ(transport.AdapterCount(), 1);
    HostAdapterInfo info;
    ASSERT_TRUE(transport.InquireAdapter(0, info));
    EXPECT_EQ(info.adapterId, "ATAPI");
    EXPECT_EQ(info.maxTransferLength, 64u * 1024);
    // Nodes follow the hctl, not the sr number: target 0 is sr3 and target 1 is sr0.
    EXPECT_EQ(transport.DeviceNode({0, 0, 0}), "/dev/sr3");
    EXPECT_EQ(transport.DeviceNode({0, 1, 0}), "/dev/sr0");
    EXPECT_EQ(transport.BlockNode({0, 1, 0}), "/dev/sr0");
    // Commands go to the block device: the drive has no generic node.
    uint8_t type = 0;
    DeviceNodes nodes;
    EXPECT_TRUE(transport.GetDeviceType({0, 1, 0}, type, nodes));
    // The generic slot is empty, since the drive has no sg node.
    EXPECT_EQ(nodes, (DeviceNodes{"/dev/sr0", ""}));
}

TEST(SgTransport, FallsBackToDeviceNodesWithoutSysfs)
{
    // With an empty root no class folders can be read, so drives must be found from the device
    // folder.
    SysfsTree sys;  // empty: no sysfs at all
    SysfsTree dev;
    dev.File("sr0", "");
    dev.File("sr1", "");
    // sda is never opened: only two opens are expected, for sr0 and sr1.
    dev.File("sda", "");
    FakeSystem system;
    // The first open (sr0) succeeds; the second (sr1) fails with EACCES before any ioctl runs on
    // it.
    system.openErrors = {0, EACCES};
    system.other = [](unsigned long request, void* argument, int& error) {
        // Any descriptor gets these answers, but only sr0 reaches an ioctl. The packed value
        // carries host 3 in the top byte and id 1 in the low byte, (3 << 24) | 1 = 0x03000001, and
        // the bus number below matches that host.
        if (request == SCSI_IOCTL_GET_IDLUN) {
            // host 3, channel 0, id 1, lun 0
            static_cast<int*>(argument)[0] = (3 << 24) | (0 << 16) | (0 << 8) | 1;
            return 0;
        }
        if (request == SCSI_IOCTL_GET_BUS_NUMBER) {
            *static_cast<int*>(argument) = 3;
            return 0;
        }
        error = ENOTTY;
        return -1;
    };
    std::vector<std::string> diagnostics;
    SgTransportOptions o;
    o.sysfsRoot = sys.root();
    o.devRoot = dev.root();
    o.system = &system;
    o.diagnostic = [&](const std::string& text) { diagnostics.push_back(text); };
    SgTransport transport(o);
    ASSERT_EQ(transport.AdapterCount(), 1);
    // Host 3 becomes adapter 0 and id 1 becomes target 1; the node is the full path under the
    // device root.
    EXPECT_EQ(transport.DeviceNode({0, 1, 0}), (dev.root() / "sr0").string());
    ASSERT_EQ(system.opens.size(), 2u);  // sr0, then sr1 which is refused
    // Probing opens read-only, unlike command opens, which ask for read-write.
    EXPECT_EQ(system.opens[0].flags & O_ACCMODE, O_RDONLY);
    ASSERT_EQ(diagnostics.size(), 1u);
    // The refused sr1 yields exactly one diagnostic naming it, and no drive.
    EXPECT_NE(diagnostics[0].find("sr1"), std::string::npos);
}

// One SG_IO outcome and the status the engine must see.
struct Outcome {
    const char* name;
    // When nonzero, the fake ioctl returns -1 with this errno and leaves the header fields as the
    // transport set them.
    int ioctlError;  // 0: the ioctl succeeds with the fields below
    int host;
    int driver;
    int status;
    // Bytes the drive did not move; the expected transferred count is the request length minus
    // this, e.g. 64 - 24 = 40.
    int resid;
    // Copied into the transport's sense buffer, at most mx_sb_len bytes.
    std::vector<uint8_t> sense;
    DataDirection direction;
    // expected
    uint8_t requestStatus;
    uint8_t hostStatus;
    uint8_t targetStatus;
    bool timedOut;
    size_t transferred;
    // From zero up, the result's sense is checked in fixed layout: key in the low bits of byte 2,
    // asc and ascq in bytes 12 and 13.
    int senseKey;  // -1: no sense
    uint8_t asc;
    uint8_t ascq;
};

// Fixed layout: key in byte 2, additional length 10 in byte 7, asc and ascq in bytes 12 and 13.
const std::vector<uint8_t> kFixedNotReady = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3a, 0x01, 0, 0, 0, 0};
// Descriptor layout: key, asc and ascq sit in bytes 1 to 3, and the checks below expect them moved
// to the fixed positions.
const std::vector<uint8_t> kDescriptorIllegal = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};

TEST(SgTransport, MapsEveryOutcome)
{
    using D = DataDirection;
    // Each case sends one command with cdbLength 6 and, when a direction is set, the 64-byte
    // buffer, so resid counts against 64: a short read with resid 24 still completes with 40
    // bytes, while a short write with resid 8 reports 56 bytes under a different request and host
    // status. Several raw values share one outcome, e.g. target statuses 0x08 and 0x28 both come
    // out as 0x08.
    const Outcome cases[] = {
        // name, errno, host, driver, status, resid, sense, direction -> req, ha, target, timeout, moved, key, asc, ascq
        {"good read", 0, 0, 0, 0x00, 0, {}, D::In, 0x01, 0x00, 0x00, false, 64, -1, 0, 0},
        {"short read", 0, 0, 0, 0x00, 24, {}, D::In, 0x01, 0x00, 0x00, false, 40, -1, 0, 0},
        {"short write", 0, 0, 0, 0x00, 8, {}, D::Out, 0x04, 0x12, 0x00, false, 56, -1, 0, 0},
        {"good write", 0, 0, 0, 0x00, 0, {}, D::Out, 0x01, 0x00, 0x00, false, 64, -1, 0, 0},
        {"check, fixed sense", 0, 0, 0x08, 0x02, 64, kFixedNotReady, D::In, 0x04, 0x00, 0x02, false, 0, 2, 0x3a, 0x01},
        {"check, descriptor sense", 0, 0, 0x08, 0x02, 0, kDescriptorIllegal, D::None, 0x04, 0x00, 0x02, false, 0, 5, 0x24, 0x00},
        {"check without sense", 0, 0, 0, 0x02, 0, {}, D::None, 0x04, 0x00, 0x02, false, 0, -1, 0, 0},
        {"target busy", 0, 0, 0, 0x08, 0, {}, D::None, 0x04, 0x00, 0x08, false, 0, -1, 0, 0},
        {"task set full", 0, 0, 0, 0x28, 0, {}, D::None, 0x04, 0x00, 0x08, false, 0, -1, 0, 0},
        {"reservation conflict", 0, 0, 0, 0x18, 0, {}, D::None, 0x04, 0x00, 0x18, false, 0, -1, 0, 0},
        {"odd target status", 0, 0, 0, 0x40, 0, {}, D::None, 0x04, 0x00, 0x40, false, 0, -1, 0, 0},
        {"driver time-out", 0, 0, 0x06, 0x00, 64, {}, D::In, 0x00, 0x00, 0x00, true, 0, -1, 0, 0},
        {"host time-out", 0, 0x03, 0, 0x00, 64, {}, D::In, 0x00, 0x00, 0x00, true, 0, -1, 0, 0},
        {"no connect", 0, 0x01, 0, 0x00, 0, {}, D::None, 0x04, 0x11, 0x00, false, 0, -1, 0, 0},
        {"bad target", 0, 0x04, 0, 0x00, 0, {}, D::None, 0x04, 0x11, 0x00, false, 0, -1, 0, 0},
        {"bus busy", 0, 0x02, 0, 0x00, 0, {}, D::None, 0xE5, 0x00, 0x00, false, 0, -1, 0, 0},
        {"requeue", 0, 0x0d, 0, 0x00, 0, {}, D::None, 0xE5, 0x00, 0x00, false, 0, -1, 0, 0},
        {"aborted", 0, 0x05, 0, 0x00, 0, {}, D::None, 0x02, 0x00, 0x00, false, 0, -1, 0, 0},
        {"parity", 0, 0x06, 0, 0x00, 0, {}, D::None, 0x04, 0x0F, 0x00, false, 0, -1, 0, 0},
        {"bus reset", 0, 0x08, 0, 0x00, 0, {}, D::None, 0x04, 0x0E, 0x00, false, 0, -1, 0, 0},
        {"host error", 0, 0x07, 0, 0x00, 0, {}, D::None, 0x04, 0x14, 0x00, false, 0, -1, 0, 0},
        {"other host status", 0, 0x13, 0, 0x00, 0, {}, D::None, 0x04, 0xFF, 0x00, false, 0, -1, 0, 0},
        {"driver busy", 0, 0, 0x01, 0x00, 0, {}, D::None, 0xE5, 0x00, 0x00, false, 0, -1, 0, 0},
        {"driver error", 0, 0, 0x04, 0x00, 0, {}, D::None, 0x04, 0x00, 0x00, false, 0, -1, 0, 0},
        {"EBUSY", EBUSY, 0, 0, 0, 0, {}, D::None, 0xE5, 0x00, 0x00, false, 0, -1, 0, 0},
        {"EAGAIN", EAGAIN, 0, 0, 0, 0, {}, D::None, 0xE5, 0x00, 0x00, false, 0, -1, 0, 0},
        {"ENOMEM", ENOMEM, 0, 0, 0, 0, {}, D::None, 0xE9, 0x00, 0x00, false, 0, -1, 0, 0},
        {"EINVAL", EINVAL, 0, 0, 0, 0, {}, D::None, 0xE0, 0x00, 0x00, false, 0, -1, 0, 0},
        {"EPERM", EPERM, 0, 0, 0, 0, {}, D::None, 0x80, 0x00, 0x00, false, 0, -1, 0, 0},
        {"EACCES", EACCES, 0, 0, 0, 0, {}, D::None, 0x80, 0x00, 0x00, false, 0, -1, 0, 0},
        {"ENODEV", ENODEV, 0, 0, 0, 0, {}, D::None, 0x82, 0x00, 0x00, false, 0, -1, 0, 0},
        {"ENXIO", ENXIO, 0, 0, 0, 0, {}, D::None, 0x82, 0x00, 0x00, false, 0, -1, 0, 0},
        {"EIO within the limit", EIO, 0, 0, 0, 0, {}, D::In, 0x04, 0x00, 0x00, false, 0, -1, 0, 0},
        {"EFAULT", EFAULT, 0, 0, 0, 0, {}, D::None, 0x04, 0x00, 0x00, false, 0, -1, 0, 0},
    };
    // One tree serves every case; each case gets a new fake system and transport, so no descriptor
    // or open state carries over.
    SysfsTree tree;
    TypicalMachine(tree);
    for (const Outcome& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        // Plays the kernel for a completed SG_IO call, filling status, residue and sense from the
        // case.
        system.sgio = [&](sg_io_hdr_t& io, int& error) {
            if (c.ioctlError != 0) {
                error = c.ioctlError;
                return -1;
            }
            io.host_status = static_cast<unsigned short>(c.host);
            io.driver_status = static_cast<unsigned short>(c.driver);
            io.status = static_cast<unsigned char>(c.status);
            io.masked_status = static_cast<unsigned char>((c.status >> 1) & 0x3e);
            io.resid = c.resid;
            // Truncated to the sense buffer size the transport offers; sb_len_wr records how much
            // was written.
            const size_t n = std::min<size_t>(c.sense.size(), io.mx_sb_len);
            if (n) std::memcpy(io.sbp, c.sense.data(), n);
            io.sb_len_wr = static_cast<unsigned char>(n);
            // Only a read gets data: length minus resid bytes of 0xAB, e.g. 64 - 24 = 40 for the
            // short read; clamping resid makes a resid above the length write nothing.
            if (io.dxfer_direction == SG_DXFER_FROM_DEV) {
                std::memset(io.dxferp, 0xAB, io.dxfer_len - std::min<unsigned>(io.dxfer_len, c.resid));
            }
            return 0;
        };
        SgTransport transport(Options(tree, system));
        // Prefilled with 0x55 so any byte the transport leaves untouched fails the check below.
        std::vector<uint8_t> buffer(64, 0x55);
        ScsiRequest request;
        request.address = {0, 0, 0};
        request.cdb = {0x12};
        request.cdbLength = 6;
        request.direction = c.direction;
        // With no data direction the request carries neither buffer nor length.
        if (c.direction != DataDirection::None) {
            request.data = buffer.data();
            request.length = buffer.size();
        }
        const ScsiResult r = transport.Execute(request);
        EXPECT_EQ(r.requestStatus, c.requestStatus);
        EXPECT_EQ(r.hostStatus, c.hostStatus);
        EXPECT_EQ(r.targetStatus, c.targetStatus);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.transferred, c.transferred);
        if (c.senseKey < 0) {
            // A result with no sense reports length zero, even with a check status.
            EXPECT_EQ(r.senseLength, 0);
        } else {
            // Descriptor input must come out in fixed layout with at least 14 bytes so bytes 12
            // and 13 exist; masking byte 0 with 0x7e accepts 0x70 or 0x71, with or without the top
            // bit.
            EXPECT_GE(r.senseLength, 14);
            EXPECT_EQ(r.sense[0] & 0x7e, 0x70);
            EXPECT_EQ(r.sense[2] & 0x0f, c.senseKey);
            EXPECT_EQ(r.sense[12], c.asc);
            EXPECT_EQ(r.sense[13], c.ascq);
        }
        if (c.direction == DataDirection::In) {
            // Bytes the drive did not send are zero, never stale.
            for (size_t i = 0; i < buffer.size(); ++i) {
                // With an ioctl error the whole buffer must be zero, since the fake never wrote
                // into it.
                ASSERT_EQ(buffer[i], i < r.transferred && c.ioctlError == 0 ? 0xAB : 0x00) << i;
            }
        }
    }
}

TEST(SgTransport, BuildsTheRequestHeader)
{
    SysfsTree tree;
    TypicalMachine(tree);
    FakeSystem system;
    SgTransport transport(Options(tree, system));
    // Two 2352-byte blocks, 4704 bytes, which dxfer_len must equal for data requests.
    std::vector<uint8_t> data(2352 * 2);
    struct Case {
        DataDirection direction;
        uint8_t cdbLength;
        std::chrono::milliseconds timeout;
        int sgDirection;
        unsigned expectedTimeout;
    };
    // A timeout of 0 maps to kUnlimitedTimeoutMs; 200 years is 1,752,000 hours, about 6.3e12 ms,
    // beyond 32 bits and clamped to UINT_MAX; 1 ms passes through unchanged.
    const Case cases[] = {
        {DataDirection::None, 6, std::chrono::milliseconds(480000), SG_DXFER_NONE, 480000},
        {DataDirection::In, 10, std::chrono::milliseconds(1), SG_DXFER_FROM_DEV, 1},
        {DataDirection::Out, 10, std::chrono::milliseconds(0), SG_DXFER_TO_DEV, SgTransport::kUnlimitedTimeoutMs},
        {DataDirection::Out, 12, std::chrono::hours(24 * 365 * 200), SG_DXFER_TO_DEV, UINT_MAX},
    };
    for (const Case& c : cases) {
        ScsiRequest request;
        request.address = {1, 0, 0};
        // Twelve bytes are given, but cmd_len must follow cdbLength; bytes 0 and 5 are checked
        // because every case sends at least 6.
        request.cdb = {0x2A, 0, 0, 0, 0, 9, 0, 0, 2, 0, 0, 0};
        request.cdbLength = c.cdbLength;
        request.direction = c.direction;
        request.data = c.direction == DataDirection::None ? nullptr : data.data();
        request.length = c.direction == DataDirection::None ? 0 : data.size();
        request.timeout = c.timeout;
        // Adapter 1 is the USB drive, /dev/sg2; the default fake reply leaves every status zero,
        // which counts as completed.
        EXPECT_EQ(transport.Execute(request).requestStatus, 0x01);
        const sg_io_hdr_t& io = system.requests.back();
        EXPECT_EQ(io.interface_id, 'S');
        EXPECT_EQ(io.dxfer_direction, c.sgDirection);
        EXPECT_EQ(io.cmd_len, c.cdbLength);
        EXPECT_EQ(system.commands.back()[0], 0x2A);
        EXPECT_EQ(system.commands.back()[5], 9);
        EXPECT_EQ(io.dxfer_len, request.length);
        EXPECT_EQ(io.timeout, c.expectedTimeout);
        // The sense buffer offered is at least 32 bytes in every case.
        EXPECT_GE(io.mx_sb_len, 32);
    }
    // The device is opened once, read-write, and kept open.
    ASSERT_EQ(system.opens.size(), 1u);
    // Four requests led to one open: the descriptor is reused for later commands to the same node.
    EXPECT_EQ(system.opens[0].path, "/dev/sg2");
    EXPECT_EQ(system.opens[0].flags & O_ACCMODE, O_RDWR);
    // Command opens carry O_NONBLOCK and O_CLOEXEC besides read-write access.
    EXPECT_TRUE(system.opens[0].flags & O_NONBLOCK);
    EXPECT_TRUE(system.opens[0].flags & O_CLOEXEC);

    // Requests that can't be sent.
    ScsiRequest bad;
    // Adapter 7 does not exist and gives 0x81; target 5 on adapter 0 has no drive and gives 0x82.
    bad.address = {7, 0, 0};
    EXPECT_EQ(transport.Execute(bad).requestStatus, 0x81);
    bad.address = {0, 5, 0};
    EXPECT_EQ(transport.Execute(bad).requestStatus, 0x82);
    bad.address = {0, 0, 0};
    bad.cdbLength = 0;
    // A zero-length command, and a 10-byte data phase with no buffer, are both turned away with
    // 0xE0.
    EXPECT_EQ(transport.Execute(bad).requestStatus, 0xE0);
    bad.cdbLength = 10;
    bad.direction = DataDirection::In;
    bad.length = 10;
    EXPECT_EQ(transport.Execute(bad).requestStatus, 0xE0);
}

TEST(SgTransport, ReissuesInterruptedCommandsBoundedly)
{
    SysfsTree tree;
    TypicalMachine(tree);
    // Two interruptions must be retried through; 1000 must be given up on long before the fake
    // stops interrupting.
    for (int interruptions : {2, 1000}) {
        FakeSystem system;
        int left = interruptions;
        system.sgio = [&](sg_io_hdr_t&, int& error) {
            // Post-decrement: with left at 2 the first two calls fail with EINTR and the third
            // succeeds, so three requests are recorded.
            if (left-- > 0) {
                error = EINTR;
                return -1;
            }
            return 0;
        };
        SgTransport transport(Options(tree, system));
        ScsiRequest request;
        request.cdb = {0x00};
        const ScsiResult r = transport.Execute(request);
        if (interruptions == 2) {
            EXPECT_EQ(r.requestStatus, 0x01);
            EXPECT_EQ(system.requests.size(), 3u);
        } else {
            EXPECT_EQ(r.requestStatus, 0x04);
            // Fewer than 20 attempts shows the retries are bounded without fixing the exact limit.
            EXPECT_LT(system.requests.size(), 20u);
        }
    }
}

TEST(SgTransport, OpensReadOnlyWhenWritingIsRefused)
{
    SysfsTree tree;
    TypicalMachine(tree);
    struct Case {
        std::deque<int> openErrors;
        uint8_t requestStatus;
        size_t opens;
    };
    // The first open asks for read-write; only EACCES leads to a second, read-only attempt, which
    // is why the ENOENT and EBUSY cases record a single open.
    const Case cases[] = {
        {{EACCES, 0}, 0x01, 2},       // read-only works: identification still possible
        {{EACCES, EACCES}, 0x80, 2},  // no permission at all
        {{ENOENT}, 0x82, 1},          // node vanished
        {{EBUSY}, 0xE5, 1},           // held exclusively by someone else
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.openErrors = c.openErrors;
        std::vector<std::string> diagnostics;
        SgTransportOptions o = Options(tree, system);
        o.diagnostic = [&](const std::string& text) { diagnostics.push_back(text); };
        SgTransport transport(o);
        ScsiRequest request;
        request.cdb = {0x00};
        EXPECT_EQ(transport.Execute(request).requestStatus, c.requestStatus);
        EXPECT_EQ(system.opens.size(), c.opens);
        // Every failed first open reports a diagnostic, even when the read-only retry lets the
        // command through.
        EXPECT_FALSE(diagnostics.empty());
    }
}

TEST(SgTransport, ClaimsTheDriveExclusivelyWhileADiscIsWritten)
{
    SysfsTree tree;
    TypicalMachine(tree);
    const ScsiAddress burner{0, 0, 0};  // /dev/sg1 with its block node /dev/sr0
    ScsiRequest request;
    request.cdb = {0x00};
    {
        FakeSystem system;
        SgTransport transport(Options(tree, system));
        // The first command opens /dev/sg1 shared, as descriptor 101.
        ASSERT_EQ(transport.Execute(request).requestStatus, kRequestCompleted);
        ASSERT_EQ(system.opens.size(), 1u);
        EXPECT_EQ(system.opens[0].flags & O_EXCL, 0);
        std::string reason;
        ASSERT_TRUE(transport.Claim(burner, reason)) << reason;
        // A claim opens the generic node again, exclusive and read-write (102), then the block
        // node exclusively (103), in that order.
        ASSERT_EQ(system.opens.size(), 3u);
        EXPECT_EQ(system.opens[1].path, "/dev/sg1");
        EXPECT_EQ(system.opens[1].flags & (O_EXCL | O_ACCMODE), O_EXCL | O_RDWR);
        EXPECT_EQ(system.opens[2].path, "/dev/sr0");
        EXPECT_NE(system.opens[2].flags & O_EXCL, 0);
        // Commands go through the exclusive descriptor; a second claim changes nothing.
        ASSERT_EQ(transport.Execute(request).requestStatus, kRequestCompleted);
        EXPECT_EQ(system.NodeOf(system.lastFd), "/dev/sg1");
        // 102 is the claim's generic descriptor, not the shared 101 opened first.
        EXPECT_EQ(system.lastFd, 102);
        EXPECT_TRUE(transport.Claim(burner, reason));
        EXPECT_EQ(system.opens.size(), 3u);
        // Given back, the node is opened shared again for the next command.
        transport.Release(burner);
        ASSERT_EQ(transport.Execute(request).requestStatus, kRequestCompleted);
        // After release the next command opens the node anew rather than reusing either earlier
        // descriptor, and without O_EXCL.
        ASSERT_EQ(system.opens.size(), 4u);
        EXPECT_EQ(system.opens[3].flags & O_EXCL, 0);
    }
    // Busy elsewhere: the generic node open by another program, or the block node mounted.
    const struct {
        const char* name;
        // The leading 0 lets the first command's shared open succeed; the error then hits the
        // claim's exclusive generic open, or, after a second 0, its block node open.
        std::deque<int> openErrors;
        const char* node;
    } busy[] = {
        {"generic node", {0, EBUSY}, "/dev/sg1 is busy"},
        {"block node", {0, 0, EBUSY}, "/dev/sr0 is busy"},
    };
    for (const auto& c : busy) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.openErrors = c.openErrors;
        std::vector<std::string> diagnostics;
        SgTransportOptions o = Options(tree, system);
        o.diagnostic = [&](const std::string& text) { diagnostics.push_back(text); };
        SgTransport transport(o);
        ASSERT_EQ(transport.Execute(request).requestStatus, kRequestCompleted);
        std::string reason;
        EXPECT_FALSE(transport.Claim(burner, reason));
        // The reason names the busy node and says another program holds it.
        EXPECT_NE(reason.find(c.node), std::string::npos) << reason;
        EXPECT_NE(reason.find("another program"), std::string::npos) << reason;
        // The same text reaches the diagnostic callback exactly once.
        EXPECT_EQ(diagnostics, std::vector<std::string>{reason});
        // The drive stays usable for what does not need it alone.
        EXPECT_EQ(transport.Execute(request).requestStatus, kRequestCompleted);
    }
}

TEST(SgTransport, APermissionFailureNamesTheNodesGroup)
{
    // A plain file in the temporary folder is enough: the failure text reports the path's group
    // and mode.
    const fs::path node = fs::temp_directory_path() / ("sg-permission-" + std::to_string(::getpid()));
    std::ofstream(node) << "";
    ASSERT_EQ(::chmod(node.c_str(), 0660), 0);
    // Succeeds only with the right to change ownership; otherwise the file keeps this user's group
    // and only the general wording is checked.
    const bool foreign = ::chown(node.c_str(), 54320, 54321) == 0;  // possible for root only
    const std::string text = OpenFailureText(node.string(), EACCES);
    // rfind at position 0 checks that the text starts with the path and the errno text.
    EXPECT_EQ(text.rfind("cannot open " + node.string() + ": " + std::strerror(EACCES), 0), 0u) << text;
    EXPECT_NE(text.find("it belongs to group "), std::string::npos) << text;
    EXPECT_NE(text.find("(mode 0660)"), std::string::npos) << text;
    if (foreign) {
        EXPECT_NE(text.find("group 54321 (mode 0660) and this user is not in that group"), std::string::npos) << text;
    }
    // Other failures say only what they are.
    EXPECT_EQ(OpenFailureText(node.string(), ENOENT), "cannot open " + node.string() + ": " + std::strerror(ENOENT));
    fs::remove(node);
}

TEST(SgTransport, NormalisesSense)
{
    std::array<uint8_t, 32> out{};
    // Descriptor sense: key 3, 11/05, information 0x1234 (valid), EOM from a stream descriptor,
    // sense-key specific bytes.
    const uint8_t descriptor[] = {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 26,
                                  0x00, 0x0a, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34,
                                  0x02, 0x06, 0, 0, 0x80, 0x00, 0x07, 0,
                                  0x04, 0x02, 0, 0x40};
    // Descriptor input becomes an 18-byte fixed record.
    ASSERT_EQ(NormaliseSense(descriptor, sizeof descriptor, out), 18u);
    // 0xF0 is 0x70 plus the valid bit, set because the information descriptor has the top bit of
    // its byte 2 (0x80) set.
    EXPECT_EQ(out[0], 0xF0);
    // 0x43 is key 3 with 0x40 added from the stream descriptor's flag byte.
    EXPECT_EQ(out[2], 0x43);
    EXPECT_EQ(out[3], 0);
    // The information value 0x1234 lands in bytes 3 to 6, its low two bytes at 5 and 6.
    EXPECT_EQ(out[5], 0x12);
    EXPECT_EQ(out[6], 0x34);
    // Additional length 10 makes 8 + 10 = 18 bytes, the count returned.
    EXPECT_EQ(out[7], 10);
    EXPECT_EQ(out[12], 0x11);
    EXPECT_EQ(out[13], 0x05);
    // Bytes 15 to 17 take the sense-key specific descriptor's bytes 4 to 6: 0x80, 0x00, 0x07.
    EXPECT_EQ(out[15], 0x80);
    EXPECT_EQ(out[17], 0x07);
    // A descriptor list that claims more than was received is read only as far as received.
    const uint8_t truncated[] = {0x73, 0x06, 0x28, 0x00, 0, 0, 0, 200, 0x02, 0x06, 0x80};
    ASSERT_EQ(NormaliseSense(truncated, sizeof truncated, out), 18u);
    // 0x73 comes out as 0x71, without the valid bit, since no information descriptor arrived.
    EXPECT_EQ(out[0], 0x71);
    EXPECT_EQ(out[2], 0x06);
    EXPECT_EQ(out[12], 0x28);
    // Stays zero: the cut-off descriptor is not read past what arrived.
    EXPECT_EQ(out[15], 0);
    // Fixed sense is copied as received, short or long.
    const uint8_t shortFixed[] = {0x70, 0, 0x05, 0, 0, 0, 0, 10};
    // Filled with 0xEE so byte 12 reading 0 shows the output past the copied bytes is cleared.
    out.fill(0xEE);
    EXPECT_EQ(NormaliseSense(shortFixed, sizeof shortFixed, out), 8u);
    EXPECT_EQ(out[2], 0x05);
    EXPECT_EQ(out[12], 0);
    std::vector<uint8_t> longFixed(60, 0x01);
    longFixed[0] = 0x70;
    // 60 bytes in, 32 out: the copy stops at the output size.
    EXPECT_EQ(NormaliseSense(longFixed.data(), longFixed.size(), out), 32u);
    EXPECT_EQ(NormaliseSense(nullptr, 0, out), 0u);
}

// The whole chain on a Linux machine: sysfs, SG_IO answers, the factory's decision by adapter.
TEST(SgTransport, EngineIdentifiesDrivesBehindIt)
{
    SysfsTree tree;
    TypicalMachine(tree);
    FakeSystem system;
    // Only INQUIRY (opcode 0x12) with room for 36 bytes gets data; any other command completes
    // with none.
    system.sgio = [&](sg_io_hdr_t& io, int&) {
        if (io.cmdp[0] != 0x12 || io.dxfer_len < 36) return 0;
        const std::string& node = system.NodeOf(system.lastFd);
        const char* product = node == "/dev/sg1"   ? "DVD-RW ND-3500"  // unlisted, SATA
                              : node == "/dev/sg2" ? "DVD-RW ND-3500"  // unlisted, USB
                              : node == "/dev/sg4" ? "CRW-4012A"       // listed recorder
                                                   : "DISC TRANSPORTER";
        auto* d = static_cast<uint8_t*>(io.dxferp);
        // Peripheral type in byte 0: 8 for the changer's node, 5 for every other.
        d[0] = node == "/dev/sg3" ? 0x08 : 0x05;
        // Bytes 8 to 35 are space-padded text: vendor MAKER at 8, product at 16.
        std::memset(d + 8, ' ', 28);
        std::memcpy(d + 8, "MAKER", 5);
        std::memcpy(d + 16, product, std::strlen(product));
        // resid reports exactly 36 bytes moved, however large the buffer.
        io.resid = static_cast<int>(io.dxfer_len) - 36;
        return 0;
    };
    recording::EngineOptions options;
    options.commandLog = false;
    // The engine builds its transport through this factory, sharing the test's tree and fake
    // system.
    options.transportFactory = [&] { return std::make_unique<SgTransport>(Options(tree, system)); };
    recording::Engine engine(options);
    ASSERT_EQ(engine.InitEngine(0, 0, 1), 1);
    recording::CdReader* drives[8];
    // Three drives are listed; the changer is not among them but is still found in the registry
    // below.
    ASSERT_EQ(engine.ListDrives(drives, 8), 3);
    EXPECT_EQ(drives[0]->driverId, 0x0002);  // behind libata: the generic MMC reader
    EXPECT_EQ(drives[1]->driverId, 0x0001);  // behind USB: the generic reader
    // The listed product on the mptspi adapter gets its own driver and the recorder class, while
    // one product text behind SATA and USB gets two different generic drivers.
    EXPECT_EQ(drives[2]->driverId, 0x0204);
    EXPECT_EQ(drives[2]->deviceClass, recording::kDeviceClassRecorder);
    EXPECT_EQ(drives[2]->vendor, "MAKER");
    const ScsiAddress changer{2, 0, 0};
    ASSERT_NE(engine.Registry().FindDevice(changer), nullptr);
    EXPECT_EQ(engine.Registry().FindDevice(changer)->driverId, 0x0501);
}

// A drive the user may not open is named in the command log with the reason.
TEST(SgTransport, DrivesThatCannotBeOpenedAreNamedInTheCommandLog)
{
    SysfsTree tree;
    TypicalMachine(tree);
    // The state folder sits inside the tree, so the log is removed with it.
    const fs::path state = tree.root() / "state";
    // XDG_STATE_HOME is saved, pointed into the tree for the command log, and afterwards restored
    // or unset as it was.
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    FakeSystem system;
    system.openErrors = {EACCES, EACCES};  // /dev/sg1: neither read-write nor read-only
    recording::EngineOptions options;
    options.commandLog = true;
    options.transportFactory = [&] { return std::make_unique<SgTransport>(Options(tree, system)); };
    {
        recording::Engine engine(options);
        ASSERT_EQ(engine.InitEngine(0, 0, 1), 1);
        // The log is read only once the engine has been shut down and destroyed.
        engine.ShutdownEngine();
    }
    if (old) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_STATE_HOME");
    std::ifstream in(state / "orvane-creator" / "aspi.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The note is indented two spaces and carries the node and the errno text.
    EXPECT_NE(log.find("  Note: cannot open /dev/sg1: " + std::string(std::strerror(EACCES))), std::string::npos) << log;
}

}  // namespace
}  // namespace orvane::platform

namespace orvane::platform {
namespace {

// A recorder driven through vendor commands gets them to the drive through its SCSI generic
// node, opened for writing. A command the kernel refuses all the same is written to the command
// log as the kernel's refusal, with no sense: the recorder sees no answer of the drive's.
TEST(SgTransport, VendorCommandsGoThroughTheGenericNodeAndRefusalsAreTheKernels)
{
    SysfsTree tree;
    TypicalMachine(tree);
    // As above, the command log goes into the tree and the environment is put back afterwards.
    const fs::path state = tree.root() / "state";
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    FakeSystem system;
    std::vector<uint8_t> sentToBurner;
    // Every E1h command is refused with EPERM whatever the node; other opcodes reaching sg4 are
    // recorded, and INQUIRY gets a 36-byte answer as in the identification test.
    system.sgio = [&](sg_io_hdr_t& io, int& error) {
        const std::string& node = system.NodeOf(system.lastFd);
        if (io.cmdp[0] == 0xE1) {
            error = EPERM;  // the kernel's command filter
            return -1;
        }
        if (node == "/dev/sg4") sentToBurner.push_back(io.cmdp[0]);
        if (io.cmdp[0] != 0x12 || io.dxfer_len < 36) return 0;
        auto* d = static_cast<uint8_t*>(io.dxferp);
        d[0] = node == "/dev/sg3" ? 0x08 : 0x05;
        std::memset(d + 8, ' ', 28);
        const char* product = node == "/dev/sg4" ? "CD-R   CDU924S" : "DISC TRANSPORTER";
        std::memcpy(d + 16, product, std::strlen(product));
        io.resid = static_cast<int>(io.dxfer_len) - 36;
        return 0;
    };
    recording::EngineOptions options;
    options.commandLog = true;
    options.transportFactory = [&] { return std::make_unique<SgTransport>(Options(tree, system)); };
    {
        recording::Engine engine(options);
        ASSERT_EQ(engine.InitEngine(0, 0, 1), 1);
        recording::CdReader* drives[8];
        ASSERT_EQ(engine.ListDrives(drives, 8), 3);
        // The third listed drive must be a CdRecorder for the vendor commands below.
        auto* burner = dynamic_cast<recording::CdRecorder*>(drives[2]);
        ASSERT_NE(burner, nullptr);
        EXPECT_EQ(burner->driverId, 0x1002);
        std::vector<uint8_t> block(2352);
        EXPECT_EQ(burner->SetWriteSpeed(0, false), recording::kOk);  // vendor page 20h, page 31h
        recording::TrackRecord track;
        EXPECT_EQ(burner->EndTrack(track), recording::kOk);  // F0h
        // The write is opcode E1h, refused by the fake; the recorder gets kInvalidRequest and no
        // sense key.
        EXPECT_EQ(burner->WriteBlocks(block.data(), 2352, 1, 0), recording::kInvalidRequest);
        EXPECT_EQ(burner->GetSenseKey(), 0);
        engine.ShutdownEngine();
    }
    if (old) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_STATE_HOME");
    // Only INQUIRY, two 0x15 commands and F0h reach the burner; the refused E1h is never recorded.
    EXPECT_EQ(sentToBurner, (std::vector<uint8_t>{0x12, 0x15, 0x15, 0xF0}));
    // Every open of the burner's node for its commands asks for writing (enumeration probes
    // it read-only first).
    size_t commandOpens = 0;
    for (size_t i = 0; i < system.opens.size(); ++i) {
        // Read-only opens of sg4 are enumeration probes and are skipped.
        if (system.opens[i].path != "/dev/sg4" || (system.opens[i].flags & O_ACCMODE) == O_RDONLY) continue;
        EXPECT_EQ(system.opens[i].flags & O_ACCMODE, O_RDWR);
        ++commandOpens;
    }
    EXPECT_GE(commandOpens, 1u);
    std::ifstream in(state / "orvane-creator" / "aspi.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The CDB line of the refused write, the note and the status line must appear in that order,
    // each searched from the previous hit.
    const size_t write = log.find("CDB Contents: E1h 00h 09h 30h");
    ASSERT_NE(write, std::string::npos) << log;
    const size_t note = log.find("  Note: /dev/sg4 refused command E1h: it needs more privileges", write);
    EXPECT_NE(note, std::string::npos) << log;
    EXPECT_NE(log.find("  ASPI Status : 80h 00h 00h 00h 00h 00h", note), std::string::npos) << log;
}

// Through a block node (no sg driver) or a node open for reading only, the refusal says why.
TEST(SgTransport, RefusalTextsNameTheNodeKind)
{
    struct Case {
        bool withGenericClass;
        std::deque<int> openErrors;
        const char* text;
    };
    const Case cases[] = {
        {false, {}, "refused command F5h: the kernel does not pass it through a block device node"},
        {true, {EACCES, 0}, "refused command F5h: the node is open for reading only"},
    };
    for (const Case& c : cases) {
        SysfsTree tree;
        // One host with one CD drive at target 2, so the address is adapter 0, target 2.
        tree.Host(6, "devices/pci0000:00/0000:03:00.0", "mptspi");
        // Without the generic class the drive has only its block node, sr2.
        tree.Device("6:0:2:0", 5, c.withGenericClass ? 4 : -1, 2);
        FakeSystem system;
        // In the second case the read-write open fails and read-only succeeds, so commands go
        // through a read-only node.
        system.openErrors = c.openErrors;
        // Opcodes from 0xC0 up are refused with EPERM; lower ones complete.
        system.sgio = [](sg_io_hdr_t& io, int& error) {
            if (io.cmdp[0] < 0xC0) return 0;
            error = EPERM;
            return -1;
        };
        std::vector<std::string> diagnostics;
        SgTransportOptions o = Options(tree, system);
        o.diagnostic = [&](const std::string& text) { diagnostics.push_back(text); };
        SgTransport transport(o);
        ScsiRequest request;
        request.address = {0, 2, 0};
        request.cdb = {0xF5};
        request.cdbLength = 10;
        // Both cases report kRequestInvalidCommand; only the diagnostic differs by node kind.
        EXPECT_EQ(transport.Execute(request).requestStatus, kRequestInvalidCommand);
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_NE(diagnostics.back().find(c.text), std::string::npos) << diagnostics.back();
    }
}

}  // namespace
}  // namespace orvane::platform
