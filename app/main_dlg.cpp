#include "app/main_dlg.h"

#include "app/about_dlg.h"
#include "app/convert_video_dlg.h"
#include "app/device_change_handler.h"
#include "app/help_and_version.h"
#include "app/progress_dlg.h"
#include "app/splash_dlg.h"
#include "authoring/disc_job.h"
#include "authoring/recorder_manager.h"
#include "authoring/recording_engine.h"
#include "platform/path_text.h"
#include "platform/ui_handover.h"
#include "platform/volume_watcher.h"
#include "ui/elided_label.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/message_box_service.h"
#include "ui/skin.h"
#include "ui/skin_progress.h"
#include "ui/skin_scroll_bar.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QThread>

using orvane::authoring::CDiscJob;
using orvane::authoring::CRecorderManager;
using orvane::platform::AppMessage;
using orvane::platform::ParamPointer;

namespace orvane::app {

namespace {

// What the disc job tells the user: a box on the UI thread at once, from the job's threads a
// posted one (a job thread never waits for the UI thread). Sources that cannot enter the disc are
// named by CREATE and at the job's end, from the job's list of them.
class MainJobNotifier final : public orvane::authoring::DiscJobNotifier {
public:
    void ShowMessage(int textNumber) override
    {
        Show([textNumber] { return ui::TableText(textNumber); });
    }
    void ShowPathMessage(int textNumber, const std::string& path, int why) override
    {
        // The path under why, as the boxes that name sources show them.
        Show([textNumber, path, why] {
            return ui::CMessageBox::ListText(ui::TableText(textNumber),
                                             {{orvane::platform::PathText(std::filesystem::path(path)), ui::TableText(why)}},
                                             QString());
        });
    }
    void SourceSkipped(const std::string&, const std::string&) override {}

private:
    // The box's text is made where it is shown, on the UI thread, which reads the text table.
    static void Show(std::function<QString()> text)
    {
        if (QCoreApplication::instance() != nullptr &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            ui::AppMessageBox(text());
        else
            orvane::platform::PostToUiThread([text = std::move(text)] { ui::AppMessageBox(text()); });
    }
};

// Answers every box with its safe answer and shows none.
class QuietBoxes final : public ui::MessageBoxService {
public:
    int Show(const QString&, unsigned type) override { return ui::SafeDefaultAnswer(type); }
};

ui::CHoverBitmapButton* MakeButton(const QString& name, int id, QRect place, QWidget* parent)
{
    auto* button = new ui::CHoverBitmapButton(name + QStringLiteral("_UP"), name + QStringLiteral("_OVER"),
                                              name + QStringLiteral("_DOWN"), QString(), parent);
    button->setObjectName(QString::number(id));
    button->LoadSkinBitmaps();
    button->setGeometry(place);
    return button;
}

}  // namespace

CMainDlg::CMainDlg() : CMainDlg(Options()) {}

CMainDlg::CMainDlg(Options options) : options_(std::move(options)), drives_(options_.volumes)
{
    // The program's one main window: a window of its own in the task bar, without a frame.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("102"));

    notifier_ = std::make_unique<MainJobNotifier>();
    job_ = std::make_unique<CDiscJob>(notifier_.get());
    folderPending_ = false;
    setWindowIcon(ui::SkinIcon());

    // The engine starts at once. A machine without recorders just has no disc entries; an engine
    // error is shown once the window's loop runs, never waited for on the engine's side.
    auto engine = options_.engine ? std::move(options_.engine) : orvane::authoring::CreateSystemRecordingEngine();
    manager_ = std::make_unique<CRecorderManager>(std::move(engine), [](const std::string& text) {
        ui::PostMessageBox(QString::fromStdString(text));
    });
    manager_->Init();
    recorderSource_ = std::make_unique<RecorderManagerSource>(manager_.get());

    LoadBackground(kBackground);
    target_ = nullptr;

    job_->SetNotifyWindow(this);
    job_->SetTextLookup([](int number) { return ui::TableText(number); });
    job_->SetRecorderManager(manager_.get());
    desktopOpener_ = std::make_unique<DesktopUrlOpener>();
    urlOpener_ = desktopOpener_.get();
    classifiedName_.clear();

    InitDialog();
}

CMainDlg::~CMainDlg()
{
    TearDown();
}

void CMainDlg::SetUrlOpener(UrlOpener* opener)
{
    urlOpener_ = opener != nullptr ? opener : desktopOpener_.get();
}

// ---- Initialisation

void CMainDlg::InitDialog()
{
    if (const QString failure = ui::CStringTableLoader().LoadStringTable(ui::g_strProgramFolder + QStringLiteral("/StringTable.dat"));
        !failure.isEmpty())
        ui::AppMessageBox(failure);

    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CMainDlg::OnTimer);
    timer_.start();

    // The splash, centred on the desktop, for the first few ticks.
    splashShown_ = true;
    splash_ = new CSplashDlg(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        splash_->move(desktop.width() / 2 - splash_->width() / 2, desktop.height() / 2 - splash_->height() / 2);
    }
    splash_->show();
    splash_->repaint();

    drives_.Refresh(recorderSource_.get(), true);

    gauge_ = new ui::CSkinProgress(17, 442, ui::SkinPixmap(134), ui::SkinPixmap(135), this);
    gauge_->setObjectName(QString::number(kGaugeId));
    overflow_ = new ui::COverflowGauge(537, 442, ui::SkinPixmap(177), ui::SkinPixmap(178), this);
    overflow_->setObjectName(QString::number(kOverflowId));
    gauge_->m_linked = overflow_;
    gauge_->Reset();
    overflow_->Reset();
    gauge_->SetRange(0);
    gauge_->SetPos(0);
    overflow_->SetRange(10);
    overflow_->SetPos(0);

    // The status line: white on slate, in the window's own font. A text longer than the line shows
    // cut with an ellipsis, whole in its tooltip: the line can't grow on the window's picture.
    status_ = new ui::CElidedLabel(this);
    status_->setObjectName(QString::number(kStatusId));
    status_->setAutoFillBackground(true);
    QPalette palette = status_->palette();
    palette.setColor(QPalette::Window, QColor(0x58, 0x68, 0x76));
    palette.setColor(QPalette::WindowText, Qt::white);
    status_->setPalette(palette);
    status_->setGeometry(5, 43, 300, 16);
    status_->SetWholeText(QString());

    CreateLists();

    // The window takes the picture's size and shape (LoadBackground did); the buttons go on top.
    CreateButtons();
    setWindowTitle(QStringLiteral("ORVANE creator 1.0"));

    progress_ = new CProgressDlg(this);
    progress_->SetAbortHandler([this] { OnAbort(); });
    progress_->hide();

    if (options_.watchVolumes) {
        watcher_ = std::make_unique<orvane::platform::VolumeWatcher>(options_.volumes);
        deviceHandler_->Attach(*watcher_);
        watcher_->Start();
    }
}

void CMainDlg::CreateLists()
{
    filesBar_ = new ui::CSkinScrollBar(ui::SkinScrollBarImagesOnTrack(137));
    files_ = new CFileListTree(filesBar_, 148, 131, 131);
    files_->setObjectName(QStringLiteral("Main Media Tree"));
    files_->Create(kCompilationId, this, 170, 116);
    filesBar_->Create(kCompilationBarId, this, files_, 617, 116);
    files_->SetMainWindow(this);
    files_->SetConvertFunction(ConversionDialogRunner(this));

    commands_ = new CCommandList(nullptr, 153, 150, 149);
    commands_->setObjectName(QStringLiteral("_EditCompilationTree"));
    commands_->Create(kCommandsId, this, 10, 100);

    targetsBar_ = new ui::CSkinScrollBar(ui::SkinScrollBarImagesOnTrack(154));
    targets_ = new COutputTargetList(targetsBar_, 157, 150, 149);
    targets_->setObjectName(QStringLiteral("Output Media Tree"));
    targets_->Create(kTargetsId, this, 10, 221);
    targetsBar_->Create(kTargetsBarId, this, targets_, 133, 244);
    // The bars overlap their lists and take their own presses.
    filesBar_->raise();
    targetsBar_->raise();

    files_->AddMediaFolder();
    commands_->FillItems();
    commands_->SetMainWindow(this);
    targets_->SetOwner(this);
    targets_->SetDriveList(&drives_);
    targets_->Fill();
    targets_->SetCheckClicks(true);
    deviceHandler_ = std::make_unique<CDeviceChangeHandler>(drives_, *targets_, [this] { OnUpdateProgress(0, 1); });

    targets_->SetToolTipsEnabled(true);
    files_->SetToolTipsEnabled(true);
}

void CMainDlg::CreateButtons()
{
    create_ = MakeButton(QStringLiteral("CREATE"), kCreateId, QRect(15, 373, 131, 35), this);
    abort_ = MakeButton(QStringLiteral("ABORT"), kAbortId, QRect(15, 373, 131, 35), this);
    help_ = MakeButton(QStringLiteral("HELP"), kHelpId, QRect(560, 10, 23, 23), this);
    minimise_ = MakeButton(QStringLiteral("MINIMISE"), kMinimiseId, QRect(585, 10, 23, 23), this);
    close_ = MakeButton(QStringLiteral("CLOSE"), kCloseId, QRect(610, 10, 23, 23), this);
    abort_->hide();
    connect(create_, &QAbstractButton::clicked, this, [this] { OnCreateDisc(); });
    connect(abort_, &QAbstractButton::clicked, this, [this] { OnAbort(); });
    connect(help_, &QAbstractButton::clicked, this, [this] { OnHelp(); });
    connect(minimise_, &QAbstractButton::clicked, this, [this] { OnMinimise(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { OnExit(); });
}

// ---- Timer, painting, keys, activation

void CMainDlg::OnTimer()
{
    if (splashShown_) {
        ++ticks_;
        if (ticks_ >= kSplashTicks) {
            if (splash_ != nullptr)
                splash_->hide();
            splashShown_ = false;
        }
    }
}

void CMainDlg::paintEvent(QPaintEvent* event)
{
    // Minimised, the window manager shows the icon; there is nothing to paint.
    if (isMinimized())
        return;
    CSkinnedDialog::paintEvent(event);
}

void CMainDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape neither close the window nor press a button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    CSkinnedDialog::keyPressEvent(event);
}

void CMainDlg::closeEvent(QCloseEvent* event)
{
    // The window manager's close is CLOSE: everything is stopped and joined first.
    event->ignore();
    OnExit();
}

void CMainDlg::changeEvent(QEvent* event)
{
    CSkinnedDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && progress_ != nullptr &&
        progress_->Shown()) {
        progress_->show();
        progress_->raise();
        progress_->activateWindow();
    }
}

void CMainDlg::showEvent(QShowEvent* event)
{
    CSkinnedDialog::showEvent(event);
    // The window comes up after the splash: the splash stays above it for its few ticks.
    if (splashShown_ && splash_ != nullptr)
        splash_->raise();
}

void CMainDlg::mouseDoubleClickEvent(QMouseEvent*)
{
    ShowVersionBox(this);
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event)
{
    const QString about = ui::TableText(kTextAbout);
    if (about.isEmpty())
        return;
    QMenu menu(this);
    QAction* item = menu.addAction(about);
    if (menu.exec(event->globalPos()) == item)
        OnSysCommand(kAboutCommand);
}

void CMainDlg::OnSysCommand(int id)
{
    if ((id & 0xFFF0) == kAboutCommand) {
        CAboutDlg about(this);
        about.exec();
    }
}

// ---- Commands

void CMainDlg::OnAddFiles()
{
    files_->OnAddFiles();
}

void CMainDlg::OnDeleteSelected()
{
    files_->AskDeleteSelected();
}

void CMainDlg::OnClearList()
{
    files_->AskClearList();
}

void CMainDlg::OnMinimise()
{
    showMinimized();
}

void CMainDlg::OnHelp()
{
    OpenHelp(*urlOpener_, ui::g_strProgramFolder);
}

void CMainDlg::OnExit()
{
    if (closing_)
        return;
    closing_ = true;
    hide();
    TearDown();
    done(QDialog::Accepted);
}

void CMainDlg::OnStopRequest()
{
    // Tearing the window down under a loop nested in it would pull the lists from under the code
    // that waits for that loop (a box, the conversion dialog, a menu): such loops are ended first,
    // and the window's own loop with them.
    const QWidget* modal = QApplication::activeModalWidget();
    if ((modal == nullptr || modal == this) && QApplication::activePopupWidget() == nullptr) {
        OnExit();
        return;
    }
    closing_ = true;
    QCoreApplication::exit(0);
}

void CMainDlg::TearDown()
{
    if (tornDown_)
        return;
    tornDown_ = true;
    closing_ = true;
    timer_.stop();
    if (watcher_)
        watcher_->Stop();
    // CREATE's sweep of the output folder, when it runs: stopped and joined.
    sweep_.reset();
    // The job first: its threads are stopped and joined (a question of theirs gets its safe
    // answer), so no thread of it is left to send anything.
    if (job_) {
        job_->Abort();
        WaitForTheDrive();
        job_->Shutdown();
    }
    // Then the lists: the compilation list joins its add batch as it goes. None of them may call
    // back into a window that is half gone.
    if (files_ != nullptr) {
        files_->SetMainWindow(nullptr);
        delete files_;
        files_ = nullptr;
    }
    if (commands_ != nullptr) {
        commands_->SetMainWindow(nullptr);
        delete commands_;
        commands_ = nullptr;
    }
    deviceHandler_.reset();
    watcher_.reset();
    if (targets_ != nullptr) {
        targets_->SetOwner(nullptr);
        delete targets_;
        targets_ = nullptr;
    }
    job_.reset();
    manager_.reset();
}

void CMainDlg::WaitForTheDrive()
{
    // A burn stops only where the drive lets it: once the drive closes the disc it finishes that
    // whatever comes, for half a minute or more, and a disc left in the middle of it is neither
    // blank nor readable. Joining the burn at once would freeze every window of the program for
    // that long, the progress dialog still offering a Cancel that does nothing. So the program
    // waits with its events running: what is on screen keeps painting, the progress dialog says
    // what the program waits for and offers nothing, and the wait ends with the burn.
    if (!job_->Burn() || !job_->Running())
        return;
    hide();
    job_->Questions().Close();  // nobody answers a question now
    progress_->ShowWaiting(ui::TableText(kTextWaitingForDrive));
    // What the job would still tell goes unshown, as it would once the program has ended: the
    // user has closed the window, and a box would only hold the program up after the burn.
    QuietBoxes quiet;
    ui::MessageBoxService* const previous = ui::SetMessageBoxService(&quiet);
    QTimer tick;  // the wait looks at the job at least this often, however little else happens
    tick.start(50);
    while (job_->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ui::SetMessageBoxService(previous);
}

// ---- Window messages

bool CMainDlg::event(QEvent* event)
{
    return orvane::platform::DispatchAppMessage(event, *this) || CSkinnedDialog::event(event);
}

std::intptr_t CMainDlg::OnAppMessage(const AppMessage& message)
{
    switch (message.message) {
    case WM_TARGET_SELECTED:
        OnTargetSelected(ParamPointer<DriveInfo>(message.wParam));
        return 0;
    case WM_UPDATE_PROGRESS:
        OnUpdateProgress(message.wParam, message.lParam);
        return 0;
    case WM_JOB_STARTED:
        return 1;
    case WM_JOB_ENDED:
    case WM_COPY_ENDED:
        OnJobEnded();
        return 1;
    case WM_SET_PROGRESS_RANGE:
        OnSetProgressRange(message.wParam, message.lParam);
        return 1;
    case WM_SET_STATUS_TEXT:
        OnSetStatusText(message.text);
        return 0;
    case WM_LIST_CHANGED:
        OnListChanged();
        return 0;
    case WM_ENABLE_CONTROLS:
        OnEnableControls(message.wParam != 0);
        return 1;
    default:
        return 0;
    }
}

void CMainDlg::OnTargetSelected(DriveInfo* target)
{
    if (closing_)
        return;
    target_ = target;
    if (target == nullptr)
        return;
    gauge_->SetRange(static_cast<std::uint64_t>(std::max<std::int64_t>(target->total, 0)));
    if (target->recorder)
        job_->SetRecorderName(target->name.left(CDriveList::kRecorderNameKept).toStdString());
    files_->SetSizeChanged();
    const std::int64_t size = files_->UpdateTotalSize(target->recorder);
    OnUpdateProgress(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)), 0);
}

void CMainDlg::OnUpdateProgress(std::uint64_t value, std::intptr_t mode)
{
    if (closing_)
        return;
    if (mode == 1) {
        gauge_->SetPos(value);
        return;
    }
    if (mode == 2) {
        if (!progress_->Shown())
            progress_->ShowCentred();
        progress_->SetProgress(static_cast<int>(value));
        return;
    }
    const std::int64_t used = GetTargetUsed();
    const std::int64_t capacity = GetTargetCapacity();
    const std::uint64_t position = used == -1 ? value : static_cast<std::uint64_t>(used) + value;
    if (!folderPending_ && capacity != -1) {
        gauge_->SetRange(static_cast<std::uint64_t>(capacity));
        gauge_->SetPos(position);
    } else {
        gauge_->SetPos(0);
    }
}

void CMainDlg::OnSetProgressRange(std::uint64_t range, std::intptr_t mode)
{
    if (closing_)
        return;
    if (mode == 2)
        progress_->SetRange(static_cast<int>(std::min<std::uint64_t>(range, INT_MAX)));
    else
        gauge_->SetRange(range);
}

void CMainDlg::OnSetStatusText(const QString& text)
{
    if (closing_)
        return;
    const QString shown = orvane::platform::StatusTextForDisplay(text);
    progress_->SetText(shown);
    status_->SetWholeText(shown);
}

void CMainDlg::OnListChanged()
{
    if (files_ != nullptr)
        files_->SetSizeChanged();
}

void CMainDlg::OnEntryConverted(orvane::conversion::CMediaItem& entry)
{
    if (files_ != nullptr)
        files_->OnEntryConverted(entry);
}

void CMainDlg::OnEnableControls(bool enable)
{
    if (closing_)
        return;
    // A batch gives every control back the state it had before: what a running job holds stays off.
    if (!enable) {
        batchControls_.Disable({commands_, targets_, files_, filesBar_, targetsBar_, create_, abort_});
    } else {
        batchControls_.Restore();
    }
}

// ---- For the lists and dialogs

bool CMainDlg::IsInCompilation(const QString& fileName) const
{
    return files_ != nullptr && files_->IsInCompilation(fileName);
}

bool CMainDlg::IsDiscJobRunning() const
{
    return jobActive_ || (job_ && job_->Running());
}

std::int64_t CMainDlg::CompilationSizeForFolder()
{
    return files_ != nullptr ? files_->UpdateTotalSize(false) : 0;
}

std::int64_t CMainDlg::GetTargetCapacity() const
{
    return target_ != nullptr ? drives_.GetTargetCapacity(*target_) : -1;
}

std::int64_t CMainDlg::GetTargetUsed() const
{
    return target_ != nullptr ? drives_.GetTargetUsed(*target_) : -1;
}

}  // namespace orvane::app
