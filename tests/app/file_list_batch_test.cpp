// Drops on the compilation list: the batch's worker reads, scans and classifies while the UI
// thread inserts in the order dropped; the controls are off for the whole batch and come back as
// they were; the limit's pre-check; remote URLs; a second drop and drops during a disc job; names
// that are not UTF-8, folders with a trailing slash, localhost URLs and missing files; what the
// drop's source is answered.

#include "app_test_util.h"
#include "ui/message_box.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>

using namespace apptest;
using namespace orvane::conversion;
using namespace orvane::ui;

namespace {

class FileListBatch : public AppTest {
protected:
    void SetUp() override
    {
        other = new QWidget(&f.window);
        f.window.other = other;
    }
    bool WaitForBatch()
    {
        return PumpUntil([&] { return !f.list->BatchRunning(); });
    }

    ListFixture f;
    ScratchDir dir;
    ScriptedBoxes boxes;
    QWidget* other = nullptr;
};

// A real drag entering, moving over and dropping on the list; the action the source is answered
// (IgnoreAction when the drop was refused).
Qt::DropAction DragAndDrop(QWidget* list, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(30, 30);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// A file: URL naming `path` by its bytes, with `host`.
QUrl FileUrl(const std::filesystem::path& path, const QByteArray& host = {})
{
    return QUrl::fromEncoded("file://" + host + QByteArray(path.c_str()).toPercentEncoding("/"));
}

// Twelve files that can't be found, each by a path of 90 characters: the box names as many as it
// shows whole, one a line, and counts the others.
TEST_F(FileListBatch, TheNotFoundBoxNamesWhatItShowsWholeAndCountsTheRest)
{
    QList<QUrl> urls;
    std::vector<QString> missing;
    for (int i = 0; i < 12; ++i) {
        const std::string start = (dir.Path() / ("gone-" + std::to_string(i) + "-")).string();
        ASSERT_LT(start.size(), 86u);
        const std::filesystem::path path = start + std::string(90 - start.size() - 3, 'x') + ".ok";
        missing.push_back(QString::fromStdString(path.string()));
        urls.push_back(FileUrl(path));
    }
    EXPECT_EQ(DragAndDrop(f.list, urls), Qt::IgnoreAction);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }));
    ASSERT_EQ(boxes.texts.size(), 1u);
    const QString box = boxes.texts.back();

    // All of it shows in the box.
    CMessageBox shown(nullptr, box, MB_OK);
    EXPECT_LE(shown.TextLabel()->heightForWidth(shown.TextLabel()->width()), shown.TextLabel()->height());
    // The heading, a line for each path named (the front of a path too long for a line left out),
    // in the order dropped, and the count of the others.
    const QStringList lines = box.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), TableText(orvane::app::CFileListTree::kTextNotFound));
    const QFontMetrics metrics(CMessageBox::TextFont());
    const int named = static_cast<int>(lines.size()) - 2;
    EXPECT_GE(named, 1);
    for (int i = 0; i < named; ++i) {
        const QString& line = lines[i + 1];
        EXPECT_LT(metrics.horizontalAdvance(line), CMessageBox::TextRect().width()) << line.toStdString();
        const QString tail = line.startsWith(QChar(0x2026)) ? line.mid(1) : line;
        EXPECT_TRUE(line == missing[i] || (tail.size() > 10 && missing[i].endsWith(tail))) << line.toStdString();
    }
    EXPECT_EQ(lines.back().toStdString(),
              (TableText(orvane::app::CFileListTree::kTextMoreNotFound) + QString::number(12 - named)).toStdString());
}

TEST_F(FileListBatch, AFolderDropIsAddedInOrderWithTheControlsOffMeanwhile)
{
    dir.File("d/a.ok");
    dir.File("d/sub/b.bad");
    const QString first = dir.File("first.meh");
    other->setEnabled(false);  // off before the batch: stays off after it
    DragAndDrop(f.list, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(dir.Q("d")),
                         QUrl(QStringLiteral("https://example.com/clip.avi"))});
    ASSERT_TRUE(PumpUntil([&] { return f.list->BatchRunning(); }));
    EXPECT_FALSE(f.list->isEnabled());
    ASSERT_TRUE(WaitForBatch());
    // Every entry went in while the controls were off.
    ASSERT_EQ(f.window.Count(WM_ENABLE_CONTROLS), 2);
    EXPECT_EQ(f.window.entriesAtEnable, (std::vector<int>{0, 5}));
    EXPECT_TRUE(f.list->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    std::vector<std::string> names;
    std::vector<int> images;
    for (CMediaItem* e : f.list->Entries()) {
        names.push_back(e->fileName.string());
        images.push_back(e->GetRowImage());
    }
    EXPECT_EQ(names.front(), "first.meh");
    EXPECT_EQ(names[1], "d");
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(images.front(), 6);
    EXPECT_EQ(RowTexts(*f.list).size(), 5u);
}

// The program's own work files (a folder's claim, a temporary file of a job or a conversion) never
// become entries, whichever way they come: dropped, picked in the Add Files dialog, each on its
// own or inside a folder, or in the Media folder. A name that only looks like one is the user's.
TEST_F(FileListBatch, TheProgramsWorkFilesNeverBecomeEntriesHoweverTheyCome)
{
    // Of this process, so that nothing clears it as left behind by a killed run.
    const std::string temp = ".orvane-" + std::to_string(::getpid()) + "-Ab3xYz.tmp";
    const std::vector<std::string> names = {".orvane-creator.lock", temp, "clip.ok", ".orvane-creator.lock.ok"};
    const auto paths = [&](const std::string& folder) {
        QStringList texts;
        for (const std::string& name : names)
            texts << dir.File(folder + "/" + name);
        return texts;
    };
    const auto drop = [&](const QStringList& texts) {
        QList<QUrl> urls;
        for (const QString& text : texts)
            urls << QUrl::fromLocalFile(text);
        DragAndDrop(f.list, urls);
        ASSERT_TRUE(WaitForBatch());
    };
    const auto pick = [&](const QStringList& texts) {
        f.list->SetFilePicker([texts] { return std::optional<QStringList>(texts); });
        EXPECT_TRUE(f.list->OnAddFiles());
    };
    const struct {
        const char* what;
        std::function<void()> add;
        std::vector<QString> listed;
    } cases[] = {
        {"dropped", [&] { drop(paths("dropped")); }, {"clip.ok", ".orvane-creator.lock.ok"}},
        {"in a dropped folder",
         [&] {
             paths("folder/dropped");
             drop({dir.Q("folder/dropped")});
         },
         {"dropped", "clip.ok", ".orvane-creator.lock.ok"}},
        {"picked", [&] { pick(paths("picked")); }, {"clip.ok", ".orvane-creator.lock.ok"}},
        {"in a picked folder",
         [&] {
             paths("folder/picked");
             pick({dir.Q("folder/picked")});
         },
         {"picked", "clip.ok", ".orvane-creator.lock.ok"}},
        {"in the Media folder",
         [&] {
             paths("run/Media");
             const QString cwd = QDir::currentPath();
             ASSERT_TRUE(QDir::setCurrent(dir.Q("run")));
             f.list->AddMediaFolder();
             QDir::setCurrent(cwd);
         },
         {"clip.ok", ".orvane-creator.lock.ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.list->DeleteAll(true);
        c.add();
        // Compared sorted: a folder's contents come in the order its file system lists them.
        std::vector<std::string> listed, expected;
        for (const QString& text : RowTexts(*f.list))
            listed.push_back(text.toStdString());
        for (const QString& text : c.listed)
            expected.push_back(text.toStdString());
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(f.list->GetEntryCount(), static_cast<int>(c.listed.size()));
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST_F(FileListBatch, TheLimitIsCheckedBeforeTheDrop)
{
    for (int i = 0; i < 510; ++i)
        f.list->AddItem(dir.File("f" + std::to_string(i)), false, u"", false);
    const DropPaths three = {dir.File("n1.ok"), dir.File("n2.ok"), dir.File("n3.ok")};
    EXPECT_EQ(f.list->OnDrop(f.list, three, DROPEFFECT_COPY, QPoint()), DROPEFFECT_NONE);
    EXPECT_FALSE(f.list->BatchRunning());
    // Posted: no box holds up the drop's source.
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count(124) == 1; }));
    EXPECT_EQ(f.list->GetEntryCount(), 510);
    EXPECT_EQ(f.window.Count(WM_ENABLE_CONTROLS), 0);

    f.list->RemoveItem(f.list->Entries().back(), true);
    EXPECT_EQ(f.list->OnDrop(f.list, three, DROPEFFECT_COPY, QPoint()), DROPEFFECT_COPY);
    ASSERT_TRUE(WaitForBatch());
    EXPECT_EQ(f.list->GetEntryCount(), 512);
    EXPECT_EQ(boxes.Count(124), 1);
}

TEST_F(FileListBatch, AFolderFillingTheListShowsTheLimitOnceAndStops)
{
    for (int i = 0; i < 600; ++i)
        dir.File("many/f" + std::to_string(i) + ".ok");
    f.list->OnDrop(f.list, {dir.Q("many")}, DROPEFFECT_COPY, QPoint());
    ASSERT_TRUE(WaitForBatch());
    EXPECT_EQ(f.list->GetEntryCount(), 512);
    EXPECT_EQ(boxes.Count(124), 1);
}

TEST_F(FileListBatch, ADuplicateFolderBringsNoneOfItsContents)
{
    dir.File("d/a.ok");
    f.list->AddItem(dir.Q("d"), true, u"", true);
    ASSERT_EQ(f.list->GetEntryCount(), 2);
    EXPECT_EQ(f.list->OnDrop(f.list, {dir.Q("d")}, DROPEFFECT_COPY, QPoint()), DROPEFFECT_NONE);
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count(125) == 1; }));
    EXPECT_EQ(f.list->GetEntryCount(), 2);
}

TEST_F(FileListBatch, ASecondDropDuringABatchIsRefused)
{
    // The worker waits in the classifier until the second drop has been tried.
    std::atomic<bool> release{false};
    f.list->SetClassifier([&](const std::filesystem::path& p) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return NameClassifier(p);
    });
    f.list->OnDrop(f.list, {dir.File("a.ok")}, DROPEFFECT_COPY, QPoint());
    ASSERT_TRUE(f.list->BatchRunning());
    f.list->OnDrop(f.list, {dir.File("b.ok")}, DROPEFFECT_COPY, QPoint());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.Q("b.ok"))});
    QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.list, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Nor does the Delete key or the clear command act meanwhile.
    f.list->AskClearList();
    release = true;
    ASSERT_TRUE(WaitForBatch());
    EXPECT_EQ(RowTexts(*f.list), std::vector<QString>{"a.ok"});
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FileListBatch, NothingIsAddedWhileADiscJobRuns)
{
    f.window.jobRunning = true;
    DragAndDrop(f.list, {QUrl::fromLocalFile(dir.File("a.ok"))});
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(f.list->BatchRunning());
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    f.list->AddPlayerProgram();
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FileListBatch, ClosingDuringABatchStopsAndJoinsTheWorker)
{
    for (int i = 0; i < 50; ++i)
        dir.File("d/f" + std::to_string(i) + ".ok");
    std::atomic<int> calls{0};
    f.list->SetClassifier([&](const std::filesystem::path& p) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return NameClassifier(p);
    });
    f.list->OnDrop(f.list, {dir.Q("d")}, DROPEFFECT_COPY, QPoint());
    PumpUntil([&] { return calls.load() > 3; });
    delete f.list;
    f.window.list = nullptr;
    EXPECT_LT(calls.load(), 50);
}

// A file whose name is not UTF-8, beside another in a folder dropped with a trailing slash (as a
// browser's folder listing gives it): every file keeps its bytes, its size and its place under the
// folder, and the folder's removal takes them along.
TEST_F(FileListBatch, NamesThatAreNotUtf8AndAFolderWithATrailingSlashArriveWhole)
{
    const std::filesystem::path album = dir.Path() / "album";
    dir.File("album/caf\xe9.png", 3000);
    dir.File("album/good.mp3", 5000);
    ASSERT_EQ(DragAndDrop(f.list, {QUrl::fromEncoded(FileUrl(album).toEncoded() + "/")}), Qt::CopyAction);
    ASSERT_TRUE(WaitForBatch());
    std::map<std::string, std::pair<std::int64_t, std::u16string>> found;
    for (CMediaItem* e : f.list->Entries())
        found[e->sourcePath.native()] = {e->sizeKB, e->relativeFolder};
    const std::map<std::string, std::pair<std::int64_t, std::u16string>> expected = {
        {album.native(), {0, u""}},
        {(album / "caf\xe9.png").native(), {2, u"\\album"}},
        {(album / "good.mp3").native(), {4, u"\\album"}},
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(RowTexts(*f.list)[0], QStringLiteral("album"));

    f.list->RemoveItem(f.list->Entries().front(), true);
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    EXPECT_TRUE(f.list->AllItems().empty());
}

// Which drops are taken and what their source hears: a localhost URL is a file of this machine;
// one path twice is one row; a missing file is refused at the drop, named; a drop that adds
// nothing (over the limit, only duplicates, only missing files) is answered as refused.
TEST_F(FileListBatch, ADropIsTakenOrRefusedAtTheDropAndItsSourceToldWhich)
{
    const std::filesystem::path a = dir.File("a.ok", 2048);
    EXPECT_EQ(DragAndDrop(f.list, {FileUrl(a, "localhost"), FileUrl(a)}), Qt::CopyAction);
    ASSERT_TRUE(WaitForBatch());
    ASSERT_EQ(f.list->GetEntryCount(), 1);
    EXPECT_EQ(f.list->Entries()[0]->sourcePath, a);
    EXPECT_EQ(f.list->Entries()[0]->sizeKB, 2);
    EXPECT_TRUE(boxes.shown.empty());

    // Missing: refused, named in one posted box; the rest of the drop still goes in.
    const std::filesystem::path missing = dir.Path() / "gone.ok";
    EXPECT_EQ(DragAndDrop(f.list, {FileUrl(missing)}), Qt::IgnoreAction);
    EXPECT_FALSE(f.list->BatchRunning());
    ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts.back(), TableText(orvane::app::CFileListTree::kTextNotFound) + "\n" + QString::fromStdString(missing));
    const std::filesystem::path b = dir.File("b.ok");
    EXPECT_EQ(DragAndDrop(f.list, {FileUrl(missing, "localhost"), FileUrl(b)}), Qt::CopyAction);
    ASSERT_TRUE(WaitForBatch());
    EXPECT_EQ(RowTexts(*f.list), (std::vector<QString>{"a.ok", "b.ok"}));
    ASSERT_TRUE(PumpUntil([&] { return boxes.texts.size() == 2; }));

    // Nothing but duplicates: refused, each named as one.
    boxes.shown.clear();
    EXPECT_EQ(DragAndDrop(f.list, {FileUrl(a), FileUrl(b)}), Qt::IgnoreAction);
    EXPECT_FALSE(f.list->BatchRunning());
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count(125) == 2; }));
    EXPECT_EQ(f.list->GetEntryCount(), 2);

    // Over the limit.
    for (int i = 0; i < 510; ++i)
        f.list->AddItem(dir.File("f" + std::to_string(i)), false, u"", false);
    EXPECT_EQ(DragAndDrop(f.list, {FileUrl(dir.File("c.ok"))}), Qt::IgnoreAction);
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count(124) == 1; }));
    EXPECT_EQ(f.list->GetEntryCount(), 512);
}

TEST_F(FileListBatch, RemoteUrlsAloneAddNothing)
{
    DragAndDrop(f.list, {QUrl(QStringLiteral("sftp://host/a.ok")), QUrl(QStringLiteral("http://x/b.ok"))});
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(f.list->BatchRunning());
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    EXPECT_EQ(f.window.Count(WM_ENABLE_CONTROLS), 0);
}

}  // namespace
