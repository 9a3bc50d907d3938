// The compilation list under the mouse and keys: the convert buttons' looks, which entry a press
// and release open, the selection with Ctrl and Shift, the Delete key, and conversions refused
// while a disc job runs.

#include "app_test_util.h"

#include <QKeyEvent>
#include <QMouseEvent>

using namespace apptest;
using namespace orvane::app;
using namespace orvane::conversion;

namespace {

// A point on the convert button of row `index` (the hot zone is 323 < x < 378), or on its text.
QPoint Button(int index) { return QPoint(350, 3 + 18 * index + 8); }
QPoint Text(int index) { return QPoint(40, 3 + 18 * index + 8); }

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    static ulong time = 100000;
    time += 2000;  // never a double click
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseMove ? Qt::MouseButtons(Qt::NoButton) : held, modifiers);
    e.setTimestamp(time);
    QApplication::sendEvent(w, &e);
}

void MoveHeld(QWidget* w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Mouse(w, QEvent::MouseButtonPress, at, modifiers);
    Mouse(w, QEvent::MouseButtonRelease, at, modifiers);
}

class FileListInteraction : public AppTest {
protected:
    void SetUp() override
    {
        // Rows 0-4: a clip to convert, a playable clip, a marginal song, a plain file, a folder.
        for (const char* name : {"r0.bad", "r1.ok", "r2.meh", "r3.txt"})
            f.list->AddItem(dir.File(name), false, u"", false);
        f.list->AddItem(dir.Folder("r4"), true, u"", false);
        f.list->SetConvertFunction([this](CMediaItem& entry, CompilationOwner* owner) {
            converted.push_back(entry.fileName.string());
            EXPECT_EQ(owner, &f.window);
            return result;
        });
        f.window.show();
    }
    int Image(int row) const { return f.list->Entries()[row]->GetRowImage(); }

    ListFixture f;
    ScratchDir dir;
    ScriptedBoxes boxes;
    std::vector<std::string> converted;
    int result = -3;
};

TEST_F(FileListInteraction, HoverAndPressLooksFollowThePointerInsideTheHotZone)
{
    Mouse(f.list, QEvent::MouseMove, Button(0));
    EXPECT_EQ(Image(0), 5);
    Mouse(f.list, QEvent::MouseMove, Button(2));
    EXPECT_EQ(Image(0), 3);
    EXPECT_EQ(Image(2), 8);
    // The zone's edges are outside it.
    Mouse(f.list, QEvent::MouseMove, QPoint(323, Button(1).y()));
    EXPECT_EQ(Image(1), 0);
    EXPECT_EQ(Image(2), 6);
    Mouse(f.list, QEvent::MouseMove, QPoint(377, Button(1).y()));
    EXPECT_EQ(Image(1), 2);
    Mouse(f.list, QEvent::MouseMove, QPoint(378, Button(1).y()));
    EXPECT_EQ(Image(1), 0);
    // Plain rows never get a button.
    Mouse(f.list, QEvent::MouseMove, Button(3));
    Mouse(f.list, QEvent::MouseMove, Button(4));
    EXPECT_EQ(Image(3), -1);
    EXPECT_EQ(Image(4), -1);

    Mouse(f.list, QEvent::MouseButtonPress, Button(1));
    EXPECT_EQ(Image(1), 1);
    EXPECT_EQ(f.list->FindPressedRow(), f.list->RowOf(f.list->Entries()[1]));
}

TEST_F(FileListInteraction, ReleaseOpensTheEntryWhoseButtonShowsPressed)
{
    // Pressed on one button, released on another: the second one opens.
    Mouse(f.list, QEvent::MouseButtonPress, Button(0));
    MoveHeld(f.list, Button(2));
    EXPECT_EQ(Image(0), 3);
    EXPECT_EQ(Image(2), 7);
    Mouse(f.list, QEvent::MouseButtonRelease, Button(2));
    EXPECT_EQ(converted, (std::vector<std::string>{"r2.meh"}));
    EXPECT_EQ(f.window.Count(WM_UPDATE_PROGRESS), 1);

    // Moved off every button before the release: nothing opens.
    Mouse(f.list, QEvent::MouseButtonPress, Button(1));
    MoveHeld(f.list, Text(1));
    Mouse(f.list, QEvent::MouseButtonRelease, Text(1));
    // A plain row has no button.
    Click(f.list, Button(3));
    Click(f.list, Button(4));
    EXPECT_EQ(converted.size(), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Image(i) % 3, 0) << i;
}

TEST_F(FileListInteraction, AConvertedEntryShowsItsNewNameSizeAndVerdict)
{
    CMediaItem* e = f.list->Entries()[0];
    f.list->SetConvertFunction([&](CMediaItem& entry, CompilationOwner* owner) {
        entry.SetPath(dir.Path() / "r0_c.avi");
        entry.sizeKB = 42;
        entry.status = MEDIA_PLAYABLE;
        owner->OnEntryConverted(entry);
        return 0;
    });
    Click(f.list, Button(0));
    EXPECT_EQ(f.list->RowOf(e)->text, QStringLiteral("r0_c.avi"));
    EXPECT_EQ(f.list->RowOf(e)->subText, QStringLiteral("42 KB"));
    Mouse(f.list, QEvent::MouseMove, Text(0));
    EXPECT_EQ(e->GetRowImage(), 0);
}

TEST_F(FileListInteraction, AConversionOntoAListedFileLeavesOneRowForItShowingTheNewFile)
{
    struct Row {
        const char* name;
        int converted;       // the row whose button is pressed
        const char* output;  // a listed file the conversion writes over
        MediaStatus verdict;
        std::vector<QString> rows;
        int image;  // the converted row's look afterwards
    };
    const Row rows[] = {
        {"a clip onto a listed clip", 0, "r1.ok", MEDIA_PLAYABLE, {"r1.ok", "r2.meh", "r3.txt", "r4"}, 0},
        {"onto a row above it", 2, "r0.bad", MEDIA_MARGINAL, {"r1.ok", "r0.bad", "r3.txt", "r4"}, 6},
        // The check judges the new file by its name: a JPEG called .txt is no picture, and its row
        // loses the button.
        {"onto a file that is no media", 0, "r3.txt", MEDIA_UNUSABLE, {"r3.txt", "r1.ok", "r2.meh", "r4"}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListFixture g;
        for (const char* name : {"r0.bad", "r1.ok", "r2.meh", "r3.txt"})
            g.list->AddItem(dir.File(name), false, u"", false);
        g.list->AddItem(dir.Folder("r4"), true, u"", false);
        CMediaItem* converted = g.list->Entries()[static_cast<size_t>(row.converted)];
        g.list->SetConvertFunction([&](CMediaItem& entry, CompilationOwner* owner) {
            // Another spelling of the listed file's path, as a user may type it.
            entry.SetPath(dir.Path() / "." / row.output);
            entry.sizeKB = 77;
            entry.status = row.verdict;
            owner->OnEntryConverted(entry);
            return int(row.verdict);
        });
        g.window.show();
        Click(g.list, Button(row.converted));
        Mouse(g.list, QEvent::MouseMove, Text(0));  // off the buttons: their resting looks

        EXPECT_EQ(RowTexts(*g.list), row.rows);
        EXPECT_EQ(g.list->GetEntryCount(), 4);
        ASSERT_EQ(g.list->Entries().size(), 4u);
        ASSERT_NE(g.list->RowOf(converted), nullptr);
        EXPECT_EQ(g.list->RowOf(converted)->subText, QStringLiteral("77 KB"));
        EXPECT_EQ(converted->GetRowImage(), row.image);
        int entriesOfTheFile = 0;
        for (const CMediaItem* e : g.list->Entries())
            entriesOfTheFile += std::filesystem::equivalent(e->sourcePath, dir.Path() / row.output);
        EXPECT_EQ(entriesOfTheFile, 1);
    }
}

TEST_F(FileListInteraction, AConvertedFileGoneBeforeTheDialogClosesTakesItsEntryAlong)
{
    // With a recorder chosen, taking the size drops entries whose files went away: here the
    // converted one, whose new file was deleted while the dialog was still open.
    f.window.hasTarget = true;
    f.window.recorder = true;
    f.list->SetConvertFunction([&](CMediaItem& entry, CompilationOwner* owner) {
        const QString made = dir.File("r0_c.avi", 4096);
        entry.SetPath(made.toStdString());
        entry.sizeKB = 4;
        entry.status = MEDIA_PLAYABLE;
        owner->OnEntryConverted(entry);
        std::filesystem::remove(made.toStdString());
        return 0;
    });
    Click(f.list, Button(0));
    EXPECT_EQ(RowTexts(*f.list), (std::vector<QString>{"r1.ok", "r2.meh", "r3.txt", "r4"}));
    EXPECT_EQ(f.list->GetEntryCount(), 4);
    EXPECT_EQ(f.window.Count(WM_UPDATE_PROGRESS), 1);
}

TEST_F(FileListInteraction, AVanishedFileShows112AndLeavesTheList)
{
    std::filesystem::remove(dir.Path() / "r1.ok");
    Click(f.list, Button(1));
    EXPECT_EQ(boxes.Count(112), 1);
    EXPECT_TRUE(converted.empty());
    EXPECT_EQ(f.list->GetEntryCount(), 4);
}

TEST_F(FileListInteraction, NoConversionWhileADiscJobRuns)
{
    f.window.jobRunning = true;
    Click(f.list, Button(0));
    EXPECT_TRUE(converted.empty());
    // Back from pressed to the look under a resting pointer.
    EXPECT_EQ(Image(0), 5);
}

TEST_F(FileListInteraction, SelectionWithCtrlAndShift)
{
    auto marked = [&] {
        std::vector<int> rows;
        const std::vector<CMediaItem*> entries = f.list->Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (f.list->RowOf(entries[i])->marked)
                rows.push_back(static_cast<int>(i));
        return rows;
    };
    // A plain click selects on the release.
    Mouse(f.list, QEvent::MouseButtonPress, Text(1));
    EXPECT_EQ(marked(), std::vector<int>{});
    Mouse(f.list, QEvent::MouseButtonRelease, Text(1));
    EXPECT_EQ(marked(), std::vector<int>{1});
    // Shift: the run from the anchor, either way.
    Click(f.list, Text(3), Qt::ShiftModifier);
    EXPECT_EQ(marked(), (std::vector<int>{1, 2, 3}));
    Click(f.list, Text(0), Qt::ShiftModifier);
    EXPECT_EQ(marked(), (std::vector<int>{0, 1}));
    // Ctrl toggles.
    Click(f.list, Text(4), Qt::ControlModifier);
    EXPECT_EQ(marked(), (std::vector<int>{0, 1, 4}));
    Click(f.list, Text(0), Qt::ControlModifier);
    EXPECT_EQ(marked(), (std::vector<int>{1, 4}));
    EXPECT_EQ(f.list->CountSelected(), 2);
    // The first Ctrl click into an empty selection makes the anchor.
    f.list->ClearSelection();
    f.list->SetSelectedItem(nullptr);
    Click(f.list, Text(2), Qt::ControlModifier);
    Click(f.list, Text(4), Qt::ShiftModifier);
    EXPECT_EQ(marked(), (std::vector<int>{2, 3, 4}));
}

TEST_F(FileListInteraction, DeleteAsks123AndNoKeepsEverything)
{
    Click(f.list, Text(1));
    Click(f.list, Text(4), Qt::ControlModifier);
    boxes.answers = {orvane::ui::IDNO};
    QKeyEvent key(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(f.list, &key);
    EXPECT_EQ(boxes.Count(123), 1);
    EXPECT_EQ(f.list->GetEntryCount(), 5);
    boxes.answers = {orvane::ui::IDYES};
    QApplication::sendEvent(f.list, &key);
    EXPECT_EQ(RowTexts(*f.list), (std::vector<QString>{"r0.bad", "r2.meh", "r3.txt"}));
    EXPECT_TRUE(f.list->Selection().empty());
    // With nothing selected the key asks nothing.
    QApplication::sendEvent(f.list, &key);
    EXPECT_EQ(boxes.Count(123), 2);
}

TEST_F(FileListInteraction, DeletingASelectedFolderWithSelectedContents)
{
    f.list->DeleteAll(true);
    dir.File("dir/x.ok");
    dir.File("dir/y.ok");
    f.list->AddItem(dir.Q("dir"), true, u"", true);
    f.list->AddItem(dir.File("z.ok"), false, u"", false);
    ASSERT_EQ(f.list->GetEntryCount(), 4);
    Click(f.list, Text(0));
    Click(f.list, Text(3), Qt::ShiftModifier);
    EXPECT_EQ(f.list->CountSelected(), 4);
    f.list->DeleteSelected();
    EXPECT_EQ(f.list->GetEntryCount(), 0);
    EXPECT_TRUE(f.list->AllItems().empty());
}

TEST_F(FileListInteraction, TheTooltipIsTheSourcePath)
{
    EXPECT_EQ(f.list->GetItemToolTip(Text(2)), dir.Q("r2.meh"));
    EXPECT_EQ(f.list->GetItemToolTip(QPoint(40, 290)), QString());
}

}  // namespace
