// The file helpers: a new file appears under its final name only complete, with the mode any new
// file gets, never through a link planted at its name; reads and writes go on after signals; a
// claim through a lock file excludes every other claimant, of this process or another, of this
// user or another, until it is let go, and one that can't be checked is not taken for free; a
// temporary file a process that ended left behind is removed, and nothing else is; a file made to
// replace another keeps that file's mode and a link to it, and never replaces one the writer may
// not write.

#include "platform/descriptors.h"
#include "platform/folder_claim.h"
#include "platform/leftovers.h"
#include "platform/temp_file.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using orvane::platform::FileLock;
using orvane::platform::ReadFull;
using orvane::platform::TempFile;
using orvane::platform::UniqueFd;
using orvane::platform::WriteAll;
using orvane::test::DeadTemporary;
using orvane::test::InProcess;
using orvane::test::ReadFile;

namespace {

constexpr auto& Listing = orvane::test::SortedNames;

// Two users other than root, for the claims of users who can't read each other's files.
constexpr uid_t kUserA = 65534;
constexpr uid_t kUserB = 65533;

// What a claim attempt got, as an exit status: held; someone else holds it; something stands at
// the name (kBlocked plus what, FileLock::Obstacle); no locks on the file system; no lock file
// to be had.
enum Claim { kHeld = 0,
             kBusy = 1,
             kNoLockFile = 2,
             kNoLocks = 3,
             kBlocked = 10 };
constexpr int Blocked(FileLock::Obstacle what) { return kBlocked + static_cast<int>(what); }

// The variable test_locks.cpp reads: flock as a file system of that kind does it, in this process.
void LockAs(const char* kind)
{
    ::setenv("ORVANE_TEST_LOCKS", kind, 1);
}

// A claim attempt, this process's locks as a file system of kind `locks` has them when given.
int TryClaim(const fs::path& path, const char* locks = nullptr)
{
    if (locks)
        LockAs(locks);
    const FileLock lock = FileLock::Take(path);
    const int error = errno;
    if (lock.Held())
        return kHeld;
    if (lock.Error() != error)
        return 99;  // the object and errno disagree
    if (error == EWOULDBLOCK)
        return lock.InTheWay() == FileLock::Obstacle::kNone ? kBusy : Blocked(lock.InTheWay());
    return error == ENOLCK ? kNoLocks : kNoLockFile;
}

// A process of user `uid` (this user without one) that holds the claim on `path` (made under a
// umask that lets no one else read), its locks as a file system of kind `locks` has them
// (LockAs), until the object goes.
class Holder {
public:
    Holder(std::optional<uid_t> uid, const fs::path& path, const char* locks = nullptr)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0))
                ::_exit(100);
            ::umask(077);
            if (locks)
                LockAs(locks);
            const FileLock lock = FileLock::Take(path);
            const char held = lock.Held() ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1)
                ::_exit(1);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 'n';
        held_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~Holder()
    {
        if (release_ >= 0)
            ::close(release_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmp_.Valid())
            GTEST_SKIP() << tmp_.Why();
        dir_ = tmp_.Path();
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "victim") << "keep me";
    }
    // Open to the other users some cases act as.
    orvane::test::OpenTempDir tmp_{"files", kUserA};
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

TEST_F(FilesTest, AClaimCountsForEveryUser)
{
    // Two users share a folder anyone may write to, and can't read each other's private files.
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as two other users needs root";
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    for (const mode_t mode : {0777, 01777}) {
        SCOPED_TRACE(mode == 0777 ? "a folder open to all" : "a shared folder with the sticky bit");
        const fs::path shared = dir_ / (mode == 0777 ? "open" : "sticky");
        fs::create_directories(shared);
        ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
        const fs::path path = shared / ".claim.lock";
        {
            Holder a(kUserA, path);
            ASSERT_TRUE(a.Held());
            EXPECT_EQ(InProcess(kUserB, [&] { return TryClaim(path); }), kBusy);
            EXPECT_EQ(TryClaim(path), kBusy);  // root too
        }
        // A's lock file, left behind, claims nothing: B takes the claim on it.
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(InProcess(kUserB, [&] { return TryClaim(path); }), kHeld);
        // And the other way round, on B's own lock file.
        fs::remove(path);
        {
            Holder b(kUserB, path);
            ASSERT_TRUE(b.Held());
            EXPECT_EQ(InProcess(kUserA, [&] { return TryClaim(path); }), kBusy);
        }
    }
}

TEST_F(FilesTest, AClaimThatCannotBeCheckedIsNotTakenAsFree)
{
    // What stands at the lock's name decides; the claimant is a user other than root (root may
    // open anything), or the test's own user when it is not root.
    const bool root = ::geteuid() == 0;
    const std::optional<uid_t> claimant = root ? std::optional<uid_t>(kUserA) : std::nullopt;
    if (root) {
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(::chmod((dir_ / "out").c_str(), 0777), 0);
    }
    const fs::path out = dir_ / "out";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        int claim;
    };
    const std::vector<Case> cases = {
        {"a lock file the claimant may not open",
         [&](const fs::path& p) {
             std::ofstream(p).flush();
             ::chmod(p.c_str(), 0);
             if (root)
                 ::chown(p.c_str(), kUserB, kUserB);
         },
         Blocked(FileLock::Obstacle::kUnopenable)},
        {"a link", [&](const fs::path& p) { fs::create_symlink(dir_ / "victim", p); }, Blocked(FileLock::Obstacle::kLink)},
        {"a link to nowhere", [&](const fs::path& p) { fs::create_symlink(dir_ / "nowhere", p); },
         Blocked(FileLock::Obstacle::kLink)},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0666); }, Blocked(FileLock::Obstacle::kOtherKind)},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, Blocked(FileLock::Obstacle::kFolder)},
        {"a lock file of another's, left behind",
         [&](const fs::path& p) {
             std::ofstream(p).flush();
             ::chmod(p.c_str(), 0644);
             if (root)
                 ::chown(p.c_str(), kUserB, kUserB);
         },
         kHeld},
        {"nothing: the claimant makes the file", [](const fs::path&) {}, kHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = out / "claim.lock";
        fs::remove_all(path);
        c.plant(path);
        EXPECT_EQ(InProcess(claimant, [&] { return TryClaim(path); }), c.claim);
        EXPECT_EQ(ReadFile(dir_ / "victim"), "keep me");
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    }
    // Where no lock file can be had at all, that is no claim of anyone's.
    EXPECT_EQ(InProcess(claimant, [&] { return TryClaim(dir_ / "missing" / "claim.lock"); }), kNoLockFile);
    // A lock file made here is readable by every user, whatever the umask.
    fs::remove(out / "claim.lock");
    const mode_t old = ::umask(077);
    EXPECT_TRUE(FileLock::Take(out / "claim.lock").Held());
    ::umask(old);
    EXPECT_EQ(fs::status(out / "claim.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(FilesTest, AClaimHoldsWhereTheFileSystemLocksWholeFilesAsByteRanges)
{
    // Network file systems carry flock out as a byte-range lock on the whole file, and grant an
    // exclusive one only on a descriptor open for writing; the processes here lock that way
    // (LockAs). A lock call refused for any other reason than someone holding it is never taken
    // for a free claim.
    const fs::path path = dir_ / "out" / "claim.lock";
    const auto claim = [&] {
        return InProcess(std::nullopt, [&] { return TryClaim(path, "byte-range"); });
    };
    for (const char* round : {"a new lock file", "a lock file left behind"}) {
        SCOPED_TRACE(round);
        Holder holder(std::nullopt, path, "byte-range");
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(claim(), kBusy);
    }
    EXPECT_EQ(claim(), kHeld);
}

TEST_F(FilesTest, OnByteRangeLocksAnotherUsersLockFileIsNeverTakenAsFree)
{
    // The claimant may only read the other user's lock file, so the file system grants it no
    // exclusive lock there: a holder still shows, and a lock file left behind stands in the way.
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as two other users needs root";
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir_ / "out").c_str(), 01777), 0);
    const fs::path path = dir_ / "out" / "claim.lock";
    const auto claimAsA = [&] {
        return InProcess(kUserA, [&] { return TryClaim(path, "byte-range"); });
    };
    {
        Holder b(kUserB, path, "byte-range");
        ASSERT_TRUE(b.Held());
        EXPECT_EQ(claimAsA(), kBusy);
    }
    // No one holds it: it is B's, left by a job that ended. Whether A may remove it is the
    // folder's to say; the claimant is told which, and never removes it itself.
    struct Folder {
        const char* what;
        mode_t mode;
        uid_t owner;
        FileLock::Obstacle seen;
    };
    const Folder folders[] = {
        {"a sticky folder of root's", 01777, 0, FileLock::Obstacle::kOthersLeftBehind},
        {"a folder A may not write", 0755, kUserB, FileLock::Obstacle::kOthersLeftBehind},
        {"a sticky folder of A's", 01777, kUserA, FileLock::Obstacle::kOthersLeftBehindRemovable},
        {"a folder of A's", 0755, kUserA, FileLock::Obstacle::kOthersLeftBehindRemovable},
        {"a folder all may write", 0777, 0, FileLock::Obstacle::kOthersLeftBehindRemovable},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.what);
        ASSERT_EQ(::chown((dir_ / "out").c_str(), folder.owner, folder.owner), 0);
        ASSERT_EQ(::chmod((dir_ / "out").c_str(), folder.mode), 0);
        EXPECT_EQ(claimAsA(), Blocked(folder.seen));
        EXPECT_TRUE(fs::exists(path));
    }
    // Where the file system takes an exclusive lock on any descriptor, it is A's to take.
    EXPECT_EQ(InProcess(kUserA, [&] { return TryClaim(path); }), kHeld);
}

TEST_F(FilesTest, WhereTheFileSystemHasNoLocksNoClaimIsTakenAndNoLockFileIsLeft)
{
    const fs::path path = dir_ / "out" / "claim.lock";
    const auto claim = [&] {
        return InProcess(std::nullopt, [&] { return TryClaim(path, "none"); });
    };
    EXPECT_EQ(claim(), kNoLocks);
    // The lock file it made would look like one a killed claimant left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // One that was there already stays.
    std::ofstream(path).flush();
    EXPECT_EQ(claim(), kNoLocks);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(FilesTest, AClaimTellsWhetherItsLockFileWasLeftBehind)
{
    const fs::path path = dir_ / "out" / "claim.lock";
    {
        FileLock made = FileLock::Take(path);
        ASSERT_TRUE(made.Held());
        EXPECT_FALSE(made.LeftBehind());
        made.Release(true);  // as a job that ends
    }
    FileLock again = FileLock::Take(path);
    ASSERT_TRUE(again.Held());
    EXPECT_FALSE(again.LeftBehind());
    again.Release();  // as a killed one: the file stays
    ASSERT_TRUE(fs::exists(path));
    FileLock next = FileLock::Take(path);
    ASSERT_TRUE(next.Held());
    EXPECT_TRUE(next.LeftBehind());
}

TEST_F(FilesTest, ATemporaryFileIsRemovedOnlyWhenLeftByAnEndedProcessAndHeldByNoOne)
{
    const fs::path out = dir_ / "out";
    const UniqueFd folder(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.Valid());
    // One being written now: its name carries this process, and no sweep takes it.
    TempFile live = TempFile::CreateAt(folder.Get(), "result.bin");
    ASSERT_TRUE(live.Valid());
    const auto names = Listing(out);
    ASSERT_EQ(names.size(), 1u);
    const std::string tag = ".orvane-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(names[0].substr(0, tag.size()), tag) << names[0];
    EXPECT_EQ(names[0].size(), tag.size() + 6 + 4) << names[0];

    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const std::string parent = std::to_string(::getppid());
    const auto file = [&](const std::string& name) {
        std::ofstream(out / name) << "left over";
        return name;
    };
    struct Case {
        const char* why;
        std::string name;
        bool removed;
    };
    std::vector<Case> cases = {
        {"its process gone", file(".orvane-" + gone + "-Ab3xYz.tmp"), true},
        {"a running process's", file(".orvane-" + parent + "-Ab3xYz.tmp"), false},
        {"without a process id", file(".orvane-1a2b3c4d.tmp"), false},
        {"a name that only looks alike", file(".orvane-" + gone + "-Ab3xYz.tmp.keep"), false},
        {"the lock file", file(".orvane-creator.lock"), false},
        {"the user's own", file("KOL9_DATA.bin"), false},
    };
    // Held by someone whose process this one can't see (another process namespace, another
    // machine sharing the folder).
    cases.push_back({"held", file(".orvane-" + gone + "-H3ldH3.tmp"), false});
    const UniqueFd holder(::open((out / cases.back().name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.Get(), LOCK_SH), 0);
    // A link with such a name is no file of ours: neither it nor what it leads to go.
    cases.push_back({"a link", ".orvane-" + gone + "-L1nkL1.tmp", false});
    fs::create_symlink(dir_ / "victim", out / cases.back().name);
    cases.push_back({"a folder", ".orvane-" + gone + "-F0ld3r.tmp", false});
    fs::create_directory(out / cases.back().name);
    if (::geteuid() == 0) {
        cases.push_back({"another user's", file(".orvane-" + gone + "-0th3rU.tmp"), false});
        ASSERT_EQ(::chown((out / cases.back().name).c_str(), kUserA, kUserA), 0);
    }

    EXPECT_EQ(orvane::platform::RemoveAbandoned(folder.Get()), 1);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(out / c.name)), !c.removed) << c.why;
    EXPECT_EQ(ReadFile(dir_ / "victim"), "keep me");
    ASSERT_TRUE(WriteAll(live.Fd(), "done", 4));
    ASSERT_TRUE(live.Commit());
    EXPECT_EQ(ReadFile(out / "result.bin"), "done");
}

// A file made to take another's place (a converted file over the user's) leaves that place as
// it was: the old file's permission bits, and a link at the name still a link, to the new file.
TEST_F(FilesTest, WhatAKilledJobRecordedPlacingGoesBackWhereItsResultWasNotComplete)
{
    // A job that placed a cue sheet, keeping the earlier one aside (or recording that nothing
    // stood there), was killed or not: its record is read by the next sweep. While the temporary
    // file of the result's last file still stands (the result was not complete), the earlier
    // cue sheet goes back, or the placed one goes, but only while the name holds the very file
    // placed, unchanged; once it does not, what was kept is only removed. A running job's, one
    // whose last file someone holds, and what no record of this user vouches for, stay as they are.
    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const std::string running = std::to_string(::getppid());
    enum class Record { kNone,
                        kOurs,
                        kOursOfAnotherUsersFile,  // the earlier file it kept, another user's this user could write
                        kAnotherUsers };
    struct Case {
        const char* why;
        const std::string& pid;
        bool stood;         // the earlier cue sheet was kept aside; else nothing stood there
        bool lastStands;    // the last file's temporary file is still there
        bool held;          // and someone holds it
        const char* since;  // what was done to the cue sheet since the kill
        Record record;
        std::optional<std::string> cue;  // what stands at the name after the sweep
        bool kept;                       // what was kept aside is still there
    };
    std::vector<Case> cases = {
        {"not complete: the earlier file back", gone, true, true, false, "", Record::kOurs, "old cue", false},
        {"not complete: nothing stood there", gone, false, true, false, "", Record::kOurs, std::nullopt, false},
        {"complete", gone, true, false, false, "", Record::kOurs, "new cue", false},
        {"complete, nothing stood there", gone, false, false, false, "", Record::kOurs, "new cue", false},
        {"a running job's", running, true, true, false, "", Record::kOurs, "new cue", true},
        {"its last file held", gone, true, true, true, "", Record::kOurs, "new cue", true},
        {"the cue sheet edited since", gone, true, true, false, "new cue, edited", Record::kOurs, "new cue, edited",
         false},
        {"the cue sheet replaced since, where nothing stood", gone, false, true, false, "the user's", Record::kOurs,
         "the user's", false},
        {"no record", gone, true, true, false, "", Record::kNone, "new cue", true},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's record", gone, true, true, false, "", Record::kAnotherUsers, "new cue", true});
        cases.push_back({"the earlier file another user's", gone, true, true, false, "", Record::kOursOfAnotherUsersFile,
                         "old cue", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path out = dir_ / "out" / c.why;
        fs::create_directories(out);
        const std::string last = ".orvane-" + c.pid + "-L4stF1.tmp";
        const std::string kept = orvane::platform::SetAsideName(last, "a.cue");
        EXPECT_TRUE(orvane::platform::IsWorkFileName(kept));
        std::ofstream(out / "a.cue") << "new cue";
        std::ofstream(out / "a.bin") << "old image";
        if (c.stood)
            std::ofstream(out / kept) << "old cue";
        if (c.record == Record::kOursOfAnotherUsersFile) {
            ASSERT_EQ(::chown((out / kept).c_str(), kUserA, kUserA), 0);
        }
        std::ofstream(out / last) << "new ima";
        struct stat placed {
        }, aside{};
        ASSERT_EQ(::stat((out / "a.cue").c_str(), &placed), 0);
        ASSERT_TRUE(!c.stood || ::stat((out / kept).c_str(), &aside) == 0);
        const UniqueFd folder = orvane::platform::OpenFolder(out);
        if (c.record != Record::kNone) {
            const std::vector<orvane::platform::PlacedName> names = {
                {"a.cue", orvane::platform::FileIdentity::Of(placed), c.stood ? kept : std::string(),
                 orvane::platform::FileIdentity::Of(aside)}};
            ASSERT_TRUE(orvane::platform::RecordPlacing(folder.Get(), last, names).Valid());
            const std::string record = orvane::platform::PlacingRecordName(last);
            EXPECT_TRUE(orvane::platform::IsWorkFileName(record));
            if (c.record == Record::kAnotherUsers) {
                ASSERT_EQ(::chown((out / record).c_str(), kUserA, kUserA), 0);
            }
        }
        if (*c.since)
            std::ofstream(out / "a.cue") << c.since;
        if (!c.lastStands)
            fs::remove(out / last);
        UniqueFd holder;
        if (c.held) {
            holder = UniqueFd(::open((out / last).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(holder.Get(), LOCK_SH), 0);
        }
        orvane::platform::RemoveAbandoned(out);
        EXPECT_EQ(fs::exists(out / "a.cue") ? std::optional<std::string>(ReadFile(out / "a.cue")) : std::nullopt, c.cue);
        EXPECT_EQ(c.stood && fs::exists(out / kept), c.stood && c.kept);
        EXPECT_EQ(ReadFile(out / "a.bin"), "old image");
        // The record goes with what it vouched for; a running job's or another user's stays.
        EXPECT_EQ(fs::exists(out / orvane::platform::PlacingRecordName(last)),
                  c.record != Record::kNone && (c.kept || c.record == Record::kAnotherUsers));
    }
}

TEST_F(FilesTest, AReplacementKeepsTheModeOfTheFileAndTheLinkToIt)
{
    const mode_t umask = ::umask(022);
    const fs::path out = dir_ / "out";
    fs::create_directories(dir_ / "elsewhere");
    struct Case {
        const char* what;
        const char* name;            // the name written to, in out
        const char* link;            // what a link at that name holds; none: no link
        fs::path file;               // the file that gets the new bytes
        std::optional<mode_t> mode;  // the old file's mode; none: there is no file
        mode_t expected;
    };
    const Case cases[] = {
        {"a private file", "priv.jpg", nullptr, out / "priv.jpg", 0600, 0600},
        {"a file the group shares", "shared.jpg", nullptr, out / "shared.jpg", 0664, 0664},
        {"no file there: the mode of a new file", "new.jpg", nullptr, out / "new.jpg", std::nullopt, 0644},
        {"a link beside its file", "alias.jpg", "linked.jpg", out / "linked.jpg", 0640, 0640},
        {"a link into another folder", "far.jpg", "../elsewhere/far.jpg", dir_ / "elsewhere" / "far.jpg", 0600, 0600},
        {"a link to no file: the file it names is made", "dangling.jpg", "made.jpg", out / "made.jpg", std::nullopt,
         0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode) {
            std::ofstream(c.file) << "old";
            ASSERT_EQ(::chmod(c.file.c_str(), *c.mode), 0);
        }
        if (c.link)
            fs::create_symlink(c.link, out / c.name);
        TempFile file = TempFile::CreateReplacing(out / c.name);
        ASSERT_TRUE(file.Valid()) << std::strerror(errno);
        ASSERT_TRUE(WriteAll(file.Fd(), "new", 3));
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(ReadFile(c.file), "new");
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(out / c.name));
            EXPECT_EQ(fs::read_symlink(out / c.name), c.link);
        }
    }
    ::umask(umask);
    EXPECT_EQ(Listing(dir_ / "elsewhere"), std::vector<std::string>{"far.jpg"});
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"alias.jpg", "dangling.jpg", "far.jpg", "linked.jpg",
                                                      "made.jpg", "new.jpg", "priv.jpg", "shared.jpg"}));
}

TEST_F(FilesTest, AReplacementFindingAnotherFileThanItLookedAtReplacesNothing)
{
    // While the file at the name is checked, another file takes the name (another program renamed
    // it there): what the replacement checked is not what it looked at, whose permission bits it
    // would take. Nothing is replaced, nothing is left.
    const fs::path out = dir_ / "out";
    std::ofstream(out / "result.jpg") << "old";
    ASSERT_EQ(::chmod((out / "result.jpg").c_str(), 0600), 0);
    std::ofstream(out / "other.jpg") << "other";
    ASSERT_EQ(::chmod((out / "other.jpg").c_str(), 0644), 0);
    const int status = InProcess(std::nullopt, [&] {
        const std::string swap = (out / "other.jpg").string() + "\n" + (out / "result.jpg").string();
        ::setenv("ORVANE_TEST_RENAME_AT_FACCESSAT", swap.c_str(), 1);
        TempFile file = TempFile::CreateReplacing(out / "result.jpg");
        if (file.Valid())
            return file.Commit() ? 1 : 2;
        return errno == EAGAIN ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(out / "result.jpg"), "other");
    struct stat st {};
    ASSERT_EQ(::stat((out / "result.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(Listing(out), std::vector<std::string>{"result.jpg"});
}

// A file the writer may not write is not replaced, as writing into it would have failed: one of
// its own that is read-only, another user's read-only file in a folder everyone may write.
TEST_F(FilesTest, AFileTheWriterMayNotWriteIsNeverReplaced)
{
    // The writer is a user other than root (root may write anything), or the test's own user when
    // it is not root.
    const bool root = ::geteuid() == 0;
    const std::optional<uid_t> writer = root ? std::optional<uid_t>(kUserA) : std::nullopt;
    const fs::path out = dir_ / "out";
    if (root) {
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    }
    struct Case {
        const char* what;
        const char* name;
        const char* link;  // a link at `name` to this file; none: `name` is the file
        mode_t mode;
        std::optional<uid_t> owner;  // none: the writer
        bool replaced;
    };
    std::vector<Case> cases = {
        {"a read-only file of the writer's own", "own.jpg", nullptr, 0444, std::nullopt, false},
        {"a link to it", "alias.jpg", "own.jpg", 0444, std::nullopt, false},
    };
    if (root) {
        cases.push_back({"another user's read-only file", "theirs.jpg", nullptr, 0444, kUserB, false});
        cases.push_back({"another user's file everyone may write", "open.jpg", nullptr, 0666, kUserB, true});
        cases.push_back({"the same in a sticky folder", "sticky/open.jpg", nullptr, 0666, kUserB, false});
        fs::create_directory(out / "sticky");
        ASSERT_EQ(::chmod((out / "sticky").c_str(), 01777), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = out / (c.link ? c.link : c.name);
        if (!fs::exists(file)) {
            std::ofstream(file) << "old";
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
            if (root) {
                ASSERT_EQ(::chown(file.c_str(), c.owner.value_or(kUserA), c.owner.value_or(kUserA)), 0);
            }
        }
        if (c.link)
            fs::create_symlink(c.link, out / c.name);
        const std::vector<std::string> before = Listing(out);
        const int result = InProcess(writer, [&] {
            TempFile replacement = TempFile::CreateReplacing(out / c.name);
            if (!replacement.Valid())
                return errno == EACCES || errno == EPERM ? 1 : 2;
            return WriteAll(replacement.Fd(), "new", 3) && replacement.Commit() ? 0 : 3;
        });
        EXPECT_EQ(result, c.replaced ? 0 : 1);
        EXPECT_EQ(ReadFile(file), c.replaced ? "new" : "old");
        EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(c.mode));
        EXPECT_EQ(Listing(out), before);
        EXPECT_EQ(fs::is_symlink(out / c.name), c.link != nullptr);
    }
}

// The next writer into a folder clears what a killed one left there, by the rules of
// RemoveAbandoned; one still held stays.
TEST_F(FilesTest, AReplacementClearsTheFolderOfAbandonedTemporaries)
{
    const fs::path out = dir_ / "out";
    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const std::string dead = ".orvane-" + gone + "-Dead01.tmp", held = ".orvane-" + gone + "-H3ld01.tmp";
    std::ofstream(out / dead) << "left over";
    std::ofstream(out / held) << "still written";
    const UniqueFd holder(::open((out / held).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.Get(), LOCK_SH), 0);
    TempFile file = TempFile::CreateReplacing(out / "result.jpg");
    ASSERT_TRUE(file.Valid());
    EXPECT_FALSE(fs::exists(out / dead));
    EXPECT_EQ(Listing(out).size(), 2u);  // the held one and this one's own
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Listing(out), (std::vector<std::string>{held, "result.jpg"}));
}

TEST_F(FilesTest, ASweepRemovesDeadTemporariesInTheFoldersItIsGivenAndNowhereElse)
{
    using orvane::platform::FolderPath;
    const fs::path out = dir_ / "out";
    struct Case {
        const char* where;
        fs::path file;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"the folder itself", DeadTemporary(out, "Top000"), true},
        {"a folder given", DeadTemporary(out / "d1", "Lvl100"), true},
        {"three levels down, through a folder not given", DeadTemporary(out / "d1" / "d2" / "d3", "Lvl300"), true},
        {"a folder not given", DeadTemporary(out / "d1" / "d2", "Lvl200"), false},
        {"below a folder given", DeadTemporary(out / "d1" / "e2", "Lvl201"), false},
        {"behind a link to a folder", DeadTemporary(dir_ / "elsewhere", "Linked"), false},
        {"a link on the way", DeadTemporary(dir_ / "elsewhere" / "inner", "Linked1"), false},
        {"beside the folder, named with ..", DeadTemporary(dir_ / "beside", "Climbs"), false},
    };
    fs::create_directory_symlink(dir_ / "elsewhere", out / "link");
    // The rules of each folder hold: a running process's stays.
    const fs::path live = out / "d1" / (".orvane-" + std::to_string(::getppid()) + "-Live00.tmp");
    std::ofstream(live) << "in use";
    const std::vector<FolderPath> folders = {
        {"d1", "d2", "d3"}, {"d1"}, {"link"}, {"link", "inner"}, {"..", "beside"}, {"d1", ".", "e2"}, {"missing"}, {}};
    UniqueFd folder(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.Valid());
    EXPECT_EQ(orvane::platform::RemoveAbandonedIn(std::move(folder), folders), 3);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(c.file), !c.removed) << c.where;
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(FilesTest, ASweepGoesIntoAFileSystemMountedOnTheWay)
{
    // Whatever writes into the folders goes there: a file system mounted below the folder, and a
    // folder of the same file system mounted there a second time (a bind mount), in a mount
    // namespace of a process of the test's own.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    const fs::path out = dir_ / "out";
    const fs::path bound = DeadTemporary(dir_ / "elsewhere" / "in", "Bound0");
    fs::create_directories(out / "bound");
    fs::create_directories(out / "tmpfs");
    constexpr int kNoMounts = 77;
    const int status = InProcess(std::nullopt, [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", (out / "tmpfs").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount((dir_ / "elsewhere").c_str(), (out / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kNoMounts;
        const fs::path onTmpfs = DeadTemporary(out / "tmpfs" / "in", "Tmpfs0");
        const int removed = orvane::platform::RemoveAbandonedIn(UniqueFd(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                                                                {{"tmpfs", "in"}, {"bound", "in"}});
        // Bits: the count is not two; the one on the tmpfs stayed.
        return (removed != 2 ? 1 : 0) | (fs::exists(onTmpfs) ? 2 : 0);
    });
    if (status == kNoMounts)
        GTEST_SKIP() << "no mounts can be made here";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(bound));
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
