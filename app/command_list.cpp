#include "app/command_list.h"

#include "app/file_list_tree.h"
#include "platform/app_messages.h"
#include "ui/skin.h"
#include "ui/string_table.h"

namespace orvane::app {

CCommandList::CCommandList(ui::CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId,
                           int disabledBitmapId, QWidget* parent)
    : CDragTreeList(scrollBar, backgroundId, normalBitmapId, disabledBitmapId, parent)
{
    // Both strips hold the same twelve pictures, the second one faded for the disabled look.
    ownImages_ = ui::CImageList(ui::SkinImage(normalBitmapId), 16, 16);
    BaseImageList(0) = ui::CImageList(ui::SkinImage(disabledBitmapId), 16, 16);
    SetImageLists(&ownImages_, &BaseImageList(0));
    SetGeometry(ui::ListGeometry::Command());
}

void CCommandList::FillItems()
{
    addRow_ = InsertItem(ui::TableText(kTextAddFiles), QString());
    deleteRow_ = InsertItem(ui::TableText(kTextDeleteSelection), QString());
    clearRow_ = InsertItem(ui::TableText(kTextClearList), QString());
    // The console plays nothing without its player program on the disc, so it has a row too.
    playerRow_ = InsertItem(ui::TableText(kTextAddPlayer), QString());
}

int CCommandList::GetItemImage(const ui::TreeItem* item) const
{
    if (item == nullptr)
        return -1;
    if (item == addRow_)
        return 4;
    if (item == deleteRow_)
        return 6;
    if (item == clearRow_)
        return 7;
    if (item == playerRow_)
        return 11;
    return -1;
}

QRect CCommandList::GetHitRect(const ui::TreeItem* item) const
{
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    return QRect(0, item->y + 27, width(), 16);
}

void CCommandList::OnLButtonDown(QPoint point)
{
    CDragTreeList::OnLButtonDown(point);
    if (owner_ == nullptr)
        return;
    ui::TreeItem* row = HitTest(point);
    if (row == nullptr || (row != addRow_ && row != deleteRow_ && row != clearRow_ && row != playerRow_))
        return;
    // The compilation's size is stale from here on, whatever the command then does.
    orvane::platform::SendAppMessage(owner_->CommandWindow(), WM_LIST_CHANGED, 0, 0);
    if (row == addRow_)
        owner_->OnAddFiles();
    else if (row == deleteRow_)
        owner_->OnDeleteSelected();
    else if (row == clearRow_)
        owner_->OnClearList();
    else if (CFileListTree* list = owner_->CompilationList())
        list->AddPlayerProgram();
}

}  // namespace orvane::app
