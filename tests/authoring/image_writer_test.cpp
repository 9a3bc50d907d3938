#include "authoring/montu/image_writer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::montu {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

Bytes ReadAll(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    Bytes out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    return out;
}

// What a whole image of `user` should look like: the user bytes cut into blocks of 32,768 (the
// last completed with zeros), each block plain or encoded by the portable reference engine.
Bytes ExpectedImage(const Bytes& user, int mode)
{
    Bytes out;
    EccBlockEncoder reference(EccEngine::Portable);
    for (std::size_t at = 0; at < user.size(); at += kBlockUserBytes) {
        Bytes block(kRawBlockBytes, 0);
        std::copy_n(user.begin() + at, std::min(kBlockUserBytes, user.size() - at), block.begin());
        if (mode == ImageWriter::kPlain) {
            out.insert(out.end(), block.begin(), block.begin() + kBlockUserBytes);
        } else {
            reference.EncodeEccBlock(block.data(), mode == ImageWriter::kRawNoParity);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
}

struct TmpFile {
    std::FILE* f = std::tmpfile();
    ~TmpFile()
    {
        if (f)
            std::fclose(f);
    }
};

TEST(ImageWriter, WritesWholeBlocksAndKeepsTheTailUntilFlushed)
{
    struct Case {
        int mode;
        std::size_t sectors;
        std::size_t chunk;  // bytes per WriteBytes call
    };
    // 472 sectors are 29 full blocks plus 8 sectors; odd chunk sizes cross block boundaries.
    const Case cases[] = {
        // clang-format off
        {ImageWriter::kPlain, 472, 2048},   {ImageWriter::kRaw, 472, 2048},
        {ImageWriter::kRawNoParity, 472, 2048}, {ImageWriter::kRaw, 472, 40960},
        {ImageWriter::kRaw, 40, 777},       {ImageWriter::kPlain, 40, 100000},
        {ImageWriter::kRaw, 32, 65536},     {ImageWriter::kRawNoParity, 17, 1},
        // Calls of many blocks, encoded on several threads: whole image in one call, and calls
        // of 33 blocks and 3 sectors that leave a partial block for the next call to complete.
        {ImageWriter::kRaw, 16 * 70 + 5, 2048 * (16 * 70 + 5)},
        {ImageWriter::kRaw, 16 * 80, 2048 * (16 * 33 + 3)},
        {ImageWriter::kRawNoParity, 16 * 80, 2048 * (16 * 33 + 3)},
        {ImageWriter::kPlain, 16 * 70 + 5, 2048 * (16 * 70 + 5)},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.sectors
                                          << " sectors, chunk " << c.chunk);
        TmpFile out;
        ASSERT_NE(out.f, nullptr);
        const Bytes user = RandomBytes(c.sectors * 2048 - (c.chunk == 777 ? 5 : 0), c.sectors);
        ImageWriter writer(out.f, c.mode);
        for (std::size_t at = 0; at < user.size(); at += c.chunk) {
            const std::size_t n = std::min(c.chunk, user.size() - at);
            ASSERT_EQ(writer.WriteBytes(user.data() + at, n), n);
        }
        const std::size_t blockOut = c.mode == ImageWriter::kPlain ? kBlockUserBytes : kRawBlockBytes;
        const std::size_t fullBlocks = user.size() / kBlockUserBytes;
        EXPECT_EQ(writer.Fill(), user.size() % kBlockUserBytes);
        EXPECT_EQ(writer.BytesWritten(), fullBlocks * blockOut);
        EXPECT_EQ(ReadAll(out.f).size(), fullBlocks * blockOut) << "a partial block went out early";

        std::fseek(out.f, 0, SEEK_END);
        ASSERT_EQ(writer.FlushTail(), 1);
        EXPECT_EQ(writer.Fill(), 0u);
        const Bytes image = ReadAll(out.f);
        EXPECT_EQ(image.size(), writer.BytesWritten());
        EXPECT_TRUE(image == ExpectedImage(user, c.mode)) << "image bytes differ";
    }
}

TEST(ImageWriter, EmptyTailWritesNothing)
{
    for (int mode : {ImageWriter::kPlain, ImageWriter::kRaw, ImageWriter::kRawNoParity}) {
        TmpFile out;
        ImageWriter writer(out.f, mode);
        EXPECT_EQ(writer.FlushTail(), 1);
        const Bytes block = RandomBytes(kBlockUserBytes, 3);
        ASSERT_EQ(writer.WriteBytes(block.data(), block.size()), block.size());
        const std::uint64_t written = writer.BytesWritten();
        EXPECT_EQ(writer.FlushTail(), 1);
        EXPECT_EQ(writer.BytesWritten(), written) << "mode " << mode;
        EXPECT_EQ(ReadAll(out.f).size(), written) << "mode " << mode;
    }
}

TEST(ImageWriter, BytesWrittenStraightToTheStreamLandAheadOfTheHeldBlock)
{
    TmpFile out;
    const Bytes user = RandomBytes(16 * 2048, 8);
    ImageWriter writer(out.f, ImageWriter::kRaw);
    ASSERT_EQ(writer.WriteBytes(user.data(), 10 * 2048), 10 * 2048u);
    const char header[] = "HEADER";
    ASSERT_EQ(std::fwrite(header, 1, 6, out.f), 6u);
    ASSERT_EQ(writer.WriteBytes(user.data() + 10 * 2048, 6 * 2048), 6 * 2048u);
    ASSERT_EQ(writer.FlushTail(), 1);

    Bytes expected(header, header + 6);
    const Bytes block = ExpectedImage(user, ImageWriter::kRaw);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_TRUE(ReadAll(out.f) == expected);
}

// A failing stream must show in the results: fewer bytes taken, or 0 from FlushTail.
TEST(ImageWriter, StreamFailuresAreReported)
{
    struct Case {
        const char* name;
        int mode;
        std::size_t userBytes;  // written in one call
        bool bigBuffer;         // a stdio buffer large enough to hide the failure until the flush
        bool failsInWrite;      // WriteBytes returns less; otherwise only FlushTail fails
    };
    const Case cases[] = {
        {"one full raw block", ImageWriter::kRaw, kBlockUserBytes, false, true},
        {"one full plain block", ImageWriter::kPlain, kBlockUserBytes, false, true},
        {"block and a half", ImageWriter::kRawNoParity, kBlockUserBytes * 3 / 2, false, true},
        {"tail only", ImageWriter::kRaw, 100, false, false},
        {"plain block held by stdio", ImageWriter::kPlain, 2 * kBlockUserBytes, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        std::vector<char> stdioBuffer(1 << 20);
        if (c.bigBuffer) {
            ASSERT_EQ(std::setvbuf(full, stdioBuffer.data(), _IOFBF, stdioBuffer.size()), 0);
        }
        {
            ImageWriter writer(full, c.mode);
            const Bytes user = RandomBytes(c.userBytes, 4);
            const std::size_t taken = writer.WriteBytes(user.data(), user.size());
            if (c.failsInWrite) {
                EXPECT_LT(taken, user.size());
            } else {
                EXPECT_EQ(taken, user.size());
            }
            EXPECT_EQ(writer.FlushTail(), 0);
        }
        std::fclose(full);
    }

    // A stream opened for reading only refuses every write.
    std::FILE* readOnly = std::fopen("/dev/null", "rb");
    ASSERT_NE(readOnly, nullptr);
    {
        ImageWriter writer(readOnly, ImageWriter::kRaw);
        const Bytes user = RandomBytes(kBlockUserBytes, 5);
        EXPECT_EQ(writer.WriteBytes(user.data(), user.size()), 0u);
        EXPECT_EQ(writer.WriteBlock(), 0);
    }
    std::fclose(readOnly);
}

// Makes writes beyond `bytes` of file size fail with EFBIG (instead of raising SIGXFSZ) until
// destroyed. A real file keeps stdio's failure reporting plain: a short write, then an error.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = SIG_DFL;

    explicit FileSizeLimit(std::size_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

// A stream that fails in the middle of a call of many blocks: the call returns the bytes that
// reached the stream in whole blocks, the blocks before the failed one are there in order, and
// nothing of the failed block or those behind it counts.
TEST(ImageWriter, FailureInsideALargeCallCountsOnlyTheBlocksThatWentOut)
{
    struct Case {
        const char* name;
        int mode;
        std::size_t heldBytes;    // written by an earlier call, waiting in the held block
        std::size_t callBytes;    // then written in one call
        std::size_t limitBlocks;  // whole blocks the stream takes
        std::size_t limitExtra;   // and the bytes of the next block it takes before failing
    };
    const Case cases[] = {
        {"first batch, no held bytes", ImageWriter::kRaw, 0, 40 * kBlockUserBytes, 5, 100},
        {"first block, held bytes", ImageWriter::kRaw, 3 * 2048, 40 * kBlockUserBytes, 0, 0},
        {"second batch, held bytes", ImageWriter::kRaw, 3 * 2048, 40 * kBlockUserBytes, 34, 7},
        {"second batch, tail behind", ImageWriter::kRawNoParity, 0, 70 * kBlockUserBytes + 500, 33, 0},
        {"plain", ImageWriter::kPlain, 2048, 3 * kBlockUserBytes + 100, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t blockOut = c.mode == ImageWriter::kPlain ? kBlockUserBytes : kRawBlockBytes;
        TmpFile out;
        ASSERT_NE(out.f, nullptr);
        ASSERT_EQ(std::setvbuf(out.f, nullptr, _IONBF, 0), 0);
        const std::size_t limit = c.limitBlocks * blockOut + c.limitExtra;
        const Bytes user = RandomBytes(c.heldBytes + c.callBytes, 11);
        ImageWriter writer(out.f, c.mode);
        std::size_t taken;
        {
            FileSizeLimit fileSize(limit);
            ASSERT_EQ(writer.WriteBytes(user.data(), c.heldBytes), c.heldBytes);
            taken = writer.WriteBytes(user.data() + c.heldBytes, c.callBytes);
            EXPECT_EQ(writer.FlushTail(), 0);
        }

        // The call's own bytes inside the blocks that got out whole.
        const std::size_t inWholeBlocks = c.limitBlocks * kBlockUserBytes;
        EXPECT_EQ(taken, inWholeBlocks > c.heldBytes ? inWholeBlocks - c.heldBytes : 0);
        EXPECT_EQ(writer.Fill(), 0u) << "the failed block is dropped";
        const Bytes image = ReadAll(out.f);
        EXPECT_EQ(writer.BytesWritten(), image.size());
        EXPECT_EQ(image.size(), limit);
        const Bytes expected = ExpectedImage(user, c.mode);
        ASSERT_GE(expected.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), expected.begin()))
            << "the blocks before the failure differ";
    }
}

// An unbuffered cookie stream whose write fails: glibc's fwrite still returns the full count and
// only sets the error flag. The failure must stop the call all the same.
TEST(ImageWriter, AFailureShownOnlyByTheErrorFlagStopsTheCall)
{
    struct Limited {
        std::size_t left;
    };
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char*, std::size_t size) -> ssize_t {
        auto* limited = static_cast<Limited*>(cookie);
        if (limited->left < size) {
            errno = ENOSPC;
            return -1;
        }
        limited->left -= size;
        return static_cast<ssize_t>(size);
    };
    for (int mode : {ImageWriter::kRaw, ImageWriter::kPlain}) {
        SCOPED_TRACE(mode);
        const std::size_t blockOut = mode == ImageWriter::kPlain ? kBlockUserBytes : kRawBlockBytes;
        Limited limited{5 * blockOut};  // takes five blocks
        std::FILE* f = fopencookie(&limited, "w", io);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::setvbuf(f, nullptr, _IONBF, 0), 0);
        {
            ImageWriter writer(f, mode);
            const Bytes user = RandomBytes(40 * kBlockUserBytes, 12);
            ASSERT_EQ(writer.WriteBytes(user.data(), 2048), 2048u);
            EXPECT_EQ(writer.WriteBytes(user.data() + 2048, user.size() - 2048),
                      5 * kBlockUserBytes - 2048);
            EXPECT_EQ(writer.FlushTail(), 0);
        }
        std::fclose(f);
    }
}

TEST(ImageWriter, RefusesANullStreamOrAnUnknownMode)
{
    TmpFile out;
    EXPECT_THROW(ImageWriter(nullptr, ImageWriter::kRaw), std::invalid_argument);
    EXPECT_THROW(ImageWriter(out.f, 3), std::invalid_argument);
    EXPECT_THROW(ImageWriter(out.f, -1), std::invalid_argument);
}

}  // namespace
}  // namespace orvane::montu
