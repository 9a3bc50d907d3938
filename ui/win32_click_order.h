#pragma once
// Double clicks in the order the lists were written for: press, release, double click, release.
// Qt reports the second click of a double click as a press followed at once by a double click, so
// a window that acted on both would act three times for two clicks. The second press is
// recognised by Qt's own rule (same button, within the double-click interval and distance of the
// first press) and handled as the double click; the double-click event that follows it is then
// swallowed. A double-click event with no press before it (since the last release) is the double
// click itself.

#include <QPointF>
#include <Qt>

class QMouseEvent;

namespace orvane::ui {

class Win32ClickOrder {
public:
    enum class Click { Down,
                       DoubleClick,
                       None };

    // For a MouseButtonPress: whether the press is a plain press or the second click of a double.
    Click OnPress(const QMouseEvent& event);
    // For a MouseButtonDblClick: DoubleClick when it still has to be handled, else None.
    Click OnDoubleClick(const QMouseEvent& event);
    void OnRelease(const QMouseEvent& event);

private:
    bool havePress_ = false;
    ulong pressTime_ = 0;
    QPointF pressPos_;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    bool pressSinceRelease_ = false;
};

}  // namespace orvane::ui
