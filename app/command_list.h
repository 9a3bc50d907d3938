#pragma once
// The command list ("_EditCompilationTree"): the small list at the main window's left whose rows
// are commands on the compilation: add files, delete the selected entries, clear the list and add
// the player program. A press on a row runs its command at once, before the button comes up.

#include "ui/drag_tree_list.h"

namespace orvane::app {

class CFileListTree;

// What the command rows call on the main window.
class CommandListOwner {
public:
    virtual ~CommandListOwner() = default;
    // The window WM_LIST_CHANGED goes to.
    virtual QObject* CommandWindow() = 0;
    virtual void OnAddFiles() = 0;
    virtual void OnDeleteSelected() = 0;
    virtual void OnClearList() = 0;
    // The compilation list, for the player program's row.
    virtual CFileListTree* CompilationList() = 0;
};

class CCommandList : public ui::CDragTreeList {
    Q_OBJECT
public:
    // Text-table entries of the rows.
    static constexpr int kTextAddFiles = 157;
    static constexpr int kTextDeleteSelection = 158;
    static constexpr int kTextClearList = 159;
    static constexpr int kTextAddPlayer = 160;

    // The main window passes no scroll bar, 153, 150 and 149.
    CCommandList(ui::CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId, int disabledBitmapId,
                 QWidget* parent = nullptr);

    // Makes the rows from the text table as it is now.
    void FillItems();
    // Presses run no command until the owner is set. Not owned.
    void SetMainWindow(CommandListOwner* owner) { owner_ = owner; }

    ui::TreeItem* AddRow() const { return addRow_; }
    ui::TreeItem* DeleteRow() const { return deleteRow_; }
    ui::TreeItem* ClearRow() const { return clearRow_; }
    ui::TreeItem* PlayerRow() const { return playerRow_; }

    int GetItemImage(const ui::TreeItem* item) const override;
    QRect GetHitRect(const ui::TreeItem* item) const override;
    void OnLButtonDown(QPoint point) override;

private:
    ui::TreeItem* addRow_ = nullptr;
    ui::TreeItem* deleteRow_ = nullptr;
    ui::TreeItem* clearRow_ = nullptr;
    ui::TreeItem* playerRow_ = nullptr;
    CommandListOwner* owner_ = nullptr;
};

}  // namespace orvane::app
