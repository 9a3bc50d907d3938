// The skinned window: it takes its picture's size and rounded shape, and a press on its background
// or on a plain label moves it by the drag, while a press on a button does not.

#include "ui/hover_bitmap_button.h"
#include "ui/skinned_dialog.h"

#include "gui_test_app.h"
#include "solid_pixmap.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

using namespace orvane::ui;

namespace {

// Sends one mouse event with explicit screen coordinates, through the application so that an
// event a label ignores goes on to its window as a real one would.
void Mouse(QWidget* target, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses at `local` in `target`, drags by `delta` in two steps and releases.
void Drag(QWidget* target, QPoint local, QPoint delta)
{
    const QPoint global = target->mapToGlobal(local);
    Mouse(target, QEvent::MouseButtonPress, local, global, Qt::LeftButton);
    Mouse(target, QEvent::MouseMove, local + delta / 2, global + delta / 2, Qt::LeftButton);
    Mouse(target, QEvent::MouseMove, local + delta, global + delta, Qt::LeftButton);
    Mouse(target, QEvent::MouseButtonRelease, local + delta, global + delta, Qt::NoButton);
}

class SkinnedDialogTest : public GuiTest {};

TEST_F(SkinnedDialogTest, WindowTakesThePicturesSizeAndRoundedShape)
{
    for (const QSize size : {QSize(441, 203), QSize(120, 64)}) {
        CSkinnedDialog dialog;
        dialog.resize(700, 700);  // whatever it was before, the picture decides
        dialog.SetBackground(Solid(size.width(), size.height(), Qt::blue));
        EXPECT_EQ(dialog.size(), size);
        const int w = size.width(), h = size.height();
        const QRegion mask = dialog.mask();
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                                    QPoint(1, 1), QPoint(w - 2, h - 2)})
            EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
        for (const QPoint inside : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w / 2, h - 1),
                                    QPoint(w - 1, h / 2), QPoint(5, 5), QPoint(w - 6, h - 6)})
            EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    }
}

TEST_F(SkinnedDialogTest, DialogFontIsEightAndAHalfPointsOnTheFace)
{
    const QFont font = CSkinnedDialog::MakeDialogFont(QStringLiteral("IPAGothic"));
    EXPECT_EQ(font.family(), QStringLiteral("IPAGothic"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.5);
}

class DragTest : public GuiTest {
protected:
    void SetUp() override
    {
        dialog_.SetBackground(Solid(300, 200, Qt::gray));
        label_ = new QLabel(QStringLiteral("text"), &dialog_);
        CSkinnedDialog::ApplyTextLook(label_);
        label_->setGeometry(20, 40, 200, 30);
        button_ = new CHoverBitmapButton(QString(), QString(), QString(), QString(), &dialog_);
        button_->SetBitmaps(Solid(60, 20, Qt::red), Solid(60, 20, Qt::green), QPixmap());
        button_->setGeometry(200, 150, 60, 20);
        dialog_.move(100, 100);
        dialog_.show();
        start_ = dialog_.pos();
    }
    CSkinnedDialog dialog_;
    QLabel* label_ = nullptr;
    CHoverBitmapButton* button_ = nullptr;
    QPoint start_;
};

TEST_F(DragTest, DragOnTheBackgroundMovesTheWindowByTheDrag)
{
    Drag(&dialog_, QPoint(150, 10), QPoint(37, -21));
    EXPECT_EQ(dialog_.pos(), start_ + QPoint(37, -21));
    // A press and release without movement leaves it there.
    Drag(&dialog_, QPoint(150, 10), QPoint(0, 0));
    EXPECT_EQ(dialog_.pos(), start_ + QPoint(37, -21));
}

TEST_F(DragTest, DragOnALabelMovesTheWindowOnAButtonItDoesNot)
{
    Drag(label_, QPoint(10, 10), QPoint(25, 30));
    EXPECT_EQ(dialog_.pos(), start_ + QPoint(25, 30));

    int clicks = 0;
    QObject::connect(button_, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    const QPoint before = dialog_.pos();
    Drag(button_, QPoint(10, 10), QPoint(40, 40));
    EXPECT_EQ(dialog_.pos(), before);
}

TEST_F(DragTest, MovesWithoutTheButtonHeldDoNotDrag)
{
    // The release went elsewhere (a box popped up meanwhile): the next moves come without the
    // button, and the window stays put.
    const QPoint global = dialog_.mapToGlobal(QPoint(150, 10));
    Mouse(&dialog_, QEvent::MouseButtonPress, QPoint(150, 10), global, Qt::LeftButton);
    Mouse(&dialog_, QEvent::MouseMove, QPoint(160, 20), global + QPoint(10, 10), Qt::NoButton);
    Mouse(&dialog_, QEvent::MouseMove, QPoint(170, 30), global + QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(dialog_.pos(), start_);
}

TEST_F(DragTest, AWindowThatMayNotBeDraggedStays)
{
    dialog_.SetDraggable(false);
    Drag(&dialog_, QPoint(150, 10), QPoint(30, 30));
    EXPECT_EQ(dialog_.pos(), start_);
}

TEST_F(DragTest, LabelsShowPlainDarkGreyText)
{
    EXPECT_EQ(label_->palette().color(QPalette::WindowText), QColor(60, 60, 60));
    EXPECT_FALSE(label_->autoFillBackground());
    EXPECT_EQ(label_->textFormat(), Qt::PlainText);
}

}  // namespace
