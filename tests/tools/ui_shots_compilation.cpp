// ui-shots' pictures of the compilation list and the command list: entries of every verdict, a
// plain file and a folder, one convert button hovered and one pressed, the command rows enabled
// and disabled.

#include "app/command_list.h"
#include "app/file_list_tree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvane::app;

namespace {

orvane::conversion::MediaClass ShotClassifier(const std::filesystem::path& path)
{
    using namespace orvane::conversion;
    const std::string name = path.filename().string();
    if (name.ends_with(".avi"))
        return {MEDIA_VIDEO, name.starts_with("holiday") ? MEDIA_NEEDS_CONVERSION : MEDIA_PLAYABLE, 0};
    if (name.ends_with(".mp3"))
        return {MEDIA_AUDIO, MEDIA_MARGINAL, 0};
    if (name.ends_with(".jpg"))
        return {MEDIA_PICTURE, MEDIA_PLAYABLE, 0};
    if (name.ends_with(".png"))
        return {MEDIA_PICTURE, MEDIA_NEEDS_CONVERSION, 0};
    return {};
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    // A move event carries no changing button, while press and release report the left one; `held`
    // gives the buttons down during the event.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Writes outDir/name.png, prints ok or FAILED, and returns whether the save worked so callers can
// count failures.
bool Save(QWidget* w, const QString& outDir, const QString& name)
{
    const bool ok = w->grab().save(outDir + QLatin1Char('/') + name + QStringLiteral(".png"));
    std::fprintf(ok ? stdout : stderr, "%s: saved %s.png\n", ok ? "ok" : "FAILED", name.toLocal8Bit().constData());
    return ok;
}

}  // namespace

int SaveCompilationListShots(const QString& outDir)
{
    QTemporaryDir dir;
    const QStringList names = {"clip.avi", "holiday.avi", "song.mp3", "photo.jpg", "scan.png", "notes.txt"};
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        // Sizes grow with the name's length so the list shows distinct sizes, e.g. "clip.avi" (8
        // characters) gives 1024 × (3 + 320) = 330,752 bytes.
        file.write(QByteArray(1024 * (3 + name.size() * 40), 'x'));
    }
    QDir(dir.path()).mkdir(QStringLiteral("album"));
    // The temporary QFile closes at once, leaving an empty track so the folder has contents.
    QFile(dir.filePath(QStringLiteral("album/track.mp3"))).open(QIODevice::WriteOnly);

    QWidget host;
    host.resize(464 + 141 + 20, 320);
    auto* list = new CFileListTree(nullptr, 148, 131, 131);
    list->SetClassifier(&ShotClassifier);
    list->Create(1000, &host, 161, 0);
    for (const QString& name : names)
        list->AddItem(NativePath(dir.filePath(name)), false, u"", false);
    list->AddItem(NativePath(dir.filePath(QStringLiteral("album"))), true, u"", true);
    auto* commands = new CCommandList(nullptr, 153, 150, 149);
    commands->Create(998, &host, 10, 0);
    commands->FillItems();
    host.show();

    int failures = 0;
    // Row 0 pressed (the button held down), row 1 hovered, row 2 selected.
    list->Select(list->RowOf(list->Entries()[2]));
    SendMouse(list, QEvent::MouseMove, QPoint(350, 3 + 18 + 8), Qt::NoButton);
    list->ShowPressedImage(list->RowOf(list->Entries()[0]));
    // The enabled pictures come first, because the disabling below would change how both lists
    // draw.
    failures += !Save(list, outDir, QStringLiteral("compilation-list"));
    failures += !Save(commands, outDir, QStringLiteral("command-list"));
    commands->setEnabled(false);
    list->setEnabled(false);
    failures += !Save(commands, outDir, QStringLiteral("command-list-disabled"));
    failures += !Save(list, outDir, QStringLiteral("compilation-list-disabled"));
    // Any failed save makes the result 1.
    return failures == 0 ? 0 : 1;
}
