// A copy into a folder where a copy was killed mid-write: the killed copy's temporary file, at the
// top of the destination beside the user's own files or in a folder of the compilation below it
// (a stick mounted there too), is gone once the next copy has run, and the user's files and the
// copied one are all that is there. The copies are the disc-job driver's; the file size limit's
// signal ends the first where it writes, as a kill would.

#include "test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::test::Quote;
using orvane::test::Shell;
using orvane::test::SortedNames;

bool IsTemporaryName(const std::string& name)
{
    return name.rfind(".orvane-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

void WriteFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

TEST(CopyLeftovers, ACopyRemovesWhatAKilledCopyLeftAtTheTopOfItsDestination)
{
    const orvane::test::TempDir dir("orvane-copy-leftovers");
    ASSERT_TRUE(dir.Valid());
    // Larger than the limit below (100 blocks of 512 bytes): the killed copy dies inside it.
    WriteFile(dir / "src" / "a.bin", std::string(300000, 'a'));
    WriteFile(dir / "out" / "keep.txt", "the user's\n");
    const std::string job =
        Quote(orvane::test::BinDir() + "/disc-job") + " copy " + Quote(dir / "out") + " " + Quote(dir / "src" / "a.bin");

    EXPECT_NE(Shell("exec 2>/dev/null; (ulimit -c 0; ulimit -f 100; exec " + job + ") >/dev/null").status, 0);
    const std::vector<std::string> left = SortedNames(dir / "out");
    ASSERT_TRUE(std::any_of(left.begin(), left.end(), IsTemporaryName)) << "the killed copy left no temporary file";

    EXPECT_EQ(Shell(job + " >/dev/null 2>&1").status, 0);
    EXPECT_EQ(SortedNames(dir / "out"), (std::vector<std::string>{"a.bin", "keep.txt"}));
    EXPECT_EQ(fs::file_size(dir / "out" / "a.bin"), 300000u);
}

TEST(CopyLeftovers, ACopyRemovesWhatAKilledCopyLeftInAFolderOfTheCompilationOnAStickMountedThere)
{
    // A stick of 3.5 MB mounted at the compilation's folder below the destination, in a mount
    // namespace of the test's own. A copy of 3 MB killed after 1 MB (2 MB where the shell counts
    // the limit in KB) leaves too little room for the next one unless what it left goes first.
    // The same in a plain folder there.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    ORVANE_REQUIRE_TOOL("unshare", "util-linux");
    for (const bool stick : {true, false}) {
        SCOPED_TRACE(stick ? "a stick mounted at dest/src" : "a folder dest/src");
        const orvane::test::TempDir dir("orvane-copy-leftovers-below");
        ASSERT_TRUE(dir.Valid());
        WriteFile(dir / "src" / "big.bin", std::string(3 << 20, 'b'));
        fs::create_directories(dir / "dest" / "src");
        const std::string job = Quote(orvane::test::BinDir() + "/disc-job") + " copy " + Quote(dir / "dest") + " " +
                                Quote(dir / "src") + " >/dev/null 2>&1";
        const std::string folder = Quote(dir / "dest" / "src");
        const std::string script =
            (stick ? "mount -t tmpfs -o size=3584k orvane-stick " + folder + " || exit 99\n" : std::string()) +
            "(ulimit -c 0; ulimit -f 2048; exec " + job + ") 2>/dev/null\n" + "ls -A " + folder +
            " | grep -q '^\\.orvane-.*\\.tmp$' || exit 98\n" + job + "; echo status $?\n" + "ls -A " + folder + "\n";
        const orvane::test::ShellRun run = Shell("unshare -m sh -c " + Quote(script));
        if (run.status == 99)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        ASSERT_NE(run.status, 98) << "the killed copy left no temporary file";
        EXPECT_EQ(run.out, "status 0\nbig.bin\n");
    }
}

}  // namespace
