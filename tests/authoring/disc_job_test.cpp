// The disc job's images: byte layouts from their own numbers, the raw blocks checked by an
// independent Reed-Solomon decoder, the volume inside read back by osirrox, and every failure
// path saying so.

#include <gtest/gtest.h>

#include "raw_block_check.h"
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "authoring/disc_job.h"
#include "test_util.h"

using namespace orvane::authoring;
namespace fs = std::filesystem;
using orvane::test::Quote;
using orvane::test::Shell;

namespace {

// A raw sector is 2352 bytes and a raw block is 16 of them (37,632 bytes); the image sizes below
// are all built from these two numbers.
constexpr std::uint64_t kSector = 2352;
constexpr std::uint64_t kBlock = 16 * kSector;
// In a .bin image, a run of 29 zero-filled raw blocks comes before the preamble, so the first
// non-zero byte of the image sits at this offset.
constexpr std::uint64_t kLeadBlockBytes = 29 * kBlock;  // 1,091,328
// Track 1 spans 472 raw sectors, which is the cue sheet's 00:06:22 for track 2 (6 × 75 + 22 =
// 472). 472 − 29 × 16 = 8, so track 2 starts 8 raw sectors into the blocks that follow the
// preamble.
constexpr std::uint64_t kTrack1Bytes = 472 * kSector;   // 1,110,144

// Creates or truncates `p` and writes `data` verbatim. Binary mode keeps bytes such as NUL and
// '\x7f' unchanged.
void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

using orvane::test::Contents;
using orvane::test::ReadFile;

// Reads four bytes at `at` as a little-endian value: bytes 01 02 03 04 give 0x04030201. The top
// byte is widened to 32 bits before its shift of 24; the lower three fit in the promoted int. The
// caller must ensure at + 3 is inside `s`.
std::uint32_t Le32(const std::string& s, std::size_t at)
{
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
           static_cast<unsigned char>(s[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The user bytes of `blocks` raw blocks starting at `at`, each block verified.
std::string UserData(const std::string& file, std::uint64_t at, std::uint64_t blocks)
{
    // Blocks are taken at at + b × kBlock and handed in order to CheckRawBlock, and the user bytes
    // it returns are appended. `file` must hold at + blocks × kBlock bytes, because nothing here
    // checks the bound.
    std::string user;
    for (std::uint64_t b = 0; b < blocks; ++b)
        user += orvane::testing::CheckRawBlock(reinterpret_cast<const unsigned char*>(file.data() + at + b * kBlock));
    return user;
}

// Records every message number and every skipped (path, reason) pair in call order, so tests can
// compare exact sequences or check that nothing was shown.
class RecordingNotifier : public DiscJobNotifier {
public:
    void ShowMessage(int number) override { messages.push_back(number); }
    void SourceSkipped(const std::string& path, const std::string& reason) override
    {
        skipped.emplace_back(path, reason);
    }
    std::vector<int> messages;
    std::vector<std::pair<std::string, std::string>> skipped;
};

class DiscJobTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder holding empty src and out folders. The job writes
    // its images into out.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.Valid());
        dir_ = tmp_.Path();
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "out");
        job_.SetOutputFolder(dir_ / "out");
    }

    // Adds what a compilation holds: the entry, then (for a folder) its contents, each naming
    // the disc folder that holds it by the source names.
    void AddTree(const fs::path& path, const std::u16string& folder = u"")
    {
        // Adds the entry itself into disc folder `folder` (empty for the root), then recurses.
        // Sorting fixes the add order, since directory_iterator's order is unspecified. Children
        // name their folder by source names: under src/[2004] Album the folder is u"\\src\\[2004]
        // Album", even though the disc calls that folder _2004__Album.
        job_.AddFile(path, std::nullopt, true, folder, true);
        if (!fs::is_directory(path)) return;
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(path)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        const std::u16string inner = folder + u"\\" + orvane::montu::FromUtf8(path.filename().string());
        for (const auto& e : entries) AddTree(e, inner);
    }

    // WriteVolume with two null arguments yields the volume's sector count, which SetTotalSectors
    // hands back to the job. Every test calls this before MakeImage, and the count must be
    // positive.
    std::uint32_t DryRun()
    {
        const std::int64_t v = job_.WriteVolume(nullptr, nullptr);
        EXPECT_GT(v, 0);
        job_.SetTotalSectors(static_cast<std::uint32_t>(v));
        return static_cast<std::uint32_t>(v);
    }

    // Extracts a plain volume with osirrox and returns every file by its path on the disc.
    std::map<std::string, std::string> Extract(const std::string& volume)
    {
        // Writes the volume to volume.iso, has osirrox extract its root into x, and keys each
        // regular file by its path relative to x. The ISO and x are removed afterwards, so the
        // next call starts from an empty folder.
        std::map<std::string, std::string> files;
        WriteFile(dir_ / "volume.iso", volume);
        EXPECT_EQ(Shell("osirrox -indev " + Quote(dir_ / "volume.iso") + " -extract / " + Quote(dir_ / "x") + " 2>&1").status, 0);
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "x"))
            if (e.is_regular_file()) files[fs::relative(e.path(), dir_ / "x").string()] = ReadFile(e.path());
        EXPECT_TRUE(orvane::test::RemoveTree(dir_ / "x"));
        fs::remove(dir_ / "volume.iso");
        return files;
    }

    // No image under its final name and no temporary file left in the output folder.
    void ExpectNoOutput()
    {
        // gtest evaluates the streamed message only when the check fails, so left.front() is read
        // only when something is left and the vector is non-empty.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_ / "out")) left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }

    // Member order matters here. tmp_ and notifier_ are constructed before job_, which holds a
    // pointer to notifier_, and they are destroyed after it.
    orvane::test::TempDir tmp_{"montu-job"};
    fs::path dir_;
    RecordingNotifier notifier_;
    CDiscJob job_{&notifier_};
};

TEST_F(DiscJobTest, EmptyCompilationFileSizesForEachCompatibility)
{
    struct Case {
        int compat;
        std::uint64_t bin, wav;
    } cases[] = {
        {0, 2559096, 1430180}, {1, 2559168, 1430252}, {2, 2559192, 1430276}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compat);
        job_.SetCompatibility(c.compat);
        EXPECT_EQ(DryRun(), 608u);
        fs::path image, cue;
        job_.SetBurn(false);
        ASSERT_EQ(job_.MakeImage(image, cue, nullptr), CDiscJob::kImageMade);
        EXPECT_EQ(fs::file_size(image), c.bin);
        EXPECT_EQ(image, dir_ / "out" / "KOL9_DATA.bin");
        EXPECT_EQ(cue, dir_ / "out" / "KOL9_DATA.cue");
        // The same job makes both targets in turn. With burning on, the image is audio.wav rather
        // than the .bin, and DeleteWorkFiles removes it.
        job_.SetBurn(true);
        ASSERT_EQ(job_.MakeImage(image, cue, nullptr), CDiscJob::kImageMade);
        EXPECT_EQ(image.filename(), "audio.wav");
        EXPECT_EQ(fs::file_size(image), c.wav);
        job_.DeleteWorkFiles();
        EXPECT_FALSE(fs::exists(image));
    }
    EXPECT_TRUE(notifier_.messages.empty());
}

TEST_F(DiscJobTest, DataImageLayoutAndItsVolume)
{
    WriteFile(dir_ / "src" / "BOOT.ELF", std::string(70000, '\x7f'));
    fs::create_directories(dir_ / "src" / "[2004] Album");
    WriteFile(dir_ / "src" / "[2004] Album" / "track one.mp3", Contents(5000, 1));
    WriteFile(dir_ / "src" / "photo.jpg", Contents(250000, 2));
    AddTree(dir_ / "src");
    ASSERT_TRUE(job_.Skipped().empty());
    job_.SetCompatibility(2);
    const std::uint32_t v = DryRun();
    fs::path image, cue;
    ASSERT_EQ(job_.MakeImage(image, cue, nullptr), CDiscJob::kImageMade);
    EXPECT_TRUE(notifier_.messages.empty());

    EXPECT_EQ(ReadFile(cue), "FILE \"KOL9_DATA.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 00:06:22\n");
    const std::string bin = ReadFile(image);
    // This is the compatibility-2 preamble length. It matches 104 + 1 + 15 bytes of header plus a
    // 96-byte repeat (120 + 96 = 216).
    const std::uint64_t p = 216;
    // Lead blocks, preamble, then v + 16 raw sectors: 8 lead sectors, the volume, and 8 padding
    // sectors.
    ASSERT_EQ(bin.size(), kLeadBlockBytes + p + (v + 16) * kSector);
    EXPECT_EQ(bin.find_first_not_of('\0'), kLeadBlockBytes);
    // The preamble: 104 printable characters, a 0, fifteen 0xFF, then its first 96 bytes again.
    const std::string pre = bin.substr(kLeadBlockBytes, p);
    for (int i = 0; i < 104; ++i) EXPECT_TRUE(pre[i] >= 0x20 && pre[i] < 0x7F) << i;
    EXPECT_EQ(pre[104], '\0');
    EXPECT_EQ(pre.substr(105, 15), std::string(15, '\xff'));
    // substr(120) is the last 96 bytes (216 − 120), and they must repeat bytes 0 to 95.
    EXPECT_EQ(pre.substr(120), pre.substr(0, 96));
    // The marker sector starts track 2's data, P bytes after the track's start.
    EXPECT_EQ(bin.substr(kTrack1Bytes + p, 50), "814.28 VOSK'S MAGIC CDDA 814.28 VOSK'S MAGIC CDDA\n");

    // Every raw block decodes cleanly; their user sectors are 8 lead sectors, the volume, and 8
    // zero sectors that complete the last block.
    const std::string user = UserData(bin, kLeadBlockBytes + p, (v + 16) / 16);
    EXPECT_EQ(user.substr(0, 8 * 2048), std::string(8 * 2048, '\0'));
    EXPECT_EQ(user.substr(user.size() - 8 * 2048), std::string(8 * 2048, '\0'));
    const std::string volume = user.substr(8 * 2048, v * 2048ull);
    // "CD001" at byte 1 of volume sector 16 is the ISO 9660 standard identifier in the first
    // volume descriptor.
    EXPECT_EQ(volume.substr(16 * 2048 + 1, 5), "CD001");

    ORVANE_REQUIRE_TOOL("osirrox", "xorriso");
    const auto files = Extract(volume);
    // The extracted BOOT.ELF is expected at 131,072 bytes: the 70,000 source bytes followed by
    // zeros.
    std::string elf = std::string(70000, '\x7f') + std::string(131072 - 70000, '\0');
    EXPECT_EQ(files.size(), 3u);
    EXPECT_TRUE(files.at("src/BOOT.ELF") == elf);
    // The expected path shows the brackets and spaces of the source names replaced by underscores
    // on the disc.
    EXPECT_TRUE(files.at("src/_2004__Album/track_one.mp3") == Contents(5000, 1));
    EXPECT_TRUE(files.at("src/photo.jpg") == Contents(250000, 2));
}

TEST_F(DiscJobTest, RecorderFilesAndTheirHeaders)
{
    WriteFile(dir_ / "src" / "a.bin", Contents(100000, 3));
    AddTree(dir_ / "src");
    job_.SetBurn(true);
    job_.SetCompatibility(1);
    const std::uint32_t v = DryRun();
    fs::path image, cue;
    ASSERT_EQ(job_.MakeImage(image, cue, nullptr), CDiscJob::kImageMade);
    const std::string wav = ReadFile(image);
    // Compatibility 1 has a 192-byte preamble. n is the length of the data chunk, the preamble
    // plus v raw sectors, with no lead blocks and no padding sectors in the .wav.
    const std::uint64_t p = 192, n = v * kSector + p;
    ASSERT_EQ(wav.size(), 44 + p + v * kSector);
    // The header declares the preamble and every raw block, so all of them reach the disc.
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 more header bytes (4 + 24 + 8)
    // plus n.
    EXPECT_EQ(Le32(wav, 4), n + 36);
    EXPECT_EQ(wav.substr(8, 16), std::string("WAVEfmt \x10\0\0\0\x01\0\x02\0", 16));
    EXPECT_EQ(Le32(wav, 24), 44100u);
    // 176,400 = 44,100 × 4, the rate times the 4-byte frame declared just below.
    EXPECT_EQ(Le32(wav, 28), 176400u);
    EXPECT_EQ(wav.substr(32, 8), std::string("\x04\0\x10\0"
                                             "data",
                                             8));
    EXPECT_EQ(Le32(wav, 40), n);
    // In the .wav the raw blocks follow the preamble directly, so the marker is the first thing
    // after it.
    EXPECT_EQ(wav.substr(44 + p, 50).substr(0, 6), "814.28");
    // Only v / 16 blocks exist here. The volume starts at user byte 0, unlike the .bin, where 8
    // lead sectors precede it.
    const std::string user = UserData(wav, 44 + p, v / 16);

    const fs::path track1 = job_.GetWorkRoot() / "TRACK1.WAV";
    ASSERT_TRUE(CDiscJob::WriteSilentTrack(track1));
    const std::string t1 = ReadFile(track1);
    const unsigned char header[44] = {0x52, 0x49, 0x46, 0x46, 0xa4, 0xf0, 0x10, 0x00, 0x57, 0x41, 0x56,
                                      0x45, 0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                      0x02, 0x00, 0x44, 0xac, 0x00, 0x00, 0x10, 0xb1, 0x02, 0x00, 0x04,
                                      0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x80, 0xf0, 0x10, 0x00};
    // The silent track is the 44-byte header plus the 472 sectors of track 1, all zero.
    ASSERT_EQ(t1.size(), 44 + kTrack1Bytes);
    EXPECT_EQ(t1.substr(0, 44), std::string(reinterpret_cast<const char*>(header), 44));
    EXPECT_EQ(t1.find_first_not_of('\0', 44), std::string::npos);
    // The work files live in the job's private folder and only they are removed.
    EXPECT_EQ((fs::status(job_.GetWorkRoot()).permissions() & fs::perms::all), fs::perms::owner_all);
    WriteFile(job_.GetWorkRoot() / "other.txt", "keep");
    job_.DeleteWorkFiles();
    EXPECT_FALSE(fs::exists(track1));
    EXPECT_FALSE(fs::exists(image));
    // A file the job did not make survives DeleteWorkFiles.
    EXPECT_TRUE(fs::exists(job_.GetWorkRoot() / "other.txt"));

    ORVANE_REQUIRE_TOOL("osirrox", "xorriso");
    const auto files = Extract(user.substr(0, v * 2048ull));
    EXPECT_TRUE(files.at("src/a.bin") == Contents(100000, 3));
}

TEST_F(DiscJobTest, SmallFilesNeverFollowALinkPlantedAtTheirName)
{
    // The silent track is replaced whole, the link with it; the cue sheet, which goes out with its
    // image, is refused where a link stands at its name: the image job names it and makes nothing.
    WriteFile(dir_ / "victim", "keep me");
    WriteFile(dir_ / "src" / "a.txt", "a");
    AddTree(dir_ / "src" / "a.txt");
    // The dry run must come before MakeImage further down.
    DryRun();
    // "victim" is a link to an existing file and "planted" a dangling link; in both cases the
    // target must come out unchanged or still missing.
    for (const char* target : {"victim", "planted"}) {
        SCOPED_TRACE(target);
        const fs::path track = dir_ / "out" / "TRACK1.WAV";
        // std::filesystem::remove deletes a link itself, not its target, so this clears the
        // previous round without touching victim.
        fs::remove(track);
        fs::create_symlink(dir_ / target, track);
        ASSERT_TRUE(CDiscJob::WriteSilentTrack(track));
        EXPECT_FALSE(fs::is_symlink(track));
        EXPECT_EQ(fs::file_size(track), 44 + kTrack1Bytes);
        fs::remove(track);

        const fs::path cue = dir_ / "out" / "KOL9_DATA.cue";
        fs::create_symlink(dir_ / target, cue);
        notifier_.messages.clear();
        fs::path imagePath, cuePath;
        EXPECT_EQ(job_.MakeImage(imagePath, cuePath, nullptr), CDiscJob::kImageCannotCreate);
        EXPECT_EQ(notifier_.messages, std::vector<int>{kTextCannotCreateFile});
        EXPECT_TRUE(fs::is_symlink(cue));
        EXPECT_EQ(ReadFile(dir_ / "victim"), "keep me");
        EXPECT_FALSE(fs::exists(dir_ / "planted"));
        // Nothing else is left in the folder: no image, no temporary file.
        EXPECT_EQ(orvane::test::SortedNames(dir_ / "out"), std::vector<std::string>{"KOL9_DATA.cue"});
        fs::remove(cue);
    }
}

TEST_F(DiscJobTest, FoldersKeepTheirContentsWhateverTheirDiscNames)
{
    // A folder the disc rules rename, a folder numbered for a clash, and a folder given an
    // image name: their contents, named by the folder's source name (or given name), follow.
    for (const char* d : {"[x] one", "music", "MUSIC", "wide"}) fs::create_directories(dir_ / "src" / d);
    WriteFile(dir_ / "src" / "[x] one" / "a.txt", "a");
    WriteFile(dir_ / "src" / "music" / "b.txt", "b");
    WriteFile(dir_ / "src" / "MUSIC" / "c.txt", "c");
    WriteFile(dir_ / "src" / "wide" / "d.txt", "d");
    job_.AddFile(dir_ / "src" / "[x] one", std::nullopt, true, u"", true);
    job_.AddFile(dir_ / "src" / "[x] one" / "a.txt", std::nullopt, true, u"\\[x] one", true);
    job_.AddFile(dir_ / "src" / "music", std::nullopt, true, u"", true);
    job_.AddFile(dir_ / "src" / "MUSIC", std::nullopt, true, u"", true);
    // MUSIC's child is added before music's, yet the renamed path still follows MUSIC.
    job_.AddFile(dir_ / "src" / "MUSIC" / "c.txt", std::nullopt, true, u"\\MUSIC", true);
    job_.AddFile(dir_ / "src" / "music" / "b.txt", std::nullopt, true, u"\\music", true);
    job_.AddFile(dir_ / "src" / "wide", u"Folder1", true, u"", true);
    job_.AddFile(dir_ / "src" / "wide" / "d.txt", std::nullopt, true, u"\\Folder1", true);
    // This entry names a folder never added; it is the single skip the notifier sees.
    job_.AddFile(dir_ / "src" / "wide" / "d.txt", std::nullopt, false, u"\\nowhere", true);
    ASSERT_EQ(notifier_.skipped.size(), 1u);
    EXPECT_EQ(notifier_.skipped[0].second, "its folder is not on the disc");

    std::map<std::string, std::string> paths;
    // Only nodes still in use count, keyed by their disc path in UTF-8.
    for (auto* n = job_.FileList().Head(); n; n = n->next)
        if (n->inUse) paths[orvane::montu::ToUtf8(n->imagePath)] = n->sourcePath;
    EXPECT_EQ(paths.count("\\_x__one\\a.txt"), 1u);
    EXPECT_EQ(paths.count("\\music\\b.txt"), 1u);
    EXPECT_EQ(paths.count("\\MUSI0\\c.txt"), 1u);
    EXPECT_EQ(paths.count("\\Folder1\\d.txt"), 1u);
    const std::uint32_t v = DryRun();
    // The volume keeps the 608 sectors of the empty compilation.
    EXPECT_EQ(v, 608u);
    fs::path image, cue;
    ASSERT_EQ(job_.MakeImage(image, cue, nullptr), CDiscJob::kImageMade);
    ORVANE_REQUIRE_TOOL("osirrox", "xorriso");
    const std::string bin = ReadFile(image);
    // No compatibility is set in this test, and 120 is the preamble length that the
    // compatibility-0 sizes above work out to.
    const std::string user = UserData(bin, kLeadBlockBytes + 120, (v + 16) / 16);
    const auto files = Extract(user.substr(8 * 2048, v * 2048ull));
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"_x__one/a.txt", "a"}, {"music/b.txt", "b"}, {"MUSI0/c.txt", "c"}, {"Folder1/d.txt", "d"}}));
}

TEST_F(DiscJobTest, SourcesThatCannotEnterAreReported)
{
    const fs::path src = dir_ / "src";
    // Each source is rejected for a different reason: a FIFO, a sparse file of exactly 2^32 bytes
    // (4 GiB), and a name that does not exist. Only fine.txt enters.
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0644), 0);
    std::ofstream(src / "huge.bin").close();
    fs::resize_file(src / "huge.bin", std::uint64_t{1} << 32);
    WriteFile(src / "fine.txt", "fine");
    for (const char* name : {"pipe", "huge.bin", "fine.txt", "gone.txt"})
        job_.AddFile(src / name, std::nullopt, true, u"", true);
    ASSERT_EQ(job_.Skipped().size(), 3u);
    EXPECT_EQ(job_.Skipped()[0].path, (src / "pipe").string());
    EXPECT_EQ(job_.Skipped()[0].detail, "not a regular file or folder");
    EXPECT_NE(job_.Skipped()[1].detail.find("4 GiB"), std::string::npos);
    EXPECT_NE(job_.Skipped()[2].detail.find("cannot be read"), std::string::npos);
    // The user is told why in the program's own texts: 202, 205 and 201.
    std::vector<int> reasons;
    for (const auto& skipped : job_.Skipped())
        reasons.push_back(skipped.reason);
    // The reasons follow add order, pipe, huge.bin, gone.txt, and all three skips yield one
    // message, 122.
    EXPECT_EQ(reasons, (std::vector<int>{202, 205, 201}));
    EXPECT_EQ(notifier_.messages, std::vector<int>{122});
    // Exactly one node is in use, fine.txt's.
    EXPECT_EQ(orvane::montu::CountUsedNodes(job_.FileList().Head()), 1);
}

TEST_F(DiscJobTest, OverTheSizeLimitTheDryRunRefuses)
{
    // Two sparse files of 400 MB make a volume of more than 691,200,000 bytes.
    for (const char* name : {"one.bin", "two.bin"}) {
        std::ofstream(dir_ / "src" / name).close();
        // The files are sparse, so 800,000,000 bytes of source take almost no space on disk.
        fs::resize_file(dir_ / "src" / name, 400000000);
    }
    // The command-line driver's size check exits with status 3 for this folder.
    EXPECT_EQ(Shell(Quote(fs::path(orvane::test::BinDir()) / "montu-image") + " size " + Quote(dir_ / "src") + " 2>&1").status, 3);
    AddTree(dir_ / "src");
    // The dry run still returns a sector count, and that count times 2048 reaches the limit.
    EXPECT_GE(static_cast<std::uint64_t>(DryRun()) * 2048, kImageSizeLimit);
}

TEST_F(DiscJobTest, DriverMakesTheImagesOfEachTarget)
{
    WriteFile(dir_ / "src" / "a.txt", "a");
    const std::string tool = Quote(fs::path(orvane::test::BinDir()) / "montu-image");
    const std::string src = " " + Quote(dir_ / "src");
    struct Case {
        const char* verb;
        int compat;
        const char* file;
        std::uint64_t size;
    } cases[] = {
        {"bin", 1, "KOL9_DATA.bin", 2559168}, {"wav", 2, "audio.wav", 1430276}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        const fs::path out = dir_ / c.verb;
        fs::create_directories(out);
        ASSERT_EQ(Shell(tool + " " + c.verb + " --compat " + std::to_string(c.compat) + " " + Quote(out) + src).status, 0);
        EXPECT_EQ(fs::file_size(out / c.file), c.size);
    }
    // The cue text shown earlier is 28 + 2 × (17 + 22) = 106 bytes.
    EXPECT_EQ(fs::file_size(dir_ / "bin" / "KOL9_DATA.cue"), 106u);
    // 44 + 1,110,144 = 1,110,188, the silent track.
    EXPECT_EQ(fs::file_size(dir_ / "wav" / "TRACK1.WAV"), 1110188u);
}

TEST_F(DiscJobTest, FailuresLeaveNoImageAndNeverReportSuccess)
{
    WriteFile(dir_ / "src" / "a.bin", Contents(300000, 4));
    WriteFile(dir_ / "src" / "b.bin", Contents(10, 5));
    AddTree(dir_ / "src");
    const std::uint32_t v = DryRun();
    // The full .bin size for this volume; the last limit stops 100 bytes short of it.
    const std::uint64_t full = DataImageBytes(v, 0);

    // The image grows past what the target takes (EFBIG) at different points: the lead, the
    // preamble, the volume's tables, the file data, the very last block.
    struct sigaction ignore {
    }, old{};
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of the signal
    // ending the process.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // 5000 falls inside the lead, lead + 50 inside the preamble, and the two block offsets inside
    // the volume.
    for (std::uint64_t limit : {std::uint64_t{5000}, kLeadBlockBytes + 50, kLeadBlockBytes + 4 * kBlock,
                                kLeadBlockBytes + 12 * kBlock, full - 100}) {
        SCOPED_TRACE(limit);
        notifier_.messages.clear();
        rlimit r = saved;
        r.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
        fs::path image, cue;
        const int result = job_.MakeImage(image, cue, nullptr);
        // The limit is restored right after MakeImage, so the test's own file writes and the
        // checks below are not capped.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(result, CDiscJob::kImageFailed);
        EXPECT_EQ(notifier_.messages, std::vector<int>{orvane::platform::kTextTooLarge});
        ExpectNoOutput();
    }
    sigaction(SIGXFSZ, &old, nullptr);

    // A source that vanished after it was added; one that shrank. No box at once: the source is
    // one the job left out, with why, for the box that names them.
    struct Case {
        const char* what;
        int reason;
        void (*change)(const fs::path&);
    } cases[] = {
        {"vanished", kTextSkipGone, [](const fs::path& f) { fs::remove(f); }},
        {"shrunk", kTextCannotReadFile, [](const fs::path& f) { fs::resize_file(f, 10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        notifier_.messages.clear();
        // Each case starts from a full-size a.bin, so one case's change does not carry into the
        // next.
        WriteFile(dir_ / "src" / "a.bin", Contents(300000, 4));
        c.change(dir_ / "src" / "a.bin");
        fs::path image, cue;
        const std::size_t skipped = job_.Skipped().size();
        // The change happens after the dry run, so MakeImage meets a source that no longer matches
        // what was added.
        EXPECT_EQ(job_.MakeImage(image, cue, nullptr), CDiscJob::kImageFailed);
        EXPECT_TRUE(notifier_.messages.empty());
        ASSERT_EQ(job_.Skipped().size(), skipped + 1);
        EXPECT_EQ(job_.Skipped().back().path, (dir_ / "src" / "a.bin").string());
        EXPECT_EQ(job_.Skipped().back().reason, c.reason);
        ExpectNoOutput();
    }
    // a.bin is restored, so the abort below is the only thing that ends the run.
    WriteFile(dir_ / "src" / "a.bin", Contents(300000, 4));

    // An abort: the interrupted text of the target.
    orvane::platform::ManualResetEvent abort(true);
    for (bool burn : {false, true}) {
        notifier_.messages.clear();
        job_.SetBurn(burn);
        fs::path image, cue;
        EXPECT_EQ(job_.MakeImage(image, cue, &abort), CDiscJob::kImageAborted);
        EXPECT_EQ(notifier_.messages, std::vector<int>{burn ? kTextBurnInterrupted : kTextProcessingInterrupted});
        ExpectNoOutput();
    }

    // An output folder that cannot take the file.
    job_.SetBurn(false);
    notifier_.messages.clear();
    // The output folder does not exist, so MakeImage returns kImageCannotCreate with the
    // cannot-create text.
    job_.SetOutputFolder(dir_ / "missing");
    fs::path image, cue;
    EXPECT_EQ(job_.MakeImage(image, cue, nullptr), CDiscJob::kImageCannotCreate);
    EXPECT_EQ(notifier_.messages, std::vector<int>{kTextCannotCreateFile});
}

}  // namespace
