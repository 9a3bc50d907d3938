#pragma once
// A synthetic skin for list tests: a white background, picture strips whose cells are solid
// colours (each cell's own, told apart by probing a pixel) with the key colour red in each cell's
// top-left corner, a scroll bar of plain pieces, and mouse events with their timestamps.

#include "solid_pixmap.h"
#include "ui/image_list.h"
#include "ui/skin_scroll_bar.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <memory>

namespace listtest {

// Cell i of the strip: a colour no text is drawn in (never grey).
inline QColor CellColour(int i, bool disabled = false)
{
    return disabled ? QColor(120 + 5 * i, 160, 60) : QColor(20 + 10 * i, 60, 200);
}

inline QImage Strip(bool disabled = false, int cellWidth = 16, int cellHeight = 16)
{
    QImage strip(12 * cellWidth, cellHeight, QImage::Format_RGB32);
    QPainter p(&strip);
    for (int i = 0; i < 12; ++i) {
        p.fillRect(i * cellWidth, 0, cellWidth, cellHeight, CellColour(i, disabled));
        p.fillRect(i * cellWidth, 0, 2, 2, QColor(255, 0, 0));
    }
    return strip;
}

inline QPixmap WhiteBackground(int width, int height)
{
    return Solid(width, height, Qt::white);
}

inline orvane::ui::SkinScrollBarImages BarImages(int trackHeight)
{
    orvane::ui::SkinScrollBarImages images;
    images.upArrow = images.upArrowPressed = Solid(16, 19, QColor(10, 10, 200));
    images.downArrow = images.downArrowPressed = Solid(16, 19, QColor(200, 10, 10));
    images.track = Solid(16, trackHeight, QColor(250, 250, 250));
    images.thumbTop = images.thumbTopPressed = Solid(16, 2, QColor(0, 100, 0));
    images.thumbMiddle = images.thumbMiddlePressed = Solid(16, 2, QColor(100, 0, 100));
    images.thumbBottom = images.thumbBottomPressed = Solid(16, 2, QColor(50, 50, 0));
    return images;
}

// A left-button event of `type` at `point` with its time stamp, as the window system sends it.
inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint point, ulong timestamp,
                      Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), button, buttons,
                      Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(widget, &event);
}

inline void SendMove(QWidget* widget, QPoint point, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(point), widget->mapToGlobal(QPointF(point)),
                      Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A press and release: one click.
inline void Click(QWidget* widget, QPoint point, ulong timestamp)
{
    SendMouse(widget, QEvent::MouseButtonPress, point, timestamp);
    SendMouse(widget, QEvent::MouseButtonRelease, point, timestamp + 40);
}

}  // namespace listtest
