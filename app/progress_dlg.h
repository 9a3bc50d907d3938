#pragma once
// The progress of a running job: a text line, a bar, Cancel (stops the job) and Close (hides the
// window; the job goes on). Created hidden with the main window; shown centred by a job's first
// progress report; while hidden, range and position requests are ignored.

#include "ui/elided_label.h"
#include "ui/skinned_dialog.h"

#include <functional>

namespace orvane::ui {
class CHoverBitmapButton;
class CSkinProgress;
}  // namespace orvane::ui

namespace orvane::app {

class CProgressDlg : public ui::CSkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kBackground = 1041;
    static constexpr int kCancelId = 1038;
    static constexpr int kCloseId = 1;

    explicit CProgressDlg(QWidget* parent = nullptr);
    ~CProgressDlg() override;

    // What Cancel does: the main window's abort.
    void SetAbortHandler(std::function<void()> onAbort) { onAbort_ = std::move(onAbort); }

    // Shows the dialog centred on the primary screen with Cancel.
    void ShowCentred();
    // Only while shown, and only for a value other than the one last drawn (program-wide).
    void SetProgress(int percent);
    // Only while shown.
    void SetRange(int range);
    void SetText(const QString& text);
    // The program is ending but waits for the drive to finish the burn: `text` says so, shown
    // centred if the dialog was not, and neither button is offered, as nothing would stop the
    // drive and the program ends by itself once the drive is done.
    void ShowWaiting(const QString& text);
    // The job's end: Close in place of Cancel, and the bar full when the job was `completed`; a
    // job that failed or was interrupted leaves the bar where it stopped.
    void SetFinished(bool completed);

    bool Shown() const { return shown_; }
    ui::CElidedLabel* TextLine() const { return text_; }
    ui::CSkinProgress* Bar() const { return bar_; }
    ui::CHoverBitmapButton* CancelButton() const { return cancel_; }
    ui::CHoverBitmapButton* CloseButton() const { return close_; }
    // How many times the bar was redrawn for a new position.
    int BarDraws() const { return barDraws_; }

    // The position last drawn by any progress dialog; 9999 before the first.
    static int LastPosition();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnClose();

    ui::CElidedLabel* text_ = nullptr;
    ui::CSkinProgress* bar_ = nullptr;
    ui::CHoverBitmapButton* cancel_ = nullptr;
    ui::CHoverBitmapButton* close_ = nullptr;
    bool shown_ = false;
    int barDraws_ = 0;
    std::function<void()> onAbort_;
};

}  // namespace orvane::app
