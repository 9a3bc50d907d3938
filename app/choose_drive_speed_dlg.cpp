/*
 * Asks for a drive speed step and a compatibility mode in a frameless skinned dialog. It builds
 * its widgets once, on the first exec or an earlier OnInitDialog call, so the setters must be
 * called before that. OK and Cancel both end through Close, which always returns Accepted from
 * exec. Callers therefore read Accepted() and the two indexes; reject and Escape leave Accepted()
 * false.
 */
#include "app/choose_drive_speed_dlg.h"

#include "ui/hover_bitmap_button.h"
#include "ui/string_table.h"

#include <QKeyEvent>

namespace orvane::app {

CChooseDriveSpeedDlg::CChooseDriveSpeedDlg(QWidget* parent) : CSkinnedDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

CChooseDriveSpeedDlg::~CChooseDriveSpeedDlg() = default;

void CChooseDriveSpeedDlg::OnInitDialog()
{
    // The guard stops widgets being created twice when a test has already called this before exec.
    if (initialised_)
        return;
    initialised_ = true;
    cancel_ = new ui::CHoverBitmapButton(QStringLiteral("CANCEL_UP2"), QStringLiteral("CANCEL_OVER2"),
                                         QStringLiteral("CANCEL_DOWN2"), QString(), this);
    ok_ = new ui::CHoverBitmapButton(QStringLiteral("OK2_UP"), QStringLiteral("OK2_OVER"),
                                     QStringLiteral("OK2_DOWN"), QString(), this);
    cancel_->setObjectName(QString::number(kCancelId));
    ok_->setObjectName(QString::number(kOkId));
    cancel_->LoadSkinBitmaps();
    ok_->LoadSkinBitmaps();
    ok_->setGeometry(106, 136, 108, 30);
    cancel_->setGeometry(227, 136, 108, 30);
    ok_->show();
    cancel_->show();
    connect(ok_, &QAbstractButton::clicked, this, [this] { Close(true); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { Close(false); });

    LoadBackground(kBackground);

    speedList_ = new ui::CSpeedList(nullptr, 1044, 150, 149, this);
    speedList_->Create(994, this, 21, 40);
    speedList_->setObjectName(QStringLiteral("Drive Speed Tree"));
    speedList_->SetChoices({ui::TableText(167), ui::TableText(168), ui::TableText(169)});

    compatibilityList_ = new ui::CCompatibilityList(nullptr, 229, 150, 149, this);
    compatibilityList_->Create(994, this, 226, 40);
    compatibilityList_->setObjectName(QStringLiteral("Drive Compatibility Tree"));
    compatibilityList_->SetChoices({ui::TableText(170), ui::TableText(171), ui::TableText(172)});

    // This is applied after SetChoices, so the index points into filled rows; a later
    // SetPreselectedCompatibility is not shown.
    compatibilityList_->SetSelection(preselectedCompatibility_);
    // The speed list is only disabled here, so DisableSpeedList after the first build has no
    // effect.
    if (!speedListEnabled_)
        speedList_->setEnabled(false);
}

int CChooseDriveSpeedDlg::exec()
{
    OnInitDialog();
    // Cleared on every run, so an earlier OK does not carry over to a later run.
    accepted_ = false;
    return CSkinnedDialog::exec();
}

int CChooseDriveSpeedDlg::GetSpeedIndex() const
{
    // Before the build the speed is 0 and the compatibility is the preselected mode.
    return speedList_ != nullptr ? speedList_->GetSelection() : 0;
}

int CChooseDriveSpeedDlg::GetCompatibilityIndex() const
{
    return compatibilityList_ != nullptr ? compatibilityList_->GetSelection() : preselectedCompatibility_;
}

void CChooseDriveSpeedDlg::Close(bool accepted)
{
    accepted_ = accepted;
    // Cancel also ends with Accepted; only accepted_ tells OK from Cancel.
    done(QDialog::Accepted);
}

void CChooseDriveSpeedDlg::reject()
{
    // The window manager's close and the like: no choice was made.
    accepted_ = false;
    CSkinnedDialog::reject();
}

void CChooseDriveSpeedDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is swallowed so it never reaches the dialog's default-button handling.
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        Close(false);
        return;
    default:
        CSkinnedDialog::keyPressEvent(event);
    }
}

}  // namespace orvane::app
