#pragma once
// The picture shown for a moment at start-up. It cannot be dragged; the main window shows and
// hides it.

#include "ui/skinned_dialog.h"

namespace orvane::app {

class CSplashDlg : public ui::CSkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kBackground = 217;
    explicit CSplashDlg(QWidget* parent = nullptr);
};

}  // namespace orvane::app
