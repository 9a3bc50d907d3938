/*
 * Shows a frameless tooltip window shaped as a rounded balloon whose tail points up at a given
 * screen point, with text wrapped to at most kMaxTextWidth. ShowText measures the text to size the
 * window, records where the text goes in textRect_, sets a window mask from the balloon outline
 * and places the window on screen. paintEvent lays the same text out again, then draws the outline
 * and the text at textRect_. Both pass the text through DisplayText and LayOut, so the measured
 * layout and the drawn one match.
 */
#include "ui/balloon_tip.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace orvane::ui {

namespace {

constexpr int kPadding = 8;
// kTail is the tail's height above the body. kTailX is the distance of its tip from the body's
// left edge, and ShowText puts that tip on the target point.
constexpr int kTail = 10;
constexpr int kTailX = 18;
constexpr double kRadius = 8;

QTextOption WrapOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays `text` out in lines at most kMaxTextWidth wide; returns the size it takes.
QSizeF LayOut(QTextLayout& layout)
{
    layout.setTextOption(WrapOption());
    layout.beginLayout();
    double y = 0;
    double width = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(CBalloonTip::kMaxTextWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {width, y};
}

QPainterPath BalloonPath(const QRectF& body)
{
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPainterPath tail;
    // The tail's base starts one pixel inside the body's top edge, so the union has no seam. The
    // base runs from 8 pixels left of the tip to 4 pixels right of it.
    tail.moveTo(body.left() + kTailX - 8, body.top() + 1);
    tail.lineTo(body.left() + kTailX, body.top() - kTail);
    tail.lineTo(body.left() + kTailX + 4, body.top() + 1);
    tail.closeSubpath();
    return path.united(tail);
}

}  // namespace

CBalloonTip::CBalloonTip(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The pointer goes through to the list below, which keeps asking for the text under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString CBalloonTip::DisplayText(const QString& text)
{
    QString shown = text;
    // CR LF pairs are replaced first, so each pair becomes one break rather than two; lone CR or
    // LF are replaced next, and other control characters become spaces.
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    for (QChar& c : shown) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QChar::LineSeparator;
        else if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return shown;
}

void CBalloonTip::ShowText(const QString& text, QPoint globalPoint)
{
    text_ = text;
    if (text.isEmpty()) {
        hide();
        return;
    }
    QTextLayout layout(DisplayText(text), font());
    const QSizeF textSize = LayOut(layout);
    const int textWidth = static_cast<int>(std::ceil(textSize.width()));
    const int textHeight = static_cast<int>(std::ceil(textSize.height()));
    textRect_ = QRect(kPadding, kTail + kPadding, textWidth, textHeight);
    // The width is at least kTailX + 16 = 34, so even a short text leaves room for the tail.
    const QSize size(std::max(textWidth + 2 * kPadding, kTailX + 16), textHeight + 2 * kPadding + kTail + 1);
    resize(size);
    const QRectF body(0.5, kTail + 0.5, size.width() - 1, size.height() - kTail - 1);
    // Growing the outline by a pixel on each side keeps the antialiased edge pixels inside the
    // mask.
    setMask(QRegion(BalloonPath(body.adjusted(-1, -1, 1, 1)).toFillPolygon().toPolygon()));

    // Moving left by kTailX puts the tail's tip on globalPoint. The window is then kept inside the
    // screen's available area; a window larger than the area is pinned to its left or top edge.
    QPoint at = globalPoint - QPoint(kTailX, 0);
    if (const QScreen* screen = QGuiApplication::screenAt(globalPoint)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    move(at);
    show();
    raise();
    update();
}

void CBalloonTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0.5, kTail + 0.5, width() - 1, height() - kTail - 1);
    painter.setPen(QPen(kTextColour, 1));
    painter.setBrush(kBackground);
    painter.drawPath(BalloonPath(body));
    painter.setPen(kTextColour);
    QTextLayout layout(DisplayText(text_), font());
    LayOut(layout);
    layout.draw(&painter, textRect_.topLeft());
}

}  // namespace orvane::ui
