// Writing a laid-out volume: its size, the file data, and every way the data can fail.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/montu/async_stream.h"
#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/source_tree.h"
#include "authoring/montu/volume_writer.h"
#include "test_util.h"

using namespace orvane::montu;
namespace fs = std::filesystem;

namespace {

class VolumeWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.Valid());
        dir_ = tmp_.Path();
    }

    fs::path File(const std::string& name, const std::string& data)
    {
        std::ofstream(dir_ / name, std::ios::binary) << data;
        return dir_ / name;
    }
    void AddAll()
    {
        std::vector<SourceProblem> problems;
        for (const auto& e : fs::directory_iterator(dir_)) AddSourceTree(list_, nullptr, e.path(), problems);
        ASSERT_TRUE(problems.empty());
    }
    // Writes the whole volume into memory; `failAfter` bytes accepted before writes fail.
    int Write(std::vector<std::uint8_t>& img, std::uint64_t failAfter = ~0ull,
              std::function<bool()> aborted = nullptr)
    {
        std::tm now{};
        builder_.Reset();
        builder_.BuildFileSystem(list_.Head(), now);
        VolumeOutput out;
        out.write = [&](const void* p, std::size_t n) {
            if (img.size() + n > failAfter) return false;
            auto* b = static_cast<const std::uint8_t*>(p);
            img.insert(img.end(), b, b + n);
            return true;
        };
        out.aborted = std::move(aborted);
        return WriteVolume(builder_, now, out, &failure_);
    }
    // The bytes of the file whose disc name is `name` (from its ISO record's extent).
    std::string DataOf(const std::vector<std::uint8_t>& img, const std::u16string& name,
                       std::uint64_t length)
    {
        for (IsoFileNode* n = list_.Head(); n; n = n->next) {
            if (FileNamePart(n->imagePath) != name) continue;
            const std::uint8_t* r = builder_.IsoArea().data() + n->isoRecordPos;
            const std::uint32_t extent = r[2] | r[3] << 8 | r[4] << 16 | r[5] << 24;
            return std::string(reinterpret_cast<const char*>(img.data()) + extent * 2048ull, length);
        }
        return {};
    }

    orvane::test::TempDir tmp_{"montu-writer"};
    fs::path dir_;
    IsoFileList list_;
    IsoImageBuilder builder_;
    VolumeFailure failure_;
};

TEST_F(VolumeWriterTest, WritesExactlyTheVolumeSize)
{
    // Data ending on a multiple of 16 sectors at or above 600 gets no zero sectors after it.
    File("a.bin", std::string(2048 * 615 - 100, 'a'));
    AddAll();
    std::vector<std::uint8_t> img;
    ASSERT_EQ(Write(img), kVolumeOk);
    EXPECT_EQ(builder_.Total(), 640u);
    EXPECT_EQ(builder_.VolumeSize(), 640u);
    EXPECT_EQ(img.size(), 640u * 2048);
    EXPECT_EQ(DataOf(img, u"a.bin", 2048 * 615 - 100), std::string(2048 * 615 - 100, 'a'));
    // The padding after the file's last byte is zero.
    EXPECT_EQ(img[25 * 2048 + 2048 * 615 - 100], 0);
    // A smaller file: zero sectors fill the volume up to its size.
    ClearNodeList(list_.Head());
    File("a.bin", "x");
    AddAll();
    img.clear();
    ASSERT_EQ(Write(img), kVolumeOk);
    EXPECT_EQ(builder_.Total(), 26u);
    EXPECT_EQ(img.size(), 608u * 2048);
}

TEST_F(VolumeWriterTest, ElfFilesArePaddedWithZerosToTheirRecordedSize)
{
    const std::string data(70000, '\x7f');
    File("BOOT.ELF", data);
    AddAll();
    std::vector<std::uint8_t> img;
    ASSERT_EQ(Write(img), kVolumeOk);
    EXPECT_EQ(list_.Head()->size, 131072u);
    const std::string recorded = DataOf(img, u"BOOT.ELF", 131072);
    EXPECT_EQ(recorded.substr(0, 70000), data);
    EXPECT_EQ(recorded.substr(70000), std::string(131072 - 70000, '\0'));
}

TEST_F(VolumeWriterTest, SourceProblemsAfterTheAddStopTheVolume)
{
    struct Case {
        const char* what;
        int expected;
        void (*change)(const fs::path& file);
    } cases[] = {
        {"vanished", kVolumeOpenFailed, [](const fs::path& f) { fs::remove(f); }},
        {"shrunk", kVolumeReadFailed, [](const fs::path& f) { fs::resize_file(f, 100); }},
        {"replaced by a FIFO", kVolumeOpenFailed,
         [](const fs::path& f) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearNodeList(list_.Head());
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        File("first.bin", "1");
        const fs::path victim = File("victim.bin", std::string(10000, 'v'));
        AddAll();
        c.change(victim);
        std::vector<std::uint8_t> img;
        EXPECT_EQ(Write(img), c.expected);
        ASSERT_NE(failure_.node, nullptr);
        EXPECT_EQ(failure_.node->sourcePath, victim.string());
    }
}

TEST_F(VolumeWriterTest, WriteFailuresAndAbortAreReported)
{
    File("a.bin", std::string(100000, 'a'));
    AddAll();
    // A failure in the header, in the file data, and in the zero sectors at the end.
    for (std::uint64_t failAfter : {20 * 2048ull, 40 * 2048ull, 580 * 2048ull}) {
        std::vector<std::uint8_t> img;
        EXPECT_EQ(Write(img, failAfter), kVolumeWriteFailed) << failAfter;
    }
    int polls = 0;
    std::vector<std::uint8_t> img;
    EXPECT_EQ(Write(img, ~0ull, [&] { return ++polls > 1; }), kVolumeAborted);
}

TEST_F(VolumeWriterTest, AsyncStreamKeepsOrderAndReportsFailures)
{
    // Bytes arrive in order, in writes of every size.
    std::string data;
    for (int i = 0; data.size() < (5u << 20); ++i) data += std::to_string(i) + ",";
    const fs::path file = dir_ / "async.bin";
    std::FILE* f = OpenAsyncStream(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_NE(f, nullptr);
    for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 100003 + 1)
        ASSERT_EQ(std::fwrite(data.data() + at, 1, std::min(step, data.size() - at), f),
                  std::min(step, data.size() - at));
    EXPECT_EQ(std::fclose(f), 0);
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == data);

    // A device that takes nothing: the failure shows by the close at the latest, whether the
    // bytes filled many buffers or only part of one.
    for (std::size_t size : {std::size_t{100}, std::size_t{30} << 20}) {
        std::FILE* full = OpenAsyncStream(::open("/dev/full", O_WRONLY));
        ASSERT_NE(full, nullptr);
        const std::string bytes(size, 'x');
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), full) == bytes.size();
        const bool closed = std::fclose(full) == 0;
        EXPECT_FALSE(written && closed) << size;
        EXPECT_FALSE(closed) << size;
    }
}

TEST_F(VolumeWriterTest, PipelinedSinkKeepsOrderAndReportsFailures)
{
    std::string got;
    std::string data;
    for (int i = 0; data.size() < (9u << 20); ++i) data += std::to_string(i) + ";";
    {
        PipelinedSink pipe([&](const void* p, std::size_t n) {
            got.append(static_cast<const char*>(p), n);
            return true;
        });
        for (std::size_t at = 0, step = 7; at < data.size(); at += step, step = step * 5 % 300007 + 1)
            ASSERT_TRUE(pipe.Write(data.data() + at, std::min(step, data.size() - at)));
        EXPECT_TRUE(pipe.Finish());
    }
    EXPECT_TRUE(got == data);

    // A sink that fails after 3 MiB: later writes or the finish say so.
    std::size_t taken = 0;
    PipelinedSink failing([&](const void*, std::size_t n) {
        if (taken >= (3u << 20)) return false;
        taken += n;
        return true;
    });
    bool allWritten = true;
    for (int i = 0; i < 64 && allWritten; ++i) allWritten = failing.Write(data.data(), 1 << 18);
    const bool finished = failing.Finish();
    EXPECT_FALSE(finished);
}

}  // namespace
