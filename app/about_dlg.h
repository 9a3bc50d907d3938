#pragma once
// The About box: a plain framed dialog with the program's icon, its name and version, and OK.

#include <QDialog>

namespace orvane::app {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace orvane::app
