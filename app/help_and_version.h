#pragma once
// The version box (a double click on the main window's background) and the help page, which opens
// in the desktop's browser. The page's file is "help/index.htm" in the program folder.

#include <QString>
#include <QUrl>

class QWidget;

namespace orvane::app {

// Opens a URL outside the program.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool Open(const QUrl& url) = 0;
};

// The desktop's handler for the URL (never a shell command).
class DesktopUrlOpener : public UrlOpener {
public:
    bool Open(const QUrl& url) override;
};

// "Orvane Creator version 1.0 (1.53i)".
QString VersionBoxText();
// Shows the version box, modally.
void ShowVersionBox(QWidget* parent);

// The help page of the program in `programFolder`.
QUrl HelpUrl(const QString& programFolder);
// Hands the help page to `opener`; a missing page is the browser's to report, not ours.
void OpenHelp(UrlOpener& opener, const QString& programFolder);

}  // namespace orvane::app
