#pragma once
// The conversion dialog: converts one entry of the compilation into a form the player takes.
// It shows the source path and a proposed output path (which the user may edit), offers the
// quality presets in three single-choice lists (constant bit rate, variable bit rate, picture
// size), runs the conversion on a worker thread with a progress bar, and switches the entry to
// the converted file when the run succeeds.
//
// Three modes, from the entry's kind: audio (only the constant-bit-rate list, whose row is the
// audio preset), picture (no list), video (all three). While a run is active the dialog can't be
// ended by anything: Escape never ends it, and Close and the window manager's close are ignored
// until the run is over, because the worker uses the dialog until it finishes.
//
// Threads: the worker does the file and media work only, and keeps to the hand-over between
// workers and the UI thread (platform/ui_handover.h). It tells the dialog with window messages
// (WM_CONVERSION_STARTED when the converter starts, WM_CONVERSION_ENDED at the end) and the user
// with posted boxes; only a Yes/No question waits, through the dialog's question channel. The
// progress bar follows the converter every 100 ms from a timer on the dialog's own thread. The
// dialog owns the worker: it closes the channel, then joins.

#include "app/convert_worker.h"
#include "app/entry_conversion.h"
#include "platform/app_messages.h"
#include "platform/ui_handover.h"
#include "ui/skinned_dialog.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

class QLineEdit;

namespace orvane::ui {
class CChoiceList;
class CHoverBitmapButton;
class CScreenSizeList;
class CSkinProgress;
}  // namespace orvane::ui

namespace orvane::app {

class ConversionBackend;

class CConvertVideoDlg : public ui::CSkinnedDialog, public orvane::platform::AppMessageHandler {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kCancelId = 1024;
    static constexpr int kConvertId = 1025;
    static constexpr int kCloseId = 1034;
    static constexpr int kSourceEditId = 1014;
    static constexpr int kOutputEditId = 1015;
    static constexpr int kCbrListId = 994;
    static constexpr int kVbrListId = 995;
    static constexpr int kScreenSizeListId = 996;

    // `backend` (the real converters unless a test hands in its own) must outlive the dialog.
    explicit CConvertVideoDlg(ConversionBackend* backend = nullptr, QWidget* parent = nullptr);
    ~CConvertVideoDlg() override;

    // The window that answers whether a name is taken and hears when the list may have changed.
    void SetOwner(CompilationOwner* owner) { owner_ = owner; }

    // Shows the dialog modally for `entry` and returns the entry's new media status, or -3 when
    // no run succeeded (and for a null entry).
    int ConvertItem(orvane::conversion::CMediaItem* entry);

    // The steps before the modal loop, apart for tests that drive the dialog without it: takes
    // the entry, sets the mode and fills the fields. Undone by Release.
    void Open(orvane::conversion::CMediaItem* entry);
    // Stops a run still going (cancelled, boxes answered the safe way) and lets go of the entry.
    void Release();

    // The output path proposed for `source` of `kind`: the source's name up to the extension of
    // its last component, "_c" once or more, and the kind's extension (".mp3", ".avi", ".jpg"),
    // with the first count of "_c" whose file name `taken` says is free. Empty for a source of
    // fewer than 3 characters.
    static std::filesystem::path MakeOutputName(const std::filesystem::path& source,
                                                orvane::conversion::MediaKind kind,
                                                const std::function<bool(const QString&)>& taken);

    // The buttons' handlers (public so tests can press them as the buttons do).
    void OnConvertButton();
    void OnCancelButton();
    void OnCloseButton();

    std::intptr_t OnAppMessage(const orvane::platform::AppMessage& message) override;

    // For tests and the owner.
    bool IsIdle() const { return idle_; }
    bool IsPollerEnded() const { return pollerEnded_; }
    // True while a run or the progress timer is active: nothing may end the dialog.
    bool IsBusy() const { return !idle_ || !pollerEnded_; }
    int Result() const { return result_; }
    bool IsAudioMode() const { return audioMode_; }
    bool IsPictureMode() const { return pictureMode_; }
    ui::CChoiceList* CbrList() const { return cbrList_; }
    ui::CChoiceList* VbrList() const { return vbrList_; }
    ui::CChoiceList* ScreenSizeList() const;
    ui::CHoverBitmapButton* Button(int id) const;
    QLineEdit* SourceEdit() const { return sourceEdit_; }
    QLineEdit* OutputEdit() const { return outputEdit_; }
    ui::CSkinProgress* ProgressBar() const { return progress_; }

public slots:
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Host;

    void OnInitDialog();
    void OnConversionStarted();
    void OnConversionEnded();
    void OnPollTimer();
    void EndDialog();
    void StopRun();

    ConversionBackend* backend_;
    std::unique_ptr<ConversionBackend> ownBackend_;

    ui::CChoiceList* cbrList_ = nullptr;
    ui::CChoiceList* vbrList_ = nullptr;
    ui::CScreenSizeList* screenSizeList_ = nullptr;
    ui::CHoverBitmapButton* cancelButton_ = nullptr;
    ui::CHoverBitmapButton* convertButton_ = nullptr;
    ui::CHoverBitmapButton* closeButton_ = nullptr;
    ui::CSkinProgress* progress_ = nullptr;
    QLineEdit* sourceEdit_ = nullptr;
    QLineEdit* outputEdit_ = nullptr;

    std::filesystem::path sourcePath_;
    std::filesystem::path outputPath_;
    bool audioMode_ = false;
    bool pictureMode_ = false;
    orvane::conversion::CMediaItem* entry_ = nullptr;
    bool idle_ = true;
    CompilationOwner* owner_ = nullptr;
    int result_ = -3;
    bool pollerEnded_ = true;
    bool cancelRequested_ = false;
    bool ending_ = false;
    QTimer poller_;

    // The run: its thread, what it found (written by the worker before it sends
    // WM_CONVERSION_ENDED, read here once it is joined) and the channel of its questions.
    std::thread worker_;
    // Set by the worker as its last act before telling the dialog, so a stop knows when to stop
    // repeating its cancel.
    std::atomic<bool> runOver_{true};
    std::unique_ptr<Host> host_;
    ConversionOutcome outcome_;
    orvane::platform::QuestionChannel questions_;
};

// A ConvertEntryFunction that runs the dialog for the entry, over `parent`.
ConvertEntryFunction ConversionDialogRunner(QWidget* parent = nullptr);

}  // namespace orvane::app
