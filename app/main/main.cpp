// The program's entry point. The main window isn't built yet: the program sets up what exists
// (the program folder, the dialog font face, the text table) and says so plainly.

#include "platform/program_folder.h"
#include "ui/message_box_service.h"
#include "ui/skinned_message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// Widgets need a window system; without one the program still runs and reports on the terminal.
// Under the offscreen and minimal platforms nobody could answer a box.
bool HasWindowSystem()
{
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
        const std::string_view name(platform);
        if (name.starts_with("offscreen") || name.starts_with("minimal"))
            return false;
    }
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (HasWindowSystem())
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    // Every box from here on, the text table's own complaints included, is the skinned one.
    if (qobject_cast<QApplication*>(app.get()) != nullptr)
        InstallSkinnedMessageBoxes();

    g_strProgramFolder = orvane::platform::ProgramFolder();
    g_strDialogFont = DialogFontFromArguments(QCoreApplication::arguments());

    const QString tablePath = g_strProgramFolder + QStringLiteral("/StringTable.dat");
    CStringTableLoader().LoadStringTable(tablePath);
    int loaded = 0;
    for (const QString& text : g_strTable)
        loaded += text.isEmpty() ? 0 : 1;

    const QString report =
        QStringLiteral("Orvane Creator: %1 texts loaded from %2.\n"
                       "The main window is not built yet, so there is nothing more to show. The "
                       "engines run through the test drivers in build/bin (montu-image, "
                       "engine-cli, disc-job, conv-cli).")
            .arg(loaded)
            .arg(tablePath);
    std::fprintf(stdout, "%s\n", report.toLocal8Bit().constData());
    if (qobject_cast<QApplication*>(app.get()) != nullptr)
        AppMessageBox(report, MB_OK);
    return 0;
}
