#include "ui/skinned_dialog.h"

#include "ui/skin.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace orvane::ui {

CSkinnedDialog::CSkinnedDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // The picture covers every pixel: nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Every move reaches the window, so a drag whose release went elsewhere ends at the next move.
    setMouseTracking(true);
}

void CSkinnedDialog::LoadBackground(int bitmapId)
{
    SetBackground(SkinPixmap(bitmapId));
}

void CSkinnedDialog::SetBackground(const QPixmap& background)
{
    background_ = background;
    setFixedSize(background_.size());
    setMask(RoundedRegion(background_.width(), background_.height()));
    update();
}

QFont CSkinnedDialog::MakeDialogFont(const QString& face)
{
    QFont font(face);
    font.setPointSizeF(8.5);
    return font;
}

QRegion CSkinnedDialog::RoundedRegion(int width, int height)
{
    constexpr int kCorner = 18;  // the corners' ellipse, width and height
    if (width < kCorner || height < kCorner)
        return QRegion(0, 0, width, height);
    QRegion region(kCorner / 2, 0, width - kCorner, height);
    region += QRegion(0, kCorner / 2, width, height - kCorner);
    region += QRegion(0, 0, kCorner, kCorner, QRegion::Ellipse);
    region += QRegion(width - kCorner, 0, kCorner, kCorner, QRegion::Ellipse);
    region += QRegion(0, height - kCorner, kCorner, kCorner, QRegion::Ellipse);
    region += QRegion(width - kCorner, height - kCorner, kCorner, kCorner, QRegion::Ellipse);
    return region;
}

void CSkinnedDialog::ApplyTextLook(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(60, 60, 60));
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    label->setTextFormat(Qt::PlainText);
    // A label that takes no text interaction passes presses on to the window, which then moves.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
}

void CSkinnedDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

void CSkinnedDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !draggable_) {
        QDialog::mousePressEvent(event);
        return;
    }
    // Wayland lets no window place itself: the compositor moves it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && windowHandle() != nullptr) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    grab_ = event->globalPosition().toPoint() - pos();
    dragging_ = true;
    event->accept();
}

void CSkinnedDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Only while the button is still held: a release the window never saw (a box popped up
    // meanwhile) must not leave it following the pointer.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - grab_);
        event->accept();
        return;
    }
    dragging_ = false;
    QDialog::mouseMoveEvent(event);
}

void CSkinnedDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void CSkinnedDialog::hideEvent(QHideEvent* event)
{
    dragging_ = false;
    QDialog::hideEvent(event);
}

void CSkinnedDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        dragging_ = false;
    QDialog::changeEvent(event);
}

}  // namespace orvane::ui
