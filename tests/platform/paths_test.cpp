// The private work folders: their names carry the process that made them, and at a start the
// folders that ended processes left behind are removed, while everything that may still be in use
// or is not the program's own stays.

#include "platform/descriptors.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::platform::PrivateWorkDir;
using orvane::platform::RemoveAbandonedWorkDirs;
using orvane::platform::UniqueFd;

namespace {

class WorkDirs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.Valid());
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* tmpdir = std::getenv("TMPDIR");
        oldCache_ = cache != nullptr ? cache : "";
        oldTmp_ = tmpdir != nullptr ? tmpdir : "";
        ::setenv("XDG_CACHE_HOME", (tmp_.Path() / "cache").c_str(), 1);
        // The temporary folder too is this test's own, so nothing of other programs is looked at.
        fs::create_directories(tmp_.Path() / "tmp");
        ::setenv("TMPDIR", (tmp_.Path() / "tmp").c_str(), 1);
        cache_ = tmp_.Path() / "cache" / "orvane-creator";
        fs::create_directories(cache_);
    }
    void TearDown() override
    {
        Restore("XDG_CACHE_HOME", oldCache_);
        Restore("TMPDIR", oldTmp_);
    }
    static void Restore(const char* name, const std::string& value)
    {
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    }
    fs::path Folder(const fs::path& place, const std::string& name)
    {
        fs::create_directories(place / name / "inner");
        std::ofstream(place / name / "inner" / "audio.wav") << "left over";
        return place / name;
    }

    orvane::test::TempDir tmp_{"paths"};
    fs::path cache_;
    std::string oldCache_;
    std::string oldTmp_;
};

TEST_F(WorkDirs, AFolderCarriesItsProcessAndGoesWithItsObject)
{
    fs::path made;
    {
        PrivateWorkDir dir("disc-job");
        ASSERT_TRUE(dir.Valid());
        made = dir.Path();
        EXPECT_EQ(made.parent_path(), cache_);
        const std::string name = made.filename().string();
        const std::string tag = "disc-job-" + std::to_string(::getpid()) + "-";
        EXPECT_EQ(name.substr(0, tag.size()), tag) << name;
        EXPECT_EQ(name.size(), tag.size() + 6) << name;
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
        // While it is ours, a sweep leaves it alone.
        EXPECT_EQ(RemoveAbandonedWorkDirs({"disc-job"}), 0);
        EXPECT_TRUE(fs::exists(made));
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(WorkDirs, OnlyFoldersOfEndedProcessesThatNoOneHoldsAreRemoved)
{
    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    const fs::path tmp = tmp_.Path() / "tmp";
    fs::create_directories(tmp_.Path() / "elsewhere");
    std::ofstream(tmp_.Path() / "elsewhere" / "keep") << "keep me";

    struct Case {
        const char* why;
        fs::path path;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"a disc job's folder, its process gone", Folder(cache_, "disc-job-" + gone + "-Ab3xYz"), true},
        {"a conversion's folder, its process gone", Folder(cache_, "conv-" + gone + "-q1W2e3"), true},
        {"the temporary folder's kind, its process gone", Folder(tmp, "orvane-creator-disc-job-" + gone + "-Zz9Zz9"),
         true},
        {"this process's own", Folder(cache_, "disc-job-" + self + "-Ab3xYz"), false},
        {"a running process's", Folder(cache_, "conv-" + parent + "-Ab3xYz"), false},
        {"without a process id (whose it is can't be told)", Folder(cache_, "disc-job-Ab3xYz"), false},
        {"another purpose", Folder(cache_, "volumes-test-" + gone + "-Ab3xYz"), false},
        {"a name that only looks alike", Folder(cache_, "disc-job-" + gone + "-Ab3xYz-copy"), false},
        {"another program's in the temporary folder", Folder(tmp, "disc-job-" + gone + "-Ab3xYz"), false},
        {"something else in the cache", Folder(cache_, "mine"), false},
    };
    // A link with the name of a left-over is no folder of ours: neither it nor what it leads to go.
    fs::create_directory_symlink(tmp_.Path() / "elsewhere", cache_ / ("disc-job-" + gone + "-L1nkL1"));
    // A folder whose process is gone here but which someone still holds: its process runs where
    // this one can't see it (another process namespace, another machine sharing the folder).
    const fs::path held = Folder(cache_, "disc-job-" + gone + "-H3ldH3");
    UniqueFd holder(::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(holder.Valid());
    ASSERT_EQ(::flock(holder.Get(), LOCK_SH), 0);

    EXPECT_EQ(RemoveAbandonedWorkDirs({"disc-job", "conv"}), 3);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(c.path), !c.removed) << c.why;
    EXPECT_TRUE(fs::is_symlink(cache_ / ("disc-job-" + gone + "-L1nkL1")));
    EXPECT_TRUE(fs::exists(tmp_.Path() / "elsewhere" / "keep"));
    EXPECT_TRUE(fs::exists(held / "inner" / "audio.wav"));

    // Once no one holds it, it goes too.
    holder.Reset();
    EXPECT_EQ(RemoveAbandonedWorkDirs({"disc-job"}), 1);
    EXPECT_FALSE(fs::exists(held));
}

}  // namespace
