// A copy into a folder where a copy was killed mid-write: the killed copy's temporary file, at the
// top of the destination beside the user's own files, is gone once the next copy has run, and
// the user's files and the copied one are all that is there. The copies are the disc-job driver's;
// the file size limit's signal ends the first where it writes, as a kill would.

#include "test_util.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(std::any_of(left.begin(), left.end(),
                            [](const std::string& name) {
                                return name.rfind(".orvane-", 0) == 0 && name.size() > 4 &&
                                       name.compare(name.size() - 4, 4, ".tmp") == 0;
                            }))
        << "the killed copy left no temporary file";

    EXPECT_EQ(Shell(job + " >/dev/null 2>&1").status, 0);
    EXPECT_EQ(SortedNames(dir / "out"), (std::vector<std::string>{"a.bin", "keep.txt"}));
    EXPECT_EQ(fs::file_size(dir / "out" / "a.bin"), 300000u);
}

}  // namespace
