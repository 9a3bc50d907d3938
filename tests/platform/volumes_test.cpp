/*
 * Tests how mounted volumes are listed from a mount table and a sysfs tree. For each fixture test,
 * a fake sysfs and a by-label folder are built in a private work folder, and the options point the
 * volume code at them. ListVolumes is then checked against a fixture table for each entry's kind,
 * label, display name and space. Other tests cover parsing mountinfo lines with their octal
 * escapes, the rule for which mounts count as volumes, reading space, classifying devices that
 * sysfs can't describe, and diffing two listings by mount id.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "test_util.h"

namespace fs = std::filesystem;
using namespace orvane::platform;

namespace {

void WriteText(const fs::path& path, const std::string& text)
{
    // The parent folders are made first, so a deep sysfs attribute can be written in one call.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << '\n';
}

// A sysfs tree as the kernel lays it out: disks with their partitions under devices/, reached by
// relative links from dev/block/MAJ:MIN and class/block/NAME.
class FakeSysfs {
public:
    explicit FakeSysfs(fs::path root) : root_(std::move(root)) {}

    struct Part {
        std::string name;
        std::string numbers;  // "8:17"
    };

    // Example: Disk(usb, "sdb", "8:16", "1", "0", {{"sdb1", "8:17"}}) writes
    // <usb>/block/sdb/removable as "1" and device/type as "0". It writes
    // <usb>/block/sdb/sdb1/partition as "1", and links dev/block/8:16 and class/block/sdb to the
    // disk and dev/block/8:17 and class/block/sdb1 to the partition.
    void Disk(const std::string& devicePath, const std::string& name, const std::string& numbers,
              const std::string& removable, const std::string& scsiType, const std::vector<Part>& parts)
    {
        const std::string disk = devicePath + "/block/" + name;
        WriteText(root_ / disk / "removable", removable);
        // An empty scsiType leaves out device/type, as for the mmc, nvme and loop devices below.
        if (!scsiType.empty())
            WriteText(root_ / disk / "device" / "type", scsiType);
        Link(disk, name, numbers);
        for (const Part& p : parts) {
            WriteText(root_ / disk / p.name / "partition", "1");
            Link(disk + "/" + p.name, p.name, p.numbers);
        }
    }

    const fs::path& Root() const { return root_; }

private:
    // Both links sit two levels below the root (dev/block and class/block), so "../../" + target
    // resolves to root/target.
    void Link(const std::string& target, const std::string& name, const std::string& numbers)
    {
        fs::create_directories(root_ / "dev" / "block");
        fs::create_directories(root_ / "class" / "block");
        fs::create_directory_symlink("../../" + target, root_ / "dev" / "block" / numbers);
        fs::create_directory_symlink("../../" + target, root_ / "class" / "block" / name);
    }

    fs::path root_;
};

class Volumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        FakeSysfs sys(dir_.Path() / "sys");
        const std::string pci = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
        const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
        const std::string usbDisk = "devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0";
        const std::string reader = "devices/pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/host8/target8:0:0/8:0:0:0";
        sys.Disk(pci, "sda", "8:0", "0", "0", {{"sda1", "8:1"}, {"sda2", "8:2"}});
        sys.Disk(usb, "sdb", "8:16", "1", "0", {{"sdb1", "8:17"}});      // USB stick
        sys.Disk(usbDisk, "sdc", "8:32", "0", "0", {{"sdc1", "8:33"}});  // USB hard disk
        sys.Disk("devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "sr0", "11:0", "1", "5", {});
        sys.Disk("devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:aaaa", "mmcblk0", "179:0", "0", "",
                 {{"mmcblk0p1", "179:1"}});                             // SD card, reported fixed
        sys.Disk(reader, "sdd", "8:48", "1", "0", {{"sdd1", "8:49"}});  // card reader
        sys.Disk(pci, "sde", "8:64", "0", "0", {{"sde1", "8:65"}});
        sys.Disk("devices/pci0000:00/0000:00:1d.0/nvme/nvme0", "nvme0n1", "259:0", "0", "",
                 {{"nvme0n1p2", "259:2"}});
        sys.Disk("devices/virtual", "loop3", "7:3", "0", "", {});

        const fs::path labels = dir_.Path() / "by-label";
        fs::create_directories(labels);
        // Label links as a by-label folder holds them: the name is escaped (\x20 stands for a
        // space, which the expected label shows read back as one), and the target ends in the
        // device's name.
        for (auto [name, device] : std::map<std::string, std::string>{
                 {"EFI", "sda1"}, {"STICK", "sdb1"}, {"Backup\\x20Disk", "sdc1"}, {"KOL9_DATA", "sr0"}, {"home", "nvme0n1p2"}})
            fs::create_symlink("../../" + device, labels / name);

        options_.sysRoot = (dir_.Path() / "sys").string();
        options_.byLabelDir = labels.string();
        // Every mount has 1000 KB of which 250 KB are free to the user, except the card reader
        // without a card: its space is read from a place that isn't there.
        options_.space = [](const std::string& mountPoint) {
            // The sizes are in bytes: 1000 * 1024 total and 250 * 1024 available give totalKB
            // 1000, freeKB 250 and usedKB 1000 - 250 = 750. A place that can't be read gives -1
            // for both, which the test expects as totalKB -1, usedKB -1 and freeKB 0.
            return mountPoint == "/media/user/CARD" ? ReadVolumeSpace("/nonexistent/card")
                                                    : VolumeSpace{1000 * 1024, 250 * 1024};
        };
    }

    PrivateWorkDir dir_{"volumes-test"};
    VolumeSourceOptions options_;
};

TEST_F(Volumes, ADesktopsMountsAreClassifiedAndFiltered)
{
    // The fixture lives in the source tree, so the path is built from the source folder rather
    // than the build folder.
    options_.mountInfoPath = orvane::test::SourceDir() + "/tests/platform/fixtures/desktop.mountinfo";
    const std::vector<Volume> volumes = ListVolumes(options_);

    struct Expected {
        int mountId;
        const char* mountPoint;
        VolumeKind kind;
        const char* label;
        const char* display;
    };
    // The entries are listed in the order the volumes come back. Indexes 3 (the stick) and 7 (the
    // NFS mount) are checked further below, so a change to this order must move those checks too.
    const Expected expected[] = {
        {22, "/", VolumeKind::Fixed, "", "/"},
        {29, "/home", VolumeKind::Fixed, "home", "home"},  // btrfs: found by its device's name
        {30, "/boot/efi", VolumeKind::Fixed, "EFI", "EFI"},
        {40, "/media/user/STICK", VolumeKind::Removable, "STICK", "STICK"},
        {41, "/media/user/Backup Disk", VolumeKind::Fixed, "Backup Disk", "Backup Disk"},
        {42, "/media/user/KOL9_DATA", VolumeKind::Optical, "KOL9_DATA", "KOL9_DATA"},
        {43, "/media/user/SDCARD", VolumeKind::Removable, "", "SDCARD"},
        {45, "/mnt/nas", VolumeKind::Fixed, "", "nas"},
        {46, "/media/user/CARD", VolumeKind::Removable, "", "CARD"},
        {51, "/media/user/DATA", VolumeKind::Fixed, "", "DATA"},  // the whole file system, not its bind
    };
    // The sizes are asserted first, so the index loop can't run past either array.
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (size_t i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(expected[i].mountPoint);
        EXPECT_EQ(volumes[i].mountId, expected[i].mountId);
        EXPECT_EQ(volumes[i].mountPoint, expected[i].mountPoint);
        EXPECT_EQ(volumes[i].kind, expected[i].kind);
        EXPECT_EQ(volumes[i].label, expected[i].label);
        EXPECT_EQ(volumes[i].DisplayName(), expected[i].display);
        // Mount 46 is the card reader with no card, the only mount whose space can't be read.
        if (volumes[i].mountId == 46) {
            EXPECT_EQ(volumes[i].totalKB, -1);
            EXPECT_EQ(volumes[i].usedKB, -1);
            EXPECT_EQ(volumes[i].freeKB, 0);
        } else {
            EXPECT_EQ(volumes[i].totalKB, 1000);
            EXPECT_EQ(volumes[i].usedKB, 750);
            EXPECT_EQ(volumes[i].freeKB, 250);
        }
    }
    // The stick's 8:17 matches the numbers of sdb1 in the fake sysfs.
    EXPECT_EQ(volumes[3].source, "/dev/sdb1");
    EXPECT_EQ(volumes[3].major, 8u);
    EXPECT_EQ(volumes[3].minor, 17u);
    EXPECT_EQ(volumes[7].fsType, "nfs4");
}

TEST_F(Volumes, OpticalByFileSystemAndFixedWithoutSysfs)
{
    const std::string sys = options_.sysRoot;
    // A DVD drive sysfs can't tell about is still optical by its disc's file system; a loop-mounted
    // disc image is not a drive.
    EXPECT_EQ(ClassifyDevice(11, 1, "/dev/sr1", "udf", sys), VolumeKind::Optical);
    EXPECT_EQ(ClassifyDevice(7, 5, "/dev/loop5", "iso9660", sys), VolumeKind::Fixed);
    EXPECT_EQ(ClassifyDevice(8, 99, "/dev/sdz9", "ext4", sys), VolumeKind::Fixed);
    // The stick's own numbers give Fixed once the sysfs root doesn't exist.
    EXPECT_EQ(ClassifyDevice(8, 17, "/dev/sdb1", "vfat", "/nonexistent"), VolumeKind::Fixed);
}

TEST(MountInfo, FieldsEscapesAndMalformedLines)
{
    // The fields are id, parent id, major:minor, root, mount point, options, optional fields up to
    // "-", fs type, source and super options. Only the lines with ids 36, 39 and 40 are well
    // formed; the others must be dropped without stopping the parse.
    const std::string text =
        "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n"
        "bad line\n"
        "x 35 98:0 / /m rw - ext3 /dev/x rw\n"          // id not a number
        "37 35 98 / /m rw - ext3 /dev/x rw\n"           // no minor
        "38 35 98:1 / /m rw shared:1 ext3 /dev/x rw\n"  // no separator
        "39 35 98:2 / /tab\\011and\\012newline\\134 rw - vfat /dev/sd\\040x rw\n"
        "40 35 98:3 / /odd\\09x\\04 rw - vfat /dev/y rw";  // not escapes: kept, no final newline
    const std::vector<MountEntry> e = ParseMountInfo(text);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].mountId, 36);
    EXPECT_EQ(e[0].parentId, 35);
    EXPECT_EQ(e[0].major, 98u);
    EXPECT_EQ(e[0].minor, 0u);
    EXPECT_EQ(e[0].root, "/mnt1");
    EXPECT_EQ(e[0].mountPoint, "/mnt/parent dir");
    EXPECT_EQ(e[0].options, "rw,noatime");
    EXPECT_EQ(e[0].fsType, "ext3");
    EXPECT_EQ(e[0].source, "/dev/root");
    EXPECT_EQ(e[0].superOptions, "rw,errors=continue");
    EXPECT_EQ(e[1].mountPoint, "/tab\tand\nnewline\\");
    EXPECT_EQ(e[1].source, "/dev/sd x");
    // "\09" holds a non-octal digit and "\04" has only two digits, so both stay as written.
    EXPECT_EQ(e[2].mountPoint, "/odd\\09x\\04");
}

TEST(MountInfo, WhichMountsAreVolumes)
{
    // The major defaults to 8, a disk's number; network and virtual file systems pass 0.
    auto entry = [](const char* fs, const char* source, unsigned major = 8) {
        MountEntry e;
        e.fsType = fs;
        e.source = source;
        e.major = major;
        return e;
    };
    EXPECT_TRUE(IsVolumeMount(entry("ext4", "/dev/sda1")));
    // A network share counts even with major 0 and a source that isn't under /dev.
    EXPECT_TRUE(IsVolumeMount(entry("cifs", "//server/share", 0)));
    EXPECT_TRUE(IsVolumeMount(entry("squashfs", "/dev/sdb1")));  // a stick with a squashfs on it
    // A squashfs counts on a disk but not on a loop device (major 7).
    EXPECT_FALSE(IsVolumeMount(entry("squashfs", "/dev/loop0", 7)));
    EXPECT_FALSE(IsVolumeMount(entry("tmpfs", "tmpfs", 0)));
    EXPECT_FALSE(IsVolumeMount(entry("overlay", "overlay", 0)));
    EXPECT_FALSE(IsVolumeMount(entry("devtmpfs", "/dev", 0)));  // not "/dev/..."
    EXPECT_FALSE(IsVolumeMount(entry("fuse.portal", "portal", 0)));
}

TEST(VolumeSpace, StatvfsInSixtyFourBitsOrMinusOne)
{
    // A path that can't be read gives -1 for both sizes, never 0.
    const VolumeSpace none = ReadVolumeSpace("/nonexistent/mount");
    EXPECT_EQ(none.totalBytes, -1);
    EXPECT_EQ(none.availableBytes, -1);
    // The test needs a real mount, so the system's temporary folder stands in.
    const VolumeSpace here = ReadVolumeSpace(fs::temp_directory_path().string());
    EXPECT_GT(here.totalBytes, 0);
    EXPECT_GE(here.availableBytes, 0);
    EXPECT_LE(here.availableBytes, here.totalBytes);
}

TEST(VolumeChanges, ArrivalsAndRemovalsByMountId)
{
    auto volume = [](int id, const char* at) {
        Volume v;
        v.mountId = id;
        v.mountPoint = at;
        return v;
    };
    // The same mount point mounted again is a removal and an arrival.
    const std::vector<Volume> before = {volume(1, "/"), volume(5, "/media/a"), volume(6, "/media/b")};
    const std::vector<Volume> after = {volume(1, "/"), volume(6, "/media/b"), volume(9, "/media/c"),
                                       volume(10, "/media/a")};
    // Volumes are matched by mount id alone: /media/a goes from id 5 to id 10, so it is counted as
    // removed and as arrived. The arrivals keep the order of the later list.
    const VolumeChanges c = DiffVolumes(before, after);
    ASSERT_EQ(c.removed.size(), 1u);
    EXPECT_EQ(c.removed[0].mountId, 5);
    ASSERT_EQ(c.arrived.size(), 2u);
    EXPECT_EQ(c.arrived[0].mountId, 9);
    EXPECT_EQ(c.arrived[1].mountId, 10);
    // Diffing a listing with itself yields nothing either way.
    EXPECT_TRUE(DiffVolumes(after, after).arrived.empty());
    EXPECT_TRUE(DiffVolumes(after, after).removed.empty());
}

}  // namespace
