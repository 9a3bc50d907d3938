// ui-shots' pictures of the conversion dialog: idle, in the middle of a run and after a finished
// conversion, driven by a stand-in converter so the pictures don't depend on media tools.

#include "app/conversion_backend.h"
#include "app/convert_video_dlg.h"
#include "conversion/conv_core.h"
#include "conversion/converter_notifier.h"

#include "probe_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

using namespace orvane::conversion;
namespace fs = std::filesystem;

namespace {

// Converts nothing: waits until let go, then writes a small file.
class ShotBackend final : public orvane::app::ConversionBackend {
public:
    bool ConvertPicture(const fs::path&, const fs::path&, ConverterNotifier&) override { return false; }
    bool ConvertAudio(int, const fs::path&, const fs::path&, ConverterNotifier&) override { return false; }
    // Reports the start through `core_`, then blocks until Release clears `hold_`, so the dialog
    // stays in its running state for as long as the shot needs. It then writes a 3 MiB (3 << 20
    // bytes) file of 'v' to `destination` and reports success.
    bool ConvertVideo(int, int, int, const fs::path&, const fs::path& destination, ConverterNotifier& n) override
    {
        n.ConversionStarted(core_);
        std::unique_lock lock(mutex_);
        // The predicate is checked under the mutex, so a Release that comes before the wait is not
        // lost, and spurious wakeups are ignored.
        wake_.wait(lock, [this] { return !hold_; });
        std::ofstream(destination, std::ios::binary) << std::string(3 << 20, 'v');
        return true;
    }
    MediaStatus CheckFile(MediaKind, const fs::path&) override { return MEDIA_PLAYABLE; }
    // A fixed 38 gives the running picture the same bar on every run.
    float GetProgress() const override { return 38.0f; }
    void Cancel() override {}
    void Release()
    {
        // `hold_` is set under the same mutex the waiter checks, so the change and the notify
        // cannot fall between its check and its sleep.
        std::lock_guard lock(mutex_);
        hold_ = false;
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool hold_ = true;
    CConvCore core_;
};

bool Shoot(QWidget* w, const QString& path)
{
    probe::WaitExposed(w, 250);
    // Grabs 16 pixels beyond each edge so the rounded corners show against the desktop. For
    // example, a 400×300 window at (40,40) is grabbed as (24,24,432,332).
    const QImage shot = probe::GrabScreen(QRect(w->x() - 16, w->y() - 16, w->width() + 32, w->height() + 32));
    const bool ok = shot.save(path);
    std::fprintf(ok ? stdout : stderr, "%s: saved %s\n", ok ? "ok" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

}  // namespace

// Saves conversion-dialog-idle.png, -running.png and -finished.png into `outDir`; returns the
// number of pictures that could not be saved.
int SaveConversionDialogShots(const QString& outDir)
{
    // Starts each run in an emptied folder and gives the dialog a 5 MiB source file to open.
    const QString folder = QDir::tempPath() + QStringLiteral("/orvane-shots-conversion");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/Videos"));
    const fs::path source = QFile::encodeName(folder + QStringLiteral("/Videos/holiday.mpg")).toStdString();
    std::ofstream(source, std::ios::binary) << std::string(5 << 20, 's');

    CMediaItem entry;
    entry.kind = MEDIA_VIDEO;
    entry.SetPath(source);
    ShotBackend backend;
    int failures = 0;
    {
        // The scope ends the dialog before the folder is removed.
        orvane::app::CConvertVideoDlg dlg(&backend);
        dlg.Open(&entry);
        dlg.move(40, 40);
        dlg.show();
        failures += Shoot(&dlg, outDir + QStringLiteral("/conversion-dialog-idle.png")) ? 0 : 1;
        // The backend holds the conversion, so after 400 ms of events the shot catches the dialog
        // mid-run.
        dlg.OnConvertButton();
        probe::Pump(400);
        failures += Shoot(&dlg, outDir + QStringLiteral("/conversion-dialog-running.png")) ? 0 : 1;
        // Releasing the backend lets the conversion finish. The finished shot is taken after at
        // most 10 s, even if the dialog is still busy.
        backend.Release();
        QDeadlineTimer deadline(10000);
        while (dlg.IsBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        failures += Shoot(&dlg, outDir + QStringLiteral("/conversion-dialog-finished.png")) ? 0 : 1;
        dlg.Release();
    }
    QDir(folder).removeRecursively();
    return failures;
}
