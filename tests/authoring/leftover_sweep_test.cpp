// The clearing of what killed jobs left where a job writes stops when asked, between one folder and
// the next: a folder on a file system whose listings stall (fault-fs) is being looked in when the
// stop comes, and no folder after it is looked in.

#include "authoring/output_claim.h"
#include "fault_fs_run.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orvane::test::DeadTemporary;

bool Mounted(const fs::path& folder)
{
    struct stat here {
    }, above{};
    return ::stat(folder.c_str(), &here) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

// Waits until `ready` holds, for 30 s at most: whether it does.
template <typename Ready>
bool AwaitCondition(Ready ready)
{
    for (int i = 0; i < 3000; ++i) {
        if (ready())
            return true;
        ::usleep(10000);
    }
    return ready();
}

TEST(LeftoverSweep, StopsBeforeTheNextFolderOnceAsked)
{
    REQUIRE_FAULT_FS();
    const orvane::test::TempDir dir("orvane-sweep-stop");
    ASSERT_TRUE(dir.Valid());
    const fs::path out = dir / "out";
    const fs::path top = DeadTemporary(out, "Top000");
    const fs::path before = DeadTemporary(out / "a", "Before");
    const fs::path after = DeadTemporary(out / "c", "After0");
    DeadTemporary(dir / "back", "Stalls");
    fs::create_directories(out / "b");
    // b is fault-fs, in a mount namespace of a process of the test's own; its listings wait for the
    // gate. The stop comes while b's listing waits.
    constexpr int kNoMount = 77;
    const int status = orvane::test::InProcess(std::nullopt, [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return kNoMount;
        const std::string tool = orvane::test::BinDir() + "/fault-fs";
        const pid_t daemon = ::fork();
        if (daemon == 0) {
            ::execl(tool.c_str(), tool.c_str(), (dir / "back").c_str(), (out / "b").c_str(), "--log",
                    (dir / "log").c_str(), "--list-gate", (dir / "gate").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (daemon < 0 || !AwaitCondition([&] { return Mounted(out / "b"); })) {
            ::kill(daemon, SIGTERM);
            return kNoMount;
        }
        std::atomic<bool> stop{false};
        std::thread sweep([&] { orvane::authoring::ClearOutputFolder(out, {{"a"}, {"b"}, {"c"}}, &stop); });
        const bool stalled =
            AwaitCondition([&] { return orvane::test::FileText(dir / "log").find("opendir /\n") != std::string::npos; });
        stop = true;
        std::ofstream(dir / "gate").flush();
        sweep.join();
        ::umount2((out / "b").c_str(), MNT_DETACH);
        ::waitpid(daemon, nullptr, 0);
        // Bits: b was never listed; what lay before it stayed; what lay after it went.
        return (stalled ? 0 : 1) | (fs::exists(top) || fs::exists(before) ? 2 : 0) | (!fs::exists(after) ? 4 : 0);
    });
    if (status == kNoMount)
        GTEST_SKIP() << "fault-fs could not be mounted here";
    EXPECT_EQ(status, 0);
}

}  // namespace
