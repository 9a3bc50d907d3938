// ui-shots' pictures of the application's own windows: the drive-speed, progress, splash and
// About dialogs and the output target list with entries under each item.

#include "app/about_dlg.h"
#include "app/choose_drive_speed_dlg.h"
#include "app/drive_list.h"
#include "app/main_dlg.h"
#include "app/output_target_list.h"
#include "app/progress_dlg.h"
#include "app/splash_dlg.h"
#include "ui/string_table.h"

#include <QWidget>

#include <functional>
#include <memory>

using namespace orvane::app;

namespace {

class ShotRecorders : public RecorderSource {
public:
    int GetRecorderCount() const override { return 1; }
    QString GetRecorderName(int) const override { return QStringLiteral("ORVANE CDRW-8000"); }
    QString GetRecorderNode(int) const override { return QStringLiteral("/dev/sr0"); }
};

class ShotOwner : public OutputTargetOwner {
public:
    void ClearChosenTarget() override {}
    void SetFolderPending(bool) override {}
    std::int64_t CompilationSizeForFolder() override { return 0; }
};

orvane::platform::Volume Stick(int id, const char* mountPoint, const char* label)
{
    orvane::platform::Volume v;
    v.mountId = id;
    v.mountPoint = mountPoint;
    v.label = label;
    v.kind = orvane::platform::VolumeKind::Removable;
    v.totalKB = 7800000;
    v.usedKB = 800000;
    return v;
}

}  // namespace

void SaveAppWindowShots(const std::function<void(QWidget*, const QString&)>& shoot)
{
    CChooseDriveSpeedDlg speed;
    speed.SetPreselectedCompatibility(1);
    speed.OnInitDialog();
    shoot(&speed, QStringLiteral("app-speed-dialog"));

    CChooseDriveSpeedDlg imageSpeed;
    imageSpeed.DisableSpeedList();
    imageSpeed.OnInitDialog();
    shoot(&imageSpeed, QStringLiteral("app-speed-dialog-image"));

    CProgressDlg progress;
    progress.ShowCentred();
    progress.SetText(QStringLiteral("CDへ書き込んでいます"));
    progress.SetProgress(62);
    shoot(&progress, QStringLiteral("app-progress-dialog"));
    progress.SetText(orvane::ui::TableText(120));
    progress.SetFinished(false);
    shoot(&progress, QStringLiteral("app-progress-dialog-interrupted"));
    progress.SetText(orvane::ui::TableText(117));
    progress.SetFinished(true);
    shoot(&progress, QStringLiteral("app-progress-dialog-finished"));
    // A job that failed on its device ends on a text longer than the line.
    progress.SetText(orvane::ui::TableText(211));
    progress.SetFinished(false);
    shoot(&progress, QStringLiteral("app-progress-dialog-failed-on-device"));

    // Closing while the recorder still closes the disc: the bar where the burn stands, no button.
    CProgressDlg waiting;
    waiting.ShowCentred();
    waiting.SetText(QStringLiteral("CDへ書き込んでいます"));
    waiting.SetProgress(99);
    waiting.ShowWaiting(orvane::ui::TableText(CMainDlg::kTextWaitingForDrive));
    shoot(&waiting, QStringLiteral("app-progress-dialog-waiting"));

    CSplashDlg splash;
    shoot(&splash, QStringLiteral("app-splash"));

    CAboutDlg about;
    shoot(&about, QStringLiteral("app-about"));

    // The output list on a plain host: one recorder, two sticks, the first stick chosen.
    CDriveList drives;
    ShotRecorders recorders;
    drives.AddRecorders(&recorders);
    drives.AddVolume(Stick(40, "/media/user/STICK", "STICK"));
    drives.AddVolume(Stick(41, "/media/user/SDCARD", "SDCARD"));
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    ShotOwner owner;
    auto* list = new COutputTargetList(nullptr, 157, 150, 149, &host);
    list->Create(997, &host, 0, 0);
    host.resize(list->size());
    list->SetOwner(&owner);
    list->SetDriveList(&drives);
    list->Fill();
    const TargetEntry* first = nullptr;
    for (const auto& entry : list->Entries()) {
        if (entry->kind == TargetEntry::kRemovable) {
            first = entry.get();
            break;
        }
    }
    if (first != nullptr)
        list->OnItemClicked(first->item);
    shoot(&host, QStringLiteral("app-output-target-list"));
}
