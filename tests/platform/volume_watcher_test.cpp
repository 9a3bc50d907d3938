// The watcher's timer road on a table file the test rewrites. (Its notifier road on the real
// table is tried in volume_watcher_live_test.cpp.)

#include "platform/volume_watcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace orvane::platform;

namespace {

// Runs the event loop until `done` or the time is up; whether `done` came.
template <typename Done>
bool RunUntil(Done done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(deadline.remainingTime()));
    return done();
}

TEST(VolumeWatcher, TheTimerFindsAnArrivalAndARemoval)
{
    int argc = 1;
    char name[] = "volume_watcher_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    PrivateWorkDir dir("volume-watcher-test");
    ASSERT_TRUE(dir.Valid());
    const fs::path table = dir.Path() / "mountinfo";
    const std::string root = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
    const std::string stick = "40 22 8:17 / /media/user/STICK rw,nosuid shared:40 - vfat /dev/sdb1 rw\n";
    std::ofstream(table) << root;

    VolumeSourceOptions options;
    options.mountInfoPath = table.string();
    options.sysRoot = (dir.Path() / "no-sys").string();
    options.byLabelDir = (dir.Path() / "no-labels").string();
    options.space = [](const std::string&) { return VolumeSpace{2048, 1024}; };
    VolumeWatcher watcher(options, std::chrono::milliseconds(10));
    std::vector<std::string> notices;
    watcher.SetArrivalHandler([&](const Volume& v) { notices.push_back("+" + v.mountPoint); });
    watcher.SetRemovalHandler([&](const Volume& v) { notices.push_back("-" + v.mountPoint); });
    watcher.Start(false);
    EXPECT_FALSE(watcher.UsesNotifier());
    ASSERT_EQ(watcher.Volumes().size(), 1u);  // what was there is no arrival
    EXPECT_EQ(watcher.Volumes()[0].totalKB, 2);

    std::ofstream(table) << root << stick;
    ASSERT_TRUE(RunUntil([&] { return !notices.empty(); }, 5000));
    std::ofstream(table) << root;
    ASSERT_TRUE(RunUntil([&] { return notices.size() >= 2; }, 5000));
    EXPECT_EQ(notices, (std::vector<std::string>{"+/media/user/STICK", "-/media/user/STICK"}));
    EXPECT_EQ(watcher.Volumes().size(), 1u);

    // Stopped, it reads nothing more.
    watcher.Stop();
    std::ofstream(table) << root << stick;
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(notices.size(), 2u);
}

}  // namespace
