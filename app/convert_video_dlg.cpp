#include "app/convert_video_dlg.h"

#include "app/conversion_backend.h"
#include "conversion/conv_core.h"
#include "platform/path_text.h"
#include "ui/choice_list.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/message_box_service.h"
#include "ui/skin.h"
#include "ui/skin_progress.h"
#include "ui/string_table.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <chrono>
#include <thread>

using namespace orvane::conversion;
using orvane::platform::AppMessage;
using orvane::platform::NativePath;
using orvane::platform::PathText;
using orvane::platform::SendAppMessage;
namespace fs = std::filesystem;

namespace orvane::app {

namespace {

constexpr int kBackground = 182;
constexpr int kPollMs = 100;
// How often a stop repeats its cancel while the worker runs on.
constexpr int kStopRetryMs = 10;

// The preset texts, lowest first: index 0, 1 and 2 of every list.
QStringList PresetTexts()
{
    return {ui::TableText(164), ui::TableText(166), ui::TableText(165)};
}

}  // namespace

// The worker's way into the dialog. Runs on the worker thread: it tells without waiting, and
// waits only for a question, which the dialog's closing answers.
class CConvertVideoDlg::Host final : public ConversionWorkerHost {
public:
    explicit Host(CConvertVideoDlg& dialog) : dialog_(dialog) {}

    // The dialog follows the run through its own backend: no pointer crosses the threads.
    void ConversionStarted(CConvCore&) override { SendAppMessage(&dialog_, WM_CONVERSION_STARTED); }
    // The end of the converter's part is not the end of the run: the dialog hears of that from
    // the worker itself.
    void ConversionEnded(int) override {}
    // A run the dialog has stopped (it is closing) tells nothing more: nobody waits for its news.
    void ShowText(int textNumber) override
    {
        if (dialog_.questions_.IsOpen())
            ui::PostMessageBoxText(textNumber);
    }
    void ShowMessage(std::string_view text) override
    {
        if (dialog_.questions_.IsOpen())
            ui::PostMessageBox(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    // The path under why, as the main window's boxes name a file. The box's text is made where it
    // is shown, on the UI thread, which reads the text table.
    void ShowPathText(int textNumber, const fs::path& path, int why) override
    {
        if (dialog_.questions_.IsOpen())
            orvane::platform::PostToUiThread([textNumber, path, why] {
                ui::AppMessageBox(
                    ui::CMessageBox::ListText(ui::TableText(textNumber), {{PathText(path), ui::TableText(why)}}, QString()));
            });
    }
    bool AskYesNo(int textNumber) override
    {
        return ui::AskMessageBoxText(dialog_.questions_, textNumber, ui::MB_YESNO) == ui::IDYES;
    }
    // The run's questions close when the dialog stops it, and only then.
    bool Stopped() const override { return !dialog_.questions_.IsOpen(); }

private:
    CConvertVideoDlg& dialog_;
};

CConvertVideoDlg::CConvertVideoDlg(ConversionBackend* backend, QWidget* parent)
    : CSkinnedDialog(parent), backend_(backend)
{
    if (backend_ == nullptr) {
        ownBackend_ = std::make_unique<MediaConverterBackend>();
        backend_ = ownBackend_.get();
    }
    host_ = std::make_unique<Host>(*this);
    setObjectName(QStringLiteral("155"));
    setWindowTitle(QStringLiteral("ORVANE creator 1.0"));

    const auto makeButton = [this](const QString& base, int id) {
        auto* button = new ui::CHoverBitmapButton(base + QStringLiteral("_UP"), base + QStringLiteral("_OVER"),
                                                  base + QStringLiteral("_DOWN"), QString(), this);
        button->setObjectName(QString::number(id));
        button->LoadSkinBitmaps();
        return button;
    };
    cancelButton_ = makeButton(QStringLiteral("CANCEL"), kCancelId);
    convertButton_ = makeButton(QStringLiteral("CONVERT"), kConvertId);
    closeButton_ = makeButton(QStringLiteral("CONV_CLOSE"), kCloseId);
    connect(cancelButton_, &QAbstractButton::clicked, this, &CConvertVideoDlg::OnCancelButton);
    connect(convertButton_, &QAbstractButton::clicked, this, &CConvertVideoDlg::OnConvertButton);
    connect(closeButton_, &QAbstractButton::clicked, this, &CConvertVideoDlg::OnCloseButton);

    progress_ = new ui::CSkinProgress(47, 457, ui::SkinPixmap(190), ui::SkinPixmap(191), this);
    progress_->setObjectName(QStringLiteral("1027"));

    sourceEdit_ = new QLineEdit(this);
    sourceEdit_->setObjectName(QString::number(kSourceEditId));
    sourceEdit_->setReadOnly(true);
    outputEdit_ = new QLineEdit(this);
    outputEdit_->setObjectName(QString::number(kOutputEditId));

    cbrList_ = new ui::CChoiceList(nullptr, 181, 150, 149);
    vbrList_ = new ui::CChoiceList(nullptr, 180, 150, 149);
    screenSizeList_ = new ui::CScreenSizeList(nullptr, 179, 150, 149);

    poller_.setInterval(kPollMs);
    connect(&poller_, &QTimer::timeout, this, &CConvertVideoDlg::OnPollTimer);

    OnInitDialog();
}

CConvertVideoDlg::~CConvertVideoDlg()
{
    StopRun();
}

void CConvertVideoDlg::OnInitDialog()
{
    // The fields are black on white in the dialog font ("System" stands in for the default face).
    const QFont font = MakeDialogFont(ui::CMessageBox::FaceName(ui::g_strDialogFont));
    setFont(font);
    for (QLineEdit* edit : {sourceEdit_, outputEdit_}) {
        edit->setFont(font);
        edit->setFrame(false);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        edit->setPalette(palette);
    }
    sourceEdit_->setGeometry(30, 71, 360, 17);
    outputEdit_->setGeometry(30, 110, 360, 17);

    cancelButton_->setGeometry(105, 399, 108, 29);
    cancelButton_->hide();
    closeButton_->setGeometry(105, 399, 108, 29);
    closeButton_->show();
    convertButton_->setGeometry(227, 399, 108, 29);

    cbrList_->Create(kCbrListId, this, 46, 159);
    cbrList_->setWindowTitle(QStringLiteral("CBR Tree"));
    vbrList_->Create(kVbrListId, this, 234, 159);
    vbrList_->setWindowTitle(QStringLiteral("VBR Tree"));
    screenSizeList_->Create(kScreenSizeListId, this, 46, 280);
    screenSizeList_->setWindowTitle(QStringLiteral("ScreenSize Tree"));

    LoadBackground(kBackground);

    const QStringList presets = PresetTexts();
    cbrList_->SetChoices(presets);
    vbrList_->SetChoices(presets);
    cbrList_->m_partner = vbrList_;
    vbrList_->m_partner = cbrList_;
    vbrList_->ClearSelection();
    screenSizeList_->SetChoices(presets);

    progress_->Reset();
    progress_->SetRange(100);
    progress_->SetPos(0);
}

ui::CChoiceList* CConvertVideoDlg::ScreenSizeList() const
{
    return screenSizeList_;
}

ui::CHoverBitmapButton* CConvertVideoDlg::Button(int id) const
{
    switch (id) {
    case kCancelId: return cancelButton_;
    case kConvertId: return convertButton_;
    case kCloseId: return closeButton_;
    default: return nullptr;
    }
}

fs::path CConvertVideoDlg::MakeOutputName(const fs::path& source, MediaKind kind,
                                          const std::function<bool(const QString&)>& taken)
{
    const std::string& path = source.native();
    if (PathText(source).size() < 3)
        return {};
    // Only the last component's extension counts: a '.' in a folder name is no extension, and a
    // name starting with '.' has none either.
    const size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    const size_t dot = path.find_last_of('.');
    const std::string base = dot != std::string::npos && dot > nameStart ? path.substr(0, dot) : path;
    const char* extension = kind == MEDIA_AUDIO ? ".mp3" : kind == MEDIA_PICTURE ? ".jpg"
                                                                                 : ".avi";

    // The compilation holds at most a few hundred entries, so a free name comes soon.
    std::string suffix;
    std::string candidate;
    for (int tries = 0; tries < 1000; ++tries) {
        suffix += "_c";
        candidate = base + suffix + extension;
        const QString name = PathText(fs::path(candidate).filename());
        if (!taken || !taken(name))
            break;
    }
    return fs::path(candidate);
}

void CConvertVideoDlg::Open(CMediaItem* entry)
{
    entry_ = entry;
    sourcePath_ = entry != nullptr ? entry->sourcePath : fs::path();
    const MediaKind kind = entry != nullptr ? entry->kind : MEDIA_VIDEO;
    audioMode_ = kind == MEDIA_AUDIO;
    pictureMode_ = kind == MEDIA_PICTURE;

    sourceEdit_->setText(PathText(sourcePath_));
    outputPath_ = MakeOutputName(sourcePath_, kind, [this](const QString& name) {
        return owner_ != nullptr && owner_->IsInCompilation(name);
    });
    outputEdit_->setText(PathText(outputPath_));

    vbrList_->setEnabled(!audioMode_ && !pictureMode_);
    screenSizeList_->setEnabled(!audioMode_ && !pictureMode_);
    cbrList_->setEnabled(!pictureMode_);
}

void CConvertVideoDlg::Release()
{
    StopRun();
    entry_ = nullptr;
}

int CConvertVideoDlg::ConvertItem(CMediaItem* entry)
{
    if (entry == nullptr)
        return -3;
    Open(entry);
    exec();
    // The modal loop only ends early when the whole program is told to quit.
    Release();
    return result_;
}

void CConvertVideoDlg::OnConvertButton()
{
    if (!idle_)
        return;
    idle_ = false;
    // The previous run's thread has finished (its last act was to send WM_CONVERSION_ENDED).
    if (worker_.joinable())
        worker_.join();

    ConversionRequest request;
    request.mode = audioMode_ ? MEDIA_AUDIO : pictureMode_ ? MEDIA_PICTURE
                                                           : MEDIA_VIDEO;
    request.source = sourcePath_;
    // The user may have edited the output; an untouched field keeps the proposed path exactly.
    request.output = outputEdit_->text() == PathText(outputPath_) ? outputPath_ : NativePath(outputEdit_->text());
    request.cbrIndex = cbrList_->GetSelection();
    request.vbrIndex = vbrList_->GetSelection();
    request.sizeIndex = screenSizeList_->GetSelection();
    cancelRequested_ = false;
    outcome_ = ConversionOutcome{};
    // Closed by the last stop, if any: this run may ask again.
    questions_.Open();

    runOver_.store(false);
    worker_ = std::thread([this, request] {
        outcome_ = ConvertThreadProc(request, *backend_, *host_);
        runOver_.store(true);
        SendAppMessage(this, WM_CONVERSION_ENDED);
    });
}

void CConvertVideoDlg::OnCancelButton()
{
    if (!IsBusy()) {
        EndDialog();
        return;
    }
    // Only the conversion stops; the dialog stays until the run has ended.
    cancelRequested_ = true;
    backend_->Cancel();
}

void CConvertVideoDlg::OnCloseButton()
{
    if (IsBusy())
        return;
    if (owner_ != nullptr)
        owner_->OnListChanged();
    EndDialog();
}

void CConvertVideoDlg::EndDialog()
{
    if (IsBusy())
        return;
    ending_ = true;
    QDialog::reject();
    ending_ = false;
}

void CConvertVideoDlg::reject()
{
    // Reached by a close request; Escape never gets here.
    OnCloseButton();
}

void CConvertVideoDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape do nothing in the program's windows.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        CSkinnedDialog::keyPressEvent(event);
    }
}

void CConvertVideoDlg::closeEvent(QCloseEvent* event)
{
    if (ending_) {
        event->accept();
        return;
    }
    // The window manager's close: as Close, and like Close ignored while a run is active.
    if (IsBusy()) {
        event->ignore();
        return;
    }
    if (owner_ != nullptr)
        owner_->OnListChanged();
    setResult(QDialog::Rejected);
    event->accept();
}

bool CConvertVideoDlg::event(QEvent* event)
{
    return orvane::platform::DispatchAppMessage(event, *this) || CSkinnedDialog::event(event);
}

std::intptr_t CConvertVideoDlg::OnAppMessage(const AppMessage& message)
{
    switch (message.message) {
    case WM_CONVERSION_STARTED:
        OnConversionStarted();
        return 1;
    case WM_CONVERSION_ENDED:
        OnConversionEnded();
        return 1;
    case WM_CLOSE_CONVERTER:
        OnCloseButton();
        return 0;
    case WM_CHOICE_CLICKED:
    default:
        return 0;
    }
}

void CConvertVideoDlg::OnConversionStarted()
{
    // Only the dialog's own run starts the progress timer.
    if (!worker_.joinable() || idle_)
        return;
    cancelButton_->show();
    closeButton_->hide();
    pollerEnded_ = false;
    poller_.start();
}

void CConvertVideoDlg::OnPollTimer()
{
    if (idle_) {
        poller_.stop();
        pollerEnded_ = true;
        return;
    }
    // A cancel pressed just as a conversion starts would be lost when the converter clears the
    // request at its start: repeat it until the run is over.
    if (cancelRequested_)
        backend_->Cancel();
    const float percent = backend_->GetProgress();
    if (percent > 0) {
        // From 95 % on the bar is full.
        progress_->SetPos(static_cast<std::uint64_t>(static_cast<int>(percent) + 5));
    }
}

void CConvertVideoDlg::OnConversionEnded()
{
    if (worker_.joinable())
        worker_.join();
    if (outcome_.switched && entry_ != nullptr) {
        entry_->SetPath(outcome_.path);
        entry_->status = outcome_.status;
        entry_->sizeKB = outcome_.sizeKB;
        result_ = outcome_.status;
        if (owner_ != nullptr)
            owner_->OnEntryConverted(*entry_);
        // A further run converts the converted file: the fields follow the entry.
        sourcePath_ = outcome_.path;
        sourceEdit_->setText(PathText(sourcePath_));
        outputPath_ = MakeOutputName(sourcePath_, entry_->kind, [this](const QString& name) {
            return owner_ != nullptr && owner_->IsInCompilation(name);
        });
        outputEdit_->setText(PathText(outputPath_));
    }
    outcome_ = ConversionOutcome{};
    cancelButton_->hide();
    closeButton_->show();
    progress_->SetPos(0);
    idle_ = true;
    cancelRequested_ = false;
    // Nothing reads the converter after this: the progress timer ends with the run.
    poller_.stop();
    pollerEnded_ = true;
}

void CConvertVideoDlg::StopRun()
{
    if (!worker_.joinable())
        return;
    // A question the worker waits for gets its safe answer (No), and it asks no more: the join
    // never waits for the user, nor for this thread.
    questions_.Close();
    // The converter clears any cancel at its start, so one given while the worker is still
    // setting up (the work folder, the settings) would be lost and the join would wait for the
    // whole conversion. It is given again until the worker is done.
    while (!runOver_.load()) {
        backend_->Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopRetryMs));
    }
    worker_.join();
    poller_.stop();
    pollerEnded_ = true;
    idle_ = true;
}

ConvertEntryFunction ConversionDialogRunner(QWidget* parent)
{
    return [parent](CMediaItem& entry, CompilationOwner* owner) {
        CConvertVideoDlg dialog(nullptr, parent);
        dialog.SetOwner(owner);
        return dialog.ConvertItem(&entry);
    };
}

}  // namespace orvane::app
