/*
 * Frameless splash window showing skin picture 217, with dragging turned off.
 */
#include "app/splash_dlg.h"

namespace orvane::app {

CSplashDlg::CSplashDlg(QWidget* parent) : CSkinnedDialog(parent)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    LoadBackground(kBackground);
    SetDraggable(false);
}

}  // namespace orvane::app
