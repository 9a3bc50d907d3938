// The compilation list's entries: folders with their contents, the 512-entry limit, duplicates,
// sizes, vanished files, symlink loops and the compilation's total with the disc job's dry run.

#include "app_test_util.h"
#include "test_util.h"

#include <QDir>
#include <QFontMetrics>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace apptest;
using namespace orvane::conversion;
using namespace orvane::ui;

namespace {

class FileListEntries : public AppTest {
protected:
    ListFixture f;
    ScratchDir dir;
    ScriptedBoxes boxes;
};

TEST_F(FileListEntries, AFolderBringsEverythingInsideAndTakesItAlongWhenRemoved)
{
    dir.File("top/a.ok");
    dir.File("top/b.bad");
    dir.File("top/sub/c.meh");
    f.list->AddItem(dir.Q("top"), true, u"", true);
    ASSERT_EQ(f.list->GetEntryCount(), 5);
    const std::vector<CMediaItem*> entries = f.list->Entries();
    EXPECT_TRUE(entries[0]->isFolder);
    EXPECT_EQ(entries[0]->kind, MEDIA_OTHER);
    EXPECT_EQ(entries[0]->GetRowImage(), -1);
    std::map<std::string, std::u16string> relative;
    std::map<std::string, int> images;
    for (CMediaItem* e : entries) {
        relative[e->fileName.string()] = e->relativeFolder;
        images[e->fileName.string()] = e->GetRowImage();
    }
    EXPECT_EQ(relative["a.ok"], u"\\top");
    EXPECT_EQ(relative["sub"], u"\\top");
    EXPECT_EQ(relative["c.meh"], u"\\top\\sub");
    EXPECT_EQ(images["a.ok"], 0);
    EXPECT_EQ(images["b.bad"], 3);
    EXPECT_EQ(images["c.meh"], 6);
    EXPECT_EQ(images["sub"], -1);
    EXPECT_EQ(static_cast<int>(f.list->AllItems().size()), 5);

    f.list->RemoveItem(entries[0], true);
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    EXPECT_TRUE(f.list->Entries().empty());
    EXPECT_TRUE(f.list->AllItems().empty());
}

TEST_F(FileListEntries, RemovingASubFolderKeepsItsSiblings)
{
    dir.File("top/a.ok");
    dir.File("top/sub/c.meh");
    dir.File("top/sub/deeper/d.ok");
    f.list->AddItem(dir.Q("top"), true, u"", true);
    ASSERT_EQ(f.list->GetEntryCount(), 6);
    // Find it first: removing changes the list being walked.
    CMediaItem* sub = nullptr;
    for (CMediaItem* e : f.list->Entries())
        if (e->fileName == "sub")
            sub = e;
    ASSERT_NE(sub, nullptr);
    f.list->RemoveItem(sub, true);
    std::vector<std::string> left;
    for (CMediaItem* e : f.list->Entries())
        left.push_back(e->fileName.string());
    EXPECT_EQ(left, (std::vector<std::string>{"top", "a.ok"}));
}

TEST_F(FileListEntries, The513thEntryIsRefusedWithOneMessagePerOperation)
{
    for (int i = 0; i < 511; ++i)
        f.list->AddItem(dir.File("f" + std::to_string(i)), false, u"", false);
    EXPECT_EQ(f.list->GetEntryCount(), 511);
    f.list->AddItem(dir.File("last"), false, u"", false);
    EXPECT_EQ(f.list->GetEntryCount(), 512);
    EXPECT_EQ(boxes.Count(124), 0);
    f.list->AddItem(dir.File("x1"), false, u"", false);
    f.list->AddItem(dir.File("x2"), false, u"", false);
    EXPECT_EQ(f.list->GetEntryCount(), 512);
    EXPECT_EQ(boxes.Count(124), 1);

    // One entry fewer: the next add gets in.
    f.list->RemoveItem(f.list->Entries().front(), true);
    f.list->AddItem(dir.File("x3"), false, u"", false);
    EXPECT_EQ(f.list->GetEntryCount(), 512);
    EXPECT_EQ(f.list->Entries().back()->fileName, "x3");
}

TEST_F(FileListEntries, DuplicatesAreJudgedAgainstTheEntriesFromBefore)
{
    struct Case {
        const char* what;
        std::string first;  // added in an earlier operation
        std::u16string firstFolder;
        std::string second;
        std::u16string secondFolder;
        bool duplicate;
    };
    const Case cases[] = {
        {"the same file again", "a/x.ok", u"", "a/x.ok", u"", true},
        {"another file of that name at the top", "a/x.ok", u"", "b/x.ok", u"", true},
        {"names differing in case only", "a/x.ok", u"", "b/X.OK", u"", true},
        {"the same name in the same disc folder", "a/x.ok", u"\\F", "b/x.ok", u"\\f", true},
        {"the same name in another disc folder", "a/x.ok", u"\\F", "b/x.ok", u"\\G", false},
        {"at the top and inside a folder", "a/x.ok", u"", "b/x.ok", u"\\G", false},
        {"another name", "a/x.ok", u"", "a/y.ok", u"", false},
        // One file is the same file however its path is spelt, its ".." taken as the system
        // takes it: "link" leads to "deep/inner", so "link/.." is "deep".
        {"the same file spelt with '.'", "a/x.ok", u"\\F", "a/./x.ok", u"\\G", true},
        {"the same file spelt with '..'", "a/x.ok", u"\\F", "a/sub/../x.ok", u"\\G", true},
        {"the file '..' leads to after a symlinked folder", "deep/x.ok", u"\\F", "link/../x.ok", u"\\G", true},
        {"not the file a clean-up of the text would give", "x.ok", u"\\F", "link/../x.ok", u"\\G", false},
    };
    dir.Folder("deep/inner");
    std::filesystem::create_directory_symlink("deep/inner", dir.Path() / "link");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.list->DeleteAll(true);
        boxes.shown.clear();
        f.list->AddItem(dir.File(c.first), false, c.firstFolder, false);
        for (CMediaItem* e : f.list->Entries())
            e->countsForDuplicates = true;
        f.list->AddItem(dir.File(c.second), false, c.secondFolder, false);
        EXPECT_EQ(f.list->GetEntryCount(), c.duplicate ? 1 : 2);
        EXPECT_EQ(boxes.Count(125), c.duplicate ? 1 : 0);
    }
    // Within one operation nothing is compared: two files of one name both get in.
    f.list->DeleteAll(true);
    f.list->AddItem(dir.File("a/same.ok"), false, u"", false);
    f.list->AddItem(dir.File("b/same.ok"), false, u"", false);
    EXPECT_EQ(f.list->GetEntryCount(), 2);
}

TEST_F(FileListEntries, SizesAreWholeKilobytesAndZeroForFoldersAndFilesThatCannotBeRead)
{
    f.list->AddItem(dir.File("a1023", 1023), false, u"", false);
    f.list->AddItem(dir.File("a1024", 1024), false, u"", false);
    f.list->AddItem(dir.File("big", 5 * 1024 + 1000), false, u"", false);
    f.list->AddItem(dir.Folder("folder"), true, u"", false);
    ASSERT_EQ(mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
    f.list->AddItem(dir.Q("pipe"), false, u"", false);
    f.list->AddItem(dir.Q("gone"), false, u"", false);
    std::vector<QString> sizes;
    for (TreeItem* row : f.list->AllItems())
        sizes.push_back(row->subText);
    EXPECT_EQ(sizes, (std::vector<QString>{"0 KB", "1 KB", "5 KB", "0 KB", "0 KB", "0 KB"}));
    EXPECT_EQ(RowTexts(*f.list)[0], QStringLiteral("a1023"));
}

TEST_F(FileListEntries, ASizeOfAnyLengthShowsWholeWithItsUnit)
{
    // Sparse files, so nothing of their sizes is written; the largest last, as a file system may
    // refuse it.
    const struct {
        std::uintmax_t bytes;
        const char* shown;
    } cases[] = {
        {999'999ull * 1024, "999999 KB"},
        {1'000'000ull * 1024, "976 MB"},
        {5ull << 30, "5120 MB"},
        {(1'000'000ull << 20) - 1, "999999 MB"},
        {1'000'000ull << 20, "976 GB"},
    };
    // The size column: from the size's place in a row to the list's right edge, where it is cut.
    const ListGeometry& geometry = f.list->Geometry();
    const int room = f.list->width() - (geometry.topLevelX + 2 * ListGeometry::kIndent - geometry.textShift) -
                     geometry.subTextX;
    const std::filesystem::path file = dir.Path() / "sparse.ok";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        f.list->DeleteAll(true);
        std::ofstream{file};
        std::error_code error;
        std::filesystem::resize_file(file, c.bytes, error);
        if (error)
            GTEST_SKIP() << "the file system takes no file of " << c.bytes << " bytes: " << error.message();
        f.list->AddItem(dir.Q("sparse.ok"), false, u"", false);
        ASSERT_EQ(f.list->AllItems().size(), 1u);
        const QString size = f.list->AllItems().front()->subText;
        EXPECT_EQ(size.toStdString(), c.shown);
        EXPECT_LE(QFontMetrics(f.list->ListFont()).horizontalAdvance(size), room);
        std::filesystem::remove(file);
    }
}

TEST_F(FileListEntries, ASymlinkLoopIsScannedOnce)
{
    dir.File("loop/a.ok");
    std::filesystem::create_directory_symlink(dir.Path() / "loop", dir.Path() / "loop" / "back");
    f.list->AddItem(dir.Q("loop"), true, u"", true);
    // The folder, its file and the link to itself, whose contents are not listed again.
    EXPECT_EQ(f.list->GetEntryCount(), 3);
}

TEST_F(FileListEntries, TheTotalIsReportedOnlyWithATargetAndSummedOnce)
{
    f.list->AddItem(dir.File("a", 4096), false, u"", false);
    EXPECT_EQ(f.window.Count(WM_UPDATE_PROGRESS), 0);
    f.window.hasTarget = true;
    f.list->AddItem(dir.File("b", 2048), false, u"", false);
    ASSERT_EQ(f.window.Count(WM_UPDATE_PROGRESS), 1);
    EXPECT_EQ(f.window.messages.back().wParam, 6u);
    EXPECT_EQ(f.window.messages.back().lParam, 0);
    EXPECT_EQ(f.list->UpdateTotalSize(false), 6);
}

TEST_F(FileListEntries, ARecorderTargetSizesByADryRunOnceAndDropsVanishedFiles)
{
    f.window.hasTarget = true;
    f.window.recorder = true;
    f.list->AddItem(dir.File("keep.ok", 3000000), false, u"", false);
    f.list->AddItem(dir.File("gone.ok", 3000000), false, u"", false);
    dir.File("top/inner.ok", 3000);
    f.list->AddItem(dir.Q("top"), true, u"", true);
    std::filesystem::remove(dir.Path() / "gone.ok");
    f.list->SetSizeChanged();
    const int runs = f.list->DryRunCount();
    const std::int64_t total = f.list->UpdateTotalSize(true);
    EXPECT_EQ(f.list->DryRunCount(), runs + 1);
    EXPECT_EQ(f.list->GetEntryCount(), 3);
    // Sectors of 2 KB: the kept file's data, without the vanished one's.
    EXPECT_EQ(total % 2, 0);
    EXPECT_GE(total, 2 * (3000000 / 2048));
    EXPECT_LT(total, 2 * (6000000 / 2048));
    EXPECT_EQ(f.list->UpdateTotalSize(true), total);
    EXPECT_EQ(f.list->DryRunCount(), runs + 1);

    // A folder that went away with its contents: all three entries go, each once.
    std::filesystem::remove_all(dir.Path() / "top");
    f.list->SetSizeChanged();
    EXPECT_GT(f.list->UpdateTotalSize(true), 0);
    EXPECT_EQ(f.list->GetEntryCount(), 1);
    EXPECT_EQ(f.list->Entries().size(), 1u);
    EXPECT_EQ(f.list->TakeRemovedAsGone(),
              (std::vector<std::filesystem::path>{dir.Path() / "gone.ok", dir.Path() / "top", dir.Path() / "top" / "inner.ok"}));
}

TEST_F(FileListEntries, WithoutAMainWindowTheSizeIsZero)
{
    f.list->SetMainWindow(nullptr);
    f.list->AddItem(dir.File("a", 4096), false, u"", false);
    EXPECT_EQ(f.list->UpdateTotalSize(false), 0);
}

TEST_F(FileListEntries, AnEntryWhoseFileHasGoneIsRemovedAndItsPathKept)
{
    f.list->AddItem(dir.File("a"), false, u"", false);
    f.list->AddItem(dir.File("b"), false, u"", false);
    dir.File("d/in.ok");
    f.list->AddItem(dir.Q("d"), true, u"", true);
    EXPECT_NE(f.list->EntryAtOrRemoveIfGone(0), nullptr);
    std::filesystem::remove(dir.Path() / "a");
    EXPECT_EQ(f.list->EntryAtOrRemoveIfGone(0), nullptr);
    EXPECT_EQ(f.list->GetEntryCount(), 3);
    EXPECT_EQ(f.list->EntryAtOrRemoveIfGone(0)->fileName, "b");
    EXPECT_EQ(f.list->EntryAtOrRemoveIfGone(3), nullptr);
    EXPECT_TRUE(f.list->IsInCompilation(QStringLiteral("B")));
    EXPECT_FALSE(f.list->IsInCompilation(QStringLiteral("a")));
    EXPECT_TRUE(boxes.shown.empty());
    // A folder that has gone takes its contents along; every path removed is kept, once.
    std::filesystem::remove_all(dir.Path() / "d");
    EXPECT_EQ(f.list->EntryAtOrRemoveIfGone(1), nullptr);
    EXPECT_EQ(f.list->GetEntryCount(), 1);
    EXPECT_EQ(f.list->TakeRemovedAsGone(),
              (std::vector<std::filesystem::path>{dir.Path() / "a", dir.Path() / "d", dir.Path() / "d" / "in.ok"}));
    EXPECT_TRUE(f.list->TakeRemovedAsGone().empty());
}

TEST_F(FileListEntries, ThePlayerProgramComesFromTheProgramFolderOrText126)
{
    const QString saved = g_strProgramFolder;
    g_strProgramFolder = dir.Q("program");
    dir.Folder("program");
    f.list->AddPlayerProgram();
    EXPECT_EQ(boxes.Count(126), 1);
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    dir.File("program/autoexec.elf", 2048);
    f.list->AddPlayerProgram();
    ASSERT_EQ(f.list->GetEntryCount(), 1);
    EXPECT_EQ(RowTexts(*f.list)[0], QStringLiteral("autoexec.elf"));
    // A second time it is a duplicate.
    f.list->AddPlayerProgram();
    EXPECT_EQ(boxes.Count(125), 1);
    g_strProgramFolder = saved;
}

// The dialog hands paths in as text: a folder with a trailing slash is the folder; a path that names
// nothing (a name the dialog could not read as text comes back with U+FFFD) is refused, named, and
// the rest is added.
TEST_F(FileListEntries, TheAddFilesDialogRefusesWhatNamesNothingAndTakesAFolderWithASlash)
{
    dir.File("album/a.ok");
    const QString unreadable = QString(dir.Q()) + QStringLiteral("/caf\uFFFD.png");
    dir.File("caf\xe9.png");
    const QString missing = dir.Q("missing.ok");
    f.list->SetFilePicker([&] {
        return std::optional<QStringList>({unreadable, QString(dir.Q("album")) + "/", missing, dir.File("b.ok")});
    });
    EXPECT_TRUE(f.list->OnAddFiles());
    EXPECT_EQ(boxes.texts, (std::vector<QString>{TableText(orvane::app::CFileListTree::kTextNameUnreadable) + "\n" + unreadable,
                                                 TableText(orvane::app::CFileListTree::kTextNotFound) + "\n" + missing}));
    EXPECT_EQ(RowTexts(*f.list), (std::vector<QString>{"album", "a.ok", "b.ok"}));
    EXPECT_EQ(f.list->Entries()[1]->relativeFolder, u"\\album");
}

TEST_F(FileListEntries, TheAddFilesDialogAddsInOrderAndStopsAtAShortName)
{
    const QString a = dir.File("a.ok"), b = dir.File("b.bad");
    f.list->SetFilePicker([] { return std::optional<QStringList>(); });
    EXPECT_FALSE(f.list->OnAddFiles());
    f.list->SetFilePicker([&] { return std::optional<QStringList>({a, b}); });
    EXPECT_TRUE(f.list->OnAddFiles());
    EXPECT_EQ(RowTexts(*f.list), (std::vector<QString>{"a.ok", "b.bad"}));
    f.list->DeleteAll(true);
    f.list->SetFilePicker([&] { return std::optional<QStringList>({a, QStringLiteral("x"), b}); });
    EXPECT_FALSE(f.list->OnAddFiles());
    EXPECT_EQ(boxes.Count(177), 1);
    EXPECT_EQ(RowTexts(*f.list), (std::vector<QString>{"a.ok"}));
    // While a disc job runs nothing is added.
    f.window.jobRunning = true;
    f.list->SetFilePicker([&] { ADD_FAILURE() << "the dialog opened during a job"; return std::optional<QStringList>(); });
    EXPECT_FALSE(f.list->OnAddFiles());
}

TEST_F(FileListEntries, NoAfterClearKeepsTheListYesClearsIt)
{
    f.list->AddItem(dir.File("a"), false, u"", false);
    boxes.answers = {IDNO};
    f.list->AskClearList();
    EXPECT_EQ(boxes.Count(130), 1);
    EXPECT_EQ(f.list->GetEntryCount(), 1);
    boxes.answers = {IDYES};
    f.list->AskClearList();
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    EXPECT_TRUE(f.list->AllItems().empty());
    // An empty list asks nothing.
    f.list->AskClearList();
    EXPECT_EQ(boxes.Count(130), 2);
}

// The "Media" folder's entries are listed by paths relative to where the program started; the
// same file named by its full path is already listed.
TEST_F(FileListEntries, AMediaEntryIsTheSameFileAsItsFullPath)
{
    dir.File("run/Media/album/h6.jpg");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Q("run")));
    f.list->AddMediaFolder();
    ASSERT_EQ(f.list->GetEntryCount(), 2);
    ASSERT_EQ(f.list->Entries()[1]->sourcePath, "Media/album/h6.jpg");
    for (CMediaItem* e : f.list->Entries())
        e->countsForDuplicates = true;
    f.list->AddItem(dir.Path() / "run" / "Media" / "album" / "h6.jpg", false, u"", false);
    QDir::setCurrent(cwd);
    EXPECT_EQ(f.list->GetEntryCount(), 2);
    EXPECT_EQ(boxes.Count(125), 1);
}

// A name in "Media" that is not UTF-8 is listed with its bytes and its size.
TEST_F(FileListEntries, TheMediaFolderListsNamesThatAreNotUtf8)
{
    dir.File("run/Media/caf\xe9.png", 3000);
    dir.File("run/Media/album/\xff.ok", 1024);
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Q("run")));
    f.list->AddMediaFolder();
    QDir::setCurrent(cwd);
    std::map<std::string, std::int64_t> sizes;
    for (CMediaItem* e : f.list->Entries())
        sizes[e->sourcePath.native()] = e->sizeKB;
    EXPECT_EQ(sizes, (std::map<std::string, std::int64_t>{
                         {"Media/caf\xe9.png", 2}, {"Media/album", 0}, {"Media/album/\xff.ok", 1}}));
    EXPECT_TRUE(boxes.shown.empty());
}

// Started in a folder holding "Media", the list shows the verdicts the playability check gives
// from the command line.
TEST_F(FileListEntries, TheMediaFolderIsListedWithTheCommandLineCheckVerdicts)
{
    const std::vector<std::string> names = {"a.mp3", "v640_400.avi", "v640_1100.avi", "pal.mpg",
                                            "pic.png", "pic.jpg", "junk.bin"};
    dir.Folder("run/Media/album");
    for (const std::string& name : names)
        std::filesystem::copy_file(std::filesystem::path(orvane::test::TestMediaDir()) / name,
                                   dir.Path() / "run" / "Media" / name);
    std::filesystem::copy_file(std::filesystem::path(orvane::test::TestMediaDir()) / "a.wav",
                               dir.Path() / "run" / "Media" / "album" / "a.wav");
    f.list->SetClassifier(nullptr);
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Q("run")));
    f.list->AddMediaFolder();
    QDir::setCurrent(cwd);
    ASSERT_EQ(f.list->GetEntryCount(), static_cast<int>(names.size()) + 2);
    const std::map<std::string, int> kinds = {{"audio", 1}, {"video", 2}, {"picture", 3}, {"other", 0}};
    for (CMediaItem* e : f.list->Entries()) {
        if (e->isFolder)
            continue;
        SCOPED_TRACE(e->sourcePath.string());
        const std::filesystem::path abs = dir.Path() / "run" / e->sourcePath;
        const orvane::test::ShellRun check = orvane::test::RunArgs({orvane::test::BinDir() + "/conv-cli", "check", abs.string()});
        char kind[32] = {};
        int verdict = 0, detail = 0;
        ASSERT_EQ(std::sscanf(check.out.c_str(), "%31s %d %d", kind, &verdict, &detail), 3) << check.out << check.status;
        EXPECT_EQ(static_cast<int>(e->kind), kinds.at(kind));
        EXPECT_EQ(static_cast<int>(e->status), verdict);
        EXPECT_EQ(e->sizeKB, static_cast<std::int64_t>(std::filesystem::file_size(abs) / 1024));
    }
}

// The program's own files in "Media" are never entries: a conversion's temporary file (one a
// killed run left, 1 MB of it, is removed as the folder is read; a live one, of this process or
// held by another, stays) and a job's claim on the folder. Names that only look alike are the
// user's.
TEST_F(FileListEntries, TheMediaFolderLeavesOutTheProgramsOwnFilesAndClearsAKilledRunsOne)
{
    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const std::string dead = ".orvane-" + gone + "-Dead01.tmp", held = ".orvane-" + gone + "-H3ld01.tmp",
                      live = ".orvane-" + std::to_string(::getpid()) + "-L1ve01.tmp";
    for (const std::string& name : {dead, held, live, std::string(".orvane-creator.lock"),
                                    "album/.orvane-" + gone + "-Sub001.tmp", std::string("a.jpg"),
                                    std::string(".orvane-creator.lock.jpg")})
        dir.File("run/Media/" + name, name == dead ? 1 << 20 : 10);
    const int holder = ::open((dir.Path() / "run" / "Media" / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Q("run")));
    f.list->AddMediaFolder();
    QDir::setCurrent(cwd);
    ::close(holder);
    std::vector<std::string> listed;
    for (CMediaItem* e : f.list->Entries())
        listed.push_back(e->sourcePath.string());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Media/.orvane-creator.lock.jpg", "Media/a.jpg", "Media/album"}));
    std::vector<std::string> kept = {held, live, ".orvane-creator.lock", ".orvane-creator.lock.jpg", "a.jpg", "album"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(orvane::test::SortedNames(dir.Path() / "run" / "Media"), kept);
    EXPECT_TRUE(boxes.shown.empty());
}

// What a killed conversion left goes as "Media" is read, in every folder of it the listing walks,
// by the rules of its top: a running process's file stays. A folder beside "Media" is not read.
TEST_F(FileListEntries, AKilledRunsFileGoesFromEveryFolderOfMediaAndALiveOneStays)
{
    const std::string dead = ".orvane-" + std::to_string(orvane::test::EndedProcess()) + "-Dead01.tmp";
    const std::string live = ".orvane-" + std::to_string(::getpid()) + "-L1ve01.tmp";
    const struct {
        std::string folder;
        bool cleared;
    } cases[] = {
        {"run/Media", true},
        {"run/Media/sub", true},
        {"run/Media/sub/deeper", true},
        {"run/Media/other", true},
        {"run/Beside", false},
    };
    for (const auto& c : cases) {
        dir.File(c.folder + "/" + dead);
        dir.File(c.folder + "/" + live);
    }
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Q("run")));
    f.list->AddMediaFolder();
    QDir::setCurrent(cwd);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(std::filesystem::exists(dir.Path() / c.folder / dead), !c.cleared);
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / c.folder / live));
    }
    EXPECT_EQ(f.list->GetEntryCount(), 3);  // the three folders, nothing of the program's
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FileListEntries, AMissingMediaFolderAddsNothing)
{
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Q()));
    f.list->AddMediaFolder();
    QDir::setCurrent(cwd);
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
