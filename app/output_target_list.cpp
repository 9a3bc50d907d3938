/*
 * Keeps a tree of output targets: three fixed items (folder, disc, USB), with recorder and
 * removable drive entries under the last two. Only one target is chosen at a time, marked by its
 * group's flag and its entry's check. OnItemClicked clears every check before setting a new one,
 * then sends WM_TARGET_SELECTED with the chosen DriveInfo to the parent widget. The folder item
 * runs the picker instead, which measures the picked folder into folderRecord_. owner_ hears of
 * clearing and of a pending folder; drives_ supplies drives, space and volumes; either may be
 * null.
 */
#include "app/output_target_list.h"

#include "platform/app_messages.h"
#include "ui/message_box_service.h"
#include "ui/skin.h"
#include "ui/string_table.h"

#include <QFileDialog>

using orvane::platform::PointerParam;
using orvane::platform::SendAppMessage;

namespace orvane::app {

// Shows only folders. An empty string is what the dialog returns when the user cancels.
QString DialogFolderPicker::PickFolder(QWidget* owner, const QString& title)
{
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

COutputTargetList::COutputTargetList(ui::CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId,
                                     int disabledBitmapId, QWidget* parent)
    : CDragTreeList(scrollBar, backgroundId, normalBitmapId, disabledBitmapId, parent)
{
    SetGeometry(ui::ListGeometry::Output());
    SetCheckClicks(true);
    // Normal images go into this list's own image list and disabled ones replace the base's list
    // 0; both are cut into 16 by 16 cells.
    ownImages_ = ui::CImageList(ui::SkinImage(normalBitmapId), 16, 16);
    BaseImageList(0) = ui::CImageList(ui::SkinImage(disabledBitmapId), 16, 16);
    SetImageLists(&ownImages_, &BaseImageList(0));
}

// Entries go first, so no entry outlives the items it points to.
COutputTargetList::~COutputTargetList() = default;

void COutputTargetList::SetFolderPicker(FolderPicker* picker)
{
    // Null falls back to the dialog picker, so PickFolder can call picker_ without checking it.
    picker_ = picker != nullptr ? picker : &dialogPicker_;
}

void COutputTargetList::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Without a parent widget the message is dropped.
    if (QWidget* parent = parentWidget())
        SendAppMessage(parent, message, wParam, lParam);
}

void COutputTargetList::RedrawNow()
{
    // Layout comes first so that added or removed items have positions before the immediate
    // repaint.
    RecalcLayout();
    Refresh();
    repaint();
}

void COutputTargetList::Fill()
{
    // These three items are what clicks, images and AddDriveEntry compare against; before Fill
    // runs, AddDriveEntry returns null.
    folderItem_ = InsertItem(ui::TableText(kTextFolder), QString(), kImageFolder, -1);
    discItem_ = InsertItem(ui::TableText(kTextDisc), QString(), kImageDisc, -1);
    usbItem_ = InsertItem(ui::TableText(kTextUsb), QString(), kImageUsb, -1);
    for (int i = 0; drives_ != nullptr && i < drives_->GetCount(); ++i) {
        DriveInfo* record = drives_->GetDrive(i);
        // A fixed disk present at start-up is no USB target; only one that arrives later is.
        if (record->recorder)
            AddDriveEntry(TargetEntry::kRecorder, record->name, record);
        else if (record->removable)
            AddDriveEntry(TargetEntry::kRemovable, record->name, record);
    }
    folderPath_.clear();
    RedrawNow();
}

TargetEntry* COutputTargetList::AddDriveEntry(int kind, const QString& name, DriveInfo* record)
{
    // Any kind other than kRecorder is placed under the USB item.
    ui::TreeItem* parent = kind == TargetEntry::kRecorder ? discItem_ : usbItem_;
    if (parent == nullptr)
        return nullptr;
    auto entry = std::make_unique<TargetEntry>();
    // An empty name falls back to the record's root; with no record it stays empty.
    entry->name = name.isEmpty() && record != nullptr ? record->root : name;
    entry->kind = kind;
    entry->record = record;
    entry->item = InsertItem(entry->name, QString(), parent);
    Expand(parent, ui::kExpandExpand);
    entries_.push_back(std::move(entry));
    RedrawNow();
    return entries_.back().get();
}

bool COutputTargetList::RemoveDriveEntry(const DriveInfo* record)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->record != record)
            continue;
        // A removed checked entry clears every check, so no chosen target points to a record that
        // is going away.
        if ((*it)->checked)
            ClearChecks();
        DeleteItem((*it)->item);
        // Returns straight after erasing because the iterator is no longer valid; only the first
        // entry with that record is removed.
        entries_.erase(it);
        RedrawNow();
        return true;
    }
    return false;
}

void COutputTargetList::ClearChecks()
{
    Send(WM_UPDATE_PROGRESS, 0, 1);
    // folderPath_ is left as it is; the callers that need it empty clear it themselves.
    discChecked_ = usbChecked_ = folderChecked_ = false;
    if (owner_ != nullptr)
        owner_->ClearChosenTarget();
    for (auto& entry : entries_)
        entry->checked = false;
}

QString COutputTargetList::GetChosenTargetText() const
{
    // A picked folder takes precedence over any checked entry.
    if (!folderPath_.isEmpty())
        return folderPath_;
    for (const auto& entry : entries_) {
        if (entry->checked)
            return entry->record != nullptr ? entry->record->root : entry->name;
    }
    return QString();
}

// Marks the first entry of that kind in insertion order without unchecking the others, so callers
// call ClearChecks first.
TargetEntry* COutputTargetList::SelectFirstOfKind(int kind)
{
    for (auto& entry : entries_) {
        if (entry->kind == kind) {
            entry->checked = true;
            return entry.get();
        }
    }
    return nullptr;
}

TargetEntry* COutputTargetList::EntryOf(const ui::TreeItem* item) const
{
    for (const auto& entry : entries_) {
        if (entry->item == item)
            return entry.get();
    }
    return nullptr;
}

bool COutputTargetList::IsChecked(const ui::TreeItem* item) const
{
    // Fixed items answer from their flags; drive entries answer from their own check.
    if (item == nullptr)
        return false;
    if (item == folderItem_)
        return folderChecked_;
    if (item == discItem_)
        return discChecked_;
    if (item == usbItem_)
        return usbChecked_;
    const TargetEntry* entry = EntryOf(item);
    return entry != nullptr && entry->checked;
}

void COutputTargetList::ClickFixedDriveItem(ui::TreeItem* item, bool& checked, int kind)
{
    // checked is discChecked_ or usbChecked_. Clicking a group that is already checked unchecks
    // everything; otherwise the first drive of that kind is chosen, and if there is none a message
    // is shown and nothing stays checked.
    if (checked) {
        ClearChecks();
        return;
    }
    ClearChecks();
    if (TargetEntry* entry = SelectFirstOfKind(kind)) {
        checked = true;
        RedrawNow();
        Send(WM_TARGET_SELECTED, PointerParam(entry->record));
    } else {
        (void)item;
        ui::AppMessageBoxText(kTextNoDrive);
    }
}

void COutputTargetList::RunPickerFromClick()
{
    // folderChecked_ is set before the dialog opens so that the folder row shows checked while it
    // is open; a cancelled pick clears it again.
    pickerOpen_ = true;
    ClearChecks();
    folderChecked_ = true;
    PickFolder();
    if (folderPath_.isEmpty())
        ClearChecks();
    pickerOpen_ = false;
}

void COutputTargetList::OnItemClicked(ui::TreeItem* item)
{
    // The picker runs its own event loop; a click that reaches the list meanwhile is dropped.
    if (pickerOpen_)
        return;
    // Every click first drops the earlier folder choice and its pending state, so that choice
    // never survives a click on another target.
    Send(WM_LIST_CHANGED);
    folderPath_.clear();
    if (owner_ != nullptr)
        owner_->SetFolderPending(false);

    if (item == discItem_) {
        ClickFixedDriveItem(item, discChecked_, TargetEntry::kRecorder);
    } else if (item == usbItem_) {
        ClickFixedDriveItem(item, usbChecked_, TargetEntry::kRemovable);
    } else if (item == folderItem_) {
        if (folderChecked_)
            ClearChecks();
        else
            RunPickerFromClick();
    } else if (TargetEntry* entry = EntryOf(item)) {
        // The group flag is set along with the entry so that its group row also draws as checked.
        if (entry->checked) {
            ClearChecks();
        } else {
            ClearChecks();
            entry->checked = true;
            if (entry->kind == TargetEntry::kRecorder)
                discChecked_ = true;
            else
                usbChecked_ = true;
            RedrawNow();
            Send(WM_TARGET_SELECTED, PointerParam(entry->record));
        }
    }
    RedrawNow();
}

void COutputTargetList::OnLButtonDblClk(QPoint point)
{
    // Runs the base handler first. A double click on the folder item reopens the picker even when
    // a folder is already chosen, unless a picker is already open.
    CDragTreeList::OnLButtonDblClk(point);
    if (HitTest(point) == folderItem_ && folderItem_ != nullptr && !pickerOpen_) {
        pickerOpen_ = true;
        ClearChecks();
        PickFolder();
        if (folderPath_.isEmpty())
            ClearChecks();
        pickerOpen_ = false;
        RedrawNow();
    }
}

std::int64_t COutputTargetList::Capacity(const QString& path) const
{
    // Gives -1 when there is no drives_.
    return drives_ != nullptr ? drives_->GetTargetCapacity(path) : -1;
}

std::int64_t COutputTargetList::Used(const QString& path) const
{
    return drives_ != nullptr ? drives_->GetTargetUsed(path) : -1;
}

void COutputTargetList::PickFolder()
{
    folderChecked_ = true;
    discChecked_ = usbChecked_ = false;
    if (owner_ != nullptr)
        owner_->SetFolderPending(true);
    Send(WM_UPDATE_PROGRESS, 0, 0);

    // Any folder is a target, the root "/" included; only no answer means nothing was picked.
    const QString picked = picker_->PickFolder(parentWidget(), QString::fromLatin1(kPickerTitle));
    folderPath_ = picked;
    if (folderPath_.isEmpty()) {
        Send(WM_UPDATE_PROGRESS, 0, 0);
        return;
    }

    // A negative size is sent as 0 below.
    const std::int64_t size = owner_ != nullptr ? owner_->CompilationSizeForFolder() : 0;

    orvane::platform::Volume volume;
    const bool onVolume = drives_ != nullptr && drives_->VolumeOfPath(folderPath_, volume);
    // A folder on an optical volume is refused: the user is told and every choice is cleared.
    if (onVolume && volume.kind == orvane::platform::VolumeKind::Optical) {
        ui::AppMessageBoxText(kTextOpticalFolder);
        ClearChecks();
        folderPath_.clear();
        return;
    }

    const std::int64_t capacity = Capacity(folderPath_);
    const std::int64_t used = Used(folderPath_);
    // Reset so that no field from an earlier pick remains.
    folderRecord_ = DriveInfo();
    // With capacity 1000 and used 400, free is 600. Without drives_ both values are -1, so free is
    // 0.
    folderRecord_.free = capacity - used;
    folderRecord_.total = capacity;
    // The folder itself is measured, not the listed volume whose mount point holds its path: the
    // folder may lie on a tmpfs or FUSE mount, which is no listed volume and has its own space.
    folderRecord_.root = folderPath_;

    // The pointer is always to folderRecord_, so it stays the same across picks while a later pick
    // rewrites what it points to.
    Send(WM_TARGET_SELECTED, PointerParam(&folderRecord_));
    if (owner_ != nullptr)
        owner_->SetFolderPending(false);
    Send(WM_UPDATE_PROGRESS, static_cast<std::uintptr_t>(size < 0 ? 0 : size), 0);
    RedrawNow();
}

QRect COutputTargetList::GetHitRect(const ui::TreeItem* item) const
{
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    // Invalid or off-screen items get an empty rect; a visible item gets a full-width row 16
    // pixels high.
    return QRect(0, geometry_.topMargin + item->y, width(), 16);
}

QRect COutputTargetList::GetCheckRect(const ui::TreeItem* item) const
{
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    // The check area runs from the item's base, past the state image and the indent, to the right
    // edge. Its width is clamped at 0 for narrow lists.
    const int x = ItemBase(item) + geometry_.stateImageX + ui::ListGeometry::kIndent;
    return QRect(x, geometry_.topMargin + item->y, std::max(0, width() - x), 16);
}

int COutputTargetList::GetItemImage(const ui::TreeItem* item) const
{
    if (item == folderItem_)
        return kImageFolder;
    if (item == discItem_)
        return kImageDisc;
    if (item == usbItem_)
        return kImageUsb;
    // Drive entries draw no item image.
    return -1;
}

int COutputTargetList::GetStateImage(const ui::TreeItem* item) const
{
    return IsChecked(item) ? kCheckOn : kCheckOff;
}

// For example, "/mnt/x", 2000 and 500 give "/mnt/x \r\nDrive Capacity 2000KB\r\nDrive Free Space
// 500KB".
QString COutputTargetList::TipText(const QString& path, std::int64_t capacity, std::int64_t free) const
{
    // Filled piece by piece: the path is the user's and never part of a format.
    return path + QStringLiteral(" \r\nDrive Capacity ") + QString::number(capacity) + QStringLiteral("KB\r\nDrive Free Space ") + QString::number(free) + QStringLiteral("KB");
}

QString COutputTargetList::GetItemToolTip(QPoint point)
{
    ui::TreeItem* item = HitTest(point);
    if (item == nullptr)
        return QString();
    if (item == folderItem_) {
        // With no folder picked, the folder row shows a fixed notice.
        if (folderPath_.isEmpty())
            return QStringLiteral("No Drive Selected");
        const std::int64_t capacity = Capacity(folderPath_);
        return TipText(folderPath_, capacity, capacity - Used(folderPath_));
    }
    // Group rows have no tip.
    if (item == discItem_ || item == usbItem_)
        return QString();
    const TargetEntry* entry = EntryOf(item);
    if (entry == nullptr || entry->record == nullptr || drives_ == nullptr)
        return QString();
    const std::int64_t capacity = drives_->GetTargetCapacity(*entry->record);
    const std::int64_t used = drives_->GetTargetUsed(*entry->record);
    // Shows the record's root when it has one, otherwise the entry's name.
    const QString shown = entry->record->root.isEmpty() ? entry->name : entry->record->root;
    return TipText(shown, capacity, capacity - used - 1);
}

}  // namespace orvane::app
