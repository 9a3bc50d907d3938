// The list window: where each kind of list paints its parts (found by probing pixels on a
// synthetic skin), the text colours in effect, the disabled look, the red key, the wheel, keys,
// click-time stamping on a fake clock, the expand box, hit rectangles before any paint, and double
// clicks delivered in Qt's real order.

#include "ui/drag_tree_list.h"

#include "gui_test_app.h"
#include "list_test_util.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace listtest;
using namespace orvane::ui;

namespace {

// A list with the synthetic pictures: image 2 and state image 3 on every item unless told.
class ProbeList : public CDragTreeList {
public:
    // Builds the normal and the faded image lists from the synthetic strip, in 16 by 16 cells, and
    // hands the list the addresses of its own members, so the pictures live exactly as long as the
    // list does.
    explicit ProbeList(CSkinScrollBar* bar = nullptr) : CDragTreeList(bar, 0, 0, 0)
    {
        normal_ = CImageList(Strip(false), 16, 16);
        disabled_ = CImageList(Strip(true), 16, 16);
        SetImageLists(&normal_, &disabled_);
    }
    // Every item gets the same picture from the field, so a test turns a part on or off for the
    // whole list; the placement test sets -1 when the kind it checks shows no picture.
    int GetItemImage(const TreeItem*) const override { return image; }
    int GetStateImage(const TreeItem*) const override { return state; }
    // Records each activation in order, so a test can check both which item was activated and how
    // many times.
    void OnItemActivate(TreeItem* item) override { activated.push_back(item); }
    // Counts only toggle requests and passes every code on to the base list, so the count tells
    // how often a click or double click flipped an item and nothing else.
    int Expand(TreeItem* item, int code) override
    {
        if (code == kExpandToggle)
            ++toggles;
        return CDragTreeList::Expand(item, code);
    }

    int image = 2;
    int state = 3;
    int toggles = 0;
    std::vector<TreeItem*> activated;

private:
    CImageList normal_, disabled_;
};

// Each test gets a fresh 600 by 400 host widget; lists made with Make are its children.
class TreeListView : public GuiTest {
protected:
    void SetUp() override
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(600, 400);
    }

    // Sets the geometry, then a white background of the list's size, then creates the window under
    // the host; the default size is 480 by 200.
    std::unique_ptr<ProbeList> Make(const ListGeometry& geometry, CSkinScrollBar* bar = nullptr,
                                    QSize size = QSize(480, 200))
    {
        auto list = std::make_unique<ProbeList>(bar);
        list->SetGeometry(geometry);
        // The background is plain white, which is why the probes below treat white as empty and
        // only darker greys as text.
        list->SetBackground(WhiteBackground(size.width(), size.height()));
        list->Create(1, host_.get(), 0, 0);
        return list;
    }

    // The lists made by Make are locals of each test, so they are destroyed before the fixture
    // releases the host.
    std::unique_ptr<QWidget> host_;
};

// The first column, from the left, in which row band [top, top + 16) holds a pixel that `match`
// accepts; -1 when there is none.
template <typename Match>
int FirstColumn(const QImage& image, int top, int from, Match match)
{
    // Columns run in the outer loop, so the answer is the leftmost matching column whatever row it
    // is in; the start is clamped to 0 and the band stops at the image's bottom edge.
    for (int x = std::max(from, 0); x < image.width(); ++x) {
        for (int y = top; y < top + 16 && y < image.height(); ++y) {
            if (match(image.pixelColor(x, y)))
                return x;
        }
    }
    // -1 when no pixel in the band matches, which makes a placement check fail instead of reading
    // a bogus column.
    return -1;
}

// An exact colour match against the strip's cell colour; `disabled` asks for the faded strip's
// colour instead.
bool IsCell(QColor c, int index, bool disabled = false)
{
    return c == CellColour(index, disabled);
}

// Grey text pixels (any shade darker than the background).
bool IsText(QColor c)
{
    // Equal channels below 230 count as text, so the lightest antialiased edge pixels on the white
    // background are not taken for glyphs.
    return c.red() == c.green() && c.green() == c.blue() && c.red() < 230;
}

// The darkest grey of the text in the band.
int DarkestText(const QImage& image, int top, int from)
{
    // Starts at 255, so a band with no text pixels at all reports 255 and fails every check that
    // expects dark text.
    int darkest = 255;
    for (int x = from; x < image.width(); ++x) {
        for (int y = top; y < top + 16; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (IsText(c))
                darkest = std::min(darkest, c.red());
        }
    }
    return darkest;
}

TEST_F(TreeListView, EachListKindPutsItsPartsWhereItsGeometrySays)
{
    // Each number is the x column where that part of the first row should start for the kind, read
    // from the probes below.
    struct Case {
        const char* kind;
        ListGeometry geometry;
        int image;  // -1: the kind shows none
        int state;
        int expandBox;  // -1: no children
        int text;
        int subText;  // -1: no sub text
    };
    // For example the output kind puts its expand box at x 3, the picture at 18, the state picture
    // at 35 and the text at 53; only the compilation kind has a sub text, at 390.
    const Case cases[] = {
        {"choice", ListGeometry::Choice(), -1, 5, -1, 31, -1},
        {"command", ListGeometry::Command(), 5, -1, -1, 28, -1},
        {"output", ListGeometry::Output(), 18, 35, 3, 53, -1},
        {"compilation", ListGeometry::Compilation(), 321, -1, -1, 10, 390},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto list = Make(c.geometry, nullptr, QSize(520, 120));
        // The list's pictures show only when the kind has them, so a probe never finds a stray
        // cell from a part the kind lacks.
        list->image = c.image >= 0 ? 2 : -1;
        list->state = c.state >= 0 ? 3 : -1;
        // Wide "MMMM" glyphs give the band plenty of dark pixels; the sub text is set only for
        // kinds that draw one.
        TreeItem* item = list->InsertItem(QStringLiteral("MMMM"), c.subText >= 0 ? QStringLiteral("MMMM") : QString());
        // A child is what gives the item an expand box; the item stays collapsed, so the child
        // draws no row.
        if (c.expandBox >= 0)
            list->InsertItem(QStringLiteral("child"), QString(), item);
        const QImage shot = list->grab().toImage();
        // The item's y is 0, so its band starts at the geometry's top margin.
        const int top = c.geometry.topMargin;
        ASSERT_EQ(item->y, 0);
        // The key colour covers only each cell's top-left corner: the cell's lower rows show
        // where the picture starts.
        if (c.image >= 0) {
            // The key colour sits only in the cell's top-left corner, so the leftmost
            // cell-coloured column in the band is still where the picture starts.
            EXPECT_EQ(FirstColumn(shot, top, 0, [](QColor p) { return IsCell(p, 2); }), c.image);
        }
        if (c.state >= 0) {
            EXPECT_EQ(FirstColumn(shot, top, 0, [](QColor p) { return IsCell(p, 3); }), c.state);
        }
        if (c.expandBox >= 0) {
            // The expand box is drawn from cell 1 of the strip.
            EXPECT_EQ(FirstColumn(shot, top, 0, [](QColor p) { return IsCell(p, 1); }), c.expandBox);
        }
        const int textX = FirstColumn(shot, top, 0, IsText);
        // Up to 2 pixels of slack allow for the first glyph's own side bearing.
        EXPECT_GE(textX, c.text);
        EXPECT_LE(textX, c.text + 2);
        if (c.subText >= 0) {
            // The search starts 60 pixels past the name so the name's own glyphs are skipped: for
            // the compilation kind it starts at 70 and should find the size at 390.
            const int subX = FirstColumn(shot, top, c.text + 60, IsText);
            EXPECT_GE(subX, c.subText);
            EXPECT_LE(subX, c.subText + 2);
        }
    }
}

TEST_F(TreeListView, ARightToLeftLayoutPaintsTheRowsWhereTheyAre)
{
    // The program run with -reverse: the list's pictures keep their places, and so do its texts.
    const auto shoot = [&](Qt::LayoutDirection direction) {
        // The direction is set application-wide before the list is made, so the list is created
        // under it.
        QApplication::setLayoutDirection(direction);
        auto list = Make(ListGeometry::Compilation(), nullptr, QSize(520, 60));
        list->InsertItem(QStringLiteral("MMMM"), QStringLiteral("12 KB"));
        return list->grab().toImage();
    };
    const QImage leftToRight = shoot(Qt::LeftToRight);
    const QImage rightToLeft = shoot(Qt::RightToLeft);
    // Restores left to right so the tests that follow are not run mirrored.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    const int top = ListGeometry::Compilation().topMargin;
    // The name from x 10, the size from x 390 (each glyph's own bearing aside).
    const int name = FirstColumn(leftToRight, top, 0, IsText);
    const int size = FirstColumn(leftToRight, top, 60, IsText);
    ASSERT_GE(name, 10);
    ASSERT_LE(name, 12);
    ASSERT_GE(size, 390);
    ASSERT_LE(size, 392);
    EXPECT_EQ(FirstColumn(rightToLeft, top, 0, IsText), name);
    EXPECT_EQ(FirstColumn(rightToLeft, top, 60, IsText), size);
    // Beyond the two text columns, the two shots must match pixel for pixel.
    EXPECT_EQ(rightToLeft, leftToRight);
}

TEST_F(TreeListView, ARightClickIsTheListsOwn)
{
    // The window around the list has a menu of its own for right clicks on its background.
    struct Around : QWidget {
        // Counts the surrounding widget's context-menu events; a count of 0 after the click means
        // the list kept the request to itself.
        void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
        int menus = 0;
    } around;
    struct RightClicks : ProbeList {
        void OnItemRightClick(QPoint point) override { clicks.push_back(point); }
        std::vector<QPoint> clicks;
    } list;
    list.SetBackground(WhiteBackground(200, 100));
    // The list is made a child of `around`, so an unhandled request would reach `around`.
    list.Create(1, &around, 0, 0);
    list.InsertItem(QStringLiteral("row"), QString());
    const QPoint at(30, 12);
    // The order the window system gives: press, the context-menu request, release.
    SendMouse(&list, QEvent::MouseButtonPress, at, 1000, Qt::RightButton);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, list.mapToGlobal(at));
    QApplication::sendEvent(&list, &request);
    SendMouse(&list, QEvent::MouseButtonRelease, at, 1040, Qt::RightButton);
    // Press, request and release together report exactly one right click, at the press point.
    EXPECT_EQ(list.clicks, std::vector<QPoint>{at});
    EXPECT_EQ(around.menus, 0);
    // On the background the window's own menu still comes.
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(300, 10), around.mapToGlobal(QPoint(300, 10)));
    QApplication::sendEvent(&around, &outside);
    EXPECT_EQ(around.menus, 1);
}

TEST_F(TreeListView, RedKeyLetsTheBackgroundThrough)
{
    auto list = Make(ListGeometry::Command());
    list->InsertItem(QStringLiteral("row"), QString());
    const QImage shot = list->grab().toImage();
    const int top = ListGeometry::Command().topMargin;
    // The cell's corner is red in the strip and white (the background) on screen.
    EXPECT_EQ(shot.pixelColor(5, top), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(6, top + 1), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(7, top + 2), CellColour(2));
}

TEST_F(TreeListView, TextColoursFollowSelectionFocusAndEnabling)
{
    // The host is shown and made active so the list can really take the keyboard focus.
    host_->show();
    QApplication::setActiveWindow(host_.get());
    auto list = Make(ListGeometry::Command());
    TreeItem* first = list->InsertItem(QStringLiteral("MMMMMMMM"), QString());
    list->InsertItem(QStringLiteral("MMMMMMMM"), QString());
    list->SetSelectedItem(first);
    const int row0 = ListGeometry::Command().topMargin;
    const int row1 = row0 + ListGeometry::Command().rowHeight;
    // Just left of the command kind's text at 28 and right of its picture (5 + 16), so the band
    // holds only glyphs.
    const int textX = 26;

    list->setFocus();
    // Focus arrives through the event loop, so the test waits up to 2000 ms for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 2000));
    QImage shot = list->grab().toImage();
    // The darkest glyph pixel is near 0 for black text, and between 80 and 90 for text drawn in
    // grey 90.
    EXPECT_LE(DarkestText(shot, row0, textX), 10) << "selected and focused: black";
    EXPECT_GE(DarkestText(shot, row1, textX), 80);
    EXPECT_LE(DarkestText(shot, row1, textX), 90) << "not selected: grey 90";

    list->clearFocus();
    shot = list->grab().toImage();
    EXPECT_GE(DarkestText(shot, row0, textX), 80) << "selected without the focus: grey 90";
    EXPECT_LE(DarkestText(shot, row0, textX), 90);

    // With no selection and the focus back, the marked row must still get the selected look.
    first->marked = true;
    list->SetSelectedItem(nullptr);
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 2000));
    shot = list->grab().toImage();
    EXPECT_LE(DarkestText(shot, row0, textX), 10) << "a marked item looks selected";

    // Disabled: every text grey 180, the faded pictures, and the focus goes to the parent.
    list->setEnabled(false);
    // Disabling the list takes the focus away from it, and the host is where it lands.
    EXPECT_FALSE(list->hasFocus());
    EXPECT_TRUE(host_->hasFocus());
    shot = list->grab().toImage();
    EXPECT_GE(DarkestText(shot, row0, textX), 170);
    EXPECT_LE(DarkestText(shot, row0, textX), 180);
    EXPECT_GE(DarkestText(shot, row1, textX), 170);
    // Mid-row at x 10 the picture shows the faded strip's colour for cell 2.
    EXPECT_TRUE(IsCell(shot.pixelColor(10, row0 + 8), 2, true));
}

TEST_F(TreeListView, WheelTurnsWholeNotchesIntoRowsAndKeepsTheRemainder)
{
    CSkinScrollBar bar(BarImages(100));
    auto list = Make(ListGeometry::Default(), &bar, QSize(300, 17 * 10 - 12));
    bar.Create(2, host_.get(), list.get(), 300, 0);
    for (int i = 0; i < 40; ++i)
        list->InsertItem(QStringLiteral("row %1").arg(i), QString());
    // Moves the bar and then tells the list as a thumb-track scroll, the same path as dragging the
    // thumb.
    const auto scrollTo = [&](int row) {
        bar.SetScrollPos(row);
        list->OnVScroll(SB_THUMBTRACK, row, &bar);
    };
    struct Case {
        int start;
        std::vector<int> deltas;
        int position;
        int remainder;
    };
    // One notch is 120: three notches up from row 10 give 7, two half notches give one row, a lone
    // half is kept as a remainder of 60, and remainders of either sign add up, so -60 then 30
    // leaves 10 with -30; at row 0 an upward notch moves nothing and leaves no remainder.
    const Case cases[] = {
        {10, {120, 120, 120}, 7, 0},
        {10, {360}, 7, 0},
        {10, {60, 60}, 9, 0},
        {10, {60}, 10, 60},
        {10, {-120}, 11, 0},
        {10, {-60, -60}, 11, 0},
        {10, {-180}, 11, -60},
        {10, {-60, 30}, 10, -30},
        {0, {120}, 0, 0},
    };
    for (const Case& c : cases) {
        scrollTo(c.start);
        // Feeding the negative of the leftover sums to zero, which moves nothing but clears the
        // remainder the previous case left.
        list->OnMouseWheel(-list->WheelRemainder());  // back to no remainder
        ASSERT_EQ(list->WheelRemainder(), 0);
        scrollTo(c.start);
        for (int delta : c.deltas)
            list->OnMouseWheel(delta);
        EXPECT_EQ(list->ScrollPosition(), c.position) << c.start << " " << c.deltas.front();
        EXPECT_EQ(bar.GetScrollPos(), c.position);
        EXPECT_EQ(list->WheelRemainder(), c.remainder);
        // The first row shown always tracks the scroll position.
        EXPECT_EQ(list->RowsShown().front()->row, c.position);
    }

    // A real wheel event goes the same way, over the list and over its scroll bar alike; the
    // window around them hears of neither.
    struct WheelCounter : QObject {
        // Counts the wheel events that reach the host but never swallows them, so the host's own
        // handling is not changed.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Wheel)
                ++count;
            return false;
        }
        int count = 0;
    } around;
    host_->installEventFilter(&around);
    scrollTo(10);
    // One notch down (-120) over the list and one over its bar, each moving a row, take row 10 to
    // 12.
    for (QWidget* target : {static_cast<QWidget*>(list.get()), static_cast<QWidget*>(&bar)}) {
        QWheelEvent wheel(QPointF(8, 20), target->mapToGlobal(QPointF(8, 20)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    EXPECT_EQ(list->ScrollPosition(), 12);
    EXPECT_EQ(bar.GetScrollPos(), 12);
    EXPECT_EQ(around.count, 0);
}

// Without a scroll bar the wheel moves nothing and no remainder is stored.
TEST_F(TreeListView, ListWithoutScrollBarIgnoresTheWheel)
{
    auto list = Make(ListGeometry::Choice());
    for (int i = 0; i < 10; ++i)
        list->InsertItem(QStringLiteral("row %1").arg(i), QString());
    list->setFocus();
    list->OnMouseWheel(-120);
    list->OnMouseWheel(240);
    EXPECT_EQ(list->ScrollPosition(), 0);
    EXPECT_EQ(list->WheelRemainder(), 0);
}

TEST_F(TreeListView, HitRectanglesFollowTheRowsBeforeAnyPaint)
{
    CSkinScrollBar bar(BarImages(100));
    auto list = Make(ListGeometry::Default(), &bar, QSize(300, 17 * 10 - 12));
    bar.Create(2, host_.get(), list.get(), 300, 0);
    std::vector<TreeItem*> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(list->InsertItem(QStringLiteral("row %1").arg(i), QString()));
    // Never shown, never painted: the places come from the refresh alone.
    ASSERT_FALSE(list->isVisible());
    // Two rows of 17 down from y 5 and 8 pixels into the row, so the point lies in the third row.
    const QPoint onThirdRow(25, 5 + 2 * 17 + 8);
    EXPECT_EQ(list->HitTest(onThirdRow), items[2]);
    bar.SetScrollPos(12);
    // After scrolling 12 rows the same point is over item 2 + 12 = 14.
    list->OnVScroll(SB_THUMBTRACK, 12, &bar);
    EXPECT_EQ(list->HitTest(onThirdRow), items[14]);
    // Item 0 is scrolled off, so its hit rectangle is empty rather than stale.
    EXPECT_TRUE(list->GetHitRect(items[0]).isEmpty());
}

TEST_F(TreeListView, KeysMoveTheSelectionAndOpenOnlyChildrenOfTopLevelItems)
{
    auto list = Make(ListGeometry::Default());
    TreeItem* top = list->InsertItem(QStringLiteral("top"), QString());
    TreeItem* child = list->InsertItem(QStringLiteral("child"), QString(), top);
    TreeItem* grandchild = list->InsertItem(QStringLiteral("grandchild"), QString(), child);
    TreeItem* last = list->InsertItem(QStringLiteral("last"), QString());
    list->OnKeyDown(Qt::Key_Down);
    EXPECT_EQ(list->GetSelectedItem(), nullptr) << "no selection: nothing moves";

    list->SetSelectedItem(top);
    list->OnKeyDown(Qt::Key_Up);
    EXPECT_EQ(list->GetSelectedItem(), top) << "Up on the first row";
    list->OnKeyDown(Qt::Key_Right);
    // Right expands nothing on a top-level item; Down then skips the child, which has no row while
    // collapsed.
    EXPECT_FALSE(top->expanded) << "a top-level item doesn't open from the keyboard";
    list->OnKeyDown(Qt::Key_Down);
    EXPECT_EQ(list->GetSelectedItem(), last) << "the collapsed child has no row";

    // Only the flag is set here, so RecalcLayout is needed to give the child its row.
    top->expanded = true;
    list->RecalcLayout();
    list->SetSelectedItem(top);
    list->OnKeyDown(Qt::Key_Down);
    ASSERT_EQ(list->GetSelectedItem(), child);
    // Right on a child both expands it and lays the rows out again, so the grandchild gets row 2
    // at once.
    list->OnKeyDown(Qt::Key_Right);
    EXPECT_TRUE(child->expanded);
    EXPECT_EQ(grandchild->row, 2);
    list->OnKeyDown(Qt::Key_Down);
    ASSERT_EQ(list->GetSelectedItem(), grandchild);
    // The grandchild has no children, so Right changes nothing and Down reaches the last row.
    list->OnKeyDown(Qt::Key_Right);
    list->OnKeyDown(Qt::Key_Down);
    EXPECT_EQ(list->GetSelectedItem(), last);
    list->OnKeyDown(Qt::Key_Down);
    EXPECT_EQ(list->GetSelectedItem(), last) << "Down on the last row";
    list->SetSelectedItem(child);
    list->OnKeyDown(Qt::Key_Left);
    EXPECT_FALSE(child->expanded);
    EXPECT_EQ(child->firstChild, grandchild) << "only the flag changes";

    // Keys stop at the list.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(list.get(), &key);
    // The list accepts even a key it has no use for, so the key does not travel on to the host.
    EXPECT_TRUE(key.isAccepted());
}

TEST_F(TreeListView, ClicksOnTheSelectedTextStampTheTimeOutsideTheEditWindow)
{
    orvane::platform::FakeClock clock;
    // The fake clock starts at 10,000 ms, so the first stamp is 10,000.
    clock.Advance(std::chrono::milliseconds(10'000));
    auto list = Make(ListGeometry::Default());
    list->SetClock(&clock);
    TreeItem* a = list->InsertItem(QStringLiteral("alpha"), QString());
    TreeItem* b = list->InsertItem(QStringLiteral("beta"), QString());
    const QPoint onA = list->GetHitRect(a).center();
    const QPoint onB = list->GetHitRect(b).center();

    list->OnLButtonDown(onA);
    EXPECT_EQ(list->GetSelectedItem(), a);
    EXPECT_EQ(list->LastClickTime(), 10'000u);

    // Milliseconds since the last stamp, and whether the next click stamps again.
    struct Case {
        int since;
        bool stamps;
    };
    // Stamps at 100 (10,100) and 500 (10,600); 501 and 999 after 10,600 fall inside the window and
    // keep 10,600; 1000 stamps 11,600 and 5000 stamps 16,600.
    const Case cases[] = {{100, true}, {500, true}, {501, false}, {999, false}, {1000, true}, {5000, true}};
    for (const Case& c : cases) {
        const std::uint32_t before = list->LastClickTime();
        // Advances by the difference, so the clock reads exactly before + since; the target is
        // always ahead of the clock, since every step is positive.
        clock.Advance(std::chrono::milliseconds(before + c.since - static_cast<std::uint32_t>(clock.Now().count())));
        list->OnLButtonDown(onA);
        EXPECT_EQ(list->LastClickTime(), c.stamps ? before + c.since : before) << c.since;
        EXPECT_EQ(list->GetSelectedItem(), a);
    }
    EXPECT_FALSE(list->IsEditing()) << "no list edits in place unless it allows it";

    // Another item: selected and stamped, unless the list keeps its selection on clicks.
    clock.Advance(std::chrono::milliseconds(3000));
    list->OnLButtonDown(onB);
    EXPECT_EQ(list->GetSelectedItem(), b);
    EXPECT_EQ(list->LastClickTime(), static_cast<std::uint32_t>(clock.Now().count()));
    // With this set, a click on another item leaves the selection where it was.
    list->SetKeepSelectionOnClick(true);
    list->OnLButtonDown(onA);
    EXPECT_EQ(list->GetSelectedItem(), b);
}

TEST_F(TreeListView, ExpandBoxTogglesAndSelects)
{
    auto list = Make(ListGeometry::Default());
    TreeItem* top = list->InsertItem(QStringLiteral("top"), QString());
    TreeItem* child = list->InsertItem(QStringLiteral("child"), QString(), top);
    TreeItem* after = list->InsertItem(QStringLiteral("after"), QString());
    // The box's top-left plus (2, 8) is a point inside the box, at (12, 13) in the default
    // geometry.
    const QPoint box = list->GetExpandBoxRect(top).topLeft() + QPoint(2, 8);
    ASSERT_EQ(box, QPoint(12, 13));
    // One press on the box expands the item, selects it and relays the rows out at once, so the
    // child's hit rectangle is valid straight away.
    list->OnLButtonDown(box);
    EXPECT_TRUE(top->expanded);
    EXPECT_EQ(list->GetSelectedItem(), top);
    EXPECT_EQ(child->row, 1);
    EXPECT_EQ(after->row, 2);
    EXPECT_EQ(list->HitTest(list->GetHitRect(child).center()), child);
    list->OnLButtonDown(box);
    EXPECT_FALSE(top->expanded);
    EXPECT_EQ(after->row, 1);
    // Collapsing through the box changes only the flag; the child is kept.
    EXPECT_EQ(top->firstChild, child);
}

TEST_F(TreeListView, DoubleClicksInQtsOrderActLikeOneClickAndOneDoubleClick)
{
    auto list = Make(ListGeometry::Default());
    TreeItem* top = list->InsertItem(QStringLiteral("top"), QString());
    list->InsertItem(QStringLiteral("child"), QString(), top);
    TreeItem* other = list->InsertItem(QStringLiteral("other"), QString());
    const QPoint box(12, 13);
    // Event timestamps in milliseconds; each scenario starts 5000 ms later so no click pairs with
    // one from before.
    ulong t = 100'000;

    // Qt's order: press, release, press, double click, release. The expand box toggles twice:
    // once for the first press, once for the double click.
    SendMouse(list.get(), QEvent::MouseButtonPress, box, t);
    SendMouse(list.get(), QEvent::MouseButtonRelease, box, t + 50);
    SendMouse(list.get(), QEvent::MouseButtonPress, box, t + 150);
    SendMouse(list.get(), QEvent::MouseButtonDblClick, box, t + 150);
    SendMouse(list.get(), QEvent::MouseButtonRelease, box, t + 200);
    // Two toggles leave the item collapsed again: the second press does nothing, and only the
    // double click toggles a second time.
    EXPECT_EQ(list->toggles, 2);
    EXPECT_FALSE(top->expanded);

    // A platform that sends the double click without the second press: the same.
    list->toggles = 0;
    t += 5000;
    SendMouse(list.get(), QEvent::MouseButtonPress, box, t);
    SendMouse(list.get(), QEvent::MouseButtonRelease, box, t + 50);
    // Without the second press the count is still 2, so a double click alone counts as one toggle.
    SendMouse(list.get(), QEvent::MouseButtonDblClick, box, t + 150);
    SendMouse(list.get(), QEvent::MouseButtonRelease, box, t + 200);
    EXPECT_EQ(list->toggles, 2);

    // On a row's text the double click activates the row, once; two slow clicks don't.
    const QPoint onOther = list->GetHitRect(other).center();
    t += 5000;
    // Clicks 2000 ms apart are two plain clicks and activate nothing.
    Click(list.get(), onOther, t);
    Click(list.get(), onOther, t + 2000);
    EXPECT_TRUE(list->activated.empty());
    t += 5000;
    SendMouse(list.get(), QEvent::MouseButtonPress, onOther, t);
    SendMouse(list.get(), QEvent::MouseButtonRelease, onOther, t + 50);
    SendMouse(list.get(), QEvent::MouseButtonPress, onOther, t + 150);
    SendMouse(list.get(), QEvent::MouseButtonDblClick, onOther, t + 150);
    SendMouse(list.get(), QEvent::MouseButtonRelease, onOther, t + 200);
    // The double click on the text activates the row exactly once.
    EXPECT_EQ(list->activated, std::vector<TreeItem*>{other});

    // A third quick click starts over as a plain press.
    SendMouse(list.get(), QEvent::MouseButtonPress, onOther, t + 300);
    SendMouse(list.get(), QEvent::MouseButtonRelease, onOther, t + 350);
    EXPECT_EQ(list->activated.size(), 1u);
}

TEST_F(TreeListView, MovesStartADragOnlyWhenTheButtonWentDownInTheList)
{
    class DragList : public ProbeList {
    public:
        // Records every point the list asks about and returns 0, so the test sees each drag
        // request without a drag starting.
        int PrepareDrag(QPoint point) override
        {
            asked.push_back(point);
            return 0;
        }
        std::vector<QPoint> asked;
    };
    DragList list;
    list.SetBackground(WhiteBackground(200, 100));
    list.Create(1, host_.get(), 0, 0);
    // The pointer comes in with the button held: no drag.
    SendMove(&list, QPoint(10, 10), Qt::LeftButton);
    SendMove(&list, QPoint(12, 10), Qt::LeftButton);
    EXPECT_TRUE(list.asked.empty());
    // After a move with no button held, the next held move asks once, at its own point.
    SendMove(&list, QPoint(14, 10));
    SendMove(&list, QPoint(16, 10), Qt::LeftButton);
    EXPECT_EQ(list.asked, std::vector<QPoint>{QPoint(16, 10)});
}

}  // namespace
