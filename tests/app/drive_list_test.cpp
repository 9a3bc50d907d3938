// The drive list on a fixture machine: which volumes become targets and of what kind, the
// recorders, the two measuring rules (a recorder's used space from its disc's mount), duplicate
// arrivals and removals.

#include "app/drive_list.h"

#include "drive_fixture.h"

#include <gtest/gtest.h>

using namespace drivetest;
using namespace orvane::app;
using orvane::platform::Volume;
using orvane::platform::VolumeKind;

namespace {

// Scans the list front to back and returns the first drive whose root equals `root`, or nullptr
// when none does; the tests reach recorders this way because their place follows the volumes.
const DriveInfo* ByRoot(const CDriveList& list, const QString& root)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetDrive(i)->root == root)
            return list.GetDrive(i);
    }
    return nullptr;
}

TEST(DriveList, RefreshListsTheVolumesByKindAndLeavesDiscsAndPackagesOut)
{
    Machine machine;
    // The machine's options point the list at the fixture's mountinfo, sysfs tree and space
    // figures instead of the live system.
    CDriveList list(machine.Options());
    FakeRecorders recorders;
    recorders.recorders = {{"VENDOR WRITER-1", "/dev/sr1"}};
    // The second argument asks for the recorders to be listed; they come after the volumes.
    list.Refresh(&recorders, true);

    struct Expect {
        const char* root;
        bool removable;
        std::int64_t total;
        std::int64_t free;
        const char* name;
    };
    // Sizes are in KB. The SD card is expected removable even though its sysfs flag is 0. READER
    // has no space figures, so its total is -1 and its free 0. The mountinfo's \040 comes back as
    // a space in "My Photos".
    const Expect expected[] = {
        {"/", false, 100000, 40000, "/"},
        {"/media/user/STICK", true, 7800000, 7000000, "STICK"},
        {"/media/user/BigDisk", false, 976000000, 500000000, "BigDisk"},
        {"/media/user/SDCARD", true, 31000000, 31000000, "SDCARD"},
        {"/media/user/My Photos", true, 2000, 500, "My Photos"},
        {"/media/user/READER", true, -1, 0, "READER"},
    };
    // Left out are /proc, the data CD, the squashfs package and BURNT, whose disc belongs to the
    // recorder.
    ASSERT_EQ(list.GetCount(), 7);  // six volumes and the recorder; no CD, no squashfs
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].root);
        const DriveInfo* d = list.GetDrive(i);
        EXPECT_EQ(d->root, QString::fromUtf8(expected[i].root));
        EXPECT_EQ(d->removable, expected[i].removable);
        EXPECT_EQ(d->fixed, !expected[i].removable);
        EXPECT_FALSE(d->recorder);
        EXPECT_EQ(d->total, expected[i].total);
        EXPECT_EQ(d->free, expected[i].free);
        EXPECT_EQ(d->name, QString::fromUtf8(expected[i].name));
    }
    const DriveInfo* recorder = list.GetDrive(6);
    EXPECT_TRUE(recorder->recorder);
    // A recorder is given a fixed 675000 KB, all of it free, whatever disc it holds.
    EXPECT_EQ(recorder->total, 675000);
    EXPECT_EQ(recorder->free, 675000);
    EXPECT_EQ(recorder->root, "/dev/sr1");
    EXPECT_EQ(recorder->name, "VENDOR WRITER-1");
    // Indexes past either end give nullptr rather than failing.
    EXPECT_EQ(list.GetDrive(7), nullptr);
    EXPECT_EQ(list.GetDrive(-1), nullptr);

    // With the second argument false, the refresh lists the six volumes only, and a null source
    // adds no recorders.
    list.Refresh(&recorders, false);
    EXPECT_EQ(list.GetCount(), 6);
    list.AddRecorders(nullptr);
    EXPECT_EQ(list.GetCount(), 6);
}

TEST(DriveList, RecorderNamesLongerThan200AreCutTo199)
{
    CDriveList list;
    FakeRecorders recorders;
    // 200 characters stay whole; 201 are cut to 199, one below the 200 that would have been kept.
    recorders.recorders = {{QString(200, 'a'), ""}, {QString(201, 'b'), ""}};
    list.AddRecorders(&recorders);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetDrive(0)->name.size(), 200);
    EXPECT_EQ(list.GetDrive(1)->name, QString(199, 'b'));
}

TEST(DriveList, MeasuringRules)
{
    Machine machine;
    CDriveList list(machine.Options());
    FakeRecorders recorders;
    recorders.recorders = {{"VENDOR WRITER-1", "/dev/sr1"}, {"VENDOR WRITER-2", "/dev/sr2"}, {"NO NODE", ""}};
    list.Refresh(&recorders, true);

    // A folder measures as its file system.
    EXPECT_EQ(list.GetTargetCapacity(QString("/media/user/STICK/clips")), 7800000);
    // Used is total minus free: 7800000 - 7000000 = 800000 KB for the folder's file system.
    EXPECT_EQ(list.GetTargetUsed(QString("/media/user/STICK/clips")), 800000);
    // Unreadable: -1 both.
    EXPECT_EQ(list.GetTargetCapacity(QString("/media/user/READER")), -1);
    EXPECT_EQ(list.GetTargetUsed(QString("/media/user/READER")), -1);
    // A recorder counts 675,000 KB; its used space is its disc's mount's, or -1 without one.
    const DriveInfo& sr1 = *ByRoot(list, "/dev/sr1");
    const DriveInfo& sr2 = *ByRoot(list, "/dev/sr2");
    EXPECT_EQ(list.GetTargetCapacity(sr1), 675000);
    // sr1's disc is mounted at BURNT, with 300000 KB total and 0 free, so 300000 KB is used. sr2
    // has no mount, and the recorder with an empty node is last in the list; both give -1.
    EXPECT_EQ(list.GetTargetUsed(sr1), 300000);
    EXPECT_EQ(list.GetTargetCapacity(sr2), 675000);
    EXPECT_EQ(list.GetTargetUsed(sr2), -1);
    EXPECT_EQ(list.GetTargetCapacity(*list.GetDrive(list.GetCount() - 1)), 675000);
    EXPECT_EQ(list.GetTargetUsed(*list.GetDrive(list.GetCount() - 1)), -1);
    // A folder on a listed recorder's disc counts the recorder's capacity; a plain CD its own.
    EXPECT_EQ(list.GetTargetCapacity(QString("/media/user/BURNT/x")), 675000);
    EXPECT_TRUE(list.HasRoot("/dev/sr1"));
    EXPECT_TRUE(list.HasRoot("/media/user/My Photos"));
    // HasRoot wants an exact root; a prefix of roots or an empty string does not match.
    EXPECT_FALSE(list.HasRoot("/media/user"));
    EXPECT_FALSE(list.HasRoot(""));
}

TEST(DriveList, ArrivalsOfListedOrOpticalVolumesAddNothingAndRemovalsGoByMount)
{
    Machine machine;
    CDriveList list(machine.Options());
    list.Refresh(nullptr, false);
    const int before = list.GetCount();

    Volume again;
    again.mountId = 40;
    again.mountPoint = "/media/user/STICK";
    again.kind = VolumeKind::Removable;
    // Mount id 40 is STICK's, already listed, so the arrival adds nothing.
    EXPECT_EQ(list.AddVolume(again), nullptr);

    Volume disc;
    disc.mountId = 90;
    disc.mountPoint = "/media/user/AUDIO";
    disc.kind = VolumeKind::Optical;
    EXPECT_EQ(list.AddVolume(disc), nullptr);

    Volume fresh;
    fresh.mountId = 91;
    fresh.mountPoint = "/media/user/NEW";
    fresh.kind = VolumeKind::Fixed;
    fresh.totalKB = -1;
    fresh.usedKB = -1;
    DriveInfo* added = list.AddVolume(fresh);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->fixed);
    EXPECT_EQ(added->total, -1);
    // An unmeasurable total of -1 comes with a free of 0, as READER does after a refresh.
    EXPECT_EQ(added->free, 0);
    EXPECT_EQ(list.GetCount(), before + 1);

    EXPECT_TRUE(list.RemoveVolume(again));
    EXPECT_EQ(ByRoot(list, "/media/user/STICK"), nullptr);
    // The STICK is already gone, so a second removal finds nothing and reports false.
    EXPECT_FALSE(list.RemoveVolume(again));
    EXPECT_EQ(list.GetCount(), before);
}

TEST(DriveList, PathIsOnMount)
{
    EXPECT_TRUE(PathIsOnMount("/media/a", "/media/a"));
    EXPECT_TRUE(PathIsOnMount("/media/a/b", "/media/a"));
    // The mount must be followed by '/' or end the path, so "/media/ab" is not under "/media/a";
    // "/" holds any path, and an empty path or mount holds nothing.
    EXPECT_FALSE(PathIsOnMount("/media/ab", "/media/a"));
    EXPECT_TRUE(PathIsOnMount("/anything", "/"));
    EXPECT_FALSE(PathIsOnMount("", "/"));
    EXPECT_FALSE(PathIsOnMount("/media/a", ""));
}

}  // namespace
