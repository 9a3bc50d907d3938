/*
 * Builds and drives the skinned progress window: a text line, a bar, and Cancel and Close buttons
 * placed on one rectangle, with the show and hide calls below choosing which of them appears.
 * ShowCentred sets shown_, which gates SetProgress and SetRange; OnClose clears it, so reports
 * after Close are dropped until the dialog is shown again. Position requests are also compared
 * with one program-wide last value, so a repeated percent causes no redraw. SetFinished swaps
 * Cancel for Close, and ShowWaiting hides both.
 */
#include "app/progress_dlg.h"

#include "ui/elided_label.h"
#include "ui/hover_bitmap_button.h"
#include "ui/skin.h"
#include "ui/skin_progress.h"
#include "ui/string_table.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace orvane::app {

namespace {
// Shared by every progress dialog of the program and never reset, so the first percent of a run
// is always drawn.
int g_lastPosition = 9999;
}  // namespace

int CProgressDlg::LastPosition()
{
    return g_lastPosition;
}

CProgressDlg::CProgressDlg(QWidget* parent) : CSkinnedDialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

    cancel_ = new ui::CHoverBitmapButton(QStringLiteral("PROGRESS_CANCEL_UP"), QStringLiteral("PROGRESS_CANCEL_OVER"),
                                         QStringLiteral("PROGRESS_CANCEL_DOWN"), QString(), this);
    close_ = new ui::CHoverBitmapButton(QStringLiteral("PROGRESS_CLOSE_UP"), QStringLiteral("PROGRESS_CLOSE_OVER"),
                                        QStringLiteral("PROGRESS_CLOSE_DOWN"), QString(), this);
    cancel_->setObjectName(QString::number(kCancelId));
    close_->setObjectName(QString::number(kCloseId));
    cancel_->LoadSkinBitmaps();
    close_->LoadSkinBitmaps();
    cancel_->setGeometry(165, 139, 108, 30);
    close_->setGeometry(165, 139, 108, 30);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (onAbort_)
            onAbort_();
    });
    connect(close_, &QAbstractButton::clicked, this, [this] { OnClose(); });

    LoadBackground(kBackground);

    // The skin's dialog font name is used when set, otherwise a fixed fallback name.
    const QFont font = MakeDialogFont(ui::g_strDialogFont.isEmpty() ? QStringLiteral("MS Shell Dlg") : ui::g_strDialogFont);
    setFont(font);
    // A text longer than the line shows cut with an ellipsis, whole in its tooltip: the line can't
    // grow on the dialog's picture.
    text_ = new ui::CElidedLabel(this);
    text_->setObjectName(QStringLiteral("1039"));
    text_->setFont(font);
    text_->setAutoFillBackground(true);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    text_->setPalette(palette);
    text_->setGeometry(33, 75, 300, 16);
    text_->SetWholeText(QStringLiteral(" "));

    bar_ = new ui::CSkinProgress(47, 199, ui::SkinPixmap(1043), ui::SkinPixmap(1042), this);
    bar_->setObjectName(QStringLiteral("1040"));
    // The bar starts at 30 of 100 until a SetProgress call, made while shown, brings a value
    // different from the shared last one.
    bar_->Reset();
    bar_->SetRange(100);
    bar_->SetPos(30);
}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::ShowCentred()
{
    shown_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres on the primary screen's full geometry using the dialog's current size.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    cancel_->show();
    close_->hide();
}

void CProgressDlg::SetProgress(int percent)
{
    // With g_lastPosition at 40, SetProgress(40) returns without drawing and SetProgress(41)
    // stores 41, draws and counts it; being shared, another dialog then asked for 41 also skips.
    if (!shown_ || percent == g_lastPosition)
        return;
    g_lastPosition = percent;
    // A negative percent is drawn as 0, though the shared value keeps the negative number.
    bar_->SetPos(static_cast<std::uint64_t>(std::max(percent, 0)));
    ++barDraws_;
    // Repaints at once rather than queuing an update as SetRange does.
    bar_->repaint();
}

void CProgressDlg::SetRange(int range)
{
    if (!shown_)
        return;
    bar_->SetRange(static_cast<std::uint64_t>(std::max(range, 0)));
    bar_->update();
}

void CProgressDlg::SetText(const QString& text)
{
    text_->SetWholeText(text);
}

void CProgressDlg::ShowWaiting(const QString& text)
{
    if (!shown_)
        ShowCentred();
    raise();
    cancel_->hide();
    close_->hide();
    text_->SetWholeText(text);
}

void CProgressDlg::SetFinished(bool completed)
{
    if (completed) {
        // The range is reset so the full bar does not depend on the range the job set.
        bar_->SetRange(100);
        bar_->SetPos(100);
    }
    cancel_->hide();
    close_->show();
}

void CProgressDlg::OnClose()
{
    shown_ = false;
    hide();
}

void CProgressDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape closes or cancels: only the buttons do.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CSkinnedDialog::keyPressEvent(event);
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    // A close from the window manager hides the window like Close; the job goes on.
    event->ignore();
    // Ignoring the event keeps the window from closing; OnClose hides it and clears shown_.
    OnClose();
}

}  // namespace orvane::app
