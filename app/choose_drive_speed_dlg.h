#pragma once
// Asks, before a disc image is made or burned, for the write speed step and the image's
// compatibility mode. OK accepts; Cancel, Escape and any other way of closing do not; Enter does
// nothing.

#include "ui/choice_list.h"
#include "ui/skinned_dialog.h"

namespace orvane::ui {
class CHoverBitmapButton;
}

namespace orvane::app {

class CChooseDriveSpeedDlg : public ui::CSkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kBackground = 1045;
    static constexpr int kOkId = 1035;
    static constexpr int kCancelId = 1046;

    explicit CChooseDriveSpeedDlg(QWidget* parent = nullptr);
    ~CChooseDriveSpeedDlg() override;

    // Before the dialog runs: the speed list can't be clicked and keeps its first step.
    void DisableSpeedList() { speedListEnabled_ = false; }
    // Before the dialog runs: the mode chosen in the compatibility list.
    void SetPreselectedCompatibility(int mode) { preselectedCompatibility_ = mode; }

    // Builds the windows; exec() calls it, tests may call it themselves first.
    void OnInitDialog();

    int GetSpeedIndex() const;
    int GetCompatibilityIndex() const;
    bool Accepted() const { return accepted_; }

    ui::CSpeedList* SpeedList() const { return speedList_; }
    ui::CCompatibilityList* CompatibilityList() const { return compatibilityList_; }
    ui::CHoverBitmapButton* OkButton() const { return ok_; }
    ui::CHoverBitmapButton* CancelButton() const { return cancel_; }

    int exec() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Close(bool accepted);

    ui::CSpeedList* speedList_ = nullptr;
    ui::CHoverBitmapButton* cancel_ = nullptr;
    ui::CHoverBitmapButton* ok_ = nullptr;
    ui::CCompatibilityList* compatibilityList_ = nullptr;
    bool initialised_ = false;
    bool accepted_ = false;
    bool speedListEnabled_ = true;
    int preselectedCompatibility_ = 0;
};

}  // namespace orvane::app
