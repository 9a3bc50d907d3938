#include "conversion/converter_media.h"
#include "conversion/converter_notifier.h"
#include "conversion/picture_converter.h"
#include "conversion/picture_header.h"
#include "platform/sanitizers.h"
#include "test_util.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane::conversion;

namespace {

struct RecordingNotifier : ConverterNotifier {
    void ConversionStarted(CConvCore&) override { ++started; }
    void ConversionEnded(int) override { ++ended; }
    void ShowText(int number) override { texts.push_back(number); }
    void ShowPathText(int number, const fs::path& path, int why) override
    {
        texts.push_back(number);
        whys.push_back(why);
        paths.push_back(path);
    }
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    int started = 0, ended = 0;
    std::vector<int> texts;
    std::vector<int> whys;        // the texts under those that name a file
    std::vector<fs::path> paths;  // the files they name
    std::vector<std::string> messages;
};

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What ffprobe (an independent reader) says about the first stream: "codec,width,height".
std::string Probe(const fs::path& file)
{
    return orvane::test::ShellOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                     "stream=codec_name,width,height -of csv=p=0 " +
                                     orvane::test::Quote(file) + " 2>/dev/null");
}

class PictureConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmp_.Valid())
            GTEST_SKIP() << tmp_.Why();
        dir_ = tmp_.Path();
        converter_.notifier = &notifier_;
    }

    // A width x height picture of the given type and depth, every pixel a known colour.
    static FIBITMAP* Make(FREE_IMAGE_TYPE type, int bpp, unsigned width, unsigned height)
    {
        FIBITMAP* b = FreeImage_AllocateT(type, static_cast<int>(width), static_cast<int>(height), bpp);
        for (unsigned y = 0; y < height; ++y) {
            BYTE* line = FreeImage_GetScanLine(b, static_cast<int>(y));
            const unsigned pitch = FreeImage_GetPitch(b);
            for (unsigned i = 0; i < pitch; ++i)
                line[i] = static_cast<BYTE>((i * 7 + y * 3) & 0xFF);
        }
        if (bpp == 1) {  // black and white palette
            RGBQUAD* pal = FreeImage_GetPalette(b);
            pal[0] = {0, 0, 0, 0};
            pal[1] = {255, 255, 255, 0};
        }
        return b;
    }
    fs::path Save(FIBITMAP* b, FREE_IMAGE_FORMAT format, const char* name, int flags = 0)
    {
        const fs::path p = dir_ / name;
        EXPECT_TRUE(FreeImage_Save(format, b, p.c_str(), flags)) << name;
        FreeImage_Unload(b);
        return p;
    }
    fs::path MultiPageTiff(const char* name, int pages)
    {
        const fs::path p = dir_ / name;
        FIMULTIBITMAP* m = FreeImage_OpenMultiBitmap(FIF_TIFF, p.c_str(), TRUE, FALSE, FALSE, 0);
        EXPECT_NE(m, nullptr);
        for (int i = 0; i < pages; ++i) {
            FIBITMAP* page = Make(FIT_BITMAP, 24, 32, 24);
            FreeImage_AppendPage(m, page);
            FreeImage_Unload(page);
        }
        FreeImage_CloseMultiBitmap(m, 0);
        return p;
    }

    // Open to the other user a case converts as.
    orvane::test::OpenTempDir tmp_{"picture", 65534};
    fs::path dir_;
    RecordingNotifier notifier_;
    CPictureConverter converter_;
};

}  // namespace

TEST(PictureCheck, JudgesByTheLastNameOnly)
{
    struct Case {
        const char* path;
        MediaStatus status;
    };
    const Case cases[] = {
        {"/pics/photo.jpg", MEDIA_PLAYABLE},
        {"/pics/photo.JPEG", MEDIA_PLAYABLE},
        {"/pics/photo.png", MEDIA_NEEDS_CONVERSION},
        {"/pics/photo.bmp", MEDIA_NEEDS_CONVERSION},
        {"/pics/photo.tif", MEDIA_NEEDS_CONVERSION},
        {"/pics/photo.gif", MEDIA_NEEDS_CONVERSION},
        {"/pics/notes.txt", MEDIA_UNUSABLE},
        {"/pics/noextension", MEDIA_UNUSABLE},
        {"/holiday.png/notes", MEDIA_UNUSABLE},  // a '.' in a folder name says nothing about the file
        {"/holiday.jpg/clip.mpg", MEDIA_UNUSABLE},
    };
    CPictureConverter c;
    for (const Case& k : cases)
        EXPECT_EQ(c.CheckFile(k.path), k.status) << k.path;
}

TEST(ConverterExtension, TakenFromTheLastComponent)
{
    struct Case {
        const char* path;
        const char* ext;
    };
    const Case cases[] = {
        // clang-format off
        {"/m/song.mp3", "mp3"}, {"/m/archive.tar.gz", "gz"}, {"/m/noext", ""},
        {"/d.x/song", ""},      {"/m/trailing.", ""},        {"plain.avi", "avi"},
        {"/m/.hidden", "hidden"},
        // clang-format on
    };
    for (const Case& k : cases)
        EXPECT_EQ(CConverter::GetFileExtension(k.path), k.ext) << k.path;
}

TEST_F(PictureConversion, CommonDepthsConvertToJpeg)
{
    struct Case {
        const char* name;
        fs::path source;
        const char* probed;
    };
    const Case cases[] = {
        {"24-bit JPEG", Save(Make(FIT_BITMAP, 24, 64, 48), FIF_JPEG, "rgb.jpg"), "mjpeg,64,48"},
        {"RGBA PNG", Save(Make(FIT_BITMAP, 32, 40, 30), FIF_PNG, "rgba.png"), "mjpeg,40,30"},
        {"16-bit colour PNG", Save(Make(FIT_RGB16, 48, 33, 17), FIF_PNG, "rgb48.png"), "mjpeg,33,17"},
        {"16-bit grey PNG", Save(Make(FIT_UINT16, 16, 20, 20), FIF_PNG, "grey16.png"), "mjpeg,20,20"},
        {"1-bit BMP", Save(Make(FIT_BITMAP, 1, 50, 10), FIF_BMP, "mono.bmp"), "mjpeg,50,10"},
        {"single-page TIFF", MultiPageTiff("one.tif", 1), "mjpeg,32,24"},
    };
    for (const Case& c : cases) {
        const fs::path out = dir_ / (std::string(c.name) + ".jpg");
        EXPECT_TRUE(converter_.Convert(c.source, out)) << c.name;
        EXPECT_EQ(Probe(out), c.probed) << c.name;
        EXPECT_EQ(FreeImage_GetFileType(out.c_str(), 0), FIF_JPEG) << c.name;
    }
    EXPECT_TRUE(notifier_.messages.empty());
    EXPECT_TRUE(notifier_.texts.empty());
    EXPECT_EQ(notifier_.started + notifier_.ended, 0);
}

TEST_F(PictureConversion, MultiPageAndUnreadablePicturesAreRefusedWithOneText)
{
    const fs::path tiff = MultiPageTiff("three.tif", 3);
    const std::string before = ReadAll(tiff);
    const fs::path junk = dir_ / "junk.png";
    std::ofstream(junk) << "not a picture at all";
    const fs::path fifo = dir_ / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        fs::path source;
        fs::path out;
        int text;
    };
    const int failed = CPictureConverter::kTextConversionFailed, cannotCreate = orvane::platform::kTextCannotCreateFile;
    const Case cases[] = {
        {tiff, dir_ / "three.jpg", failed},
        {fifo, dir_ / "pipe.jpg", failed},
        {dir_, dir_ / "folder.jpg", failed},
        {junk, dir_ / "junk.jpg", failed},
        {dir_ / "missing.png", dir_ / "missing.jpg", failed},
        {dir_ / "notes.txt", dir_ / "notes.jpg", failed},
        {Save(Make(FIT_BITMAP, 24, 8, 8), FIF_PNG, "ok.png"), dir_ / "no-such-folder" / "ok.jpg", cannotCreate},
    };
    for (const Case& c : cases) {
        notifier_.texts.clear();
        EXPECT_FALSE(converter_.Convert(c.source, c.out)) << c.source;
        EXPECT_EQ(notifier_.texts, std::vector<int>{c.text}) << c.source;
        EXPECT_TRUE(notifier_.messages.empty());
        EXPECT_FALSE(fs::exists(c.out)) << c.out;
    }
    EXPECT_EQ(ReadAll(tiff), before);  // looking at the pages never writes the file back
}

TEST_F(PictureConversion, AnEmptyFileIsNoPictureWhateverItsName)
{
    struct Case {
        const char* name;
        std::size_t bytes;
        MediaStatus status;
    };
    const Case cases[] = {
        {"empty.png", 0, MEDIA_UNUSABLE},
        {"empty.jpg", 0, MEDIA_UNUSABLE},
        {"empty.BMP", 0, MEDIA_UNUSABLE},
        // One byte is still judged by its name: the content is not read.
        {"tiny.png", 1, MEDIA_NEEDS_CONVERSION},
        {"tiny.jpg", 1, MEDIA_PLAYABLE},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / c.name;
        std::ofstream(file, std::ios::binary) << std::string(c.bytes, 'x');
        EXPECT_EQ(converter_.CheckFile(file), c.status) << c.name;
        // The list's classification: an empty picture gets no convert button.
        const MediaClass media = ClassifyFile(file);
        EXPECT_EQ(media.kind, c.status == MEDIA_UNUSABLE ? MEDIA_OTHER : MEDIA_PICTURE) << c.name;
    }
}

TEST_F(PictureConversion, LongPathsAreNeverCut)
{
    // Far beyond 259 bytes: a path cut short would name another file.
    fs::path deep = dir_;
    for (int i = 0; i < 6; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path source = deep / "picture.png";
    FIBITMAP* b = Make(FIT_BITMAP, 24, 24, 16);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, source.c_str(), 0));
    FreeImage_Unload(b);
    ASSERT_GT(source.native().size(), 300u);

    EXPECT_EQ(converter_.CheckFile(source), MEDIA_NEEDS_CONVERSION);
    EXPECT_TRUE(converter_.Convert(source, deep / "picture.jpg"));
    EXPECT_EQ(Probe(deep / "picture.jpg"), "mjpeg,24,16");
}

TEST_F(PictureConversion, NeverWritesOverItsSource)
{
    const fs::path jpg = Save(Make(FIT_BITMAP, 24, 16, 16), FIF_JPEG, "same.jpg");
    const std::string before = ReadAll(jpg);
    fs::create_symlink(jpg, dir_ / "alias.jpg");
    EXPECT_FALSE(converter_.Convert(jpg, jpg));
    EXPECT_FALSE(converter_.Convert(jpg, dir_ / "alias.jpg"));
    EXPECT_EQ(ReadAll(jpg), before);
    EXPECT_EQ(notifier_.texts.size(), 2u);

    CPictureConverter silent;  // no notifier: fails quietly
    EXPECT_FALSE(silent.Convert(dir_ / "missing.png", dir_ / "x.jpg"));
}

TEST_F(PictureConversion, AWriteThatFailsLeavesTheOldFileAndNothingElse)
{
    // Noise: its JPEG is large, written in many pieces.
    FIBITMAP* noise = FreeImage_Allocate(512, 512, 24);
    std::uint32_t seed = 12345;
    for (unsigned y = 0; y < 512; ++y) {
        BYTE* line = FreeImage_GetScanLine(noise, static_cast<int>(y));
        for (unsigned i = 0; i < 512 * 3; ++i)
            line[i] = static_cast<BYTE>((seed = seed * 1103515245u + 12345u) >> 24);
    }
    const fs::path source = Save(noise, FIF_PNG, "noise.png");
    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    ASSERT_TRUE(converter_.Convert(source, out / "whole.jpg"));
    const auto whole = static_cast<rlim_t>(fs::file_size(out / "whole.jpg"));
    ASSERT_GT(whole, 100000u);
    fs::remove(out / "whole.jpg");
    const auto listing = [&] { return orvane::test::SortedNames(out); };

    struct Case {
        const char* name;
        rlim_t limit;
        bool existing;  // the output names a file of the user's
    };
    // A file size limit refuses the bytes past it (EFBIG), as a target whose largest file is
    // smaller than the picture does.
    const Case cases[] = {
        {"refused half way, over a file", whole / 2, true},
        {"refused half way, a new file", whole / 2, false},
        // Only the last bytes are refused: a save that flushes them as it closes never hears of it.
        {"the last bytes refused, over a file", whole - 1, true},
        {"the last bytes refused, a new file", whole - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = out / "old.jpg";
        fs::remove(target);
        const std::string users = "the user's own picture";
        if (c.existing)
            std::ofstream(target, std::ios::binary) << users;
        notifier_.texts.clear();
        notifier_.whys.clear();
        bool converted = true;
        {
            const orvane::test::FileSizeLimit limit(c.limit);
            converted = converter_.Convert(source, target);
        }
        EXPECT_FALSE(converted);
        // The file could not be created, as it is too large for the target: no sign of a full disk.
        EXPECT_EQ(notifier_.texts, std::vector<int>{orvane::platform::kTextCannotCreateFile});
        EXPECT_EQ(notifier_.whys, std::vector<int>{orvane::platform::kTextTooLarge});
        EXPECT_TRUE(notifier_.messages.empty());
        if (c.existing) {
            EXPECT_TRUE(ReadAll(target) == users) << "the user's file has changed";
            EXPECT_EQ(listing(), std::vector<std::string>{"old.jpg"});
        } else {
            EXPECT_TRUE(listing().empty());
        }
    }
    // Without the limit the same conversion replaces the file, whole.
    ASSERT_TRUE(converter_.Convert(source, out / "old.jpg"));
    EXPECT_EQ(fs::file_size(out / "old.jpg"), whole);
    EXPECT_EQ(Probe(out / "old.jpg"), "mjpeg,512,512");
}

TEST_F(PictureConversion, AnOutputThatCannotBeMadeIsNamedAndItsCauseToldOnce)
{
    // An output whose folder is not there (a typo) or whose name is a folder: the box says the
    // file could not be created, naming it, with nothing under it, where that is all there is to
    // say.
    const fs::path source = Save(Make(FIT_BITMAP, 24, 40, 30), FIF_PNG, "source.png");
    fs::create_directories(dir_ / "out" / "a folder.jpg");
    struct Case {
        const char* name;
        fs::path output;
        int why;
    };
    const Case cases[] = {
        {"its folder is not there", dir_ / "nowhere" / "x.jpg", 0},
        {"its name is a folder", dir_ / "out" / "a folder.jpg", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notifier_.texts.clear();
        notifier_.whys.clear();
        notifier_.paths.clear();
        EXPECT_FALSE(converter_.Convert(source, c.output));
        EXPECT_EQ(notifier_.texts, std::vector<int>{orvane::platform::kTextCannotCreateFile});
        EXPECT_EQ(notifier_.whys, std::vector<int>{c.why});
        EXPECT_EQ(notifier_.paths, std::vector<fs::path>{c.output});
    }
    EXPECT_EQ(orvane::test::SortedNames(dir_ / "out"), std::vector<std::string>{"a folder.jpg"});
}

// A JPEG written over a file of the user's goes in place through the write-out, whose own tests try
// every kind of file there: the file behind a link is replaced, keeping its mode and the link; a
// file the converting user may not write stays, and the conversion fails with its text. The next
// conversion into a folder clears what a killed one left there.
TEST_F(PictureConversion, AnOutputTakesTheFilesPlaceThroughTheWriteOut)
{
    // The converting user is one other than root (root may write anything), or the test's own user
    // when it is not root; the output folder is open to everyone.
    const bool root = ::geteuid() == 0;
    const std::optional<uid_t> converter = root ? std::optional<uid_t>(65534) : std::nullopt;
    const fs::path source = Save(Make(FIT_BITMAP, 24, 40, 30), FIF_PNG, "source.png");
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    const std::string dead = ".orvane-" + std::to_string(orvane::test::EndedProcess()) + "-Dead01.tmp";
    for (const auto& [name, mode] : {std::pair<std::string, mode_t>{"linked.jpg", 0640}, {"ro.jpg", 0444}, {dead, 0600}}) {
        std::ofstream(out / name) << "the user's own";
        ASSERT_EQ(::chmod((out / name).c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(::chown((out / name).c_str(), *converter, *converter), 0);
        }
    }
    fs::create_symlink("linked.jpg", out / "alias.jpg");
    const int result = orvane::test::InProcess(converter, [&] {
        if (!converter_.Convert(source, out / "alias.jpg"))
            return 1;
        notifier_.texts.clear();
        if (converter_.Convert(source, out / "ro.jpg"))
            return 2;
        return notifier_.texts == std::vector<int>{orvane::platform::kTextCannotCreateFile} &&
                       notifier_.whys == std::vector<int>{orvane::platform::kTextMayNotReplace}
                   ? 0
                   : 3;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Probe(out / "linked.jpg"), "mjpeg,40,30");
    EXPECT_EQ(fs::status(out / "linked.jpg").permissions(), static_cast<fs::perms>(0640));
    EXPECT_TRUE(fs::is_symlink(out / "alias.jpg"));
    EXPECT_TRUE(ReadAll(out / "ro.jpg") == "the user's own") << "the user's file has changed";
    EXPECT_EQ(orvane::test::SortedNames(out), (std::vector<std::string>{"alias.jpg", "linked.jpg", "ro.jpg"}));
}

// Pictures made by another program (the ffmpeg command line), not by the library that reads them.
TEST_F(PictureConversion, FixturePicturesConvertOrAreRefused)
{
    const fs::path media = orvane::test::TestMediaDir();
    struct Case {
        const char* name;
        bool converts;
        const char* probed;
    };
    const Case cases[] = {
        {"pic.jpg", true, "mjpeg,320,200"},
        {"rgba.png", true, "mjpeg,320,200"},
        {"deep.png", true, "mjpeg,320,200"},  // 16 bits per channel
        {"mono.bmp", true, "mjpeg,320,200"},  // 1 bit
        {"pic.tif", true, "mjpeg,320,200"},
        {"pic.gif", true, "mjpeg,320,200"},
        {"anim.gif", false, ""},  // five pictures in one file
    };
    for (const Case& c : cases) {
        notifier_.texts.clear();
        const fs::path out = dir_ / (std::string(c.name) + ".jpg");
        EXPECT_EQ(converter_.Convert(media / c.name, out), c.converts) << c.name;
        EXPECT_EQ(Probe(out), c.probed) << c.name;
        EXPECT_EQ(notifier_.texts.size(), c.converts ? 0u : 1u) << c.name;
    }
}

namespace {

void PutLe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = char(v >> (8 * i));
}
void PutBe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = char(v >> (8 * (3 - i)));
}

// A small picture saved by the library, its header then made to claim width x height.
std::string PngClaiming(uint32_t width, uint32_t height)
{
    FIBITMAP* b = FreeImage_Allocate(8, 8, 24);
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_PNG, b, mem, 0);
    FreeImage_Unload(b);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &data, &size);
    std::string png(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(mem);
    PutBe32(png, 16, width);  // the IHDR chunk: length, type, width, height ..., check sum
    PutBe32(png, 20, height);
    PutBe32(png, 29, FreeImage_ZLibCRC32(0, reinterpret_cast<BYTE*>(png.data() + 12), 17));
    return png;
}

std::string BmpClaiming(uint32_t width, uint32_t height)
{
    std::string bmp(54 + 8 * 8 * 3, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(bmp, 2, uint32_t(bmp.size()));
    PutLe32(bmp, 10, 54);
    PutLe32(bmp, 14, 40);
    PutLe32(bmp, 18, width);
    PutLe32(bmp, 22, height);
    bmp[26] = 1;   // planes
    bmp[28] = 24;  // bits per pixel
    return bmp;
}

std::string GifClaiming(uint16_t width, uint16_t height)
{
    std::string gif = "GIF89a";
    auto le16 = [&](uint16_t v) { gif += char(v & 0xFF); gif += char(v >> 8); };
    le16(width);
    le16(height);
    gif += std::string("\x80\x00\x00", 3);  // two colours, black and white
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += std::string("\x21\xFE\x03"
                       "abc"
                       "\x00",
                       7);  // a comment before the picture
    gif += '\x2C';
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    gif += std::string("\x00\x02\x02\x4C\x01\x00\x3B", 7);
    return gif;
}

// Converts `source` with the program's converter in a child process that may use little
// memory: a converter that believed the header would try to allocate gigabytes. Returns the
// child's exit status (-1 when a signal ended it) and its output in *output.
int ConvertUnderMemoryLimit(const fs::path& source, const fs::path& out, std::string* output)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -2;
    const std::string cli = (fs::path(orvane::test::BinDir()) / "conv-cli").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
#if defined(ORVANE_UNDER_ASAN) || defined(ORVANE_UNDER_TSAN)
        // The sanitizers reserve terabytes of address space, so no address space limit can be
        // set; they refuse large allocations themselves.
#if defined(ORVANE_UNDER_ASAN)
        const char* variable = "ASAN_OPTIONS";
#else
        const char* variable = "TSAN_OPTIONS";
#endif
        std::string options = std::getenv(variable) ? std::getenv(variable) : "";
        options += ":max_allocation_size_mb=1024:allocator_may_return_null=0";
        ::setenv(variable, options.c_str(), 1);
#else
        const rlimit limit{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        ::execl(cli.c_str(), cli.c_str(), "convert", "--preset", "picture,0,0,0", source.c_str(), out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        output->append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(PictureConversion, OverlargeClaimsAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"wide-tall.png", PngClaiming(65535, 65535)},
        {"thin.png", PngClaiming(1, 0x7FFFFFFF)},
        {"square-400mp.png", PngClaiming(20000, 20000)},  // no side too long, too many pixels
        {"wide-tall.bmp", BmpClaiming(65535, 65535)},
        {"long.bmp", BmpClaiming(0x7FFFFFFF, 1)},
        {"wide-tall.gif", GifClaiming(65535, 65535)},
    };
    for (const Case& c : cases) {
        const fs::path source = dir_ / c.name;
        std::ofstream(source, std::ios::binary) << c.bytes;
        std::string output;
        EXPECT_EQ(ConvertUnderMemoryLimit(source, dir_ / "out.jpg", &output), 1) << c.name << ": " << output;
        EXPECT_NE(output.find("text 102"), std::string::npos)
            << c.name << ": " << output;
        EXPECT_FALSE(fs::exists(dir_ / "out.jpg")) << c.name;
    }
}

TEST_F(PictureConversion, SidesAndPixelCountAreBounded)
{
    // Real pictures, cheap to decode: a side of 32,768 pixels is the longest converted.
    struct Case {
        const char* name;
        fs::path source;
        bool converts;
    };
    const Case cases[] = {
        {"32768 x 1 PNG", Save(Make(FIT_BITMAP, 24, 32768, 1), FIF_PNG, "edge.png"), true},
        {"32769 x 1 PNG", Save(Make(FIT_BITMAP, 24, 32769, 1), FIF_PNG, "over.png"), false},
        {"1 x 32769 BMP", Save(Make(FIT_BITMAP, 8, 1, 32769), FIF_BMP, "over.bmp"), false},
        {"32769 x 1 GIF", Save(Make(FIT_BITMAP, 8, 32769, 1), FIF_GIF, "over.gif"), false},
    };
    for (const Case& c : cases) {
        notifier_.texts.clear();
        EXPECT_EQ(converter_.Convert(c.source, dir_ / "out.jpg"), c.converts) << c.name;
        EXPECT_EQ(notifier_.texts.size(), c.converts ? 0u : 1u) << c.name;
    }
    EXPECT_TRUE(IsSanePictureSize({10000, 10000}));
    EXPECT_FALSE(IsSanePictureSize({10000, 10001}));
}

TEST_F(PictureConversion, HeaderSizesOfFormatsReadWithoutTheLibrary)
{
    // Pictures written by the library and by the ffmpeg command line, of one size: the
    // header reader must find the size that loading them gives.
    const fs::path sgi = dir_ / "p.sgi", xbm = dir_ / "p.xbm";
    const std::string ff = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:size=74x52 -frames:v 1 ";
    ASSERT_EQ(orvane::test::Shell(ff + orvane::test::Quote(sgi)).status, 0);
    ASSERT_EQ(orvane::test::Shell(ff + "-pix_fmt monow " + orvane::test::Quote(xbm)).status, 0);
    struct Case {
        FREE_IMAGE_FORMAT format;
        fs::path file;
    };
    const Case cases[] = {
        {FIF_GIF, Save(Make(FIT_BITMAP, 8, 74, 52), FIF_GIF, "p.gif")},
        {FIF_WBMP, Save(Make(FIT_BITMAP, 1, 74, 52), FIF_WBMP, "p.wbmp")},
        {FIF_J2K, Save(Make(FIT_BITMAP, 24, 74, 52), FIF_J2K, "p.j2k")},
        {FIF_JP2, Save(Make(FIT_BITMAP, 24, 74, 52), FIF_JP2, "p.jp2")},
        {FIF_SGI, sgi},
        {FIF_XBM, xbm},
    };
    for (const Case& c : cases) {
        const auto size = ReadPictureSize(c.format, c.file);
        ASSERT_TRUE(size.has_value()) << c.file;
        EXPECT_EQ(size->width, 74u) << c.file;
        EXPECT_EQ(size->height, 52u) << c.file;
        FIBITMAP* loaded = FreeImage_Load(c.format, c.file.c_str(), 0);
        ASSERT_NE(loaded, nullptr) << c.file;
        EXPECT_EQ(FreeImage_GetWidth(loaded), 74u) << c.file;
        FreeImage_Unload(loaded);
    }
    // A format that keeps no size in its header is refused.
    const fs::path fax = dir_ / "p.g3";
    std::ofstream(fax, std::ios::binary) << std::string(64, '\0');
    EXPECT_FALSE(ReadPictureSize(FIF_FAXG3, fax).has_value());
}
