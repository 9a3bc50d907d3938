/*
 * Tests the track-source layer. OpenTrackSourceFile checks a WAVE, AIFF or raw file and reports
 * where its sample data starts and how long it is. FileSource does exact reads and seeks,
 * CreateFileSource opens a file positioned at the data or throws MSGVEC, and SwapBytes16 swaps
 * byte pairs. Small builders assemble RIFF and AIFF files byte by byte, with declared sizes that
 * may disagree with the bytes actually present, and the fixture writes them into a temporary
 * directory. Refusals come back as negative codes from OpenTrackSourceFile and as thrown records
 * from CreateFileSource.
 */
#include "recording/write/track_source.h"

#include "recording/scsi/msgvec.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane::recording;

namespace {

using Bytes = std::vector<uint8_t>;

// One byte at a time: a range insert into a vector that may be empty has g++ 12 warn of an
// overflow that cannot happen.
void Put(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(id[i]));
}
// Appends the low n bytes of v, least significant first: Le(b, 0x1234, 2) adds 0x34, 0x12.
void Le(Bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
// Appends the same bytes most significant first, as the AIFF builder needs: Be(b, 18, 4) adds 0,
// 0, 0, 18.
void Be(Bytes& b, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The defaults describe 16-bit stereo PCM at 44100 Hz with a 16-byte fmt body; the cases change
// one field at a time through designated initialisers.
struct Fmt {
    uint16_t tag = 1, channels = 2;
    uint32_t rate = 44100;
    uint16_t align = 4, bits = 16;
    uint32_t size = 16;
};

Bytes FmtChunk(const Fmt& f)
{
    Bytes b;
    Put(b, "fmt ");
    Le(b, f.size, 4);
    Le(b, f.tag, 2);
    Le(b, f.channels, 2);
    Le(b, f.rate, 4);
    // The byte rate is written as rate times block align, so it stays consistent with whatever
    // fields a case changes.
    Le(b, f.rate * f.align, 4);
    Le(b, f.align, 2);
    Le(b, f.bits, 2);
    // A larger size gets zero bytes after the 16 standard ones: size 18 adds 2, which moves the
    // data chunk to offset 46.
    b.resize(b.size() + (f.size > 16 ? f.size - 16 : 0));
    // A smaller size cuts the body to that many bytes but keeps the declared size: size 14 drops
    // the bits field and leaves 22 bytes.
    if (f.size < 16)
        b.resize(8 + f.size);
    return b;
}

// The declared and actual sizes are separate so a chunk can claim more or fewer bytes than it
// carries. The filler starts at 1 and steps by 7.
Bytes Chunk(const char* id, uint32_t declared, size_t actual)
{
    Bytes b;
    Put(b, id);
    Le(b, declared, 4);
    for (size_t i = 0; i < actual; ++i)
        b.push_back(uint8_t(i * 7 + 1));
    return b;
}

// The RIFF size covers WAVE and all chunks; riffSizeDelta makes it claim bytes the file does not
// have.
Bytes Riff(const std::vector<Bytes>& chunks, int riffSizeDelta = 0)
{
    Bytes body;
    Put(body, "WAVE");
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    Put(b, "RIFF");
    Le(b, uint32_t(body.size() + riffSizeDelta), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

class TrackSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.Valid());
        dir_ = tmp_.Path();
    }

    // Overwrites the named file in the temporary directory and returns its path; the cases share
    // t.wav and a.aif.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        auto p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }

    orvane::test::TempDir tmp_{"track-source"};
    fs::path dir_;
};

TEST_F(TrackSourceTest, WaveFilesAcceptedAndRefused)
{
    struct Case {
        const char* name;
        Bytes file;
        int expected;
        uint64_t offset, length;
    };
    // The 12-byte RIFF header, 24-byte fmt chunk and 8-byte data header put the data at offset 44.
    // A 6-byte LIST chunk adds 14, giving 58, and an 18-byte fmt adds 2, giving 46. The length is
    // the declared data size even when more bytes follow.
    const Case cases[] = {
        {"plain 44-byte header", Riff({FmtChunk({}), Chunk("data", 8, 8)}), 1, 44, 8},
        {"LIST between fmt and data", Riff({FmtChunk({}), Chunk("LIST", 6, 6), Chunk("data", 4, 4)}), 1, 58, 4},
        {"fmt with extension", Riff({FmtChunk({.size = 18}), Chunk("data", 4, 4)}), 1, 46, 4},
        {"file longer than the data chunk", Riff({FmtChunk({}), Chunk("data", 4, 100)}), 1, 44, 4},
        {"mono", Riff({FmtChunk({.channels = 1, .align = 2}), Chunk("data", 4, 4)}), -117, 0, 0},
        {"22050 Hz", Riff({FmtChunk({.rate = 22050}), Chunk("data", 4, 4)}), -117, 0, 0},
        {"8-bit", Riff({FmtChunk({.align = 2, .bits = 8}), Chunk("data", 4, 4)}), -117, 0, 0},
        {"not PCM", Riff({FmtChunk({.tag = 3}), Chunk("data", 4, 4)}), -117, 0, 0},
        {"fmt of 14 bytes", Riff({FmtChunk({.size = 14}), Chunk("data", 4, 4)}), -117, 0, 0},
        {"fmt of 82 bytes", Riff({FmtChunk({.size = 82}), Chunk("data", 4, 4)}), -117, 0, 0},
        {"data before fmt", Riff({Chunk("data", 4, 4), FmtChunk({})}), -117, 0, 0},
        {"data before fmt and after it", Riff({Chunk("data", 4, 4), FmtChunk({}), Chunk("data", 4, 4)}), -117, 0, 0},
        {"data past the end", Riff({FmtChunk({}), Chunk("data", 400, 4)}), -117, 0, 0},
        {"RIFF size past the end", Riff({FmtChunk({}), Chunk("data", 4, 4)}, 9), -117, 0, 0},
        {"no data chunk", Riff({FmtChunk({})}), -117, 0, 0},
        {"truncated header", Bytes{'R', 'I', 'F', 'F', 0}, -117, 0, 0},
        {"empty", Bytes{}, -117, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 777 is a sentinel: a refused file must leave both outputs untouched.
        uint64_t offset = 777, length = 777;
        EXPECT_EQ(OpenTrackSourceFile(Write("t.wav", c.file), kTrackFileWave, offset, length), c.expected);
        EXPECT_EQ(offset, c.expected == 1 ? c.offset : 777);
        EXPECT_EQ(length, c.expected == 1 ? c.length : 777);
    }
}

// The frame count is samples divided by 4, as for two 16-bit channels, whatever channels says. The
// 10 rate bytes are copied exactly as given.
Bytes Aiff(uint16_t channels, const uint8_t (&rate)[10], uint32_t ssndDeclared, size_t samples)
{
    Bytes body;
    Put(body, "AIFF");
    Put(body, "COMM");
    Be(body, 18, 4);
    Be(body, channels, 2);
    Be(body, uint32_t(samples / 4), 4);
    Be(body, 16, 2);
    body.insert(body.end(), rate, rate + 10);
    Put(body, "SSND");
    // The SSND size includes the 8 bytes of offset and block size, so 16 samples are declared as
    // 24.
    Be(body, ssndDeclared, 4);
    Be(body, 0, 4);  // offset
    Be(body, 0, 4);  // block size
    for (size_t i = 0; i < samples; ++i)
        body.push_back(uint8_t(i));
    Bytes b;
    Put(b, "FORM");
    Be(b, uint32_t(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST_F(TrackSourceTest, AiffFilesAcceptedAndRefused)
{
    const uint8_t r44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    const uint8_t r48000[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    uint64_t offset = 0, length = 0;
    ASSERT_EQ(OpenTrackSourceFile(Write("a.aif", Aiff(2, r44100, 8 + 16, 16)), kTrackFileAiff, offset, length), 1);
    // 12 (FORM header) + 26 (COMM) + 8 (SSND header) + 8 (offset and block size)
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(length, 16u);
    // Each of these files changes one thing: the rate, a single channel, an SSND size past the
    // end, or no samples at all. Every one gives -118.
    EXPECT_EQ(OpenTrackSourceFile(Write("a.aif", Aiff(2, r48000, 24, 16)), kTrackFileAiff, offset, length), -118);
    EXPECT_EQ(OpenTrackSourceFile(Write("a.aif", Aiff(1, r44100, 24, 16)), kTrackFileAiff, offset, length), -118);
    EXPECT_EQ(OpenTrackSourceFile(Write("a.aif", Aiff(2, r44100, 400, 16)), kTrackFileAiff, offset, length), -118);
    EXPECT_EQ(OpenTrackSourceFile(Write("a.aif", Aiff(2, r44100, 4, 0)), kTrackFileAiff, offset, length), -118);
}

TEST_F(TrackSourceTest, RawFilesAreWholeAndLimitedBelow4GiB)
{
    uint64_t offset = 9, length = 9;
    // Neither a missing path nor a directory is accepted as a raw file; both give -110.
    EXPECT_EQ(OpenTrackSourceFile((dir_ / "missing").string(), kTrackFileRaw, offset, length), -110);
    EXPECT_EQ(OpenTrackSourceFile(dir_.string(), kTrackFileRaw, offset, length), -110);  // a folder

    std::string raw = Write("raw.bin", Bytes(2352 * 3, 0x55));
    ASSERT_EQ(OpenTrackSourceFile(raw, kTrackFileRaw, offset, length), 1);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length, 2352u * 3);

    // Sparse files: no disk space used.
    for (auto [size, expected] : {std::pair<uint64_t, int>{(1ull << 32) - 1, 1}, {1ull << 32, -155}}) {
        // The file is created empty, then extended to the test size by truncate.
        std::string big = Write("big.bin", {});
        ASSERT_EQ(::truncate(big.c_str(), off_t(size)), 0);
        EXPECT_EQ(OpenTrackSourceFile(big, kTrackFileRaw, offset, length), expected) << size;
    }
}

TEST_F(TrackSourceTest, FileSourceReadsExactly)
{
    auto src = FileSource::Open(Write("f.bin", Bytes{1, 2, 3, 4, 5}));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->GetSize(), 5u);
    uint8_t buf[4];
    ASSERT_TRUE(src->SeekFromStart(1));
    ASSERT_TRUE(src->Read(buf, 3));
    EXPECT_EQ(buf[0], 2);
    // Read succeeds only for the full count, so asking for 4 bytes with 1 left fails.
    EXPECT_FALSE(src->Read(buf, 4));  // only one byte is left
    // Two bytes before the end is offset 3, so the read returns 4 and 5.
    ASSERT_TRUE(src->SeekFromEnd(-2));
    ASSERT_TRUE(src->Read(buf, 2));
    EXPECT_EQ(buf[1], 5);
    EXPECT_TRUE(src->Close());
    // Closing a source that is already closed still succeeds.
    EXPECT_TRUE(src->Close());
}

TEST_F(TrackSourceTest, CreateFileSourceStartsAtTheDataOrThrowsWithThePath)
{
    std::string wav = Write("s.wav", Riff({FmtChunk({}), Chunk("data", 4, 4)}));
    auto src = CreateFileSource(wav, kTrackFileWave, 44, 4);
    uint8_t first = 0;
    ASSERT_TRUE(src->Read(&first, 1));
    EXPECT_EQ(first, 1);  // the first byte of the data chunk's body

    // A seek that fails is a read failure with no cause of its own.
    try {
        CreateFileSource(wav, kTrackFileWave, uint64_t(1) << 63, 4);
        FAIL() << "no throw";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, -112);
        EXPECT_EQ(e.secondCode, 1);
    }

    std::string missing = (dir_ / "gone.wav").string();
    try {
        CreateFileSource(missing, kTrackFileWave, 44, 4);
        FAIL() << "no throw";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, -108);
        // The path is the record's only argument.
        ASSERT_EQ(e.argCount, 1);
        EXPECT_EQ(e.args[0].Text(), missing);
    }
}

TEST_F(TrackSourceTest, OnlyRegularFilesAreOpenedAndAFifoNeverBlocks)
{
    const std::string fifo = (dir_ / "track.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir_ / "folder.raw").string();
    fs::create_directory(folder);
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        // Run where a hang can be seen and ended: a writer opening the FIFO releases an open that
        // waits for one.
        auto opened = std::async(std::launch::async, [&] {
            std::vector<int> codes;
            for (uint8_t type : {kTrackFileWave, kTrackFileRaw}) {
                uint64_t offset = 0, length = 0;
                codes.push_back(OpenTrackSourceFile(path, type, offset, length));
            }
            try {
                CreateFileSource(path, kTrackFileRaw, 0, 4);
                codes.push_back(1);
            } catch (const MSGVEC& e) {
                codes.push_back(e.code);
            }
            return codes;
        });
        // Each 5-second timeout records a failure, then opens the path for writing without
        // blocking. For a FIFO, that lets a reader's blocked open return.
        while (opened.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "opening waited for a writer";
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // For both paths, OpenTrackSourceFile gives -110 for WAVE and raw alike, and
        // CreateFileSource throws -108.
        EXPECT_EQ(opened.get(), (std::vector<int>{-110, -110, -108}));
    }
}

// Swaps each byte pair in place; an odd last byte has no partner and stays where it is.
TEST(SwapBytes16, SwapsWordsAndKeepsAnOddLastByte)
{
    uint8_t even[] = {1, 2, 3, 4};
    SwapBytes16(even, 4);
    EXPECT_EQ(std::vector<uint8_t>(even, even + 4), (std::vector<uint8_t>{2, 1, 4, 3}));
    uint8_t odd[] = {1, 2, 3};
    SwapBytes16(odd, 3);
    EXPECT_EQ(std::vector<uint8_t>(odd, odd + 3), (std::vector<uint8_t>{2, 1, 3}));
}

}  // namespace
