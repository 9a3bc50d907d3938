// The video-CD extractor on byte fixtures made here, and on a real wrapped clip.

#include "conversion/cdxa_extractor.h"
#include "conversion/conv_core.h"
#include "media_test_util.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace orvane::conversion;
using convtest::ReadAll;
using convtest::ScratchDir;

namespace {

using Bytes = std::string;

void Le32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(char(v >> (8 * i)));
}

// User data of sector i: all zero when `zero`, else a pattern that differs per sector.
Bytes UserData(int i, bool zero)
{
    Bytes u(2324, '\0');
    if (!zero)
        for (size_t k = 0; k < u.size(); ++k)
            u[k] = char((i * 131 + int(k) * 7 + 1) % 251 + 1);
    return u;
}

// A raw sector: sync, header and subheader bytes (never zero) around the user data.
Bytes Sector(const Bytes& user)
{
    Bytes s(24, '\xA5');
    s += user;
    s += Bytes(4, '\x5A');
    return s;
}

struct Layout {
    Layout(std::vector<bool> zero) : zeroSectors(std::move(zero)) {}
    std::vector<bool> zeroSectors;  // one entry per sector
    uint32_t fmtSize = 16;
    std::optional<uint32_t> dataSize;  // default: the sectors' real size
    size_t extraDataBytes = 0;         // bytes after the sectors, inside the data size
    std::string between;               // raw bytes between the fmt and the data chunk
    bool withFmt = true;
    bool withCdxa = true;
};

Bytes MakeCdxa(const Layout& l, Bytes* expectedUser = nullptr)
{
    Bytes sectors;
    int first = -1, last = -1;
    for (size_t i = 0; i < l.zeroSectors.size(); ++i) {
        sectors += Sector(UserData(int(i), l.zeroSectors[i]));
        if (!l.zeroSectors[i]) {
            if (first < 0)
                first = int(i);
            last = int(i);
        }
    }
    if (expectedUser) {
        expectedUser->clear();
        for (int i = first; first >= 0 && i <= last; ++i)
            *expectedUser += UserData(i, l.zeroSectors[size_t(i)]);
    }
    sectors += Bytes(l.extraDataBytes, '\x11');
    Bytes f = "RIFF";
    Le32(f, 0x12345678);
    if (l.withCdxa)
        f += "CDXA";
    if (l.withFmt) {
        f += "fmt ";
        Le32(f, l.fmtSize);
        f += Bytes(l.fmtSize + (l.fmtSize & 1), '\x33');
    }
    f += l.between;
    f += "data";
    Le32(f, l.dataSize.value_or(uint32_t(sectors.size())));
    f += sectors;
    return f;
}

void Write(const std::filesystem::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary).write(b.data(), std::streamsize(b.size()));
}

std::vector<bool> Zeros(size_t n, std::initializer_list<size_t> nonZero = {})
{
    std::vector<bool> z(n, true);
    for (size_t i : nonZero)
        z[i] = false;
    return z;
}

std::vector<bool> Pattern(size_t lead, size_t body, size_t trail)
{
    std::vector<bool> z(lead, true);
    z.insert(z.end(), body, false);
    z.insert(z.end(), trail, true);
    return z;
}

TEST(CdxaExtractor, WellFormedFilesGiveTheTrimmedPayload)
{
    struct Row {
        const char* name;
        Layout layout;
    };
    std::vector<Row> rows;
    rows.push_back({"10 + 85 + 5 sectors", {Pattern(10, 85, 5)}});
    {
        Layout l{Pattern(3, 20, 2)};
        l.zeroSectors[10] = true;  // a silent sector between payload sectors stays
        l.zeroSectors[11] = true;
        rows.push_back({"zero sectors in the middle", l});
    }
    rows.push_back({"all zero", {Zeros(7)}});
    rows.push_back({"no sectors", {Zeros(0)}});
    {
        Layout l{Pattern(0, 3, 0)};
        l.extraDataBytes = 100;  // a partial sector at the end is ignored
        rows.push_back({"3 sectors + 100 bytes", l});
    }
    {
        Layout l{Pattern(1, 4, 1)};
        l.fmtSize = 17;  // an odd size is padded to even
        rows.push_back({"odd fmt size", l});
    }
    {
        Layout l{Pattern(1, 4, 1)};
        l.fmtSize = 0;
        rows.push_back({"empty fmt body", l});
    }
    {
        Layout l{Pattern(2, 4, 0)};
        l.withCdxa = false;
        l.withFmt = false;
        rows.push_back({"RIFF then data", l});
    }
    {
        Layout l{Zeros(5, {2})};
        rows.push_back({"one payload sector", l});
    }

    ScratchDir dir;
    for (const Row& r : rows) {
        Bytes expected;
        Write(dir / "in.dat", MakeCdxa(r.layout, &expected));
        EXPECT_EQ(ExtractCdxaToMpeg(dir / "in.dat", dir / "out.mpg"), CDXA_OK) << r.name;
        const Bytes out = ReadAll(dir / "out.mpg");
        EXPECT_EQ(out.size(), expected.size()) << r.name;
        EXPECT_TRUE(out == expected) << r.name;
    }
    // The first row's arithmetic, stated plainly.
    Write(dir / "in.dat", MakeCdxa({Pattern(10, 85, 5)}));
    ASSERT_EQ(ExtractCdxaToMpeg(dir / "in.dat", dir / "out.mpg"), CDXA_OK);
    EXPECT_EQ(std::filesystem::file_size(dir / "out.mpg"), 85u * 2324u);
}

TEST(CdxaExtractor, MalformedFilesEndWithFormatErrorWithoutCrashing)
{
    ScratchDir dir;
    struct Row {
        const char* name;
        Bytes file;
        size_t expectedOutput;  // bytes the destination keeps
    };
    std::vector<Row> rows;
    rows.push_back({"plain MPEG", Bytes("\x00\x00\x01\xBA", 4) + Bytes(5000, '\x44'), 0});
    rows.push_back({"empty file", Bytes(), 0});
    rows.push_back({"RIFF and 2 bytes of size", Bytes("RIFF\x10\x00", 6), 0});
    rows.push_back({"RIFF CDXA and nothing else", Bytes("RIFF\x10\x00\x00\x00"
                                                        "CDXA",
                                                        12),
                    0});
    rows.push_back({"fmt size cut short", Bytes("RIFF\x10\x00\x00\x00"
                                                "CDXAfmt \x10",
                                                17),
                    0});
    {
        Layout l{Pattern(1, 3, 1)};
        l.between = Bytes("LIST\x04\x00\x00\x00"
                          "abcd",
                          12);
        rows.push_back({"LIST chunk before data", MakeCdxa(l), 0});
    }
    {
        // The data size claims 10 sectors; the file holds 6 and a half.
        Bytes f = MakeCdxa({Pattern(0, 10, 0)});
        f.resize(f.size() - 3 * 2352 - 1176);
        rows.push_back({"truncated sectors", f, 6 * 2324});
    }
    {
        Layout l{Pattern(0, 2, 0)};
        l.dataSize = 0xFFFFFFFF;  // lying size
        rows.push_back({"data size far beyond the file", MakeCdxa(l), 2 * 2324});
    }
    {
        Layout l{Pattern(0, 2, 0)};
        l.fmtSize = 0xFFFFFFFF;  // skips past the end; the next id can't be read
        Bytes f = "RIFF";
        Le32(f, 0);
        f += "CDXAfmt ";
        Le32(f, 0xFFFFFFFF);
        f += Bytes(100, '\x01');
        rows.push_back({"fmt size far beyond the file", f, 0});
    }
    {
        Bytes f;
        for (int i = 0; i < 1000000; ++i) {
            f += "RIFF";
            Le32(f, 0xFFFFFFF0u);
        }
        rows.push_back({"a million nested RIFF headers", f, 0});
    }
    {
        Bytes f = "RIFF";
        Le32(f, 0);
        for (int i = 0; i < 1000000; ++i)
            f += "CDXA";
        rows.push_back({"a million CDXA forms", f, 0});
    }
    for (const Row& r : rows) {
        Write(dir / "bad.dat", r.file);
        EXPECT_EQ(ExtractCdxaToMpeg(dir / "bad.dat", dir / "out.mpg"), CDXA_ERR_FORMAT) << r.name;
        EXPECT_EQ(std::filesystem::file_size(dir / "out.mpg"), r.expectedOutput) << r.name;
    }
}

TEST(CdxaExtractor, FileErrors)
{
    ScratchDir dir;
    Write(dir / "in.dat", MakeCdxa({Pattern(1, 2, 1)}));
    EXPECT_EQ(ExtractCdxaToMpeg(dir / "missing.dat", dir / "out.mpg"), CDXA_ERR_SOURCE);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mpg"));
    EXPECT_EQ(ExtractCdxaToMpeg(dir / "in.dat", dir / "no-such-folder" / "out.mpg"), CDXA_ERR_DESTINATION);
    // A full disk while writing the payload is a failure, not a short success.
    EXPECT_EQ(ExtractCdxaToMpeg(dir / "in.dat", "/dev/full"), CDXA_ERR_DESTINATION);
}

// Runs `work` on another thread; when it hasn't ended after a few seconds it is stuck opening
// `fifo`, so a writer is opened to set it free, and the test fails.
template <typename F>
auto WithinSeconds(const std::filesystem::path& fifo, F work)
{
    auto result = std::async(std::launch::async, work);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on the FIFO " << fifo;
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }
    return result.get();
}

TEST(CdxaExtractor, OnlyRegularFilesAreRead)
{
    // A FIFO without a writer would keep the opening waiting for good; a folder isn't a file.
    ScratchDir dir;
    const auto fifo = dir / "AVSEQ01.DAT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(WithinSeconds(fifo, [&] { return ExtractCdxaToMpeg(fifo, dir / "out.mpg"); }), CDXA_ERR_SOURCE);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mpg"));
    EXPECT_EQ(ExtractCdxaToMpeg(dir.Path(), dir / "out.mpg"), CDXA_ERR_SOURCE);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mpg"));

    // Through the conversion core: refused at once, and its work folder is gone.
    const auto cache = dir / "cache";
    std::filesystem::create_directory(cache);
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::string saved = oldCache ? oldCache : "";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    CConvCore core;
    core.overwrite = 1;
    EXPECT_EQ(WithinSeconds(fifo, [&] { return core.Convert(fifo, dir / "out.avi", std::nullopt, 1); }),
              CONV_ERR_EXTRACT);
    if (oldCache)
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    // The program's cache folder may stay; nothing in it may.
    EXPECT_TRUE(std::filesystem::is_empty(cache / "orvane-creator"));
}

TEST(CdxaExtractor, WrappedVideoCdClipRoundTripsByteForByte)
{
    ScratchDir dir;
    ASSERT_EQ(ExtractCdxaToMpeg(convtest::Media("AVSEQ01.DAT"), dir / "out.mpg"), CDXA_OK);
    const Bytes original = ReadAll(convtest::Media("vcd.mpg"));
    const Bytes extracted = ReadAll(dir / "out.mpg");
    ASSERT_GT(original.size(), 100000u);
    EXPECT_EQ(extracted.size(), original.size());
    EXPECT_TRUE(extracted == original);
}

}  // namespace
