/*
 * Builds the version box's text and the help page's file URL, then hands that URL to an opener, by
 * default the desktop's handler.
 */
#include "app/help_and_version.h"

#include "ui/message_box.h"

#include <QDesktopServices>

namespace orvane::app {

bool DesktopUrlOpener::Open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QString VersionBoxText()
{
    return QStringLiteral("Orvane Creator version %1 (%2)").arg(QStringLiteral("1.0"), QStringLiteral("1.53i"));
}

void ShowVersionBox(QWidget* parent)
{
    ui::CMessageBox box(parent, VersionBoxText(), 0);
    box.Show();
}

QUrl HelpUrl(const QString& programFolder)
{
    return QUrl::fromLocalFile(programFolder + QStringLiteral("/help/index.htm"));
}

void OpenHelp(UrlOpener& opener, const QString& programFolder)
{
    // Whether the opener succeeded is not checked here.
    opener.Open(HelpUrl(programFolder));
}

}  // namespace orvane::app
