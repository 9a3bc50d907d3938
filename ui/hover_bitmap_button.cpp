#include "ui/hover_bitmap_button.h"

#include "ui/skin.h"

#include <QMouseEvent>
#include <QPainter>

namespace orvane::ui {

CHoverBitmapButton::CHoverBitmapButton(const QString& up, const QString& over, const QString& down,
                                       const QString& disabled, QWidget* parent)
    : QAbstractButton(parent), upName_(up), overName_(over), downName_(down), disabledName_(disabled)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CHoverBitmapButton::LoadSkinBitmaps()
{
    const auto load = [](const QString& name) { return name.isEmpty() ? QPixmap() : SkinPixmap(name); };
    SetBitmaps(load(upName_), load(overName_), load(downName_));
}

void CHoverBitmapButton::SetBitmaps(const QPixmap& up, const QPixmap& over, const QPixmap& down)
{
    up_ = up;
    over_ = over;
    down_ = down;
    updateGeometry();
    update();
}

const QPixmap& CHoverBitmapButton::CurrentBitmap() const
{
    if (!isEnabled())
        return up_;
    const QPixmap& normal = hovering_ && !over_.isNull() ? over_ : up_;
    if (isDown() && !down_.isNull())
        return down_;
    return normal;
}

QSize CHoverBitmapButton::sizeHint() const
{
    return up_.isNull() ? QSize(16, 16) : up_.size();
}

void CHoverBitmapButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, CurrentBitmap());
}

void CHoverBitmapButton::SetHovering(bool hovering)
{
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    repaint();
}

void CHoverBitmapButton::leaveEvent(QEvent* event)
{
    SetHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CHoverBitmapButton::mouseMoveEvent(QMouseEvent* event)
{
    // The first move on the button lights it. Entering alone does not: a button shown under a
    // pointer that has not moved (CREATE coming back in ABORT's place) stays normal until the
    // pointer moves on it.
    if (rect().contains(event->position().toPoint()))
        SetHovering(true);
    QAbstractButton::mouseMoveEvent(event);
}

void CHoverBitmapButton::hideEvent(QHideEvent* event)
{
    // Buttons that share a place swap while the pointer is on them; the one that comes back
    // must not come back lit.
    hovering_ = false;
    QAbstractButton::hideEvent(event);
}

}  // namespace orvane::ui
