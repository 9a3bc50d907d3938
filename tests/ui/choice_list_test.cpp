// Choice lists: the row chosen at the start, clicks that choose, partners, the message to the
// parent (again for the same row), clicks below the rows, the marks after ClearSelection, a
// selection out of range, a disabled list; the marks probed on the program's own skin.

#include "ui/choice_list.h"

#include "gui_test_app.h"
#include "list_test_util.h"
#include "platform/app_messages.h"
#include "ui/skin.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace listtest;
using namespace orvane::ui;
using orvane::platform::AppMessage;

namespace {

// The dialog the lists sit on: records the messages it gets.
class Host : public QWidget, public orvane::platform::AppMessageHandler {
public:
    std::intptr_t OnAppMessage(const AppMessage& message) override
    {
        messages.push_back(message);
        return 0;
    }
    bool event(QEvent* e) override { return orvane::platform::DispatchAppMessage(e, *this) || QWidget::event(e); }
    std::vector<AppMessage> messages;
};

constexpr int kTop = 25;
constexpr int kRow = 16;

QPoint RowPoint(int row, int x = 100)
{
    return QPoint(x, kTop + kRow * row + 8);
}

class ChoiceListTest : public GuiTest {
protected:
    void SetUp() override
    {
        host_.resize(500, 300);
        a_ = std::make_unique<CChoiceList>(nullptr, 180, 150, 149);
        b_ = std::make_unique<CChoiceList>(nullptr, 181, 150, 149);
        a_->Create(1, &host_, 0, 0);
        b_->Create(2, &host_, 0, 100);
        a_->SetChoices({QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")});
        b_->SetChoices({QStringLiteral("128"), QStringLiteral("192")});
        a_->m_partner = b_.get();
        b_->m_partner = a_.get();
        host_.show();
    }

    // The mark shown on `row`, read from the screen: 9, 10, or -1 for neither.
    static int MarkOn(CChoiceList& list, int row)
    {
        const QImage shot = list.grab().toImage();
        const CImageList marks(SkinImage(list.isEnabled() ? 150 : 149), 16, 16);
        int found = -1;
        for (int mark : {CChoiceList::kMarkEmpty, CChoiceList::kMarkChosen}) {
            bool same = true;
            const QImage cell = marks.Cell(mark);
            for (int y = 0; y < 16 && same; ++y) {
                for (int x = 0; x < 16 && same; ++x) {
                    if (qAlpha(cell.pixel(x, y)) == 255)
                        same = shot.pixel(5 + x, kTop + kRow * row + y) == cell.pixel(x, y);
                }
            }
            if (same)
                found = mark;
        }
        return found;
    }

    Host host_;
    std::unique_ptr<CChoiceList> a_, b_;
};

TEST_F(ChoiceListTest, ClicksChooseTellTheParentAndClearThePartner)
{
    EXPECT_EQ(a_->GetSelection(), 0) << "a new list has its first row chosen";
    EXPECT_EQ(MarkOn(*a_, 0), CChoiceList::kMarkChosen);
    EXPECT_EQ(MarkOn(*a_, 1), CChoiceList::kMarkEmpty);

    // Each case: the list clicked, where, then both selections and the message (-1: none).
    struct Case {
        const char* what;
        bool onA;
        QPoint point;
        int selectionA, selectionB;
        int messageIndex;
    };
    const Case cases[] = {
        {"row 2 of A", true, RowPoint(2), 2, -1, 2},
        {"row 2 of A again: told again", true, RowPoint(2), 2, -1, 2},
        {"the mark of row 1", true, RowPoint(1, 8), 1, -1, 1},
        {"row 1 of B clears A", false, RowPoint(1), -1, 1, 1},
        {"below B's rows: nothing", false, RowPoint(3), -1, 1, -1},
        {"the caption strip of A: nothing", true, QPoint(100, 10), -1, 1, -1},
        {"row 0 of A clears B", true, RowPoint(0), 0, -1, 0},
    };
    ulong time = 10'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChoiceList& list = c.onA ? *a_ : *b_;
        host_.messages.clear();
        // Clicks far enough apart never make a double click.
        time += 5000;
        Click(&list, c.point, time);
        EXPECT_EQ(a_->GetSelection(), c.selectionA);
        EXPECT_EQ(b_->GetSelection(), c.selectionB);
        if (c.messageIndex < 0) {
            EXPECT_TRUE(host_.messages.empty());
        } else {
            ASSERT_EQ(host_.messages.size(), 1u);
            EXPECT_EQ(host_.messages[0].message, WM_CHOICE_CLICKED);
            EXPECT_EQ(host_.messages[0].wParam, orvane::platform::PointerParam(&list));
            EXPECT_EQ(host_.messages[0].lParam, c.messageIndex);
        }
    }
    EXPECT_EQ(MarkOn(*a_, 0), CChoiceList::kMarkChosen);
    EXPECT_EQ(MarkOn(*b_, 1), CChoiceList::kMarkEmpty);
}

TEST_F(ChoiceListTest, SelectionsSetClearedAndOutOfRange)
{
    a_->ClearSelection();
    EXPECT_EQ(a_->GetSelection(), -1);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(MarkOn(*a_, row), CChoiceList::kMarkEmpty) << row;

    EXPECT_TRUE(a_->SetSelection(1));
    EXPECT_EQ(MarkOn(*a_, 1), CChoiceList::kMarkChosen);
    // Rows that aren't there are refused; the choice stays.
    for (int index : {3, 5, -2, 1000}) {
        EXPECT_FALSE(a_->SetSelection(index)) << index;
        EXPECT_EQ(a_->GetSelection(), 1);
    }
    EXPECT_TRUE(a_->SetSelection(-1));

    // No choices at all: every mark empty, nothing chosen can be set.
    CChoiceList empty(nullptr, 229, 150, 149);
    EXPECT_EQ(empty.GetSelection(), 0);
    EXPECT_EQ(empty.GetStateImage(nullptr), CChoiceList::kMarkEmpty);
    EXPECT_FALSE(empty.SetSelection(0));
}

TEST_F(ChoiceListTest, DisabledListIgnoresClicksAndShowsTheFadedMarks)
{
    a_->setEnabled(false);
    host_.messages.clear();
    QTest::mouseClick(a_.get(), Qt::LeftButton, Qt::NoModifier, RowPoint(2));
    EXPECT_EQ(a_->GetSelection(), 0);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(MarkOn(*a_, 0), CChoiceList::kMarkChosen);
    EXPECT_EQ(MarkOn(*a_, 2), CChoiceList::kMarkEmpty);
}

TEST_F(ChoiceListTest, SecondClickOfADoubleClickIsNoChoiceClick)
{
    host_.messages.clear();
    SendMouse(a_.get(), QEvent::MouseButtonPress, RowPoint(1), 50'000);
    SendMouse(a_.get(), QEvent::MouseButtonRelease, RowPoint(1), 50'050);
    SendMouse(a_.get(), QEvent::MouseButtonPress, RowPoint(1), 50'150);
    SendMouse(a_.get(), QEvent::MouseButtonDblClick, RowPoint(1), 50'150);
    SendMouse(a_.get(), QEvent::MouseButtonRelease, RowPoint(1), 50'200);
    EXPECT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(a_->GetSelection(), 1);
}

}  // namespace
