#pragma once
// The output target list of the main window: three fixed items (save to a folder, a disc, a USB
// drive) with one entry per recorder beneath the disc item and one per removable volume beneath
// the USB item. The user checks exactly one target, or none; the choice goes to the main window
// (the list's parent) as a DriveInfo with WM_TARGET_SELECTED. Records belong to the drive list,
// except the folder target's, which the list holds itself.

#include "app/drive_list.h"
#include "ui/drag_tree_list.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::app {

// What the list needs of the main window beyond the messages it sends it.
class OutputTargetOwner {
public:
    virtual ~OutputTargetOwner() = default;
    // The list has cleared its marks: no target is chosen any more.
    virtual void ClearChosenTarget() = 0;
    // Set while a folder is being picked and after a pick without a folder: the capacity gauge
    // then stays at 0.
    virtual void SetFolderPending(bool pending) = 0;
    // The compilation's size in KB as for a folder (no recorder rule).
    virtual std::int64_t CompilationSizeForFolder() = 0;
};

// Asks the user for a folder; empty when none was picked.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual QString PickFolder(QWidget* owner, const QString& title) = 0;
};

// The desktop's folder dialog.
class DialogFolderPicker : public FolderPicker {
public:
    QString PickFolder(QWidget* owner, const QString& title) override;
};

// One drive beneath a fixed item.
struct TargetEntry {
    enum Kind { kRemovable = 0,
                kRecorder = 1 };
    // The text shown: the volume's label or last path component, or the recorder's node or name.
    QString name;
    ui::TreeItem* item = nullptr;
    int kind = kRemovable;
    bool checked = false;
    // The drive list's record.
    DriveInfo* record = nullptr;
};

class COutputTargetList : public ui::CDragTreeList {
    Q_OBJECT
public:
    static constexpr int kImageFolder = 8;
    static constexpr int kImageDisc = 3;
    static constexpr int kImageUsb = 5;
    static constexpr int kCheckOff = 9;
    static constexpr int kCheckOn = 10;
    static constexpr int kTextFolder = 161;
    static constexpr int kTextDisc = 162;
    static constexpr int kTextUsb = 163;
    static constexpr int kTextNoDrive = 127;
    static constexpr int kTextOpticalFolder = 128;
    static constexpr const char* kPickerTitle = "Pick a Directory";

    // The main window passes its output list scroll bar and the pictures 157, 150 and 149.
    COutputTargetList(ui::CSkinScrollBar* scrollBar, int backgroundId = 157, int normalBitmapId = 150,
                      int disabledBitmapId = 149, QWidget* parent = nullptr);
    ~COutputTargetList() override;

    // Set by the main window before Fill; none is owned.
    void SetOwner(OutputTargetOwner* owner) { owner_ = owner; }
    void SetDriveList(const CDriveList* drives) { drives_ = drives; }
    // The picker to ask for a folder (the desktop's dialog unless a test gives its own).
    void SetFolderPicker(FolderPicker* picker);

    // The three fixed items, then an entry for each recorder and each removable volume listed.
    void Fill();
    // A new unchecked entry beneath the USB item (kind 0) or the disc item (kind 1).
    TargetEntry* AddDriveEntry(int kind, const QString& name, DriveInfo* record);
    // Removes the entry of `record` (clearing the marks first when it was checked); false when
    // there is none.
    bool RemoveDriveEntry(const DriveInfo* record);
    // Clears every mark and the chosen target; the capacity gauge goes to 0.
    void ClearChecks();
    // The chosen folder; else the root of the checked entry; else empty.
    QString GetChosenTargetText() const;
    // Checks the first entry of `kind`; null when there is none.
    TargetEntry* SelectFirstOfKind(int kind);
    // Runs the folder picker and makes the folder the target.
    void PickFolder();

    const QString& FolderPath() const { return folderPath_; }
    const DriveInfo& FolderRecord() const { return folderRecord_; }
    bool PickerOpen() const { return pickerOpen_; }
    ui::TreeItem* FolderItem() const { return folderItem_; }
    ui::TreeItem* DiscItem() const { return discItem_; }
    ui::TreeItem* UsbItem() const { return usbItem_; }
    bool IsChecked(const ui::TreeItem* item) const;
    const std::vector<std::unique_ptr<TargetEntry>>& Entries() const { return entries_; }

    QRect GetHitRect(const ui::TreeItem* item) const override;
    QRect GetCheckRect(const ui::TreeItem* item) const override;
    void OnItemClicked(ui::TreeItem* item) override;
    int GetItemImage(const ui::TreeItem* item) const override;
    int GetStateImage(const ui::TreeItem* item) const override;
    QString GetItemToolTip(QPoint point) override;
    void OnLButtonDblClk(QPoint point) override;

private:
    TargetEntry* EntryOf(const ui::TreeItem* item) const;
    void Send(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    void ClickFixedDriveItem(ui::TreeItem* item, bool& checked, int kind);
    void RunPickerFromClick();
    QString TipText(const QString& path, std::int64_t capacity, std::int64_t free) const;
    std::int64_t Capacity(const QString& path) const;
    std::int64_t Used(const QString& path) const;
    void RedrawNow();

    std::vector<std::unique_ptr<TargetEntry>> entries_;
    ui::TreeItem* discItem_ = nullptr;
    ui::TreeItem* usbItem_ = nullptr;
    ui::TreeItem* folderItem_ = nullptr;
    bool discChecked_ = false;
    bool usbChecked_ = false;
    bool folderChecked_ = false;
    OutputTargetOwner* owner_ = nullptr;
    const CDriveList* drives_ = nullptr;
    DriveInfo folderRecord_;
    QString folderPath_;
    bool pickerOpen_ = false;
    DialogFolderPicker dialogPicker_;
    FolderPicker* picker_ = &dialogPicker_;
};

}  // namespace orvane::app
