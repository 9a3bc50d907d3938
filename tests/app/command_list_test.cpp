// The command list: its four rows from the text table, each running its command on the press
// (before the release) after WM_LIST_CHANGED, and nothing below the rows or without an owner.

#include "app/command_list.h"

#include "app_test_util.h"

#include <QFontMetrics>
#include <QMouseEvent>

using namespace apptest;
using namespace orvane::app;
using namespace orvane::ui;

namespace {

class FakeCommands final : public CommandListOwner {
public:
    QObject* CommandWindow() override { return window; }
    void OnAddFiles() override { Record("add"); }
    void OnDeleteSelected() override
    {
        Record("delete");
        list->AskDeleteSelected();
    }
    void OnClearList() override
    {
        Record("clear");
        list->AskClearList();
    }
    CFileListTree* CompilationList() override
    {
        Record("player");
        return list;
    }
    void Record(const char* what)
    {
        calls.push_back(what);
        // The command runs while the button is still down, after the size went stale.
        listChangedFirst.push_back(window->Count(WM_LIST_CHANGED) == static_cast<int>(calls.size()));
        buttonDown.push_back(pressed);
    }

    FakeMainWindow* window = nullptr;
    CFileListTree* list = nullptr;
    bool pressed = false;
    std::vector<std::string> calls;
    std::vector<bool> listChangedFirst;
    std::vector<bool> buttonDown;
};

class CommandList : public AppTest {
protected:
    void SetUp() override
    {
        commands.window = &f.window;
        commands.list = f.list;
        list = new CCommandList(nullptr, 153, 150, 149);
        list->Create(998, &f.window, 0, 200);
        list->FillItems();
        list->SetMainWindow(&commands);
    }
    // The left button goes down on row `row` (rows at y 27, 47, ...) and comes up again.
    void Press(QPoint at)
    {
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(at), list->mapToGlobal(QPointF(at)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        down.setTimestamp(time += 2000);
        commands.pressed = true;
        QApplication::sendEvent(list, &down);
        commands.pressed = false;
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), list->mapToGlobal(QPointF(at)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        up.setTimestamp(time + 50);
        QApplication::sendEvent(list, &up);
    }
    static QPoint Row(int row) { return QPoint(60, 27 + 20 * row + 8); }

    ListFixture f;
    ScratchDir dir;
    ScriptedBoxes boxes;
    FakeCommands commands;
    CCommandList* list = nullptr;
    ulong time = 1000;
};

TEST_F(CommandList, FourRowsWithTheirTextsAndPictures)
{
    ASSERT_EQ(list->AllItems().size(), 4u);
    EXPECT_EQ(list->AllItems()[0]->text, TableText(157));
    EXPECT_EQ(list->AllItems()[3]->text, TableText(160));
    EXPECT_FALSE(TableText(160).isEmpty());
    std::vector<int> images;
    for (TreeItem* row : list->AllItems())
        images.push_back(list->GetItemImage(row));
    EXPECT_EQ(images, (std::vector<int>{4, 6, 7, 11}));
    EXPECT_EQ(list->GetHitRect(list->AllItems()[1]), QRect(0, 47, list->width(), 16));
}

TEST_F(CommandList, EveryLabelFitsOnThePicture)
{
    // The list takes its picture's size; each label, from its place at x 28, must end on it.
    const QFontMetrics metrics(list->ListFont());
    const int textX = ListGeometry::kIndent * 2 - list->Geometry().textShift;
    ASSERT_EQ(textX, 28);
    for (TreeItem* row : list->AllItems()) {
        ASSERT_FALSE(row->text.isEmpty());
        EXPECT_LE(textX + metrics.horizontalAdvance(row->text), list->width()) << row->text.toStdString();
    }
}

TEST_F(CommandList, EachRowRunsItsCommandOnThePress)
{
    // A program folder without the player program.
    const QString savedFolder = g_strProgramFolder;
    g_strProgramFolder = dir.Q();
    ASSERT_FALSE(TableText(126).isEmpty());
    for (int row = 0; row < 4; ++row)
        Press(Row(row));
    g_strProgramFolder = savedFolder;
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"add", "delete", "clear", "player"}));
    EXPECT_EQ(commands.listChangedFirst, std::vector<bool>(4, true));
    EXPECT_EQ(commands.buttonDown, std::vector<bool>(4, true));
    // Delete and clear had nothing to ask about; the player program's row reached the list, whose
    // program folder lacks it: text 126, and nothing added.
    EXPECT_EQ(boxes.shown, std::vector<int>{126});
    EXPECT_EQ(f.list->GetEntryCount(), 0);
}

TEST_F(CommandList, NoAfterTheQuestionsKeepsTheEntriesButTheSizeIsStale)
{
    f.list->AddItem(dir.File("a"), false, u"", false);
    f.list->AddItem(dir.File("b"), false, u"", false);
    f.list->Select(f.list->RowOf(f.list->Entries()[0]));
    f.window.hasTarget = true;
    EXPECT_EQ(f.list->UpdateTotalSize(false), 0);
    boxes.answers = {IDNO, IDNO};
    Press(Row(1));
    Press(Row(2));
    EXPECT_EQ(boxes.shown, (std::vector<int>{123, 130}));
    EXPECT_EQ(f.list->GetEntryCount(), 2);
    EXPECT_TRUE(f.list->SizeChanged());
    boxes.answers = {IDYES};
    Press(Row(1));
    EXPECT_EQ(RowTexts(*f.list), std::vector<QString>{"b"});
}

TEST_F(CommandList, BelowTheRowsOrWithoutAnOwnerNothingRuns)
{
    Press(QPoint(60, 27 + 20 * 4 + 8));
    list->SetMainWindow(nullptr);
    Press(Row(0));
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(f.window.Count(WM_LIST_CHANGED), 0);
}

TEST_F(CommandList, ATableWithoutTheTextsGivesEmptyRowsThatStillWork)
{
    const auto saved = g_strTable;
    g_strTable.fill(QString());
    CCommandList bare(nullptr, 153, 150, 149);
    bare.Create(997, &f.window, 200, 200);
    bare.FillItems();
    bare.SetMainWindow(&commands);
    g_strTable = saved;
    EXPECT_TRUE(bare.AllItems()[0]->text.isEmpty());
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(Row(0)), bare.mapToGlobal(QPointF(Row(0))), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bare, &down);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"add"});
}

}  // namespace
