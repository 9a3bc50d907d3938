// The hover button's looks through enter, leave, press, release, disable and hide; the pressed
// look's fallback; keys never click it.

#include "ui/hover_bitmap_button.h"
#include "ui/skin.h"
#include "ui/skinned_dialog.h"

#include "gui_test_app.h"

#include <QTest>

using namespace orvane::ui;

namespace {

const QColor kUp(10, 20, 200), kOver(20, 200, 20), kDown(200, 20, 20);

QPixmap Solid(const QColor& colour)
{
    QPixmap pixmap(40, 20);
    pixmap.fill(colour);
    return pixmap;
}

// The colour the button shows, read from what it paints.
QColor Shown(CHoverBitmapButton* button)
{
    return button->grab().toImage().pixelColor(20, 10);
}

class HoverButtonTest : public GuiTest {
protected:
    void SetUp() override
    {
        window_.SetBackground(Solid(Qt::white).scaled(300, 100));
        first_ = Make(QPoint(20, 40));
        second_ = Make(QPoint(100, 40));
        window_.move(50, 50);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        QTest::mouseMove(&window_, QPoint(250, 90));
    }
    CHoverBitmapButton* Make(QPoint at)
    {
        auto* button = new CHoverBitmapButton(QString(), QString(), QString(), QString(), &window_);
        button->SetBitmaps(Solid(kUp), Solid(kOver), Solid(kDown));
        button->setGeometry(QRect(at, QSize(40, 20)));
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks_; });
        return button;
    }
    CSkinnedDialog window_;
    CHoverBitmapButton* first_ = nullptr;
    CHoverBitmapButton* second_ = nullptr;
    int clicks_ = 0;
};

TEST_F(HoverButtonTest, LooksFollowThePointerAndTheButton)
{
    EXPECT_EQ(Shown(first_), kUp);
    QTest::mouseMove(first_, QPoint(20, 10));
    EXPECT_TRUE(first_->IsHovering());
    EXPECT_EQ(Shown(first_), kOver);

    QTest::mousePress(first_, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(Shown(first_), kDown);
    QTest::mouseRelease(first_, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(Shown(first_), kOver);

    // Straight on to the other button: the hover goes with the pointer.
    QTest::mouseMove(second_, QPoint(20, 10));
    EXPECT_FALSE(first_->IsHovering());
    EXPECT_TRUE(second_->IsHovering());
    EXPECT_EQ(Shown(first_), kUp);
    EXPECT_EQ(Shown(second_), kOver);

    QTest::mouseMove(&window_, QPoint(250, 90));
    EXPECT_EQ(Shown(second_), kUp);
}

TEST_F(HoverButtonTest, WithoutAPressedPictureThePressedButtonKeepsItsLook)
{
    first_->SetBitmaps(Solid(kUp), Solid(kOver), QPixmap());
    QTest::mousePress(first_, Qt::LeftButton, {}, QPoint(20, 10));
    // The press came with a move onto the button: it shows its hover look.
    EXPECT_TRUE(first_->isDown());
    EXPECT_EQ(Shown(first_), first_->IsHovering() ? kOver : kUp);
    QTest::mouseRelease(first_, Qt::LeftButton, {}, QPoint(20, 10));

    // Pressed without hovering (the pointer was already there when nothing tracked it).
    second_->SetBitmaps(Solid(kUp), Solid(kOver), QPixmap());
    second_->setDown(true);
    EXPECT_EQ(Shown(second_), kUp);
    second_->setDown(false);
}

TEST_F(HoverButtonTest, DisabledShowsUpAndHiddenForgetsTheHover)
{
    QTest::mouseMove(first_, QPoint(20, 10));
    ASSERT_EQ(Shown(first_), kOver);
    first_->setEnabled(false);
    EXPECT_EQ(Shown(first_), kUp);
    first_->setEnabled(true);

    // Two buttons sharing one place swap while the pointer rests there: the one that comes
    // back shows its normal look.
    QTest::mouseMove(first_, QPoint(20, 10));
    ASSERT_TRUE(first_->IsHovering());
    first_->hide();
    second_->setGeometry(first_->geometry());
    second_->show();
    second_->hide();
    first_->show();
    EXPECT_FALSE(first_->IsHovering());
    EXPECT_EQ(Shown(first_), kUp);
}

TEST_F(HoverButtonTest, KeysNeverClickIt)
{
    window_.activateWindow();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(&window_, key);
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(first_->focusPolicy(), Qt::NoFocus);
}

TEST_F(HoverButtonTest, SkinPicturesLoadByName)
{
    CHoverBitmapButton button(QStringLiteral("OK_UP"), QStringLiteral("OK_OVER"),
                              QStringLiteral("OK_DOWN"));
    button.LoadSkinBitmaps();
    EXPECT_EQ(button.sizeHint(), QSize(108, 30));
    EXPECT_EQ(button.CurrentBitmap().toImage(), SkinImage(QStringLiteral("OK_UP")).convertToFormat(button.CurrentBitmap().toImage().format()));
}

}  // namespace
