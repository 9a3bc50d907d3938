#include "app/main_app.h"

#include "app/main_dlg.h"
#include "platform/program_folder.h"
#include "platform/ui_handover.h"
#include "ui/message_box_service.h"
#include "ui/skinned_message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>

void CMainApp::SetUpProgramValues(const QStringList& arguments)
{
    g_strProgramFolder = orvane::platform::ProgramFolder();
    g_strDialogFont = DialogFontFromArguments(arguments);
}

int CMainApp::Run()
{
    // The splash and the progress dialog are windows of their own: the program ends when the main
    // window is closed, not when the last window goes.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallSkinnedMessageBoxes();
    SetUpProgramValues(QCoreApplication::arguments());
    {
        CMainDlg dialog;
        dialog.show();
        dialog.exec();
    }
    // A worker still asking the program something gets the safe answer; none is left to ask.
    ProgramQuestions().Close();
    return 0;
}
