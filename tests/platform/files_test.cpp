// The file helpers: a new file appears under its final name only complete, with the mode any new
// file gets, never through a link planted at its name; reads and writes go on after signals; a
// claim through a lock file excludes every other claimant, of this process or another, until it
// is let go.

#include "platform/files.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using orvane::platform::FileLock;
using orvane::platform::ReadFull;
using orvane::platform::TempFile;
using orvane::platform::UniqueFd;
using orvane::platform::WriteAll;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.Valid());
        dir_ = tmp_.Path();
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "victim") << "keep me";
    }
    orvane::test::TempDir tmp_{"files"};
    fs::path dir_;
};

TEST_F(FilesTest, AFileAppearsCompleteWithTheModeOfANewFile)
{
    const mode_t old = ::umask(027);
    TempFile file = TempFile::Create(dir_ / "out" / "result.bin");
    ASSERT_TRUE(file.Valid());
    ASSERT_TRUE(WriteAll(file.Fd(), "hello", 5));
    // Meanwhile the final name is not there; only one hidden file is.
    const auto during = Listing(dir_ / "out");
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0][0], '.');
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{"result.bin"});
    EXPECT_EQ(ReadFile(dir_ / "out" / "result.bin"), "hello");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "out" / "result.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The umask was never changed to get there.
    EXPECT_EQ(::umask(old), 027u);
}

TEST_F(FilesTest, ALinkAtTheFinalNameIsReplacedNeverFollowed)
{
    for (const char* target : {"victim", "nowhere"}) {
        SCOPED_TRACE(target);
        const fs::path final = dir_ / "out" / "result.bin";
        fs::remove(final);
        fs::create_symlink(dir_ / target, final);
        TempFile file = TempFile::Create(final);
        ASSERT_TRUE(file.Valid());
        ASSERT_TRUE(WriteAll(file.Fd(), "new", 3));
        ASSERT_TRUE(file.Commit());
        EXPECT_FALSE(fs::is_symlink(final));
        EXPECT_EQ(ReadFile(final), "new");
        EXPECT_EQ(ReadFile(dir_ / "victim"), "keep me");
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    }
}

TEST_F(FilesTest, AFileNeverCommittedLeavesNothing)
{
    {
        TempFile dropped = TempFile::Create(dir_ / "out" / "a");
        ASSERT_TRUE(dropped.Valid());
        TempFile discarded = TempFile::Create(dir_ / "out" / "b");
        ASSERT_TRUE(discarded.Valid());
        discarded.Discard();
        EXPECT_FALSE(discarded.Commit());
        // Handed to another owner that closes it, then not committed.
        TempFile taken = TempFile::Create(dir_ / "out" / "c");
        UniqueFd owner(taken.TakeFd());
        EXPECT_TRUE(owner.Close());
    }
    EXPECT_TRUE(Listing(dir_ / "out").empty());
    // A folder that cannot be written makes nothing, and says why.
    EXPECT_FALSE(TempFile::Create(dir_ / "missing" / "x").Valid());
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, SameFileSeesThroughSpellingsAndLinks)
{
    fs::create_hard_link(dir_ / "victim", dir_ / "hard");
    fs::create_symlink(dir_ / "victim", dir_ / "soft");
    std::ofstream(dir_ / "twin") << "keep me";
    struct Case {
        fs::path a, b;
        bool same;
    };
    const Case cases[] = {
        {dir_ / "victim", dir_ / "victim", true},
        {dir_ / "victim", dir_ / "out" / ".." / "victim", true},
        {dir_ / "victim", dir_ / "hard", true},
        {dir_ / "soft", dir_ / "victim", true},
        {dir_ / "victim", dir_ / "twin", false},  // the same bytes in another file
        {dir_ / "victim", dir_ / "missing", false},
        {dir_ / "missing", dir_ / "out" / ".." / "missing", false},  // nothing to compare
        {dir_ / "missing", dir_ / "missing", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvane::platform::SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(FilesTest, AClaimExcludesEveryOtherUntilLetGo)
{
    ORVANE_REQUIRE_TOOL("flock", "util-linux");
    const fs::path path = dir_ / "out" / "claim.lock";
    const std::string otherProcess = "flock -n " + orvane::test::Quote(path) + " true";
    {
        FileLock first = FileLock::Take(path);
        ASSERT_TRUE(first.Held());
        FileLock second = FileLock::Take(path);
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_NE(orvane::test::Shell(otherProcess).status, 0);
        // Let go with its file removed: the next claimant makes a new one, and holds it alone.
        first.Release(true);
        EXPECT_FALSE(fs::exists(path));
        FileLock third = FileLock::Take(path);
        ASSERT_TRUE(third.Held());
        EXPECT_FALSE(FileLock::Take(path).Held());
        EXPECT_NE(orvane::test::Shell(otherProcess).status, 0);
    }
    // Let go with the object, the file kept: it claims nothing.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(orvane::test::Shell(otherProcess).status, 0);
    EXPECT_TRUE(FileLock::Take(path).Held());

    // A link at the lock's name is never followed.
    fs::create_symlink(dir_ / "victim", dir_ / "out" / "linked.lock");
    EXPECT_FALSE(FileLock::Take(dir_ / "out" / "linked.lock").Held());
    EXPECT_EQ(ReadFile(dir_ / "victim"), "keep me");
}

extern "C" void OnAlarm(int) {}

TEST_F(FilesTest, ReadsAndWritesGoOnAfterSignals)
{
    // A signal that interrupts system calls, arriving every millisecond, while a slow writer
    // feeds a pipe.
    struct sigaction action {
    }, previous{};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: calls fail with EINTR
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

    const std::string chunk(100000, 'x');
    std::thread writer([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGALRM);
        ::pthread_sigmask(SIG_BLOCK, &block, nullptr);  // the reader takes every signal
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            EXPECT_TRUE(WriteAll(writeEnd.Get(), chunk.data(), chunk.size()));
        }
        writeEnd.Reset();
    });
    itimerval every{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    std::string got(5 * chunk.size(), '\0');
    const ssize_t n = ReadFull(readEnd.Get(), got.data(), got.size());
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    writer.join();
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(n, static_cast<ssize_t>(4 * chunk.size()));  // everything, then the end
}

}  // namespace
