// The write-out: a result placed together stands whole or leaves the earlier one as it was; files
// placed each on its own stand whole each; nothing is replaced that the user may not write; a local
// disk is flushed as a whole rather than file by file; and a claim on a folder never leaves a lock
// file behind where its lock was refused, nor removes one it did not make.

#include "platform/folder_claim.h"
#include "platform/leftovers.h"
#include "platform/write_out.h"
#include "platform/write_out_text.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::platform::FileLock;
using orvane::platform::FlushRule;
using orvane::platform::OpenFolder;
using orvane::platform::TempFile;
using orvane::platform::UniqueFd;
using orvane::platform::WriteAll;
using orvane::platform::WriteOut;
using orvane::test::InProcess;
using orvane::test::ReadFile;

namespace {

constexpr uid_t kOtherUser = 65534;

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Writes `text` as a new file for `name` in the root; the file as begun, null when refused.
TempFile* Write(WriteOut& out, const std::string& name, const std::string& text, bool keepOpen = false)
{
    TempFile* file = out.Begin({}, name);
    if (file && WriteAll(file->Fd(), text.data(), text.size()))
        out.Written(file, keepOpen);
    return file;
}

// The names in `folder` that are no temporary files of the program, sorted; and whether one is.
std::vector<std::string> Results(const fs::path& folder, bool* temporaries = nullptr)
{
    std::vector<std::string> names;
    for (const std::string& name : orvane::test::SortedNames(folder)) {
        if (orvane::platform::IsWorkFileName(name)) {
            if (temporaries) *temporaries = true;
        } else {
            names.push_back(name);
        }
    }
    return names;
}

class WriteOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmp_.Valid())
            GTEST_SKIP() << tmp_.Why();
        dir_ = tmp_.Path();
        root_ = OpenFolder(dir_);
        ASSERT_TRUE(root_.Valid());
    }
    void TearDown() override
    {
        if (!local_.empty() && local_.parent_path() != dir_)
            fs::remove_all(local_);
    }
    // A new folder on a file system flushed as a whole (a local disk, or memory): in the test's
    // folder, or in /dev/shm where that lies elsewhere; empty when there is none at hand.
    fs::path LocalFolder()
    {
        fs::path place = dir_;
        if (orvane::platform::FlushRuleOf(root_.Get()) != FlushRule::kWholeFileSystem) place = "/dev/shm";
        const UniqueFd folder = OpenFolder(place);
        if (!folder.Valid() || orvane::platform::FlushRuleOf(folder.Get()) != FlushRule::kWholeFileSystem)
            return {};
        local_ = place == dir_ ? dir_ / "local" : fs::path(place) / fs::path(tmp_.Path()).filename();
        fs::create_directory(local_);
        return local_;
    }
    // Open to the other user some cases act as.
    orvane::test::OpenTempDir tmp_{"write-out", kOtherUser};
    fs::path dir_;
    UniqueFd root_;
    fs::path local_;
};

}  // namespace

TEST_F(WriteOutTest, AResultPlacedTogetherStandsWholeOrLeavesTheEarlierOneAsItWas)
{
    // The last file can't take its name (its temporary file went): the files placed before it go
    // back to what stood there.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> earlier;
    };
    const std::vector<Case> cases = {
        {"an earlier pair", {{"a.cue", "old cue"}, {"a.bin", "old image"}}},
        {"an earlier cue sheet alone", {{"a.cue", "old cue"}}},
        {"nothing before", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
        for (const auto& [name, text] : c.earlier) WriteFile(dir_ / name, text);
        {
            WriteOut out(root_.Get(), WriteOut::Placing::kTogether);
            ASSERT_NE(Write(out, "a.cue", "new cue"), nullptr);
            TempFile* image = Write(out, "a.bin", "new image", true);
            ASSERT_NE(image, nullptr);
            ASSERT_TRUE(out.Flush());
            ASSERT_EQ(::unlinkat(root_.Get(), image->TempName().c_str(), 0), 0);
            EXPECT_FALSE(out.Place());
            EXPECT_EQ(out.Ended().step, WriteOut::Step::kPlace);
            EXPECT_EQ(out.Ended().error, ENOENT);
        }
        bool temporaries = false;
        std::vector<std::string> expected;
        for (const auto& [name, text] : c.earlier) {
            expected.push_back(name);
            EXPECT_EQ(ReadFile(dir_ / name), text) << name;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Results(dir_, &temporaries), expected);
        EXPECT_FALSE(temporaries);
    }
    // And when nothing fails, the whole new pair stands.
    WriteOut out(root_.Get(), WriteOut::Placing::kTogether);
    Write(out, "a.cue", "new cue");
    Write(out, "a.bin", "new image", true);
    ASSERT_TRUE(out.Flush());
    ASSERT_TRUE(out.Place());
    EXPECT_EQ(ReadFile(dir_ / "a.cue"), "new cue");
    EXPECT_EQ(ReadFile(dir_ / "a.bin"), "new image");
    EXPECT_EQ(Results(dir_), (std::vector<std::string>{"a.bin", "a.cue"}));
}

TEST_F(WriteOutTest, FilesPlacedEachOnItsOwnStandWholeAndNoneOfTheRestIsLeft)
{
    fs::create_directory(dir_ / "sub");
    for (const char* name : {"1", "2", "sub/3"}) WriteFile(dir_ / name, std::string("old ") + name);
    WriteOut out(root_.Get(), WriteOut::Placing::kEachOnItsOwn);
    ASSERT_NE(Write(out, "1", "new 1"), nullptr);
    TempFile* second = out.Begin({}, "2");
    ASSERT_NE(second, nullptr);
    const std::string secondTemp = second->TempName();
    ASSERT_TRUE(WriteAll(second->Fd(), "new 2", 5));
    ASSERT_TRUE(out.Written(second));
    TempFile* third = out.Begin({"sub"}, "3");
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(WriteAll(third->Fd(), "new 3", 5));
    ASSERT_TRUE(out.Written(third));
    ASSERT_TRUE(out.Flush());
    // The second can't take its name: the first stands, whole; the rest are as they were.
    ASSERT_EQ(::unlinkat(root_.Get(), secondTemp.c_str(), 0), 0);
    EXPECT_FALSE(out.Place());
    EXPECT_EQ(out.PlacedCount(), 1u);
    out.Discard();
    EXPECT_EQ(ReadFile(dir_ / "1"), "new 1");
    EXPECT_EQ(ReadFile(dir_ / "2"), "old 2");
    EXPECT_EQ(ReadFile(dir_ / "sub" / "3"), "old sub/3");
    bool temporaries = false;
    EXPECT_EQ(Results(dir_, &temporaries), (std::vector<std::string>{"1", "2", "sub"}));
    Results(dir_ / "sub", &temporaries);
    EXPECT_FALSE(temporaries);
}

TEST_F(WriteOutTest, NothingIsReplacedThatTheUserMayNotWrite)
{
    // As another user when root runs the tests (root may write anything); as this user otherwise.
    const bool root = ::geteuid() == 0;
    const std::optional<uid_t> user = root ? std::optional<uid_t>(kOtherUser) : std::nullopt;
    const uid_t self = root ? kOtherUser : ::geteuid();
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t owner;  // of the file there
        mode_t mode;
        int error;  // what Begin says; 0: replaced
    };
    std::vector<Case> cases = {
        {"the user's own read-only file", 0777, self, 0444, EACCES},
        {"the user's own file", 0777, self, 0644, 0},
    };
    if (root) {
        cases.push_back({"another user's read-only file", 0777, 0, 0444, EACCES});
        cases.push_back({"another user's file in a sticky folder", 01777, 0, 0666, EPERM});
        cases.push_back({"another user's writable file", 0777, 0, 0666, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / "shared";
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        WriteFile(folder / "x.dat", "theirs");
        ASSERT_EQ(::chmod((folder / "x.dat").c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(::chown((folder / "x.dat").c_str(), c.owner, c.owner), 0);
        }
        const int status = InProcess(user, [&] {
            const UniqueFd root = OpenFolder(folder);
            WriteOut out(root.Get(), WriteOut::Placing::kEachOnItsOwn);
            TempFile* file = Write(out, "x.dat", "mine");
            if (!file) return out.NotBegun().step == WriteOut::Step::kRefused && out.Refused().size() == 1 ? out.Refused()[0].error : 99;
            return out.Flush() && out.Place() ? 0 : 98;
        });
        EXPECT_EQ(status, c.error);
        struct stat st {};
        ASSERT_EQ(::stat((folder / "x.dat").c_str(), &st), 0);
        if (c.error != 0) {
            EXPECT_EQ(ReadFile(folder / "x.dat"), "theirs");
            EXPECT_EQ(st.st_uid, root ? c.owner : self);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        } else {
            EXPECT_EQ(ReadFile(folder / "x.dat"), "mine");
        }
    }
}

TEST_F(WriteOutTest, AFolderThatRefusesANewFileIsToldApartFromAFileThatMayNotBeReplaced)
{
    // The system says EACCES both when the file at a name is not this user's to write and when
    // the folder refuses them a new file. Only the first is a refusal of that file; the second is
    // the folder's, with nothing at the name or a file of the user's own there. Asked by a file
    // begun below a folder and by one that is to replace the file a path names.
    const bool root = ::geteuid() == 0;
    const std::optional<uid_t> user = root ? std::optional<uid_t>(kOtherUser) : std::nullopt;
    const uid_t self = root ? kOtherUser : ::geteuid();
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        mode_t fileMode;  // of the file at the name; 0: none there
        WriteOut::Cause cause;
    };
    std::vector<Case> cases = {
        {"a read-only folder of the user's, nothing there", self, 0555, 0, WriteOut::Cause::kNoAccess},
        {"a read-only folder of the user's, the user's file there", self, 0555, 0644, WriteOut::Cause::kNoAccess},
        {"the user's read-only file in a folder of theirs", self, 0755, 0444, WriteOut::Cause::kMayNotReplace},
    };
    if (root) {
        cases.push_back({"a folder of root's, nothing there", 0, 0755, 0, WriteOut::Cause::kNoAccess});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / "folder";
        if (fs::exists(folder)) {
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (c.fileMode != 0) {
            WriteFile(folder / "x.dat", "theirs");
            ASSERT_EQ(::chmod((folder / "x.dat").c_str(), c.fileMode), 0);
            ASSERT_EQ(::chown((folder / "x.dat").c_str(), self, self), 0);
        }
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        // The causes told, by Begin and by MayReplaceFile, as one number.
        const int status = InProcess(user, [&] {
            const UniqueFd root = OpenFolder(folder);
            WriteOut out(root.Get(), WriteOut::Placing::kEachOnItsOwn);
            const bool begun = out.Begin({}, "x.dat") != nullptr;
            const WriteOut::Cause replacing = WriteOut::CauseOf(orvane::platform::MayReplaceFile(folder / "x.dat"));
            return begun ? 99 : static_cast<int>(WriteOut::CauseOf(out.Why())) * 10 + static_cast<int>(replacing);
        });
        EXPECT_EQ(status, static_cast<int>(c.cause) * 11);
        EXPECT_EQ(orvane::test::SortedNames(folder),
                  c.fileMode != 0 ? std::vector<std::string>{"x.dat"} : std::vector<std::string>{});
    }
    ASSERT_EQ(::chmod((dir_ / "folder").c_str(), 0755), 0);
}

TEST(WriteOutText, ARefusedNameIsLoggedAsWhatStandsThereOnlyWhereSomethingDoes)
{
    // A name refused as a file was to take it: for what stands there, or for itself (too long for
    // the file system, where nothing need stand).
    const struct {
        int error;
        const char* logged;
    } cases[] = {
        {EACCES, "this user may not replace f2.txt: Permission denied"},
        {EISDIR, "the destination f2.txt is a folder"},
        {ELOOP, "the destination f2.txt is a symbolic link"},
        {ENAMETOOLONG, "cannot take the name f2.txt: File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(orvane::platform::FailureReason({WriteOut::Step::kRefused, c.error, "f2.txt"}), c.logged);
    }
}

TEST_F(WriteOutTest, ALocalDiskIsFlushedAsAWholeNotFileByFile)
{
    // One flush of the whole file system for the data and one for the names, however many files:
    // a flush a file would make a copy of many small files many times slower. Each file's own
    // flush is for the file systems that need it (a file system in user space; the jobs' tests
    // try one).
    const fs::path target = LocalFolder();
    if (target.empty())
        GTEST_SKIP() << "no local file system at hand here";
    const fs::path log = dir_ / "flushes";
    const int status = InProcess(std::nullopt, [&] {
        ::setenv("ORVANE_TEST_FLUSH_LOG", log.c_str(), 1);
        const UniqueFd root = OpenFolder(target);
        WriteOut out(root.Get(), WriteOut::Placing::kEachOnItsOwn);
        for (const char* name : {"a", "b", "c", "d"})
            if (!Write(out, name, name)) return 1;
        return out.Flush() && out.Place() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(log), "syncfs\nsyncfs\n");
    EXPECT_EQ(Results(target), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(WriteOutTest, AFailedWriteEndsTheWriteOutThere)
{
    // The caller's write of the first file failed: the write-out says so when told the file is
    // written, so that the job writes nothing more (no image after its cue sheet failed), and
    // nothing of it takes a name.
    WriteFile(dir_ / "a.cue", "old cue");
    WriteOut out(root_.Get(), WriteOut::Placing::kTogether);
    TempFile* cue = out.Begin({}, "a.cue");
    ASSERT_NE(cue, nullptr);
    out.WriteFailed(cue, EIO);
    EXPECT_FALSE(out.Written(cue));
    EXPECT_EQ(out.Ended().step, WriteOut::Step::kWrite);
    EXPECT_EQ(out.Ended().error, EIO);
    EXPECT_FALSE(out.Flush());
    EXPECT_FALSE(out.Place());
    out.Discard();
    EXPECT_EQ(ReadFile(dir_ / "a.cue"), "old cue");
    bool temporaries = false;
    EXPECT_EQ(Results(dir_, &temporaries), std::vector<std::string>{"a.cue"});
    EXPECT_FALSE(temporaries);
}

TEST_F(WriteOutTest, ASignalThatCutsALockOrAFlushShortIsNoAnswer)
{
    // Each lock and each flush of a whole file system is first cut short (EINTR): the temporary
    // file is held all the same, so no sweep takes it for a left-over, and the files are placed.
    const fs::path target = LocalFolder();
    if (target.empty())
        GTEST_SKIP() << "no local file system at hand here";
    const int status = InProcess(std::nullopt, [&] {
        ::setenv("ORVANE_TEST_INTERRUPT", "1", 1);
        const UniqueFd root = OpenFolder(target);
        WriteOut out(root.Get(), WriteOut::Placing::kEachOnItsOwn);
        TempFile* file = Write(out, "a", "a", true);
        if (!file)
            return 1;
        // Another open of the file can't lock it while the write-out holds it.
        const UniqueFd other(::openat(root.Get(), file->TempName().c_str(), O_RDONLY | O_CLOEXEC));
        ::unsetenv("ORVANE_TEST_INTERRUPT");
        if (!other.Valid() || ::flock(other.Get(), LOCK_EX | LOCK_NB) == 0)
            return 2;
        ::setenv("ORVANE_TEST_INTERRUPT", "1", 1);
        return out.Flush() && out.Place() ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(target / "a"), "a");
}

TEST_F(WriteOutTest, AClaimWhoseLockIsRefusedLeavesNoLockFileAndRemovesNoneItDidNotMake)
{
    // The lock file appears at its name only once locked: a claimant whose locks are refused
    // never puts one there, so it never has one to remove that someone else may hold by then.
    const fs::path path = dir_ / "claim.lock";
    struct Case {
        const char* locks;
        FileLock::Refusal refused;
        int error;
    };
    for (const Case& c : {Case{"none", FileLock::Refusal::kNoLocks, ENOLCK},
                          Case{"EIO", FileLock::Refusal::kLockFailed, EIO},
                          Case{"EACCES", FileLock::Refusal::kLockFailed, EACCES}}) {
        SCOPED_TRACE(c.locks);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        const int status = InProcess(std::nullopt, [&] {
            ::setenv("ORVANE_TEST_LOCKS", c.locks, 1);
            const FileLock lock = FileLock::Take(path);
            return !lock.Held() && lock.Refused() == c.refused && lock.Error() == c.error ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        // No lock file was ever at the name, and nothing is left anywhere.
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            EXPECT_STRNE(event->len ? event->name : "", "claim.lock");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        ::close(watch);
        EXPECT_TRUE(Results(dir_).empty());
        bool temporaries = false;
        Results(dir_, &temporaries);
        EXPECT_FALSE(temporaries);
    }
    // A lock file someone else put there stays, whatever the refusal.
    WriteFile(path, "");
    EXPECT_EQ(InProcess(std::nullopt,
                        [&] {
                            ::setenv("ORVANE_TEST_LOCKS", "EIO", 1);
                            return FileLock::Take(path).Refused() == FileLock::Refusal::kLockFailed ? 0 : 1;
                        }),
              0);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(WriteOutTest, AClaimLetGoRemovesOnlyALockFileOfThisUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const fs::path path = dir_ / "claim.lock";
    // Another user's, left behind by a job that ended: taken over, and left theirs. Readable by
    // all, as a lock file is made whatever the umask.
    WriteFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_EQ(InProcess(kOtherUser,
                        [&] {
                            FileLock lock = FileLock::Take(path);
                            if (!lock.Held() || !lock.LeftBehind()) return 1;
                            lock.Release(true);
                            return 0;
                        }),
              0);
    EXPECT_TRUE(fs::exists(path));
    fs::remove(path);
    // Its own: gone when it lets go.
    EXPECT_EQ(InProcess(kOtherUser,
                        [&] {
                            FileLock lock = FileLock::Take(path);
                            if (!lock.Held()) return 1;
                            lock.Release(true);
                            return 0;
                        }),
              0);
    EXPECT_FALSE(fs::exists(path));
}
