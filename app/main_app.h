#pragma once
// The application: prepares the process (the program folder, the dialog font face, every box the
// skinned one), runs the main window until CLOSE, and ends the program. Nothing is kept between
// runs, and a second instance runs beside the first.

#include <QStringList>

class CMainApp {
public:
    // Runs the whole program on the application object that exists; the exit status.
    int Run();

    // The program folder (the folder of the running program binary) and the dialog font face
    // from the arguments (the application object's own options already taken out).
    static void SetUpProgramValues(const QStringList& arguments);
};
