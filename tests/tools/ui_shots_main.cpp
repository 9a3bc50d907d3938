// ui-shots' pictures of the main window: idle, with entries and a folder chosen, while CREATE clears
// the folder, while an image job runs (with its progress dialog) and at the job's end.

#include "app/choose_drive_speed_dlg.h"
#include "app/main_dlg.h"
#include "app/progress_dlg.h"
#include "authoring/output_claim.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/skinned_message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>

using namespace orvane::app;
using namespace orvane::ui;

namespace {

orvane::conversion::MediaClass MainShotClassifier(const std::filesystem::path& path)
{
    using namespace orvane::conversion;
    const std::string name = path.filename().string();
    if (name.ends_with(".mpg"))
        return {MEDIA_VIDEO, MEDIA_NEEDS_CONVERSION, 0};
    if (name.ends_with(".avi"))
        return {MEDIA_VIDEO, MEDIA_PLAYABLE, 0};
    if (name.ends_with(".mp3"))
        return {MEDIA_AUDIO, MEDIA_MARGINAL, 0};
    if (name.ends_with(".jpg"))
        return {MEDIA_PICTURE, MEDIA_PLAYABLE, 0};
    return {};
}

void PumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename F>
bool PumpUntilTrue(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The screen around the window, so its rounded corners show against the desktop.
bool SaveScreenShot(QWidget* w, const QString& outDir, const QString& name, int settleMs = 150)
{
    PumpFor(settleMs);
    QImage shot;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        shot = screen->grabWindow(0, w->x() - 16, w->y() - 16, w->width() + 32, w->height() + 32).toImage();
    if (shot.isNull() || shot.width() < w->width())
        shot = w->grab().toImage();
    const bool ok = shot.save(outDir + QLatin1Char('/') + name + QStringLiteral(".png"));
    std::fprintf(ok ? stdout : stderr, "%s: saved %s.png\n", ok ? "ok" : "FAILED", name.toLocal8Bit().constData());
    return ok;
}

void MakeFile(const QString& path, std::size_t bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    std::string chunk(1 << 16, '\x5a');
    for (std::size_t done = 0; done < bytes; done += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), bytes - done)));
}

}  // namespace

// CREATE's clearing of its folder, held until the picture of the window meanwhile is taken.
class HeldClearing {
public:
    OutputFolderSweep::Clear Clear()
    {
        return [this](const std::filesystem::path& folder, std::vector<orvane::platform::FolderPath> below,
                      const std::atomic<bool>& stop) {
            {
                std::unique_lock lock(mutex_);
                while (held_ && !stop.load())
                    changed_.wait_for(lock, std::chrono::milliseconds(5));
            }
            orvane::authoring::ClearOutputFolder(folder, std::move(below), &stop);
        };
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = true;
};

int SaveMainWindowShots(const QString& outDir)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    HeldClearing clearing;
    CMainDlg::Options options;
    options.watchVolumes = false;
    options.clearOutputFolder = clearing.Clear();
    CMainDlg main(std::move(options));
    main.Files()->SetClassifier(&MainShotClassifier);
    main.move(60, 60);
    main.show();
    int failures = 0;
    // At start the splash sits above the window, centred on the screen.
    PumpFor(300);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const bool ok = screen->grabWindow(0).toImage().save(outDir + QStringLiteral("/main-window-start.png"));
        std::fprintf(ok ? stdout : stderr, "%s: saved main-window-start.png\n", ok ? "ok" : "FAILED");
        failures += !ok;
    }
    for (int tick = 0; tick < CMainDlg::kSplashTicks; ++tick)
        main.OnTimer();
    failures += !SaveScreenShot(&main, outDir, QStringLiteral("main-window-idle"));

    // Entries of each verdict, a folder with its contents, a folder target.
    const QStringList names = {"holiday.mpg", "clip.avi", "song.mp3", "photo.jpg", "notes.txt"};
    for (const QString& name : names) {
        MakeFile(dir.filePath(name), 1024 * static_cast<std::size_t>(30 + 900 * name.size()));
        main.Files()->AddItem(NativePath(dir.filePath(name)), false, u"", false);
    }
    QDir().mkpath(dir.filePath(QStringLiteral("album")));
    MakeFile(dir.filePath(QStringLiteral("album/track.mp3")), 3 << 20);
    main.Files()->AddItem(NativePath(dir.filePath(QStringLiteral("album"))), true, u"", true);
    MakeFile(dir.filePath(QStringLiteral("big.bin")), 320u << 20);
    main.Files()->AddItem(NativePath(dir.filePath(QStringLiteral("big.bin"))), false, u"", false);
    DriveInfo folder;
    folder.root = out;
    main.OnTargetSelected(&folder);
    failures += !SaveScreenShot(&main, outDir, QStringLiteral("main-window-entries"));

    // CREATE a data image in the folder: the window while it clears the folder, then the
    // copy-or-image box and the speed dialog answered.
    QTimer answers;
    bool sweepShot = false;
    QObject::connect(&answers, &QTimer::timeout, [&] {
        if (!sweepShot && main.StatusLine()->text() == TableText(CMainDlg::kTextClearingOutputFolder)) {
            failures += !SaveScreenShot(&main, outDir, QStringLiteral("main-window-sweep"));
            sweepShot = true;
            clearing.Release();
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* box = qobject_cast<CBurnMethodBox*>(w))
                box->Button(1012)->click();
            else if (auto* speed = qobject_cast<CChooseDriveSpeedDlg*>(w))
                speed->OkButton()->click();
        }
    });
    answers.start(20);
    main.OnCreateDisc();
    answers.stop();
    // Both pictures while the bar is on its way.
    PumpUntilTrue([&] { return (main.ProgressDialog()->Shown() && CProgressDlg::LastPosition() >= 15) || !main.JobActive(); },
                  10000);
    failures += !SaveScreenShot(&main, outDir, QStringLiteral("main-window-job"), 10);
    if (main.ProgressDialog()->Shown())
        failures += !SaveScreenShot(main.ProgressDialog(), outDir, QStringLiteral("main-window-job-progress"), 10);
    PumpUntilTrue([&] { return !main.JobActive(); }, 120000);
    main.activateWindow();
    failures += !SaveScreenShot(&main, outDir, QStringLiteral("main-window-done"));
    failures += !SaveScreenShot(main.ProgressDialog(), outDir, QStringLiteral("main-window-done-progress"));
    main.ProgressDialog()->CloseButton()->click();

    // The boxes that name files, in the skinned look: each picture is of the first box the step
    // brings up (the burn-method box answered with `copy`, the speed dialog with OK).
    SkinnedMessageBoxService skinned;
    MessageBoxService* printed = SetMessageBoxService(&skinned);
    const auto shootBox = [&](const QString& name, bool copy, const std::function<void()>& step,
                              const std::function<void()>& atSpeed = {}) {
        bool shot = false;
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (auto* box = qobject_cast<CBurnMethodBox*>(w)) {
                    box->Button(copy ? 1032 : 1012)->click();
                } else if (auto* speed = qobject_cast<CChooseDriveSpeedDlg*>(w)) {
                    if (atSpeed)
                        atSpeed();
                    speed->OkButton()->click();
                } else if (auto* message = qobject_cast<CMessageBox*>(w)) {
                    if (!shot)
                        failures += !SaveScreenShot(message, outDir, name);
                    shot = true;
                    message->Button(1030)->click();
                }
            }
        });
        boxes.start(20);
        step();
        PumpUntilTrue([&] { return shot && !main.JobActive(); }, 60000);
        PumpFor(100);
        if (!shot) {
            std::fprintf(stderr, "FAILED: no box for %s\n", name.toLocal8Bit().constData());
            ++failures;
        }
    };

    // Sources the disc can't take (pipes deep in long folder names, and an entry whose file went
    // away, whose reason is a long one), copied as files: the box that names them.
    main.Files()->DeleteAll(true);
    const QString deep = dir.filePath(QStringLiteral("Holiday videos from the summer of the year/"
                                                     "Camera card copied before the trip home"));
    QDir().mkpath(deep);
    for (int i = 1; i <= 3; ++i) {
        const QString pipe = deep + QStringLiteral("/stream %1.mpg").arg(i);
        ::mkfifo(pipe.toLocal8Bit().constData(), 0600);
        main.Files()->AddItem(NativePath(pipe), false, u"", false);
    }
    MakeFile(deep + QStringLiteral("/moved away.avi"), 4096);
    main.Files()->AddItem(NativePath(deep + QStringLiteral("/moved away.avi")), false, u"", false);
    QFile::remove(deep + QStringLiteral("/moved away.avi"));
    MakeFile(dir.filePath(QStringLiteral("notes.txt")), 4096);
    main.Files()->AddItem(NativePath(dir.filePath(QStringLiteral("notes.txt"))), false, u"", false);
    shootBox(QStringLiteral("main-window-unfit-sources-box"), true, [&] { main.OnCreateDisc(); });

    // A file that goes away while an image is made: the box after the job names it, and why.
    main.Files()->DeleteAll(true);
    const QStringList clips = {"first clip.avi", "second clip.avi", "third clip.avi"};
    for (const QString& clip : clips) {
        MakeFile(deep + QLatin1Char('/') + clip, 2u << 20);
        main.Files()->AddItem(NativePath(deep + QLatin1Char('/') + clip), false, u"", false);
    }
    shootBox(
        QStringLiteral("main-window-vanished-source-box"), false, [&] { main.OnCreateDisc(); },
        [&] { QFile::remove(deep + QLatin1Char('/') + clips.back()); });
    failures += !SaveScreenShot(&main, outDir, QStringLiteral("main-window-vanished-source-done"));

    // Twelve long paths dropped that name nothing: the box names what it shows whole and counts
    // the rest.
    orvane::ui::DropPaths missing;
    for (int i = 1; i <= 12; ++i)
        missing.push_back(NativePath(deep + QStringLiteral("/clip that was never there %1.avi").arg(i)));
    shootBox(QStringLiteral("main-window-not-found-box"), true,
             [&] { main.Files()->OnDrop(main.Files(), missing, orvane::ui::DROPEFFECT_COPY, QPoint(30, 30)); });
    SetMessageBoxService(printed);
    main.OnExit();
    return failures == 0 ? 0 : 1;
}
