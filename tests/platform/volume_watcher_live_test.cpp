// The watcher on the kernel's own table: in a private mount namespace a tmpfs is mounted and
// unmounted, and the watcher must tell of both within a second. The namespace is made in a child
// process so that the test's own mounts are never touched; where the system allows no private
// mount namespace the test is skipped with the reason.

#include "platform/volume_watcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace orvane::platform;

namespace {

constexpr int kSkip = 77;

bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of our own: directly when we may, else inside a user namespace of our own
// where this user is root.
std::string EnterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const int direct = errno;
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no private mount namespace: ") + std::strerror(direct) + ", in a user namespace: " +
                   std::strerror(errno);
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return std::string("can't map the user into the user namespace: ") + std::strerror(errno);
    }
    // Nothing mounted here may reach the rest of the system.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("can't make the mounts private: ") + std::strerror(errno);
    return {};
}

template <typename Done>
bool RunUntil(Done done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(deadline.remainingTime()));
    return done();
}

// The child's part: 0 when both notices came, kSkip when the system doesn't allow the test, 1 on
// a failure; `report` gets the reason.
int WatchATmpfs(const fs::path& point, std::string& report)
{
    if (report = EnterPrivateMountNamespace(); !report.empty())
        return kSkip;
    int argc = 1;
    char name[] = "volume_watcher_live_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    VolumeSourceOptions options;
    // A tmpfs is no volume by the normal rule; here it stands in for a stick.
    options.accept = [&](const MountEntry& e) { return e.mountPoint == point.string(); };
    VolumeWatcher watcher(options);
    std::vector<std::string> notices;
    watcher.SetArrivalHandler([&](const Volume& v) { notices.push_back("+" + v.mountPoint + " " + v.fsType); });
    watcher.SetRemovalHandler([&](const Volume& v) { notices.push_back("-" + v.mountPoint); });
    watcher.Start();
    if (!watcher.UsesNotifier())
        return report = "the mount table can't be watched", 1;
    if (!watcher.Volumes().empty())
        return report = "the mount point was taken already", 1;

    if (::mount("orvane-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
        return report = std::string("mounting a tmpfs is not allowed: ") + std::strerror(errno), kSkip;
    if (!RunUntil([&] { return !notices.empty(); }, 1000))
        return report = "no arrival within a second", 1;
    if (::umount2(point.c_str(), 0) != 0)
        return report = std::string("can't unmount the tmpfs: ") + std::strerror(errno), 1;
    if (!RunUntil([&] { return notices.size() >= 2; }, 1000))
        return report = "no removal within a second", 1;
    const std::vector<std::string> expected = {"+" + point.string() + " tmpfs", "-" + point.string()};
    if (notices != expected) {
        for (const auto& n : notices)
            report += n + "\n";
        return 1;
    }
    return 0;
}

// The mount point's folder is reached directly, and through a symbolic link (as a home or a
// checkout on another disk may be): the kernel's table names it by its resolved path.
TEST(VolumeWatcherLive, ATmpfsArrivesAndGoesWithinASecond)
{
    PrivateWorkDir dir("volume-watcher-live");
    ASSERT_TRUE(dir.Valid());
    fs::create_directory(dir.Path() / "stick");
    fs::create_directory_symlink(dir.Path(), dir.Path() / "link");
    for (const fs::path& folder : {dir.Path(), dir.Path() / "link"}) {
        SCOPED_TRACE(folder);
        const fs::path point = fs::canonical(folder / "stick");

        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            std::string report;
            const int code = WatchATmpfs(point, report);
            [[maybe_unused]] ssize_t n = ::write(pipeFds[1], report.data(), report.size());
            ::_exit(code);
        }
        ::close(pipeFds[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, size_t(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        if (WEXITSTATUS(status) == kSkip)
            GTEST_SKIP() << report;
        EXPECT_EQ(WEXITSTATUS(status), 0) << report;
    }
}

}  // namespace
