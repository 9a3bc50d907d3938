// The program's entry point: the application object, then the main window until CLOSE.

#include "app/main_app.h"
#include "platform/stop_signals.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// The platform QT_QPA_PLATFORM names first (lower case, without its options); empty when it names
// none.
QByteArray FirstNamedPlatform()
{
    return qgetenv("QT_QPA_PLATFORM").split(';').constFirst().split(':').constFirst().trimmed().toLower();
}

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

// What Qt says while the application object starts, held back: when the platform named first
// can't start, Qt says so in its plugins' words, twice or more, before it takes the next one. Then
// the program says in one line what happened instead; otherwise what was held is said as it came.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};
QtMessageHandler g_sayMessage = nullptr;
std::mutex g_holding;  // the platform's threads may speak while it starts
std::vector<HeldMessage> g_held;

void SayHeld()
{
    const std::lock_guard lock(g_holding);
    for (const HeldMessage& m : g_held)
        g_sayMessage(m.type, QMessageLogContext(m.file.constData(), m.line, m.function.constData(), m.category.constData()),
                     m.text);
    g_held.clear();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {  // no platform started: everything said on the way matters
        SayHeld();
        g_sayMessage(type, context, text);
        return;
    }
    const std::lock_guard lock(g_holding);
    g_held.push_back({type, context.file, context.function, context.category, context.line, text});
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
    const QByteArray named = FirstNamedPlatform();
    AddXAsLastPlatform();
    g_sayMessage = named.isEmpty() ? nullptr : qInstallMessageHandler(HoldMessage);
    QApplication app(argc, argv);
    if (g_sayMessage != nullptr) {
        qInstallMessageHandler(g_sayMessage);
        if (QGuiApplication::platformName().toLower().toUtf8() != named) {
            const std::lock_guard lock(g_holding);
            g_held.clear();
            std::fprintf(stderr, "orvane-creator: the window system QT_QPA_PLATFORM names, %s, can't start: showing "
                                 "the windows on X\n",
                         named.constData());
        }
        SayHeld();
    }
    return orvane::app::CMainApp().Run();
}
