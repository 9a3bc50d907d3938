#pragma once
// The application: prepares the process (the program folder, the dialog font face, every box the
// skinned one), runs the main window until CLOSE, and ends the program. Nothing is kept between
// runs, and a second instance runs beside the first.

#include <QStringList>

#include <functional>
#include <memory>

namespace orvane::app {

class CMainDlg;

class CMainApp {
public:
    // Runs the whole program on the application object that exists; the exit status.
    int Run();

    // The program folder (the folder of the running program binary) and the dialog font face
    // from the arguments (the application object's own options already taken out).
    static void SetUpProgramValues(const QStringList& arguments);

    // Makes the main window with `makeWindow`, shows it and runs it until CLOSE, then lets it go.
    // A request to end from outside ends it as CLOSE does, from the start on: a stop signal
    // (SIGTERM, SIGINT, SIGHUP), or its window destroyed by another program. Work folders that
    // ended runs of the program left behind are removed first. The exit status.
    static int RunMainWindow(const std::function<std::unique_ptr<CMainDlg>()>& makeWindow);
};

}  // namespace orvane::app
