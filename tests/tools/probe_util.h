#pragma once
// What the on-screen drivers (ui-shots, ui-kit-demo) share: a check that prints and counts its
// result, pumping events for a while, waiting until a window is on the display, and grabbing a
// part of the screen.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace probe {

// Failed checks so far: the driver's exit status.
inline int g_failures = 0;

inline void Check(bool ok, const QString& what)
{
    std::fprintf(ok ? stdout : stderr, "%s: %s\n", ok ? "ok" : "FAILED", what.toLocal8Bit().constData());
    if (!ok)
        ++g_failures;
}

inline void Pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits (at most 5 s) until the display has `w` on screen, then lets it paint.
inline void WaitExposed(QWidget* w, int settleMs = 150)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && (w->windowHandle() == nullptr || !w->windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Pump(settleMs);
}

inline QImage GrabScreen(const QRect& r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

}  // namespace probe
