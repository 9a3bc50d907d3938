// The program's entry point: the application object, then the main window until CLOSE.

#include "app/main_app.h"
#include "platform/stop_signals.h"

#include <QApplication>
#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>

namespace {

// A desktop may name the platforms Qt is to use (QT_QPA_PLATFORM=wayland), and Qt ends the
// program when none of them starts: when the plugin is missing, or no compositor answers. X is
// added as the last choice, reached through the desktop's X server; a list that names X already
// is left as it is.
void AddXAsLastPlatform()
{
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    if (named.isEmpty())
        return;
    for (const QByteArray& entry : named.split(';')) {
        if (entry.split(':').constFirst().trimmed().toLower() == "xcb")
            return;
    }
    qputenv("QT_QPA_PLATFORM", named + ";xcb");
}

// Widgets need a window system, or a platform named outright (QT_QPA_PLATFORM).
bool CanShowWindows()
{
    return std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("DISPLAY") != nullptr ||
           std::getenv("WAYLAND_DISPLAY") != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread exists, so that each one starts with the stop signals held: only the
    // window's loop reads them.
    orvane::platform::HoldStopSignals();
    if (!CanShowWindows()) {
        std::fputs("orvane-creator: no display to show the window on (DISPLAY or WAYLAND_DISPLAY is not set)\n",
                   stderr);
        return 1;
    }
    AddXAsLastPlatform();
    QApplication app(argc, argv);
    return orvane::app::CMainApp().Run();
}
