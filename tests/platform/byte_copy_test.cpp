// The one loop that copies a file's bytes: every byte arrives, the end of the source is seen
// without reading past it, a read and a write failure are told apart, and a cancel stops it.

#include "platform/byte_copy.h"
#include "platform/descriptors.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::platform::CopyBytes;
using orvane::platform::CopyControl;
using orvane::platform::CopyEnd;
using orvane::platform::UniqueFd;
using orvane::test::Contents;
using orvane::test::ReadFile;

namespace {

class ByteCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmp_.Valid())
            GTEST_SKIP() << "no temporary folder";
    }
    UniqueFd Open(const std::string& name, int flags) const
    {
        return UniqueFd(::open((tmp_.Path() / name).c_str(), flags | O_CLOEXEC, 0644));
    }
    orvane::test::TempDir tmp_{"byte-copy"};
};

}  // namespace

TEST_F(ByteCopyTest, EveryByteArrivesAndTheCopiedCountGrowsToTheSize)
{
    // Sizes around the loop's chunk (128 KiB): empty, one byte, one short of it, it, one more,
    // several.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{131071}, std::size_t{131072},
                                   std::size_t{131073}, std::size_t{1000000}}) {
        SCOPED_TRACE(size);
        const std::string bytes = Contents(size, 5);
        std::ofstream(tmp_.Path() / "in", std::ios::binary) << bytes;
        const UniqueFd in = Open("in", O_RDONLY), out = Open("out", O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<std::uint64_t> copied;
        CopyControl control;
        control.copied = [&](std::uint64_t done) { copied.push_back(done); };
        const auto result = CopyBytes(in.Get(), out.Get(), size, control);
        EXPECT_EQ(result.end, CopyEnd::kDone);
        EXPECT_TRUE(ReadFile(tmp_.Path() / "out") == bytes);
        EXPECT_TRUE(std::is_sorted(copied.begin(), copied.end()));
        EXPECT_EQ(copied.empty() ? 0 : copied.back(), size);
    }
}

TEST_F(ByteCopyTest, TheEndIsSeenWithoutAReadPastIt)
{
    // A pipe that stays open, read without waiting: a read after the bytes it holds fails
    // (EAGAIN) where a file would give nothing, so a copy that reads past the end fails here.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    ASSERT_EQ(::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK), 0);
    const std::string bytes = Contents(1000, 6);
    ASSERT_TRUE(orvane::platform::WriteAll(writeEnd.Get(), bytes.data(), bytes.size()));
    const UniqueFd out = Open("out", O_WRONLY | O_CREAT | O_TRUNC);
    const auto result = CopyBytes(readEnd.Get(), out.Get(), bytes.size());
    EXPECT_EQ(result.end, CopyEnd::kDone) << std::strerror(result.error);
    EXPECT_TRUE(ReadFile(tmp_.Path() / "out") == bytes);
}

TEST_F(ByteCopyTest, AReadAndAWriteFailureAreToldApartAndACancelStopsIt)
{
    std::ofstream(tmp_.Path() / "in", std::ios::binary) << Contents(5000, 7);
    const UniqueFd folder(::open(tmp_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd in = Open("in", O_RDONLY), out = Open("out", O_WRONLY | O_CREAT | O_TRUNC);
    const UniqueFd readOnly = Open("in", O_RDONLY);
    const std::atomic<bool> cancelled{true};
    struct Case {
        const char* name;
        int in, out;
        const std::atomic<bool>* cancel;
        CopyEnd end;
        int error;
    };
    const Case cases[] = {
        {"the source is a folder", folder.Get(), out.Get(), nullptr, CopyEnd::kReadFailed, EISDIR},
        {"the destination is open for reading only", in.Get(), readOnly.Get(), nullptr, CopyEnd::kWriteFailed, EBADF},
        {"cancelled", in.Get(), out.Get(), &cancelled, CopyEnd::kStopped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyControl control;
        control.cancel = c.cancel;
        const auto result = CopyBytes(c.in, c.out, 5000, control);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_EQ(fs::file_size(tmp_.Path() / "out"), 0u);  // the cancelled copy wrote nothing
}
