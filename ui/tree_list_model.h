#pragma once
// The item half of every owner-drawn list: the tree of TreeItem records, the selection, the
// numbering of rows, the choice of the rows on screen and what the list's scroll bar is to show.
// It draws nothing, handles no input, and needs no window and no scroll bar.
//
// The list window (CTreeListBase) derives from QWidget and from this class: it supplies the list's
// drawing area (GetListClientRect), the items' hit rectangles (GetHitRect), the repaint
// (PaintList) and its scroll bar (the ScrollBar hooks), and calls the operations here from its
// painting and input handlers.
//
// Items are validated by looking them up among the list's own items, never by reading through the
// pointer, so a pointer of another list, of the root or of a deleted item is refused (0 or none).

#include "ui/tree_item.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace orvane::ui {

// Where InsertItem puts a new item among its siblings: after the last one, first, or (any item
// pointer) after that sibling; a sibling that isn't there counts as the last one.
inline const TreeItem* const kInsertLast = nullptr;
inline const TreeItem* const kInsertFirst = reinterpret_cast<const TreeItem*>(std::intptr_t{-1});
inline const TreeItem* const kInsertFirstToo = reinterpret_cast<const TreeItem*>(std::intptr_t{-2});

// Codes of Expand. Any other code collapses the item and deletes its children.
inline constexpr int kExpandCollapse = 1;
inline constexpr int kExpandExpand = 2;
inline constexpr int kExpandToggle = 3;

class TreeListModel {
public:
    TreeListModel();
    virtual ~TreeListModel();
    TreeListModel(const TreeListModel&) = delete;
    TreeListModel& operator=(const TreeListModel&) = delete;

    // Creates an item under `parent` (none: top level) and returns it; none when `parent` is not
    // an item of this list.
    TreeItem* InsertItem(const QString& text, const QString& subText, std::int32_t image,
                         std::intptr_t data, TreeItem* parent = nullptr,
                         const TreeItem* insertAfter = kInsertLast);
    // The same with no image and no data (-1).
    TreeItem* InsertItem(const QString& text, const QString& subText, TreeItem* parent = nullptr,
                         const TreeItem* insertAfter = kInsertLast);
    // Deletes the item and its whole subtree (and the selection with them); 1, or 0 when the item
    // is not one of this list's.
    int DeleteItem(TreeItem* item);
    int DeleteAllItems();
    // 1 collapses, 2 expands, 3 toggles; any other code collapses and deletes the children. Only
    // the flag changes: the caller lays the list out. 1, or 0 for an item not of this list.
    virtual int Expand(TreeItem* item, int code);

    TreeItem* GetSelectedItem() const { return selected_; }
    // Selects `item` (none clears the selection); an item not of this list is refused.
    bool SetSelectedItem(TreeItem* item);
    // None for a top-level item.
    TreeItem* GetParentItem(const TreeItem* item) const;
    TreeItem* GetNextSiblingItem(const TreeItem* item) const;
    TreeItem* GetChildItem(const TreeItem* item) const;
    // The item's text; empty when the item is not of this list.
    QString GetItemText(const TreeItem* item) const;
    int SetItemText(TreeItem* item, const QString& text);
    int SetItemSubText(TreeItem* item, const QString& text);
    // The first item on screen whose hit rectangle holds `point` (the list's pixels), or none.
    TreeItem* HitTest(QPoint point);

    // Numbers the rows again and updates the scroll bar.
    void RecalcLayout();
    // Chooses the rows on screen again and repaints.
    void Refresh();
    void RedrawItem(TreeItem* item);
    // Scrolls so that the selected item is on screen.
    virtual void EnsureVisible();
    // While off, the scroll bar is not updated.
    virtual void SetRedraw(bool redraw);
    // Gives the scroll bar, when the list has one, the range 0 to the row count, a page of the
    // rows that fit and the first row shown as its position.
    void UpdateScrollBar();

    bool IsValidItem(const TreeItem* item) const;
    const TreeItem* Root() const { return &root_; }
    // Every item, in insertion order.
    std::vector<TreeItem*> AllItems() const;
    // The items on screen, by row.
    const std::vector<TreeItem*>& RowsShown() const { return rowsShown_; }
    int RowCount() const { return rowCount_; }
    double ScrollPosition() const { return scrollPosition_; }
    void SetScrollPosition(double position) { scrollPosition_ = position; }
    int RowHeight() const { return rowHeight_; }
    void SetRowHeight(int height);
    bool Redraw() const { return redraw_; }
    QRect ListRect() const { return listRect_; }

protected:
    // Stores the list's drawing area in listRect_ before each use. The model keeps whatever is
    // stored; the list window measures itself.
    virtual void GetListClientRect() {}
    // The rectangle of `item` that clicks hit; the model alone knows none.
    virtual QRect GetHitRect(const TreeItem* item) const;
    // Repaints the list after the rows on screen changed; nothing without a window.
    virtual void PaintList() {}
    // The list's scroll bar: whether there is one, the row it stands at, and what it is to show
    // (rows 0 to `rows`, `page` rows at a time, `first` shown first). None without a window.
    virtual bool HasScrollBar() const { return false; }
    virtual int ScrollBarPosition() const { return 0; }
    virtual void ShowScrollBarRows(int /*rows*/, int /*page*/, int /*first*/) {}

    QRect listRect_;

private:
    void Link(TreeItem* item, TreeItem* parent, const TreeItem* insertAfter);
    // Takes `item` and its subtree out of the tree and frees them, without laying out.
    void RemoveSubtree(TreeItem* item);
    // Lays out after items went, back to the top when the scroll bar went there, and repaints.
    void AfterDeletion();
    void NumberChildren(TreeItem* item, bool shown, int depth);

    TreeItem root_;
    std::vector<std::unique_ptr<TreeItem>> allItems_;
    std::unordered_set<const TreeItem*> items_;
    std::vector<TreeItem*> rowsShown_;
    int rowCount_ = 0;
    TreeItem* selected_ = nullptr;
    double scrollPosition_ = 0;
    bool redraw_ = true;
    std::int16_t rowHeight_ = 17;
};

}  // namespace orvane::ui
