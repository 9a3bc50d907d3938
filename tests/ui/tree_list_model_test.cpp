// The item half of the owner-drawn lists: linking items among their siblings, rows and depths,
// deleting subtrees with the selection, refusing items that are not the list's, the rows on screen
// for a list's height, EnsureVisible and the scroll bar that follows the rows.

#include "ui/skin_scroll_bar.h"
#include "ui/tree_list_model.h"

#include "gui_test_app.h"
#include "solid_pixmap.h"

#include <QStringList>

#include <vector>

using namespace orvane::ui;

namespace {

// A list without a window: a drawing area of a given height, rows hit across 100 pixels, a
// count of repaints, and a scroll bar when given one (shown the rows the way the list window
// shows them).
class TestList : public TreeListModel {
public:
    explicit TestList(int height = 170, CSkinScrollBar* scrollBar = nullptr) : height_(height), bar_(scrollBar) {}
    void SetHeight(int height) { height_ = height; }
    int paints = 0;

protected:
    void GetListClientRect() override { listRect_ = QRect(0, 0, 200, height_); }
    QRect GetHitRect(const TreeItem* item) const override
    {
        return item->onScreen ? QRect(0, item->y, 100, RowHeight()) : QRect();
    }
    void PaintList() override { ++paints; }
    bool HasScrollBar() const override { return bar_ != nullptr; }
    int ScrollBarPosition() const override { return bar_->GetScrollPos(); }
    void ShowScrollBarRows(int rows, int page, int first) override
    {
        ScrollInfo info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMax = rows;
        info.nPage = static_cast<std::uint32_t>(page);
        info.nPos = first;
        bar_->SetScrollInfo(&info, true);
    }

private:
    int height_;
    CSkinScrollBar* bar_;
};

// The texts of `parent`'s children (none: the top level) in sibling order, checked against the
// backward links on the way.
QStringList Children(TestList& list, TreeItem* parent = nullptr)
{
    QStringList texts;
    TreeItem* previous = nullptr;
    TreeItem* child = parent != nullptr ? list.GetChildItem(parent) : list.Root()->firstChild;
    for (; child != nullptr; child = list.GetNextSiblingItem(child)) {
        EXPECT_EQ(child->previous, previous) << child->text.toStdString();
        texts << child->text;
        previous = child;
    }
    return texts;
}

std::vector<int> Rows(const std::vector<TreeItem*>& items)
{
    std::vector<int> rows;
    for (const TreeItem* item : items)
        rows.push_back(item->row);
    return rows;
}

TEST(TreeModel, InsertAfterVariants)
{
    TestList list;
    TestList other;
    TreeItem* foreign = other.InsertItem("foreign", "");
    TreeItem* a = list.InsertItem("A", "");
    TreeItem* b = list.InsertItem("B", "", nullptr, kInsertLast);
    list.InsertItem("C", "");
    list.InsertItem("D", "", nullptr, kInsertFirst);
    list.InsertItem("E", "", nullptr, kInsertFirstToo);
    list.InsertItem("F", "", nullptr, b);
    list.InsertItem("G", "", nullptr, foreign);  // not a sibling: goes last
    TreeItem* child = list.InsertItem("a1", "", a);
    list.InsertItem("H", "", nullptr, child);  // a child of A is not a sibling either
    EXPECT_EQ(Children(list), (QStringList{"E", "D", "A", "B", "F", "C", "G", "H"}));

    // The first child under a parent, then children after and before it.
    TreeItem* a2 = list.InsertItem("a2", "", a, child);
    list.InsertItem("a0", "", a, kInsertFirst);
    list.InsertItem("a1.5", "", a, child);
    EXPECT_EQ(Children(list, a), (QStringList{"a0", "a1", "a1.5", "a2"}));
    EXPECT_EQ(list.GetParentItem(a2), a);
    EXPECT_EQ(list.GetParentItem(a), nullptr);

    // The long form keeps image and data; the short one gives -1; null texts are empty.
    TreeItem* imaged = list.InsertItem(QString(), "sub", 7, 1234);
    EXPECT_EQ(imaged->image, 7);
    EXPECT_EQ(imaged->data, 1234);
    EXPECT_EQ(a->image, -1);
    EXPECT_EQ(a->data, -1);
    EXPECT_EQ(list.GetItemText(imaged), QString());
    EXPECT_EQ(imaged->subText, QStringLiteral("sub"));

    // Every item, in the order it was inserted.
    QStringList inserted;
    for (const TreeItem* item : list.AllItems())
        inserted << item->text;
    EXPECT_EQ(inserted, (QStringList{"A", "B", "C", "D", "E", "F", "G", "a1", "H", "a2", "a0", "a1.5", ""}));
}

TEST(TreeModel, RowsFollowExpandedParents)
{
    TestList list;
    TreeItem* p = list.InsertItem("P", "");
    TreeItem* c = list.InsertItem("c", "", p);
    TreeItem* g = list.InsertItem("g", "", c);
    TreeItem* q = list.InsertItem("Q", "");
    // Under a collapsed parent an item has no row.
    EXPECT_EQ(c->row, -1);
    EXPECT_FALSE(c->inRows);
    EXPECT_EQ(q->row, 1);
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(c->depth, 1);
    EXPECT_EQ(g->depth, 2);
    EXPECT_EQ(Rows(list.RowsShown()), (std::vector<int>{0, 1}));

    // Expanding changes the flag only; the rows follow at the next layout.
    EXPECT_EQ(list.Expand(p, kExpandExpand), 1);
    EXPECT_EQ(c->row, -1);
    list.RecalcLayout();
    EXPECT_EQ(c->row, 1);
    EXPECT_EQ(g->row, -1);  // c itself is still collapsed
    EXPECT_EQ(q->row, 2);
    list.Expand(c, kExpandToggle);
    list.RecalcLayout();
    EXPECT_EQ((std::vector<int>{p->row, c->row, g->row, q->row}), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.RowCount(), 4);

    // Collapsing the top hides the whole subtree but keeps the children's order and flags.
    list.Expand(p, kExpandCollapse);
    list.RecalcLayout();
    EXPECT_EQ((std::vector<int>{p->row, c->row, g->row, q->row}), (std::vector<int>{0, -1, -1, 1}));
    EXPECT_TRUE(c->expanded);
    list.Expand(p, kExpandToggle);
    list.RecalcLayout();
    EXPECT_EQ(g->row, 2);
    EXPECT_EQ(Children(list, p), QStringList{"c"});

    // Any other code collapses and deletes the children, and the selection among them.
    list.SetSelectedItem(g);
    EXPECT_EQ(list.Expand(p, 0), 1);
    EXPECT_FALSE(p->expanded);
    EXPECT_EQ(list.GetChildItem(p), nullptr);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    EXPECT_FALSE(list.IsValidItem(c));
    EXPECT_FALSE(list.IsValidItem(g));
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.AllItems().size(), 2u);
}

TEST(TreeModel, DeletingASubtreeTakesTheSelectionWithIt)
{
    TestList list;
    TreeItem* a = list.InsertItem("A", "");
    TreeItem* p = list.InsertItem("P", "");
    TreeItem* c1 = list.InsertItem("c1", "", p);
    TreeItem* g = list.InsertItem("g", "", c1);
    TreeItem* c2 = list.InsertItem("c2", "", p);
    TreeItem* z = list.InsertItem("Z", "");
    list.Expand(p, kExpandExpand);
    list.Expand(c1, kExpandExpand);
    list.RecalcLayout();
    list.Refresh();
    ASSERT_EQ(list.RowCount(), 6);

    ASSERT_TRUE(list.SetSelectedItem(g));
    EXPECT_EQ(list.DeleteItem(p), 1);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    for (TreeItem* gone : {p, c1, g, c2})
        EXPECT_FALSE(list.IsValidItem(gone));
    EXPECT_EQ(Children(list), (QStringList{"A", "Z"}));
    EXPECT_EQ(list.AllItems(), (std::vector<TreeItem*>{a, z}));
    EXPECT_EQ(list.RowsShown(), (std::vector<TreeItem*>{a, z}));
    EXPECT_EQ(z->row, 1);
    // The pointers are stale now: refused, never followed.
    EXPECT_EQ(list.DeleteItem(p), 0);
    EXPECT_EQ(list.DeleteItem(g), 0);

    // Deleting a first child hands the parent its next sibling; a selection elsewhere stays.
    TreeItem* x = list.InsertItem("x", "", z);
    TreeItem* y = list.InsertItem("y", "", z);
    list.SetSelectedItem(a);
    EXPECT_EQ(list.DeleteItem(x), 1);
    EXPECT_EQ(list.GetChildItem(z), y);
    EXPECT_EQ(y->previous, nullptr);
    EXPECT_EQ(list.GetSelectedItem(), a);
    list.SetSelectedItem(a);
    EXPECT_EQ(list.DeleteItem(a), 1);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    EXPECT_EQ(Children(list), QStringList{"Z"});

    list.SetSelectedItem(y);
    EXPECT_EQ(list.DeleteAllItems(), 1);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_TRUE(list.AllItems().empty());
    EXPECT_TRUE(list.RowsShown().empty());
    EXPECT_EQ(list.Root()->firstChild, nullptr);
    EXPECT_FALSE(list.IsValidItem(z));
    EXPECT_EQ(list.InsertItem("again", "")->row, 0);
}

TEST(TreeModel, ItemsNotOfTheListAreRefused)
{
    TestList list;
    TestList other;
    TreeItem* mine = list.InsertItem("mine", "");
    TreeItem* foreign = other.InsertItem("foreign", "");
    TreeItem* foreignChild = other.InsertItem("child", "", foreign);
    TreeItem* root = const_cast<TreeItem*>(list.Root());
    TreeItem* stale = list.InsertItem("stale", "");
    list.DeleteItem(stale);

    for (TreeItem* bad : {foreign, root, stale, static_cast<TreeItem*>(nullptr)}) {
        SCOPED_TRACE(bad == foreign ? "foreign" : bad == root ? "root"
                                              : bad == stale  ? "stale"
                                                              : "none");
        EXPECT_FALSE(list.IsValidItem(bad));
        EXPECT_EQ(list.DeleteItem(bad), 0);
        EXPECT_EQ(list.Expand(bad, kExpandExpand), 0);
        EXPECT_EQ(list.GetParentItem(bad), nullptr);
        EXPECT_EQ(list.GetNextSiblingItem(bad), nullptr);
        EXPECT_EQ(list.GetChildItem(bad), nullptr);
        EXPECT_EQ(list.GetItemText(bad), QString());
        EXPECT_EQ(list.SetItemText(bad, "x"), 0);
        EXPECT_EQ(list.SetItemSubText(bad, "x"), 0);
        if (bad != nullptr) {
            EXPECT_EQ(list.InsertItem("under", "", bad), nullptr);
            EXPECT_FALSE(list.SetSelectedItem(bad));
        }
    }
    // The other list is untouched and the own item still works.
    EXPECT_EQ(other.GetChildItem(foreign), foreignChild);
    EXPECT_EQ(foreign->text, QStringLiteral("foreign"));
    EXPECT_EQ(list.AllItems(), std::vector<TreeItem*>{mine});
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    EXPECT_EQ(list.SetItemText(mine, "renamed"), 1);
    EXPECT_EQ(list.SetItemSubText(mine, "12 KB"), 1);
    EXPECT_EQ(list.GetItemText(mine), QStringLiteral("renamed"));
    EXPECT_EQ(mine->subText, QStringLiteral("12 KB"));
}

TEST(TreeModel, RowsShownForHeightAndRowHeight)
{
    const struct {
        int height, rowHeight;
        double scroll;
        int first, last;
    } cases[] = {
        {170, 17, 0, 0, 8},     // (170 - 30) / 17 = 8.2 rows below the first
        {297, 18, 3, 3, 17},    // 3 + 267 / 18 = 17.8
        {113, 20, 0, 0, 4},     // 83 / 20 = 4.15
        {20, 17, 0, 0, 0},      // -10 / 17: the whole part is 0, so one row still shows
        {20, 17, 2, 2, 1},      // 2 - 0.59 = 1.41: no row at all
        {170, 17, 25, 25, 29},  // the tree ends at row 29
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << "/" << c.rowHeight << " from " << c.scroll);
        TestList list(c.height);
        list.SetRowHeight(c.rowHeight);
        // 15 parents with one child each, all expanded: rows alternate parent and child, while
        // insertion order has every child after all parents.
        std::vector<TreeItem*> parents;
        for (int i = 0; i < 15; ++i)
            parents.push_back(list.InsertItem(QString::number(i), ""));
        for (TreeItem* parent : parents) {
            list.InsertItem("child", "", parent);
            list.Expand(parent, kExpandExpand);
        }
        list.SetScrollPosition(c.scroll);
        list.RecalcLayout();
        list.Refresh();
        std::vector<int> want;
        for (int row = c.first; row <= c.last; ++row)
            want.push_back(row);
        EXPECT_EQ(Rows(list.RowsShown()), want);
        for (std::size_t k = 0; k < list.RowsShown().size(); ++k) {
            EXPECT_TRUE(list.RowsShown()[k]->onScreen);
            EXPECT_EQ(list.RowsShown()[k]->y, static_cast<int>(k) * c.rowHeight);
        }
        int onScreen = 0;
        for (const TreeItem* item : list.AllItems())
            onScreen += item->onScreen ? 1 : 0;
        EXPECT_EQ(onScreen, static_cast<int>(want.size()));
    }
}

TEST(TreeModel, HitTestFindsTheRowUnderThePoint)
{
    TestList list(170);
    for (int i = 0; i < 30; ++i)
        list.InsertItem(QString::number(i), "");
    list.SetScrollPosition(4);
    list.Refresh();
    // Places are set by the refresh itself, before any paint.
    EXPECT_EQ(list.HitTest({10, 0}), list.AllItems()[4]);
    EXPECT_EQ(list.HitTest({99, 17 * 3 + 16}), list.AllItems()[7]);
    EXPECT_EQ(list.HitTest({100, 5}), nullptr);
    EXPECT_EQ(list.HitTest({10, 17 * 9}), nullptr);  // below the rows shown
}

TEST(TreeModel, EnsureVisibleScrollsToTheSelection)
{
    const struct {
        double from;
        int selectedRow;
        double to;
        bool repaints;
    } cases[] = {
        {0, 25, 17, true},  // 25 - 10 + 2
        {0, 8, 0, false},   // 0 + 10 > 9: already shown
        {0, 9, 1, true},    // 0 + 10 <= 10: the last whole row is kept clear
        {20, 5, 5, true},   // above the first row shown: it becomes the first
        {20, 20, 20, false},
        {0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.selectedRow << " from " << c.from);
        TestList list(170);  // a page of 170 / 17 = 10 rows
        for (int i = 0; i < 30; ++i)
            list.InsertItem(QString::number(i), "");
        list.SetScrollPosition(c.from);
        list.SetSelectedItem(list.AllItems()[c.selectedRow]);
        const int paints = list.paints;
        list.EnsureVisible();
        EXPECT_EQ(list.ScrollPosition(), c.to);
        EXPECT_EQ(list.paints != paints, c.repaints);
    }

    // Nothing selected, or a selection hidden under a collapsed parent: nothing moves.
    TestList list(170);
    TreeItem* parent = nullptr;
    for (int i = 0; i < 30; ++i)
        parent = list.InsertItem(QString::number(i), "");
    TreeItem* hidden = list.InsertItem("hidden", "", parent);
    list.SetScrollPosition(3);
    list.EnsureVisible();
    list.SetSelectedItem(hidden);
    list.EnsureVisible();
    EXPECT_EQ(list.ScrollPosition(), 3);
}

class TreeModelScrollTest : public GuiTest {
protected:
    static SkinScrollBarImages Images()
    {
        SkinScrollBarImages images;
        images.upArrow = images.upArrowPressed = images.downArrow = images.downArrowPressed =
            Solid(16, 19, Qt::gray);
        images.track = Solid(16, 259, Qt::white);
        images.thumbTop = images.thumbTopPressed = images.thumbMiddle = images.thumbMiddlePressed =
            images.thumbBottom = images.thumbBottomPressed = Solid(16, 2, Qt::black);
        return images;
    }
};

TEST_F(TreeModelScrollTest, ScrollBarFollowsTheRows)
{
    CSkinScrollBar bar(Images());
    TestList list(170, &bar);
    for (int i = 0; i < 30; ++i)
        list.InsertItem(QString::number(i), "");
    ScrollInfo info;
    bar.GetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS);
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 31);  // 0 to the row count, stored one higher
    EXPECT_EQ(info.nPage, 10u);
    EXPECT_EQ(bar.ThumbRect().height(), 83);

    list.SetScrollPosition(17);
    list.UpdateScrollBar();
    EXPECT_EQ(bar.GetScrollPos(), 17);

    // While redraw is off the bar is left alone.
    list.SetRedraw(false);
    list.DeleteItem(list.AllItems().back());
    EXPECT_EQ(bar.Maximum(), 31);
    list.SetRedraw(true);
    list.RecalcLayout();
    EXPECT_EQ(bar.Maximum(), 30);
}

TEST_F(TreeModelScrollTest, ScrollResetsOnceTheBarIsBackAtTheTop)
{
    CSkinScrollBar bar(Images());
    TestList list(170, &bar);
    for (int i = 0; i < 30; ++i)
        list.InsertItem(QString::number(i), "");
    list.SetScrollPosition(17);
    list.UpdateScrollBar();

    // The bar clamps to the shorter tree (rows + 1 - page) while the list keeps its place; when
    // the page covers the range the bar goes to 0, and so does the list.
    std::vector<std::pair<int, double>> seen;  // bar, list after each deletion
    while (list.RowCount() > 7) {
        list.DeleteItem(list.AllItems().back());
        seen.emplace_back(bar.GetScrollPos(), list.ScrollPosition());
    }
    const std::vector<std::pair<int, double>> want = {
        // clang-format off
        {17, 17}, {17, 17}, {17, 17}, {17, 17},  // 29 .. 26 rows: 17 still fits
        {16, 17}, {15, 17}, {14, 17}, {13, 17}, {12, 17}, {11, 17}, {10, 17}, {9, 17},
        {8, 17}, {7, 17}, {6, 17}, {5, 17}, {4, 17}, {3, 17}, {2, 17}, {1, 17},  // 25 .. 10
        {0, 0}, {0, 0}, {0, 0},  // 9 rows: the page covers them
        // clang-format on
    };
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(bar.IsShown());
    EXPECT_EQ(Rows(list.RowsShown()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(TreeModel, WithoutAScrollBarDeletionKeepsThePosition)
{
    TestList list(170);
    for (int i = 0; i < 5; ++i)
        list.InsertItem(QString::number(i), "");
    list.SetScrollPosition(2);
    list.DeleteItem(list.AllItems().front());
    EXPECT_EQ(list.ScrollPosition(), 2);
    EXPECT_EQ(Rows(list.RowsShown()), (std::vector<int>{2, 3}));
}

}  // namespace
