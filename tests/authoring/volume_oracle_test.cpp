// Whole volumes made by montu-image, read back by independent readers: isoinfo lists them and
// osirrox extracts every file, which must come back byte for byte under its disc name.

#include <gtest/gtest.h>

#include "test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::test::Quote;
using orvane::test::Shell;
using orvane::test::TempDir;
using Outcome = orvane::test::ShellRun;

namespace {

// Every test runs this binary through Shell with stderr merged into the captured output, so its
// messages show when an assertion fails.
std::string MontuImage() { return orvane::test::BinDir() + "/montu-image"; }

using orvane::test::Contents;
using orvane::test::ReadFile;

// Opens in binary mode and truncates any existing file, so the bytes land exactly as given; the
// same helper also builds the bad inputs below.
void WriteFile(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary);
    out << data;
}

// A source tree with every kind of name the disc rules touch, and what each name becomes on
// the disc (worked out by hand from the naming rules).
struct Tree {
    // Keys are paths relative to the extraction folder and start with "src/", because the source
    // folder itself becomes a folder on the disc (the ISO listing shows /SRC/...).
    std::map<std::string, std::string> files;  // disc path -> contents
};

// Each file gets its own seed (1 to 10 for the table, 11 for the long name, 12 for the deep leaf),
// so two files swapped on the disc would fail the content check.
Tree MakeOddTree(const fs::path& root)
{
    Tree t;
    const fs::path src = root / "src";
    fs::create_directories(src);
    struct Named {
        const char* source;
        const char* disc;
        std::size_t size;
    } named[] = {
        {"with space.txt", "with_space.txt", 100},
        {"[bracket].txt", "_bracket_.txt", 2048},
        {"at@sign.txt", "at_sign.txt", 2049},
        // Both Japanese names become "___.txt"; the second in name order gets a number.
        {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.txt", "___.txt", 5000},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "__0.txt", 7},
        {"longfilename1.txt", "longfilename1.txt", 1},
        {"longfilename2.txt", "longfilename2.txt", 300000},
        {"empty.bin", "empty.bin", 0},
        {"a..b.txt", "a_.b.txt", 3},
        {"semi;colon & co.txt", "semi;colon___co.txt", 4},
    };
    unsigned seed = 1;
    for (const auto& n : named) {
        const std::string data = Contents(n.size, seed++);
        WriteFile(src / n.source, data);
        t.files[std::string("src/") + n.disc] = data;
    }
    // A name of 120 characters: the image name keeps 108 of them, extension included.
    const std::string longSource = std::string(116, 'L') + ".avi";
    // 4097 bytes is two full 2048-byte sectors plus one byte into a third.
    const std::string data = Contents(4097, seed++);
    WriteFile(src / longSource, data);
    t.files["src/" + std::string(104, 'L') + ".avi"] = data;

    // Eight levels of folders.
    fs::path deep = src;
    // Follows the source path level by level, with each space turned into an underscore, e.g.
    // "level 3" becomes "level_3".
    std::string discDeep = "src";
    for (int i = 1; i <= 8; ++i) {
        deep /= "level " + std::to_string(i);
        discDeep += "/level_" + std::to_string(i);
    }
    fs::create_directories(deep);
    const std::string leaf = Contents(12345, seed++);
    WriteFile(deep / "leaf.bin", leaf);
    t.files[discDeep + "/leaf.bin"] = leaf;
    return t;
}

// Sizes cycle through 0, 300, ... 1800 bytes by i % 7, and seeds start at 1000, clear of the seeds
// MakeOddTree uses; with count 3000 the names run from 0000 to 2999.
void AddManyFiles(const fs::path& root, Tree& t, int count)
{
    const fs::path many = root / "src" / "many";
    fs::create_directories(many);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "file number %04d.dat", i);
        const std::string data = Contents(static_cast<std::size_t>(i % 7) * 300, 1000 + i);
        WriteFile(many / name, data);
        // Reuses the buffer for the expected disc name: the same number with its spaces replaced
        // by underscores.
        std::snprintf(name, sizeof name, "file_number_%04d.dat", i);
        t.files[std::string("src/many/") + name] = data;
    }
}

// Extracts with osirrox and compares every file; no file more, none less.
void ExpectExtractsTo(const fs::path& image, const fs::path& dir, const Tree& t)
{
    // Extracts the whole image root into dir; an ASSERT failure here returns from this helper
    // only, and the calling test goes on.
    const Outcome r = Shell("osirrox -indev " + Quote(image.string()) + " -extract / " + Quote(dir.string()) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    std::size_t found = 0;
    // Only regular files are counted, so folders created by the extraction don't affect the total
    // compared at the end.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        ++found;
        const std::string rel = fs::relative(e.path(), dir).string();
        auto it = t.files.find(rel);
        if (it == t.files.end()) {
            ADD_FAILURE() << "unexpected file on the disc: " << rel;
            continue;
        }
        // Comparing with == inside EXPECT_TRUE makes a failure print only the path, not the two
        // contents, which can be 300000 bytes.
        EXPECT_TRUE(ReadFile(e.path()) == it->second) << "contents differ: " << rel;
    }
    // Unexpected files were already reported one by one; this count catches files in the tree that
    // never came off the disc.
    EXPECT_EQ(found, t.files.size());
}

class VolumeOracleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORVANE_REQUIRE_TOOL("isoinfo", "genisoimage");
        ORVANE_REQUIRE_TOOL("osirrox", "xorriso");
        // Every test writes its source tree, image and extraction under this folder.
        ASSERT_TRUE(tmp_.Valid());
    }
    TempDir tmp_{"montu-oracle"};
};

TEST_F(VolumeOracleTest, PlainVolumeReadsBackThroughIsoinfoAndOsirrox)
{
    Tree t = MakeOddTree(tmp_.Path());
    AddManyFiles(tmp_.Path(), t, 3000);
    const fs::path image = tmp_.Path() / "plain.iso";
    // The command form is: montu-image plain <image> <source folder>.
    const Outcome made = Shell(Quote(MontuImage()) + " plain " + Quote(image.string()) + " " +
                               Quote((tmp_.Path() / "src").string()) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    const Outcome d = Shell("isoinfo -d -i " + Quote(image.string()) + " 2>&1");
    ASSERT_EQ(d.status, 0) << d.out;
    EXPECT_NE(d.out.find("Volume id: MONTU"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("Joliet with UCS level 3 found"), std::string::npos) << d.out;
    // Passes only if the volume size isoinfo reads equals the image file's length in 2048-byte
    // sectors, so nothing may follow the volume in the file.
    EXPECT_NE(d.out.find("Volume size is: " + std::to_string(fs::file_size(image) / 2048)),
              std::string::npos)
        << d.out;

    const Outcome l = Shell("isoinfo -l -i " + Quote(image.string()) + " 2>&1");
    ASSERT_EQ(l.status, 0) << l.out;
    // ISO names are upper case with a ;1 suffix. longfilename1 and longfilename2 clash after eight
    // characters, so one of them gets the ~ form. Among the 3000 "file_number" names only one can
    // be FILE_NUM.DAT, and the others get numbered ~ forms up to FILE~999.
    for (const char* name : {"LONGFILE.TXT;1", "LONGFI~1.TXT;1", "___.TXT;1", "__0.TXT;1",
                             "Directory listing of /SRC/LEVEL_1/LEVEL_2/LEVEL_3/LEVEL_4/LEVEL_5/LEVEL_6/LEVEL_7/LEVEL_8/",
                             "FILE_NUM.DAT;1", "FILE~999.DAT;1"})
        EXPECT_NE(l.out.find(name), std::string::npos) << name;

    // -J reads the Joliet tree, where names keep their case, their length and the ';' that the ISO
    // names can't hold.
    const Outcome j = Shell("isoinfo -J -l -i " + Quote(image.string()) + " 2>&1");
    ASSERT_EQ(j.status, 0) << j.out;
    for (const char* name : {"file_number_2999.dat", "semi;colon___co.txt", "longfilename2.txt",
                             "Directory listing of /src/many/"})
        EXPECT_NE(j.out.find(name), std::string::npos) << name;

    ExpectExtractsTo(image, tmp_.Path() / "out", t);
}

TEST_F(VolumeOracleTest, RawVolumeCarriesThePlainSectors)
{
    Tree t = MakeOddTree(tmp_.Path());
    const fs::path raw = tmp_.Path() / "raw.bin";
    const Outcome made = Shell(Quote(MontuImage()) + " raw " + Quote(raw.string()) + " " +
                               Quote((tmp_.Path() / "src").string()) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    // stoull reads the number at the start of the output as the volume's sector count v. 37632 is
    // 16 × 2352, so with v = 640 the raw file must be 40 × 37632 = 1505280 bytes, the same as 640
    // × 2352.
    const std::uint64_t v = std::stoull(made.out);
    ASSERT_EQ(fs::file_size(raw), v / 16 * 37632);

    // The user bytes of each 2352-byte sector, in order, are the plain volume.
    const std::string bytes = ReadFile(raw);
    std::string plain;
    // Takes bytes s×2352 up to s×2352+2048 of every raw sector, so here the user data sits at the
    // start of each sector.
    for (std::size_t s = 0; s < bytes.size() / 2352; ++s) plain.append(bytes, s * 2352, 2048);
    const fs::path image = tmp_.Path() / "from-raw.iso";
    WriteFile(image, plain);
    ExpectExtractsTo(image, tmp_.Path() / "out", t);
}

// Sources that cannot enter the volume are refused, named, and nothing is written.
TEST_F(VolumeOracleTest, BadInputIsRefusedWithAReport)
{
    const fs::path root = tmp_.Path();
    struct Case {
        const char* what;
        std::string expected;  // part of the report
        // Builds the bad entry inside the given folder; an ASSERT inside the lambda ends only the
        // lambda.
        void (*make)(const fs::path& dir);
    } cases[] = {
        {"sparse file of 4 GiB", "4 GiB",
         [](const fs::path& dir) {
             const int fd = ::open((dir / "huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
             ASSERT_GE(fd, 0);
             // Sets the length to 1 << 32 bytes (4 GiB) without writing any data, so the file
             // takes almost no disk space.
             ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
             ::close(fd);
         }},
        {"FIFO", "not a regular file or folder",
         [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0); }},
        {"symlinked folder loop", "folder loop",
         [](const fs::path& dir) {
             fs::create_directories(dir / "sub");
             // sub/up points back at the tree's own folder, so following symlinks would never end.
             fs::create_directory_symlink("..", dir / "sub" / "up");
         }},
        {"unreadable file", "cannot be read",
         [](const fs::path& dir) {
             WriteFile(dir / "secret.bin", "x");
             // Owner, group and others all lose every permission, but root still reads the file,
             // so the branch below runs this case as another user.
             fs::permissions(dir / "secret.bin", fs::perms::none);
         }},
    };
    const bool root_user = ::geteuid() == 0;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own caseN folder, so a bad entry from an earlier case can't show up
        // in a later tree.
        const fs::path dir = root / ("case" + std::to_string(index++));
        fs::create_directories(dir / "tree");
        // A readable file next to the bad entry, so the refusal must come from the bad entry and
        // not from an empty tree.
        WriteFile(dir / "tree" / "good.txt", "good");
        c.make(dir / "tree");
        const fs::path image = dir / "out.iso";
        std::string command = Quote(MontuImage()) + " plain " + Quote(image.string()) + " " +
                              Quote((dir / "tree").string());
        if (root_user && std::string(c.what) == "unreadable file") {
            // Permissions do not stop root: read as an ordinary user instead.
            if (!orvane::test::HaveTool("setpriv")) continue;
            // Opens both parent folders to every user, so uid 65534 can reach the tree and would
            // be able to create out.iso.
            fs::permissions(root, fs::perms::all, fs::perm_options::add);
            fs::permissions(dir, fs::perms::all, fs::perm_options::add);
            command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
        }
        const Outcome r = Shell(command + " 2>&1");
        // A status of -1 is treated as a crash rather than a clean refusal.
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.status, -1) << "crashed: " << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        // A refused source must leave no partial image behind.
        EXPECT_FALSE(fs::exists(image));
    }
}

}  // namespace
