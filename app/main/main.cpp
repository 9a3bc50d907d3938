// The program's entry point: the application object, then the main window until CLOSE.

#include "app/main_app.h"
#include "platform/stop_signals.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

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
    QApplication app(argc, argv);
    return orvane::app::CMainApp().Run();
}
