#include "app/main_app.h"

#include "app/main_dlg.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/stop_signals.h"
#include "platform/ui_handover.h"
#include "platform/window_destroyed.h"
#include "ui/message_box_service.h"
#include "ui/skinned_message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>

namespace orvane::app {

void CMainApp::SetUpProgramValues(const QStringList& arguments)
{
    ui::g_strProgramFolder = orvane::platform::ProgramFolder();
    ui::g_strDialogFont = ui::DialogFontFromArguments(arguments);
}

int CMainApp::RunMainWindow(const std::function<std::unique_ptr<CMainDlg>()>& makeWindow)
{
    // Taken before the window exists: a signal that comes meanwhile is handled once its loop runs.
    CMainDlg* window = nullptr;
    bool stopEarly = false;
    orvane::platform::StopSignals stopSignals([&](int) {
        if (window != nullptr)
            window->OnStopRequest();
        else
            stopEarly = true;
    });
    // Only the program's own kinds of work folder, and only those whose process has ended.
    orvane::platform::RemoveAbandonedWorkDirs({"disc-job", "conv"});

    std::unique_ptr<CMainDlg> dialog = makeWindow();
    window = dialog.get();
    if (!stopEarly) {
        dialog->show();
        orvane::platform::WindowDestroyedWatch watch([&] { return static_cast<quintptr>(dialog->internalWinId()); },
                                                     [&] { dialog->OnStopRequest(); });
        dialog->exec();
    }
    window = nullptr;
    dialog.reset();
    return 0;
}

int CMainApp::Run()
{
    // The splash and the progress dialog are windows of their own: the program ends when the main
    // window is closed, not when the last window goes.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::InstallSkinnedMessageBoxes();
    SetUpProgramValues(QCoreApplication::arguments());
    const int status = RunMainWindow([] { return std::make_unique<CMainDlg>(); });
    // A worker still asking the program something gets the safe answer; none is left to ask.
    ui::ProgramQuestions().Close();
    return status;
}

}  // namespace orvane::app
