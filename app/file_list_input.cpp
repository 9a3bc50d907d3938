// The compilation list's behaviour towards the user: the convert buttons' looks and presses, the
// multiple selection, the Delete key and dropping files.

#include "app/file_list_tree.h"

#include "platform/app_messages.h"
#include "ui/message_box_service.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

using namespace orvane::conversion;

namespace orvane::app {

namespace {

// The looks are offsets added to a row's normal image, so each convert button has three images in
// a row: a row whose normal image is 3 shows 4 when pressed and 5 under the pointer.
constexpr int kLookNormal = 0;
constexpr int kLookPressed = 1;
constexpr int kLookHover = 2;

// Turns Qt's button and modifier state into the MK_ bits that SelectOnClick and OnLButtonUp test;
// other buttons and keys are dropped.
unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= ui::MK_LBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= ui::MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= ui::MK_CONTROL;
    return flags;
}

}  // namespace

// ---- Row images

int CFileListTree::NormalImage(const CMediaItem* entry) const
{
    // Returns the first of a status's three button images (0, 3 or 6); -1 means the row has no
    // button, which is the case for other files and for any status not listed here.
    if (entry->kind == MEDIA_OTHER)
        return -1;
    switch (entry->status) {
    case MEDIA_PLAYABLE: return 0;
    case MEDIA_NEEDS_CONVERSION: return 3;
    case MEDIA_MARGINAL: return 6;
    default: return -1;
    }
}

// For example, a marginal entry (normal 6) gets 7 when pressed and 8 under the pointer.
void CFileListTree::SetLook(CMediaItem* entry, int look)
{
    // Rows without a button never get one.
    const int normal = NormalImage(entry);
    entry->SetRowImage(normal < 0 ? entry->GetRowImage() : normal + look);
}

// The drag list asks for images by row; a row without an entry has none (-1).
int CFileListTree::GetItemImage(const ui::TreeItem* item) const
{
    const CMediaItem* entry = EntryOfRow(item);
    return entry != nullptr ? entry->GetRowImage() : -1;
}

void CFileListTree::ResetRowImage(ui::TreeItem* row)
{
    if (CMediaItem* entry = EntryOfRow(row)) {
        SetLook(entry, kLookNormal);
        RedrawItem(row);
    }
}

// The two remembered rows are reset and redrawn, while every other entry only has its look reset.
// `except` keeps its look, so the row being pressed is not switched back to normal.
void CFileListTree::ResetRowImages(ui::TreeItem* except)
{
    if (previousHovered_ != except)
        ResetRowImage(previousHovered_);
    if (hovered_ != except)
        ResetRowImage(hovered_);
    for (auto& entry : entries_)
        if (RowOf(entry.get()) != except)
            SetLook(entry.get(), kLookNormal);
}

void CFileListTree::ShowPressedImage(ui::TreeItem* row)
{
    if (CMediaItem* entry = EntryOfRow(row)) {
        SetLook(entry, kLookPressed);
        RedrawItem(row);
    }
}

void CFileListTree::ShowHoverImage(ui::TreeItem* row)
{
    if (CMediaItem* entry = EntryOfRow(row)) {
        SetLook(entry, kLookHover);
        RedrawItem(row);
    }
}

// Pressed images are the normal ones plus one (1, 4, 7), so this finds the first entry, in list
// order, whose button is down.
ui::TreeItem* CFileListTree::FindPressedRow() const
{
    for (const auto& entry : entries_) {
        const int image = entry->GetRowImage();
        if (image == 1 || image == 4 || image == 7)
            return RowOf(entry.get());
    }
    return nullptr;
}

// ---- Geometry and the drag list's callbacks

QRect CFileListTree::GetHitRect(const ui::TreeItem* item) const
{
    // The clickable band is 16 pixels tall, starts at the row's top plus the top margin and spans
    // the width less 20 pixels. An empty rectangle, for an invalid or off-screen row, contains no
    // point.
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    return QRect(0, item->y + geometry_.topMargin, width() - 20, 16);
}

QString CFileListTree::GetItemToolTip(QPoint point)
{
    // The tip is the entry's source path; there is no tip over empty space.
    const CMediaItem* entry = EntryOfRow(HitTest(point));
    return entry != nullptr ? PathText(entry->sourcePath) : QString();
}

int CFileListTree::PrepareDrag(QPoint)
{
    return 0;
}

int CFileListTree::OnDragEnter(QWidget*, const ui::DropPaths&, unsigned, QPoint)
{
    // Marks the drag as entered, which OnDragOver needs before it will answer with copy. Drops are
    // refused while a batch is filling the list or a disc job is running.
    dragAccepted_ = true;
    return AddsRefused() ? ui::DROPEFFECT_NONE : ui::DROPEFFECT_COPY;
}

int CFileListTree::OnDragOver(QWidget*, const ui::DropPaths&, unsigned, QPoint)
{
    return dragAccepted_ && !AddsRefused() ? ui::DROPEFFECT_COPY : ui::DROPEFFECT_NONE;
}

void CFileListTree::OnDragLeave(QWidget*)
{
    // Leaving over the bottom edge scrolls on, so a drag can reach rows below.
    const QPoint cursor = QCursor::pos();
    // The list's rectangle in screen terms. The cursor must be strictly inside it horizontally and
    // at or below its bottom edge.
    const QRect window(mapToGlobal(QPoint(0, 0)), size());
    if (cursor.x() > window.left() && cursor.x() < window.left() + window.width() &&
        cursor.y() >= window.top() + window.height() && ScrollBar() != nullptr) {
        // Scrolls one step, then tells the list the new thumb position so the rows move with it.
        ScrollBar()->SetScrollPos(ScrollBar()->GetScrollPos() + 1);
        OnVScroll(ui::SB_THUMBPOSITION, ScrollBar()->GetScrollPos(), ScrollBar());
    }
}

// ---- Pointer

bool CFileListTree::InHotZone(QPoint point, ui::TreeItem** row)
{
    // The row under the point is stored even when the point misses the button zone. The zone is
    // open at both ends, relative to the image's x.
    ui::TreeItem* hit = HitTest(point);
    *row = hit;
    const int imageX = geometry_.imageX;
    return hit != nullptr && point.x() > imageX + kHotZoneFrom && point.x() < imageX + kHotZoneTo;
}

void CFileListTree::OnMouseMove(unsigned, QPoint point)
{
    ui::TreeItem* row = nullptr;
    if (InHotZone(point, &row)) {
        // While the button is held, sliding onto another row's button moves the press there, and
        // the release converts that row's entry.
        if (buttonPressed_) {
            ResetRowImages(row);
            hovered_ = row;
            previousHovered_ = nullptr;
            ShowPressedImage(row);
        } else if (row != hovered_) {
            // The row left behind is remembered so ResetRowImages can restore it.
            previousHovered_ = hovered_;
            hovered_ = row;
            // The hover report comes after a millisecond's rest; here it is the move itself.
            mouseTracking_ = true;
            OnMouseHover();
        }
        return;
    }
    // Off every button, all looks are reset and the hover memory is cleared, so coming back to the
    // same row shows the hover again.
    ResetRowImages(nullptr);
    hovered_ = nullptr;
    previousHovered_ = nullptr;
}

void CFileListTree::OnMouseHover()
{
    ResetRowImages(nullptr);
    ShowHoverImage(hovered_);
}

void CFileListTree::OnMouseLeave()
{
    mouseTracking_ = false;
    ResetRowImages(nullptr);
}

void CFileListTree::mouseMoveEvent(QMouseEvent* event)
{
    CDragTreeList::mouseMoveEvent(event);
    OnMouseMove(MouseFlags(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CFileListTree::leaveEvent(QEvent* event)
{
    CDragTreeList::leaveEvent(event);
    OnMouseLeave();
}

void CFileListTree::mousePressEvent(QMouseEvent* event)
{
    // OnLButtonDown takes no flags; it reads the ones stored here when it selects.
    pressFlags_ = MouseFlags(event->buttons(), event->modifiers());
    CDragTreeList::mousePressEvent(event);
}

void CFileListTree::mouseReleaseEvent(QMouseEvent* event)
{
    // At release, buttons() no longer includes the left button, so the flags passed on carry only
    // Ctrl and Shift.
    CDragTreeList::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(MouseFlags(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CFileListTree::OnLButtonDown(QPoint point)
{
    // A press over the visible skin scroll bar is passed to it in screen coordinates.
    if (ui::CSkinScrollBar* bar = ScrollBar(); bar != nullptr && bar->isVisible()) {
        QPoint screen = mapToGlobal(point);
        if (bar->IsPointInside(screen))
            bar->OnLButtonDown(screen);
    }
    CDragTreeList::OnLButtonDown(point);
    // Set before the replayed move, so the row under the point shows its pressed button at once.
    buttonPressed_ = true;
    OnMouseMove(0, point);
    RepaintNow();
    // The first shown row whose hit rectangle contains the point is the one clicked.
    for (ui::TreeItem* row : std::vector<ui::TreeItem*>(RowsShown())) {
        if (GetHitRect(row).contains(point)) {
            SelectOnClick(row, pressFlags_);
            break;
        }
    }
}

void CFileListTree::OnLButtonUp(unsigned flags, QPoint point)
{
    for (ui::TreeItem* row : std::vector<ui::TreeItem*>(RowsShown())) {
        if (GetHitRect(row).contains(point)) {
            // A plain click leaves that row as the only selection and the anchor for a later Shift
            // click. With Ctrl or Shift held, the selection was already made at the press.
            if (!(flags & (ui::MK_CONTROL | ui::MK_SHIFT))) {
                ClearSelection();
                Select(row);
                SetSelectedItem(row);
            }
            Refresh();
            break;
        }
    }
    // The entry converted is the one whose button shows pressed, which may not be the row released
    // over; with no pressed button, nothing runs.
    ui::TreeItem* pressed = FindPressedRow();
    CMediaItem* entry = EntryOfRow(pressed);
    // No conversion while a disc job reads the compilation or a batch fills it.
    if (entry != nullptr && !AddsRefused()) {
        // The file went away after it was listed: the user is told, the entry is removed at once
        // and the new total is reported.
        if (!FileExists(entry)) {
            ui::AppMessageBoxText(kTextFileVanished);
            RemoveItem(entry, true);
            ReportSize();
        } else if (convert_) {
            // Each run that switches the entry has its row brought up to date (OnEntryConverted).
            // Taking the size removes the entries whose files went away meanwhile, this one among
            // them when its new file is gone already, so nothing of the entry is read after that.
            convert_(*entry, owner_);
            // Forces UpdateTotalSize to recount rather than return the previous total. The disc
            // rule applies only when a target is chosen and it is a recorder.
            sizeChanged_ = true;
            const bool recorder = owner_ != nullptr && owner_->HasChosenTarget() && owner_->ChosenTargetIsRecorder();
            const std::int64_t size = UpdateTotalSize(recorder);
            if (parentWidget() != nullptr)
                orvane::platform::SendAppMessage(parentWidget(), WM_UPDATE_PROGRESS,
                                                 static_cast<std::uintptr_t>(size), 0);
        }
    }
    // Press state cleared, then the move is replayed at the release point so the button under the
    // pointer shows hover again.
    buttonPressed_ = false;
    ResetRowImages(nullptr);
    RepaintNow();
    hovered_ = nullptr;
    previousHovered_ = nullptr;
    OnMouseMove(0, point);
}

// ---- Selection

bool CFileListTree::Select(ui::TreeItem* row)
{
    // The root, null and invalid rows are refused. A row already in the array is only marked
    // again, never added twice.
    if (row == nullptr || !IsValidItem(row) || row == Root())
        return false;
    row->marked = true;
    if (std::find(selection_.begin(), selection_.end(), row) == selection_.end())
        selection_.push_back(row);
    return true;
}

void CFileListTree::Deselect(ui::TreeItem* row)
{
    if (row == nullptr)
        return;
    if (row == GetSelectedItem())
        SetSelectedItem(nullptr);
    row->marked = false;
    // The slot is set to null rather than erased, so positions stay put; CountSelected and
    // DeleteSelected skip null slots.
    std::replace(selection_.begin(), selection_.end(), row, static_cast<ui::TreeItem*>(nullptr));
}

void CFileListTree::ClearSelection()
{
    for (ui::TreeItem* item : AllItems())
        item->marked = false;
    selection_.clear();
    selection_.shrink_to_fit();
}

int CFileListTree::CountSelected() const
{
    // Only slots that are not null and whose row is still marked count.
    return static_cast<int>(std::count_if(selection_.begin(), selection_.end(),
                                          [](const ui::TreeItem* row) { return row != nullptr && row->marked; }));
}

std::vector<ui::TreeItem*> CFileListTree::GetRowRange(ui::TreeItem* from, ui::TreeItem* to) const
{
    if (from == nullptr || to == nullptr)
        return {};
    if (from == to)
        return {from};
    // From the one made first to the other, in display order.
    const std::vector<ui::TreeItem*> all = AllItems();
    // Positions in AllItems decide which end comes first. For example, from the fifth row to the
    // second gives rows two to five.
    const auto a = std::find(all.begin(), all.end(), from);
    const auto b = std::find(all.begin(), all.end(), to);
    if (a == all.end() || b == all.end())
        return {};
    ui::TreeItem* item = a < b ? from : to;
    ui::TreeItem* last = a < b ? to : from;
    std::vector<ui::TreeItem*> range;
    // Walks in display order: into the first child, else to the next sibling, climbing to a
    // parent's next when there is none. The walk stops at `last` or when it would leave the root's
    // children.
    while (item != nullptr) {
        range.push_back(item);
        if (item == last)
            break;
        if (item->firstChild != nullptr) {
            item = item->firstChild;
            continue;
        }
        while (item != nullptr && item->next == nullptr)
            item = item->parent == Root() ? nullptr : item->parent;
        if (item != nullptr)
            item = item->next;
    }
    return range;
}

int CFileListTree::SelectOnClick(ui::TreeItem* row, unsigned flags)
{
    // Ctrl toggles one row, and the first row selected becomes the anchor. Shift replaces the
    // selection with the range from the anchor, or from this row when there is none.
    if (flags & ui::MK_CONTROL) {
        if (row->marked) {
            Deselect(row);
        } else {
            if (CountSelected() == 0)
                SetSelectedItem(row);
            Select(row);
        }
    } else if (flags & ui::MK_SHIFT) {
        ClearSelection();
        if (GetSelectedItem() == nullptr)
            SetSelectedItem(row);
        for (ui::TreeItem* item : GetRowRange(GetSelectedItem(), row))
            Select(item);
    }
    Refresh();
    return 1;
}

void CFileListTree::DeleteSelected()
{
    if (selection_.empty())
        return;
    // Each removal is purged at once, and the total is reported once at the end.
    sizeChanged_ = true;
    // The live array: removing a folder nulls its contents' slots further on.
    for (size_t i = 0; i < selection_.size(); ++i) {
        if (ui::TreeItem* row = selection_[i])
            RemoveItem(EntryOfRow(row), true);
    }
    selection_.clear();
    ReportSize();
}

void CFileListTree::AskDeleteSelected()
{
    // Nothing is asked while adds are refused or no row is selected. Any answer other than No
    // deletes.
    if (AddsRefused() || CountSelected() == 0)
        return;
    if (ui::AppMessageBoxText(kTextDeleteSelection, ui::MB_YESNO) != ui::IDNO)
        DeleteSelected();
}

void CFileListTree::AskClearList()
{
    // With no entries there is no question; clearing empties the rows too and reports the new
    // total.
    if (AddsRefused() || entryCount_ == 0)
        return;
    if (ui::AppMessageBoxText(kTextClearList, ui::MB_YESNO) != ui::IDNO)
        DeleteAll(true);
}

void CFileListTree::OnKeyUp(int key, int, unsigned)
{
    // Acts when the Delete key is released, asking the same question as AskDeleteSelected.
    if (key != Qt::Key_Delete || selection_.empty() || AddsRefused())
        return;
    if (ui::AppMessageBoxText(kTextDeleteSelection, ui::MB_YESNO) != ui::IDNO)
        DeleteSelected();
}

}  // namespace orvane::app
