#include "conversion/media_item.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace orvane::conversion;

namespace {

class MediaItemTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.Valid());
        root_ = tmp_.Path();
    }
    void File(const fs::path& rel)
    {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << "x";
    }
    void Folder(const fs::path& rel) { fs::create_directories(root_ / rel); }

    orvane::test::TempDir tmp_{"media-item"};
    fs::path root_;
};

// The entries as (path relative to the temp root, relative folder), in scan order.
std::vector<std::pair<std::string, std::u16string>> Pairs(const CMediaItem& item, const fs::path& root)
{
    std::vector<std::pair<std::string, std::u16string>> out;
    for (int i = 0; i < item.GetEntryCount(); ++i) {
        MediaEntry e = item.GetEntry(static_cast<unsigned>(i));
        out.emplace_back(e.sourcePath.lexically_relative(root).string(), e.relativeFolder);
    }
    return out;
}

size_t IndexOf(const std::vector<std::pair<std::string, std::u16string>>& pairs, const std::string& path)
{
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == path; });
    return static_cast<size_t>(it - pairs.begin());
}

}  // namespace

TEST(SplitPath, NameAndFolderAtTheLastSlash)
{
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"/a/b.txt", "b.txt", "/a/"},
        {"b.txt", "b.txt", ""},
        {"/a/", "", "/a/"},
        {"/", "", "/"},
        {"", "", ""},
        {"/music/Album.v2/track", "track", "/music/Album.v2/"},
        {"/x/back\\slash.mp3", "back\\slash.mp3", "/x/"},  // '\' is an ordinary character here
    };
    for (const Case& c : cases) {
        std::string name = "junk", folder = "junk";
        SplitPath(c.path, name, &folder);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        std::string nameOnly;
        SplitPath(c.path, nameOnly, nullptr);
        EXPECT_EQ(nameOnly, c.name) << c.path;
    }
}

TEST_F(MediaItemTree, LastFolderNameOfFoldersFilesAndMissingPaths)
{
    File("Album/a.mp3");
    Folder("Album/CD1");
    EXPECT_EQ(GetLastFolderName(root_ / "Album"), "Album");
    EXPECT_EQ(GetLastFolderName(root_ / "Album/CD1"), "CD1");
    EXPECT_EQ(GetLastFolderName(root_ / "Album/a.mp3"), "Album");
    EXPECT_EQ(GetLastFolderName(root_ / "Album/missing.mp3"), "Album");  // can't be looked at: holder's name
    EXPECT_EQ(GetLastFolderName("loose.mp3"), "");
    EXPECT_EQ(GetLastFolderName("/loose.mp3"), "");
}

TEST_F(MediaItemTree, ItemFieldsStartAsDocumentedAndSetPathTakesTheName)
{
    std::unique_ptr<CMediaItem> items[] = {std::make_unique<CMediaItem>(), std::make_unique<CAudioItem>(),
                                           std::make_unique<CVideoItem>(), std::make_unique<CPictureItem>()};
    const MediaKind kinds[] = {MEDIA_OTHER, MEDIA_AUDIO, MEDIA_VIDEO, MEDIA_PICTURE};
    for (size_t i = 0; i < 4; ++i) {
        const CMediaItem& item = *items[i];
        EXPECT_EQ(item.kind, kinds[i]);
        EXPECT_EQ(item.GetRowImage(), -3);
        EXPECT_EQ(item.status, MEDIA_UNUSABLE);
        EXPECT_EQ(item.GetEntryCount(), 0);
        EXPECT_FALSE(item.isFolder || item.countsForDuplicates || item.hasNewName);
        EXPECT_TRUE(item.sourcePath.empty() && item.fileName.empty() && item.destName.empty() &&
                    item.relativeFolder.empty());
    }

    Folder("Album");
    CMediaItem folder;
    folder.SetPath(root_ / "Album");
    EXPECT_EQ(folder.fileName, "Album");
    EXPECT_EQ(folder.sourcePath, root_ / "Album");

    CAudioItem song;
    song.SetPath("/music/song.mp3");
    EXPECT_EQ(song.fileName, "song.mp3");
    song.SetDestName(u"song.mp3");  // the same name still counts as a new name
    EXPECT_TRUE(song.hasNewName);
    EXPECT_EQ(song.destName, u"song.mp3");

    int32_t image = 6;
    song.SetRowImage(image);
    EXPECT_EQ(song.GetRowImage(), 6);
    EXPECT_EQ(song.GetEntry(0), MediaEntry{});
    EXPECT_EQ(song.GetEntry(~0u), MediaEntry{});
}

// A disc name is given for one file ("0.bad" for a name the disc can't carry); once the entry is
// switched to another file (a conversion's output), that file goes by its own name.
TEST(MediaItem, ANewPathDropsTheDiscNameGivenForTheOldFile)
{
    CVideoItem clip;
    clip.SetPath("/media/\u6620\u50CF.bad");
    clip.SetDestName(u"0.bad");
    clip.SetPath("/media/\u6620\u50CF.bad");  // the same file again: its name stays
    EXPECT_TRUE(clip.hasNewName);
    EXPECT_EQ(clip.destName, u"0.bad");
    clip.SetPath("/media/clip_c.avi");
    EXPECT_FALSE(clip.hasNewName);
    EXPECT_TRUE(clip.destName.empty());
    EXPECT_EQ(clip.fileName, "clip_c.avi");
}

TEST_F(MediaItemTree, ScanCollectsTheAlbumExampleDepthFirst)
{
    File("Music/Album/a.mp3");
    File("Music/Album/CD1/b.mp3");
    CMediaItem item;
    item.ScanFolder(root_ / "Music/Album", u"");

    auto pairs = Pairs(item, root_);
    ASSERT_EQ(pairs.size(), 3u);
    std::vector<std::pair<std::string, std::u16string>> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<std::pair<std::string, std::u16string>> expected = {
        {"Music/Album/CD1", u"\\Album"},
        {"Music/Album/CD1/b.mp3", u"\\Album\\CD1"},
        {"Music/Album/a.mp3", u"\\Album"},
    };
    EXPECT_EQ(sorted, expected);
    // A folder's own pair comes right before its contents.
    EXPECT_EQ(IndexOf(pairs, "Music/Album/CD1") + 1, IndexOf(pairs, "Music/Album/CD1/b.mp3"));
    EXPECT_EQ(item.GetEntryCount(), 3);
}

TEST_F(MediaItemTree, ScanFollowsTheFileSystemOrderAndAppendsWithThePrefix)
{
    // Order oracle: the file system's own listing, which the scan must not re-sort.
    for (const char* name : {"z.mp3", "m.avi", "a.jpg", "Q.txt", "k"})
        File(fs::path("Top") / name);
    std::vector<std::string> listed;
    for (const auto& e : fs::directory_iterator(root_ / "Top"))
        listed.push_back(e.path().filename().string());

    CMediaItem item;
    item.entries.push_back({"/already/there", u"\\Old"});
    item.ScanFolder(root_ / "Top", u"\\Disc\\Set");
    ASSERT_EQ(item.GetEntryCount(), 6);
    EXPECT_EQ(item.GetEntry(0).sourcePath, "/already/there");
    for (size_t i = 0; i < listed.size(); ++i) {
        MediaEntry e = item.GetEntry(static_cast<unsigned>(i + 1));
        EXPECT_EQ(e.sourcePath, root_ / "Top" / listed[i]);
        EXPECT_EQ(e.relativeFolder, u"\\Disc\\Set\\Top");
    }
}

// The program's own files in a dropped folder (a conversion's temporary file, live or left by a
// killed run, and a job's claim on the folder) are not the user's and never become entries; names
// that only look alike, and other hidden files, do.
TEST_F(MediaItemTree, ScanLeavesOutTheProgramsOwnFiles)
{
    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const std::string live = std::to_string(::getpid());
    for (const std::string& name : {".orvane-" + gone + "-Ab3xYz.tmp", ".orvane-" + live + "-Ab3xYz.tmp",
                                    std::string(".orvane-creator.lock"), std::string("Sub/.orvane-creator.lock"),
                                    "Sub/.orvane-" + gone + "-Q9w8E7.tmp", std::string("a.jpg"),
                                    std::string(".hidden.jpg"), ".orvane-" + gone + "-Ab3xYz.tmp.jpg",
                                    std::string(".orvane-creator.lock.mp3")})
        File(fs::path("Drop") / name);
    CMediaItem item;
    item.ScanFolder(root_ / "Drop", u"");
    std::vector<std::string> found;
    for (const auto& [path, folder] : Pairs(item, root_))
        found.push_back(path);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Drop/.hidden.jpg", "Drop/.orvane-" + gone + "-Ab3xYz.tmp.jpg",
                                               "Drop/.orvane-creator.lock.mp3", "Drop/Sub", "Drop/a.jpg"}));
}

TEST_F(MediaItemTree, EmptyMissingAndNestedEmptyFolders)
{
    Folder("Empty");
    Folder("Outer/Inner");
    CMediaItem empty, missing, outer;
    empty.ScanFolder(root_ / "Empty", u"");
    missing.ScanFolder(root_ / "Nowhere", u"");
    outer.ScanFolder(root_ / "Outer", u"");
    EXPECT_EQ(empty.GetEntryCount(), 0);
    EXPECT_EQ(missing.GetEntryCount(), 0);
    ASSERT_EQ(outer.GetEntryCount(), 1);
    EXPECT_EQ(outer.GetEntry(0), (MediaEntry{root_ / "Outer/Inner", u"\\Outer"}));
}

TEST_F(MediaItemTree, SymlinkLoopsEndAndLinkedFoldersAreListedOnce)
{
    File("A/song.mp3");
    File("Elsewhere/clip.avi");
    fs::create_directory_symlink(root_ / "A", root_ / "A/loop");          // back to the scanned folder
    fs::create_directory_symlink("..", root_ / "A/up");                   // to its parent, which holds A again
    fs::create_directory_symlink(root_ / "Elsewhere", root_ / "A/ext1");  // a real folder outside
    fs::create_directory_symlink(root_ / "Elsewhere", root_ / "A/ext2");  // the same folder again

    CMediaItem item;
    item.ScanFolder(root_ / "A", u"");
    auto pairs = Pairs(item, root_);

    // Every link is an entry of its own; what lies behind is listed once however often it is reached.
    for (const char* p : {"A/song.mp3", "A/loop", "A/up", "A/ext1", "A/ext2"})
        EXPECT_LT(IndexOf(pairs, p), pairs.size()) << p;
    const auto clips = std::count_if(pairs.begin(), pairs.end(), [](const auto& p) {
        return p.first.ends_with("clip.avi");
    });
    EXPECT_EQ(clips, 1);
    const auto songs = std::count_if(pairs.begin(), pairs.end(), [](const auto& p) {
        return p.first.ends_with("song.mp3");
    });
    EXPECT_EQ(songs, 1);
    // The parent reached through "up" holds Elsewhere (already listed via a link or not) and A
    // (already listed): the whole scan stays small.
    EXPECT_LE(pairs.size(), 12u);
}

TEST_F(MediaItemTree, DeepTreesNeedNeitherStackNorOpenFolders)
{
    // 300 levels under a limit of 64 open files: a walk that kept every level's folder open (or
    // recursed on the thread's stack with one) would lose the bottom of the tree.
    fs::path deep = root_ / "Deep";
    std::u16string relative = u"\\Deep";
    for (int i = 0; i < 300; ++i) {
        deep /= "d";
        relative += u"\\d";
    }
    fs::create_directories(deep);
    std::ofstream(deep / "bottom.mp3") << "x";

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    CMediaItem item;
    item.ScanFolder(root_ / "Deep", u"");
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_EQ(item.GetEntryCount(), 301);
    const MediaEntry last = item.GetEntry(300);
    EXPECT_EQ(last.sourcePath, deep / "bottom.mp3");
    EXPECT_EQ(last.relativeFolder, relative);
}

TEST_F(MediaItemTree, RelativeFoldersUseDiscNames)
{
    File("Disc/sub\\dir/x.mp3");
    File("Disc/\xE6\x97\xA5\xE6\x9C\xAC/y.mp3");  // "日本" in UTF-8
    File("Disc/bad\xFFname/z.mp3");
    CMediaItem item;
    item.ScanFolder(root_ / "Disc", u"");
    std::vector<std::u16string> relatives;
    for (int i = 0; i < item.GetEntryCount(); ++i)
        relatives.push_back(item.GetEntry(static_cast<unsigned>(i)).relativeFolder);
    for (const char16_t* expected : {u"\\Disc\\sub_dir", u"\\Disc\\\u65E5\u672C", u"\\Disc\\bad\uFFFDname"})
        EXPECT_NE(std::find(relatives.begin(), relatives.end(), expected), relatives.end());
}

TEST(DiscNameFromNative, DecodesUtf8AndReplacesWhatIsNot)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {"a\\b", u"a_b"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},      // outside the BMP: a surrogate pair
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"ab\xE6\x97", u"ab\uFFFD\uFFFD"},        // cut short at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiscNameFromNative(c.in), c.out) << c.in;
}
