#pragma once
// The program's main window: the borderless window on picture 158 that holds the compilation list,
// the command list and the output target list, the capacity gauge with its overflow gauge, the
// status line and the CREATE/ABORT, HELP, MINIMISE and CLOSE buttons. It owns the disc job, the
// recorder manager and the drive list, receives every window message the lists, dialogs and the
// job's threads send, and turns the compilation into a disc, an image or a copy (CREATE).
//
// Threads: the disc job's threads, the lists' workers and CREATE's sweep of its output folder reach
// the window only through queued window messages and posted tasks and boxes, so the window can
// always stop and join them: CLOSE aborts the job, the sweep and an add batch, joins every thread,
// and only then lets the window go.

#include "app/command_list.h"
#include "app/controls_during_batch.h"
#include "app/drive_list.h"
#include "app/file_list_tree.h"
#include "app/output_folder_sweep.h"
#include "app/output_target_list.h"
#include "authoring/recording_engine.h"
#include "platform/app_messages.h"
#include "platform/volumes.h"
#include "ui/skin_progress.h"
#include "ui/skinned_dialog.h"

#include <QString>
#include <QTimer>

#include <climits>
#include <cstdint>
#include <memory>

namespace orvane::authoring {
class CDiscJob;
class DiscJobNotifier;
class CRecorderManager;
}  // namespace orvane::authoring
namespace orvane::platform {
class VolumeWatcher;
}
namespace orvane::ui {
class CElidedLabel;
class CHoverBitmapButton;
class CSkinScrollBar;
}  // namespace orvane::ui

namespace orvane::app {

class CDeviceChangeHandler;
class CProgressDlg;
class CSplashDlg;
class UrlOpener;

class CMainDlg : public ui::CSkinnedDialog,
                 public orvane::platform::AppMessageHandler,
                 public FileListOwner,
                 public CommandListOwner,
                 public OutputTargetOwner {
    Q_OBJECT
public:
    static constexpr int kBackground = 158;
    // Control ids.
    static constexpr int kCreateId = 1019;
    static constexpr int kAbortId = 994;
    static constexpr int kHelpId = 1022;
    static constexpr int kMinimiseId = 1021;
    static constexpr int kCloseId = 1020;
    static constexpr int kStatusId = 1014;
    static constexpr int kGaugeId = 1009;
    static constexpr int kOverflowId = 1023;
    static constexpr int kCompilationId = 1000;
    static constexpr int kCommandsId = 998;
    static constexpr int kTargetsId = 997;
    static constexpr int kCompilationBarId = 1010;
    static constexpr int kTargetsBarId = 1013;
    // The About item's command.
    static constexpr int kAboutCommand = 16;
    // Text-table entries.
    static constexpr int kTextAbout = 101;
    static constexpr int kTextNoTarget = 131;
    static constexpr int kTextEmpty = 132;
    static constexpr int kTextNoRoom = 133;
    static constexpr int kTextCopyOrImage = 148;
    static constexpr int kTextWaitingForDrive = 230;
    static constexpr int kTextClearingOutputFolder = 221;
    // The drive-speed dialog's "no choice".
    static constexpr int kNoChoice = INT_MAX;
    // The timer's period; the splash goes on the fourth tick.
    static constexpr int kTimerMs = 500;
    static constexpr int kSplashTicks = 4;

    struct Options {
        // The recording engine; none: the machine's own (no recorder on the machine: no disc
        // entries, no box).
        std::unique_ptr<orvane::authoring::RecordingEngine> engine;
        // Where volumes are read from (tests point them at fixtures).
        orvane::platform::VolumeSourceOptions volumes;
        // Follow volumes as they are mounted and unmounted.
        bool watchVolumes = true;
        // How CREATE clears the folder it writes into of what killed jobs left (on the sweep's
        // thread); none: ClearOutputFolder.
        OutputFolderSweep::Clear clearOutputFolder;
    };

    CMainDlg();
    explicit CMainDlg(Options options);
    ~CMainDlg() override;

    // ---- Commands
    void OnAddFiles() override;
    void OnDeleteSelected() override;
    void OnClearList() override;
    void OnCreateDisc();
    void OnAbort();
    void OnExit();
    // A request to end from outside the window (a stop signal, the window destroyed by another
    // program): as CLOSE. A box or dialog open above the window, with a modal loop of its own,
    // is left first: every loop ends, and the window's owner then tears the window down.
    void OnStopRequest();
    void OnMinimise();
    void OnHelp();
    void OnSysCommand(int id);

    // ---- Window messages (public so a test or the copy thread's stand-in can call them)
    std::intptr_t OnAppMessage(const orvane::platform::AppMessage& message) override;
    void OnTargetSelected(DriveInfo* target);
    void OnUpdateProgress(std::uint64_t value, std::intptr_t mode);
    void OnSetProgressRange(std::uint64_t range, std::intptr_t mode);
    void OnJobEnded();
    void OnSetStatusText(const QString& text);
    void OnEnableControls(bool enable);
    void OnListChanged() override;
    void OnEntryConverted(orvane::conversion::CMediaItem& entry) override;

    // ---- What CREATE uses
    // Renames every entry whose file name holds a character above U+00FF; numbers start at
    // `first`. Always true.
    bool RenameWideNames(int first);
    // Runs the drive-speed dialog: `speed` in (kNoChoice disables the speed list) and out, and
    // the compatibility out; both kNoChoice when it was cancelled.
    void ChooseSpeed(int& speed, int& compatibility);

    // ---- For the lists and dialogs
    bool IsInCompilation(const QString& fileName) const override;
    bool HasChosenTarget() const override { return target_ != nullptr; }
    bool ChosenTargetIsRecorder() const override { return target_ != nullptr && target_->recorder; }
    bool IsDiscJobRunning() const override;
    QObject* CommandWindow() override { return this; }
    CFileListTree* CompilationList() override { return files_; }
    void ClearChosenTarget() override { target_ = nullptr; }
    void SetFolderPending(bool pending) override { folderPending_ = pending; }
    std::int64_t CompilationSizeForFolder() override;
    std::int64_t GetTargetCapacity() const;
    std::int64_t GetTargetUsed() const;

    // ---- State, for tests and the screenshots
    DriveInfo* ChosenTarget() const { return target_; }
    bool FolderPending() const { return folderPending_; }
    // From CREATE's start of a job until its threads have ended.
    bool JobActive() const { return jobActive_; }
    bool SplashShown() const { return splashShown_; }
    CFileListTree* Files() const { return files_; }
    CCommandList* Commands() const { return commands_; }
    COutputTargetList* Targets() const { return targets_; }
    ui::CSkinScrollBar* FilesBar() const { return filesBar_; }
    ui::CSkinScrollBar* TargetsBar() const { return targetsBar_; }
    ui::CHoverBitmapButton* CreateButton() const { return create_; }
    ui::CHoverBitmapButton* AbortButton() const { return abort_; }
    ui::CHoverBitmapButton* HelpButton() const { return help_; }
    ui::CHoverBitmapButton* MinimiseButton() const { return minimise_; }
    ui::CHoverBitmapButton* CloseButton() const { return close_; }
    ui::CSkinProgress* Gauge() const { return gauge_; }
    ui::CSkinProgress* OverflowGauge() const { return overflow_; }
    ui::CElidedLabel* StatusLine() const { return status_; }
    CProgressDlg* ProgressDialog() const { return progress_; }
    CSplashDlg* Splash() const { return splash_; }
    CDriveList& Drives() { return drives_; }
    orvane::authoring::CDiscJob* DiscJob() const { return job_.get(); }
    orvane::authoring::CRecorderManager* RecorderManager() const { return manager_.get(); }
    // Where HELP hands the help page (the desktop's browser unless a test gives its own).
    void SetUrlOpener(UrlOpener* opener);
    // One tick of the timer, for tests to drive by hand.
    void OnTimer();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public slots:
    // Enter and Escape never end the main window; only CLOSE does.
    void reject() override {}

private:
    void InitDialog();
    void CreateButtons();
    void CreateLists();
    // Shows CREATE or ABORT (exactly one) and turns the lists the job locks on or off.
    void ShowIdle(bool createEnabled);
    void ShowRunning();
    // The command list, the output target list and the compilation list: on unless a job or an
    // add batch holds them.
    void EnableTargetLists(bool enable);
    // CREATE's refusal after the file list was filled: the list emptied, the lists back on.
    void RefuseCreate(int textNumber);
    // CREATE's steps: the refusal before anything is set up (a text number, 0 when the
    // compilation may go on; `room` is the target's free room in KB once it is known), the job's
    // target, the way of writing (false when the recorder's medium can't take it), and the entries
    // handed to the job.
    int RefusalBeforeJob(std::int64_t needed, std::uint64_t& room) const;
    void PrepareJob();
    // The folder a job into the chosen target writes into: the chosen folder, or the target's root.
    QString OutputFolder() const;
    // Clears the output folder, and each folder below it that the compilation goes into, of what
    // killed jobs left, on a thread of its own, with CREATE and the lists off, the status line
    // saying so, the pointer busy over the window and the window's events running meanwhile;
    // false when the window is closing.
    bool SweepOutputFolder();
    bool ChooseHowToWrite(bool recorder, bool& copy);
    // CREATE from the filled list onwards.
    void StartCopy();
    void StartImage(bool recorder, std::uint64_t room);
    // Stops the job and an add batch, joins every thread and lets go of the lists.
    void TearDown();
    // Part of TearDown: a burn the job's abort could not end at once (the drive closing the
    // disc) is waited for with the events running, the window hidden and the progress dialog
    // saying that the program waits for the drive.
    void WaitForTheDrive();

    Options options_;
    bool folderPending_ = false;
    std::unique_ptr<orvane::authoring::CRecorderManager> manager_;
    DriveInfo* target_ = nullptr;
    CDriveList drives_;
    std::unique_ptr<RecorderSource> recorderSource_;
    std::unique_ptr<orvane::authoring::DiscJobNotifier> notifier_;
    std::unique_ptr<orvane::authoring::CDiscJob> job_;
    std::unique_ptr<orvane::platform::VolumeWatcher> watcher_;
    std::unique_ptr<CDeviceChangeHandler> deviceHandler_;
    std::unique_ptr<UrlOpener> desktopOpener_;
    UrlOpener* urlOpener_ = nullptr;

    QTimer timer_;
    int ticks_ = 0;
    bool splashShown_ = false;
    CSplashDlg* splash_ = nullptr;
    CProgressDlg* progress_ = nullptr;

    ui::CElidedLabel* status_ = nullptr;
    ui::CHoverBitmapButton* create_ = nullptr;
    ui::CHoverBitmapButton* abort_ = nullptr;
    ui::CHoverBitmapButton* help_ = nullptr;
    ui::CHoverBitmapButton* minimise_ = nullptr;
    ui::CHoverBitmapButton* close_ = nullptr;
    ui::CSkinProgress* gauge_ = nullptr;
    ui::COverflowGauge* overflow_ = nullptr;
    ui::CSkinScrollBar* filesBar_ = nullptr;
    CFileListTree* files_ = nullptr;
    CCommandList* commands_ = nullptr;
    COutputTargetList* targets_ = nullptr;
    ui::CSkinScrollBar* targetsBar_ = nullptr;
    QString classifiedName_;

    ControlsDuringBatch batchControls_;
    // CREATE's clearing of the output folder while it runs, and whether it has ended.
    std::unique_ptr<OutputFolderSweep> sweep_;
    bool sweepDone_ = false;
    // How many of the job's sources left out CREATE has named; the job's end names the others.
    std::size_t leftOutNamed_ = 0;
    bool jobActive_ = false;
    bool closing_ = false;
    bool tornDown_ = false;
};

}  // namespace orvane::app
