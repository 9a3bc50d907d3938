// Writing a laid-out volume: its size, the file data, and every way the data can fail.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/source_tree.h"
#include "authoring/montu/volume_writer.h"

using namespace orvane::montu;
namespace fs = std::filesystem;

namespace {

class VolumeWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "montu-writer-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path File(const std::string& name, const std::string& data) {
        std::ofstream(dir_ / name, std::ios::binary) << data;
        return dir_ / name;
    }
    void AddAll() {
        std::vector<SourceProblem> problems;
        for (const auto& e : fs::directory_iterator(dir_)) AddSourceTree(list_, nullptr, e.path(), problems);
        ASSERT_TRUE(problems.empty());
    }
    // Writes the whole volume into memory; `failAfter` bytes accepted before writes fail.
    int Write(std::vector<std::uint8_t>& img, std::uint64_t failAfter = ~0ull,
              std::function<bool()> aborted = nullptr) {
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
                       std::uint64_t length) {
        for (IsoFileNode* n = list_.Head(); n; n = n->next) {
            if (FileNamePart(n->imagePath) != name) continue;
            const std::uint8_t* r = builder_.IsoArea().data() + n->isoRecordPos;
            const std::uint32_t extent = r[2] | r[3] << 8 | r[4] << 16 | r[5] << 24;
            return std::string(reinterpret_cast<const char*>(img.data()) + extent * 2048ull, length);
        }
        return {};
    }

    fs::path dir_;
    IsoFileList list_;
    IsoImageBuilder builder_;
    VolumeFailure failure_;
};

TEST_F(VolumeWriterTest, WritesExactlyTheVolumeSize) {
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

TEST_F(VolumeWriterTest, ElfFilesArePaddedWithZerosToTheirRecordedSize) {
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

TEST_F(VolumeWriterTest, SourceProblemsAfterTheAddStopTheVolume) {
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

TEST_F(VolumeWriterTest, WriteFailuresAndAbortAreReported) {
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

} // namespace
