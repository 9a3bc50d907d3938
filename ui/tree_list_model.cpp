/*
 * Keeps a list's items as records owned by allItems_, with items_ as the lookup set that validates
 * pointers, and a tree of parent, child and sibling links under a hidden root. Every change that
 * moves rows follows the same order: link or unlink, then RecalcLayout numbers the visible rows
 * depth first and updates the scroll bar, then Refresh picks the rows in the scroll window, places
 * them and repaints. The selection, scroll position and row height are shared by these steps. The
 * window supplies the drawing area, hit rectangles, repaint and scroll bar through the virtual
 * hooks.
 */
#include "ui/tree_list_model.h"

#include <algorithm>

namespace orvane::ui {

TreeListModel::TreeListModel()
{
    // The root is never shown but must count as expanded, or NumberChildren would give no
    // top-level item a row.
    root_.expanded = true;
    root_.owner = &root_;
}

TreeListModel::~TreeListModel() = default;

bool TreeListModel::IsValidItem(const TreeItem* item) const
{
    // Looked up, never read through: the pointer may be stale or another list's.
    return item != nullptr && items_.count(item) != 0;
}

TreeItem* TreeListModel::InsertItem(const QString& text, const QString& subText, TreeItem* parent,
                                    const TreeItem* insertAfter)
{
    return InsertItem(text, subText, -1, -1, parent, insertAfter);
}

TreeItem* TreeListModel::InsertItem(const QString& text, const QString& subText, std::int32_t image,
                                    std::intptr_t data, TreeItem* parent, const TreeItem* insertAfter)
{
    // A null parent means top level; any other pointer must be one of this list's items, or
    // nothing is created.
    if (parent != nullptr && !IsValidItem(parent))
        return nullptr;
    // The record is owned by allItems_, which keeps insertion order; items_ only holds the address
    // for lookups.
    auto record = std::make_unique<TreeItem>();
    TreeItem* item = record.get();
    item->text = text;
    item->subText = subText;
    item->image = image;
    item->data = data;
    item->reserved = 0;
    item->owner = &root_;
    item->parent = parent != nullptr ? parent : &root_;
    allItems_.push_back(std::move(record));
    items_.insert(item);
    // Link needs the parent set first; the layout and refresh after it give the new item its row
    // and, when that row is in range, its place on screen.
    Link(item, item->parent, insertAfter);
    RecalcLayout();
    Refresh();
    return item;
}

void TreeListModel::Link(TreeItem* item, TreeItem* parent, const TreeItem* insertAfter)
{
    // A parent with no children takes the item as its only child, whatever insertAfter says.
    TreeItem* first = parent->firstChild;
    if (first == nullptr) {
        parent->firstChild = item;
        return;
    }
    if (insertAfter == kInsertFirst || insertAfter == kInsertFirstToo) {
        item->next = first;
        first->previous = item;
        parent->firstChild = item;
        return;
    }
    // After the named sibling, or after the last one when it isn't among the siblings. The
    // pointer is only compared, never followed.
    TreeItem* after = first;
    // With kInsertLast the loop never breaks, so after ends on the last sibling. Example: siblings
    // A, B, C with insertAfter B stop at B, giving A, B, item, C.
    for (TreeItem* sibling = first; sibling != nullptr; sibling = sibling->next) {
        after = sibling;
        if (insertAfter != kInsertLast && sibling == insertAfter)
            break;
    }
    item->previous = after;
    item->next = after->next;
    if (after->next != nullptr)
        after->next->previous = item;
    after->next = item;
}

int TreeListModel::DeleteItem(TreeItem* item)
{
    if (!IsValidItem(item))
        return 0;
    RemoveSubtree(item);
    AfterDeletion();
    return 1;
}

void TreeListModel::RemoveSubtree(TreeItem* item)
{
    // The item is unlinked from its parent and siblings first; its own firstChild is left intact
    // so the walk below can still reach the subtree.
    TreeItem* parent = item->parent;
    if (parent->firstChild == item)
        parent->firstChild = item->next;
    if (item->previous != nullptr)
        item->previous->next = item->next;
    if (item->next != nullptr)
        item->next->previous = item->previous;

    // The subtree, found by walking down from the item (its records are all live).
    std::unordered_set<const TreeItem*> doomed;
    std::vector<TreeItem*> pending{item};
    while (!pending.empty()) {
        TreeItem* current = pending.back();
        pending.pop_back();
        doomed.insert(current);
        for (TreeItem* child = current->firstChild; child != nullptr; child = child->next)
            pending.push_back(child);
    }
    // The selection is dropped when it lies inside the subtree, so it is never left pointing at a
    // freed record.
    if (selected_ != nullptr && doomed.count(selected_) != 0)
        selected_ = nullptr;
    for (const TreeItem* gone : doomed)
        items_.erase(gone);
    // Erasing the records from allItems_ destroys them, so rowsShown_ is purged too; HitTest and
    // painting then never reach a freed item.
    std::erase_if(allItems_, [&doomed](const std::unique_ptr<TreeItem>& record) {
        return doomed.count(record.get()) != 0;
    });
    std::erase_if(rowsShown_, [&doomed](TreeItem* shown) { return doomed.count(shown) != 0; });
}

void TreeListModel::AfterDeletion()
{
    RecalcLayout();
    // The scroll bar clamps its position to the shorter tree; once it is back at the top, so is
    // the list.
    if (HasScrollBar() && ScrollBarPosition() == 0 && scrollPosition_ != 0) {
        scrollPosition_ = 0;
        RecalcLayout();
    }
    Refresh();
}

int TreeListModel::DeleteAllItems()
{
    // The root's link, the shown rows and the lookup set are cleared before the records are freed,
    // so nothing keeps a pointer to them.
    root_.firstChild = nullptr;
    rowsShown_.clear();
    items_.clear();
    allItems_.clear();
    selected_ = nullptr;
    RecalcLayout();
    Refresh();
    return 1;
}

int TreeListModel::Expand(TreeItem* item, int code)
{
    if (!IsValidItem(item))
        return 0;
    switch (code) {
    case kExpandCollapse:
        item->expanded = false;
        break;
    case kExpandExpand:
        item->expanded = true;
        break;
    case kExpandToggle:
        item->expanded = !item->expanded;
        break;
    default:
        item->expanded = false;
        // Each RemoveSubtree unlinks the current first child, which moves its next sibling into
        // firstChild, so the loop ends when none remain; the layout then runs once, and only when
        // something was deleted.
        if (item->firstChild != nullptr) {
            while (item->firstChild != nullptr)
                RemoveSubtree(item->firstChild);
            AfterDeletion();
        }
        break;
    }
    return 1;
}

bool TreeListModel::SetSelectedItem(TreeItem* item)
{
    if (item != nullptr && !IsValidItem(item))
        return false;
    selected_ = item;
    return true;
}

TreeItem* TreeListModel::GetParentItem(const TreeItem* item) const
{
    // A top-level item's parent is the hidden root, which callers never get back.
    if (!IsValidItem(item) || item->parent == &root_)
        return nullptr;
    return item->parent;
}

TreeItem* TreeListModel::GetNextSiblingItem(const TreeItem* item) const
{
    return IsValidItem(item) ? item->next : nullptr;
}

TreeItem* TreeListModel::GetChildItem(const TreeItem* item) const
{
    return IsValidItem(item) ? item->firstChild : nullptr;
}

QString TreeListModel::GetItemText(const TreeItem* item) const
{
    return IsValidItem(item) ? item->text : QString();
}

int TreeListModel::SetItemText(TreeItem* item, const QString& text)
{
    if (!IsValidItem(item))
        return 0;
    item->text = text;
    Refresh();
    return 1;
}

int TreeListModel::SetItemSubText(TreeItem* item, const QString& text)
{
    if (!IsValidItem(item))
        return 0;
    item->subText = text;
    Refresh();
    return 1;
}

QRect TreeListModel::GetHitRect(const TreeItem*) const
{
    // An empty rectangle contains no point, so without a window HitTest finds nothing.
    return QRect();
}

TreeItem* TreeListModel::HitTest(QPoint point)
{
    // Only rows on screen are tested, in row order, so a hidden or scrolled-off item is never hit
    // and the topmost matching row wins.
    for (TreeItem* item : rowsShown_) {
        if (GetHitRect(item).contains(point))
            return item;
    }
    return nullptr;
}

void TreeListModel::RecalcLayout()
{
    // Every record is reset, including those under collapsed parents, so none keeps a stale row or
    // on-screen flag.
    for (const auto& item : allItems_) {
        item->onScreen = false;
        item->inRows = false;
        item->row = -1;
        item->y = 0;
        item->depth = 0;
    }
    rowCount_ = 0;
    NumberChildren(&root_, true, 0);
    UpdateScrollBar();
}

void TreeListModel::NumberChildren(TreeItem* item, bool shown, int depth)
{
    // Rows are numbered depth first in sibling order, and a child gets one only when its parent is
    // shown and expanded. Example: collapsed top-level A with child A1, then B: A is row 0, A1
    // gets -1 and passes shown false to its own children, and B is row 1.
    for (TreeItem* child = item->firstChild; child != nullptr; child = child->next) {
        child->onScreen = false;
        if (shown && item->expanded) {
            child->row = rowCount_++;
            child->inRows = true;
        } else {
            child->row = -1;
            child->inRows = false;
        }
        // Depth counts from 0 at the top level, whether or not the row is shown.
        child->depth = depth;
        NumberChildren(child, child->inRows, depth + 1);
    }
}

void TreeListModel::Refresh()
{
    GetListClientRect();
    const int height = listRect_.height();
    // Example: height 200, row height 17 and position 0 give last = (200 - 30) / 17 = 10, so rows
    // 0 to 10 are chosen; a fractional position is truncated at both ends.
    const int first = static_cast<int>(scrollPosition_);
    const int last = static_cast<int>(scrollPosition_ + static_cast<double>(height - 30) / rowHeight_);
    rowsShown_.clear();
    for (const auto& item : allItems_) {
        if (!item->inRows)
            continue;
        item->onScreen = first <= item->row && item->row <= last;
        if (item->onScreen)
            rowsShown_.push_back(item.get());
    }
    // allItems_ is in insertion order, not row order, so the chosen items are sorted by row before
    // their places are given.
    std::stable_sort(rowsShown_.begin(), rowsShown_.end(),
                     [](const TreeItem* a, const TreeItem* b) { return a->row < b->row; });
    // Places are set here rather than while painting, so that a click before the next paint hits
    // the row it lands on.
    for (std::size_t k = 0; k < rowsShown_.size(); ++k)
        rowsShown_[k]->y = static_cast<int>(k) * rowHeight_;
    PaintList();
}

void TreeListModel::RedrawItem(TreeItem*)
{
    // The whole list is refreshed; the item is not used.
    Refresh();
}

void TreeListModel::EnsureVisible()
{
    // Nothing to scroll to without a selected row (a selection under a collapsed parent has none).
    if (selected_ == nullptr || !selected_->inRows)
        return;
    GetListClientRect();
    // Example: height 170 and row height 17 give a page of 10. At position 0, row 12 scrolls to 12
    // - 10 + 2 = 4 and row 9 to 1, while row 8 needs no scroll and returns without refreshing.
    const int page = listRect_.height() / rowHeight_;
    const int row = selected_->row;
    if (row < scrollPosition_)
        scrollPosition_ = row;
    else if (scrollPosition_ + page <= row + 1)
        scrollPosition_ = std::max(row - page + 2, 0);
    else
        return;
    Refresh();
}

void TreeListModel::SetRedraw(bool redraw)
{
    // Only the flag is stored: UpdateScrollBar skips its work while it is off, and nothing is
    // repainted here.
    redraw_ = redraw;
}

void TreeListModel::SetRowHeight(int height)
{
    // The clamp keeps the value within the 16-bit field and at least 1, since Refresh,
    // EnsureVisible and UpdateScrollBar divide by it.
    rowHeight_ = static_cast<std::int16_t>(std::clamp(height, 1, 0x7fff));
}

void TreeListModel::UpdateScrollBar()
{
    if (!HasScrollBar() || !redraw_)
        return;
    GetListClientRect();
    // The page is floored at 0 for an area with negative height; the position passed is the scroll
    // position truncated to a whole row.
    ShowScrollBarRows(rowCount_, std::max(listRect_.height() / rowHeight_, 0), static_cast<int>(scrollPosition_));
}

std::vector<TreeItem*> TreeListModel::AllItems() const
{
    // Only pointers are copied: the records stay owned by the model and are freed by a later
    // deletion.
    std::vector<TreeItem*> items;
    items.reserve(allItems_.size());
    for (const auto& item : allItems_)
        items.push_back(item.get());
    return items;
}

}  // namespace orvane::ui
