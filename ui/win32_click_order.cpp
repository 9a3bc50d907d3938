/*
 * Remembers the window's last press so that each double click reaches the list once. The calls
 * must be fed their own Qt events in arrival order. havePress_ holds the first press of a possible
 * double, and pressSinceRelease_ records whether a press already stood for the current click.
 */
#include "ui/win32_click_order.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace orvane::ui {

Win32ClickOrder::Click Win32ClickOrder::OnPress(const QMouseEvent& event)
{
    // This is set even for a plain press, so the double-click event Qt sends straight after the
    // second press is swallowed.
    pressSinceRelease_ = true;
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QPointF pos = event.globalPosition();
    const bool second = havePress_ && event.button() == pressButton_ &&
                        event.timestamp() - pressTime_ < static_cast<ulong>(hints->mouseDoubleClickInterval()) &&
                        std::abs(pos.x() - pressPos_.x()) <= hints->mouseDoubleClickDistance() &&
                        std::abs(pos.y() - pressPos_.y()) <= hints->mouseDoubleClickDistance();
    if (second) {
        // A third click starts over as a plain press.
        havePress_ = false;
        return Click::DoubleClick;
    }
    havePress_ = true;
    pressTime_ = event.timestamp();
    pressPos_ = pos;
    pressButton_ = event.button();
    return Click::Down;
}

Win32ClickOrder::Click Win32ClickOrder::OnDoubleClick(const QMouseEvent&)
{
    havePress_ = false;
    if (pressSinceRelease_)
        return Click::None;
    pressSinceRelease_ = true;
    return Click::DoubleClick;
}

void Win32ClickOrder::OnRelease(const QMouseEvent&)
{
    pressSinceRelease_ = false;
}

}  // namespace orvane::ui
