#include "app/splash_dlg.h"

CSplashDlg::CSplashDlg(QWidget* parent) : CSkinnedDialog(parent)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    LoadBackground(kBackground);
    SetDraggable(false);
}
