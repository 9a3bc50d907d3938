/*
 * Draws and drives an owner-drawn tree list on a skin picture, on top of the TreeListModel base
 * that holds the items and rows. Qt events are turned into OnLButtonDown, OnLButtonDblClk,
 * OnMouseMove, OnKeyDown, OnMouseWheel and OnVScroll, which hit-test the rows shown against the
 * check, expand-box and text rectangles and then change the selection, expansion or first row
 * shown. A second click on the selected item 500 to 1000 ticks after the last opens an in-place
 * QLineEdit, which closes when it loses focus. Virtual hooks with plain defaults let subclasses
 * react to activation, context clicks, drags, check clicks and edits, and supply colours and
 * pictures.
 */
#include "ui/tree_list_base.h"

#include "ui/skin.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace orvane::ui {

namespace {

// Width and height of each expand box, check rectangle and hit rectangle, in pixels.
constexpr int kPictureSize = 16;
// Text is clipped to this height below the row's top.
constexpr int kTextClipHeight = 21;
// One wheel notch in angle-delta units, as Qt reports a standard mouse wheel.
constexpr int kWheelNotch = 120;

// Texts come from file names and the text table: one line each, control characters shown as
// blanks.
QString SingleLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        // Other_Control covers the C0 and C1 controls such as tab, CR and LF; the Unicode line and
        // paragraph separators are not in that category, so they are checked by name.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

}  // namespace

// The two unnamed ints are accepted and ignored. The widget takes the picture's size only when the
// skin has it; otherwise it keeps its default size until Create or SetBackground.
CTreeListBase::CTreeListBase(CSkinScrollBar* scrollBar, int backgroundId, int, int, QWidget* parent)
    : QWidget(parent), scrollBar_(scrollBar), background_(SkinPixmap(backgroundId))
{
    // The lists' 8-point font on the dialogs' face.
    listFont_ = QFont(g_strDialogFont.isEmpty() ? QStringLiteral("MS Shell Dlg") : g_strDialogFont);
    listFont_.setPointSizeF(8.0);
    // PaintRows fills the list rectangle and draws the picture over it, so Qt need not erase
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Focus comes from clicks and the explicit setFocus calls below, never from Tab.
    setFocusPolicy(Qt::ClickFocus);
    // Moves arrive without a button held too, so OnMouseMove can see the left button change from
    // up to down.
    setMouseTracking(true);
    if (!background_.isNull())
        resize(background_.size());
}

CTreeListBase::~CTreeListBase()
{
    // The edit is a child and is destroyed after this body runs; removing the filter first keeps
    // events it gets while being destroyed, such as losing focus, from reaching this object's
    // eventFilter.
    if (edit_ != nullptr)
        edit_->removeEventFilter(this);
}

// Fails only without a parent. A second call reparents and moves the list and reuses the edit made
// by the first.
bool CTreeListBase::Create(int id, QWidget* parent, int x, int y)
{
    if (parent == nullptr)
        return false;
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(x, y, background_.isNull() ? width() : background_.width(),
                background_.isNull() ? height() : background_.height());
    // The list rectangle is taken from the new size before the layout is recalculated.
    GetListClientRect();
    RecalcLayout();
    if (edit_ == nullptr) {
        edit_ = new QLineEdit(this);
        edit_->setObjectName(QString::number(kEditId));
        edit_->setFrame(false);
        edit_->hide();
        edit_->installEventFilter(this);
        // Each text change resizes the edit, so it grows with what is typed within the limits
        // ResizeEdit sets.
        connect(edit_, &QLineEdit::textChanged, this, [this] { ResizeEdit(); });
    }
    edit_->setFont(listFont_);
    setFont(listFont_);
    show();
    Refresh();
    return true;
}

void CTreeListBase::SetBackground(const QPixmap& background)
{
    // Unlike the constructor, this takes the picture's size even when it is null.
    background_ = background;
    resize(background_.size());
    Refresh();
}

void CTreeListBase::SetGeometry(const ListGeometry& geometry)
{
    geometry_ = geometry;
    SetRowHeight(geometry.rowHeight);
}

void CTreeListBase::SetImageLists(const CImageList* normal, const CImageList* disabled)
{
    normalImages_ = normal;
    disabledImages_ = disabled;
}

void CTreeListBase::SetClock(orvane::platform::Clock* clock)
{
    // A null clock falls back to the system clock, so Ticks never goes through a null pointer once
    // this has run.
    clock_ = clock != nullptr ? clock : &orvane::platform::Clock::System();
}

std::uint32_t CTreeListBase::Ticks() const
{
    // Truncated to 32 bits; the click timing subtracts these as unsigned values, so a wrap between
    // two clicks still gives the right gap, e.g. 0xFFFFFF00 then 0x00000100 gives 0x200.
    return static_cast<std::uint32_t>(clock_->Now().count());
}

void CTreeListBase::GetListClientRect()
{
    // bottomExtension moves the rectangle's bottom below the widget (or above it, when negative);
    // PaintRows fills this rectangle and DrawItem and ResizeEdit use its right edge and width.
    listRect_ = rect().adjusted(0, 0, 0, geometry_.bottomExtension);
}

void CTreeListBase::PaintList()
{
    // Only schedules a repaint; the rows are drawn later in paintEvent.
    update();
}

int CTreeListBase::ScrollBarPosition() const
{
    // 0 when the list has no scroll bar.
    return scrollBar_ != nullptr ? scrollBar_->GetScrollPos() : 0;
}

void CTreeListBase::ShowScrollBarRows(int rows, int page, int first)
{
    if (scrollBar_ == nullptr)
        return;
    // Range 0 to `rows` with a page of `page` rows; position and track position both go to the
    // first row shown.
    ScrollInfo info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    info.nMin = 0;
    info.nMax = rows;
    info.nPage = static_cast<std::uint32_t>(page);
    info.nPos = first;
    info.nTrackPos = first;
    scrollBar_->SetScrollInfo(&info, true);
}

void CTreeListBase::SetRedraw(bool redraw)
{
    // Qt's updates follow the model's redraw flag, so the widget paints nothing while redraw is
    // off.
    TreeListModel::SetRedraw(redraw);
    setUpdatesEnabled(redraw);
}

// ---- Geometry

int CTreeListBase::ItemBase(const TreeItem* item) const
{
    // Top-level items start at topLevelX; deeper items step by kIndent per level past the first,
    // plus 20 pixels, so depth 3 starts at 2 × kIndent + 20.
    return item->depth == 0 ? geometry_.topLevelX : (item->depth - 1) * ListGeometry::kIndent + 20;
}

QRect CTreeListBase::GetExpandBoxRect(const TreeItem* item) const
{
    // An empty rectangle contains no point, so items off screen are never hit.
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    // Depths 0 and 1 share topLevelX, so a child's box sits at its parent's x; from depth 2 on the
    // base steps by kIndent without the 20 pixels ItemBase adds.
    const int base = item->depth <= 1 ? geometry_.topLevelX : (item->depth - 1) * ListGeometry::kIndent;
    return QRect(base + geometry_.expandBoxX, geometry_.topMargin + item->y, kPictureSize, kPictureSize);
}

QRect CTreeListBase::GetCheckRect(const TreeItem* item) const
{
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    return QRect(ItemBase(item) + geometry_.stateImageX + ListGeometry::kIndent,
                 geometry_.topMargin + item->y, kPictureSize, kPictureSize);
}

QRect CTreeListBase::GetHitRect(const TreeItem* item) const
{
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    // Measured in the window's plain font, not the list font.
    const int textWidth = QFontMetrics(QApplication::font()).horizontalAdvance(SingleLine(item->text));
    // The area starts one kIndent per depth level plus one, and its width adds one kIndent to the
    // text's; a top-level item's starts at kIndent.
    const int left = (item->depth + 1) * ListGeometry::kIndent;
    return QRect(left, geometry_.topMargin + item->y, ListGeometry::kIndent + textWidth, kPictureSize);
}

QRect CTreeListBase::TextFrame(const TreeItem* item) const
{
    // Where the text begins for the edit: two indents for top-level items, one indent per level
    // plus one and 5 pixels for children.
    const int left = item->depth == 0 ? 2 * ListGeometry::kIndent
                                      : (item->depth + 1) * ListGeometry::kIndent + 5;
    const int textWidth = QFontMetrics(listFont_).horizontalAdvance(SingleLine(item->text));
    return QRect(left, geometry_.topMargin + item->y, textWidth, kPictureSize);
}

// The member-function pointer picks which rectangle to test, so the check, expand-box and text hit
// tests share one search; the first row in RowsShown order whose rectangle contains the point
// wins.
TreeItem* CTreeListBase::FirstShown(QRect (CTreeListBase::*rect)(const TreeItem*) const, QPoint point) const
{
    for (TreeItem* item : RowsShown()) {
        if ((this->*rect)(item).contains(point))
            return item;
    }
    return nullptr;
}

// ---- Painting

void CTreeListBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintRows(painter);
}

void CTreeListBase::PaintRows(QPainter& painter)
{
    // Recomputed at each paint so the fill follows the current size and bottomExtension.
    GetListClientRect();
    // Green shows wherever the background picture doesn't reach.
    painter.fillRect(listRect_, QColor(0, 255, 0));
    painter.drawPixmap(0, 0, background_);
    // The rows sit at fixed places on the picture, which a right-to-left layout doesn't mirror:
    // their texts keep their left edges and read as they do in a left-to-right one.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setFont(listFont_);
    for (TreeItem* item : RowsShown())
        DrawItem(painter, item, geometry_.topMargin + item->y);
}

void CTreeListBase::DrawItem(QPainter& painter, TreeItem* item, int y)
{
    const bool enabled = isEnabled();
    QColor normal = enabled ? QColor(233, 233, 253) : QColor(180, 180, 180);
    QColor disabled(180, 180, 180);
    QColor selected(185, 185, 249);
    // The base GetItemColors overwrites all three, so the values above count only for an override
    // that leaves some untouched; when disabled, the disabled colour and image list replace the
    // normal ones.
    GetItemColors(item, normal, disabled, selected);
    const CImageList* images = normalImages_;
    if (!enabled) {
        normal = disabled;
        images = disabledImages_;
    }
    const int base = ItemBase(item);
    if (images != nullptr) {
        // Picture 0 of the image list is drawn for an expanded item, 1 for a collapsed one.
        if (ItemHasChildren(item))
            images->Draw(painter, item->expanded ? 0 : 1, QPoint(base + geometry_.expandBoxX, y));
        const int image = GetItemImage(item);
        if (image != -1)
            images->Draw(painter, image, QPoint(base + geometry_.imageX + ListGeometry::kIndent, y));
        const int state = GetStateImage(item);
        // GetCheckRect uses this same x, so check clicks land on the drawn state picture.
        if (state != -1)
            images->Draw(painter, state, QPoint(base + geometry_.stateImageX + ListGeometry::kIndent, y));
    }
    // The item being edited keeps its pictures but gets no text: the edit sits where the text
    // would be.
    if (item == editItem_)
        return;

    QColor colour = normal;
    // The selection colour needs focus; an unfocused list draws its selection like any row, which
    // is why the focus handlers call Refresh.
    if (enabled && (item == GetSelectedItem() || item->marked) && hasFocus())
        colour = selected;
    painter.setPen(colour);
    painter.setFont(listFont_);
    const int x = base + 2 * ListGeometry::kIndent - geometry_.textShift;
    const int right = listRect_.right() + 1;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The main text is clipped rightMargin short of the list's right edge and 21 pixels high; the
    // 0x7fff-wide draw rectangle lays the text out at full length so only the clip cuts it.
    const QRect textClip(x, y, right - geometry_.rightMargin - x, kTextClipHeight);
    if (textClip.width() > 0) {
        painter.save();
        painter.setClipRect(textClip);
        painter.drawText(QRect(x, y, 0x7fff, kTextClipHeight), flags, SingleLine(item->text));
        painter.restore();
    }
    if (!item->subText.isEmpty()) {
        // The sub-text is clipped at the list's right edge itself, without rightMargin, and starts
        // subTextX right of the main text.
        const QRect subClip(x, y, right - x, kTextClipHeight);
        painter.save();
        painter.setClipRect(subClip);
        painter.drawText(QRect(x + geometry_.subTextX, y, 0x7fff, kTextClipHeight), flags,
                         SingleLine(item->subText));
        painter.restore();
    }
}

// ---- Virtual operations' defaults

void CTreeListBase::OnItemActivate(TreeItem*) {}
void CTreeListBase::OnItemContext(QPoint) {}
// Returning false leaves the item's text as it was after an edit; an override returns true to take
// the typed text.
bool CTreeListBase::OnEndLabelEdit(TreeItem*, const QString&) { return false; }
bool CTreeListBase::CanEditItem(TreeItem*) { return true; }
void CTreeListBase::OnBeginDrag(QPoint) {}
void CTreeListBase::OnItemClicked(TreeItem*) {}

void CTreeListBase::GetItemColors(const TreeItem*, QColor& normal, QColor& disabled, QColor& selected) const
{
    normal = QColor(90, 90, 90);
    disabled = QColor(180, 180, 180);
    selected = QColor(0, 0, 0);
}

bool CTreeListBase::ItemHasChildren(const TreeItem* item) const
{
    // An invalid item has no children, whatever its fields hold.
    return IsValidItem(item) && item->firstChild != nullptr;
}

int CTreeListBase::GetItemImage(const TreeItem*) const { return -1; }
int CTreeListBase::GetStateImage(const TreeItem*) const { return -1; }

int CTreeListBase::Expand(TreeItem* item, int code)
{
    return TreeListModel::Expand(item, code);
}

void CTreeListBase::EnsureVisible()
{
    TreeListModel::EnsureVisible();
}

void CTreeListBase::LayOutAndRefresh()
{
    // Layout first, so Refresh draws the rows at their new places.
    RecalcLayout();
    Refresh();
}

// ---- Mouse

void CTreeListBase::OnLButtonDown(QPoint point)
{
    // Taking focus first makes the selection draw in its focused colour at the Refresh below.
    setFocus(Qt::MouseFocusReason);
    // With checkClicks_ set, a hit on a state picture only reports the click and goes no further.
    if (checkClicks_) {
        if (TreeItem* item = FirstShown(&CTreeListBase::GetCheckRect, point)) {
            OnItemClicked(item);
            Refresh();
            return;
        }
    }
    // An expand-box hit toggles the item and selects it; rows appear or vanish, so the layout is
    // recalculated.
    if (TreeItem* item = FirstShown(&CTreeListBase::GetExpandBoxRect, point)) {
        Expand(item, kExpandToggle);
        SetSelectedItem(item);
        LayOutAndRefresh();
        return;
    }
    if (TreeItem* item = FirstShown(&CTreeListBase::GetHitRect, point)) {
        if (item == GetSelectedItem()) {
            // A second click on the selected item 500 to 1000 ticks after the last opens the edit;
            // otherwise it restarts the timer: clicks at 1000 and 1700 give 700 and edit, clicks
            // at 1000 and 1300 give 300 and restart it at 1300.
            const std::uint32_t t = Ticks() - lastClickTime_;
            if (500 < t && t < 1000)
                BeginLabelEdit(item);
            else
                lastClickTime_ = Ticks();
        } else if (!keepSelectionOnClick_) {
            SetSelectedItem(item);
            lastClickTime_ = Ticks();
            Refresh();
        }
    }
}

void CTreeListBase::OnLButtonDblClk(QPoint point)
{
    setFocus(Qt::MouseFocusReason);
    // Kept in a local so the loop walks the rows as they were before any expansion in it.
    const std::vector<TreeItem*> shown = RowsShown();
    for (TreeItem* item : shown) {
        if (IsValidItem(item) && item->onScreen && GetExpandBoxRect(item).contains(point)) {
            Expand(item, kExpandToggle);
            SetSelectedItem(item);
            LayOutAndRefresh();
        }
    }
    TreeItem* item = FirstShown(&CTreeListBase::GetHitRect, point);
    if (item == nullptr)
        return;
    // Same timing rule as a single click; outside the window the double click activates the item
    // instead.
    if (item == GetSelectedItem()) {
        const std::uint32_t t = Ticks() - lastClickTime_;
        if (500 < t && t < 1000) {
            BeginLabelEdit(item);
        } else {
            lastClickTime_ = Ticks();
            OnItemActivate(item);
        }
    } else {
        SetSelectedItem(item);
        lastClickTime_ = Ticks();
        Refresh();
        OnItemActivate(item);
    }
    // Then whatever HitTest returns for the point is expanded or collapsed according to its
    // current state.
    if (TreeItem* under = HitTest(point)) {
        Expand(under, under->expanded ? kExpandCollapse : kExpandExpand);
        LayOutAndRefresh();
    }
}

void CTreeListBase::OnMouseMove(QPoint point, Qt::MouseButtons buttons)
{
    if (!captured_) {
        // The first move over the list counts as one with the button down: a button already held
        // when the pointer came in never starts a drag.
        captured_ = true;
        lastMouseButtons_ = buttons | Qt::LeftButton;
    }
    // A drag starts only on an up-to-down change of the left button seen between moves, and never
    // while editing.
    if ((buttons & Qt::LeftButton) && !(lastMouseButtons_ & Qt::LeftButton) && !editing_)
        OnBeginDrag(point);
    lastMouseButtons_ = buttons;
}

void CTreeListBase::OnRButtonUp(QPoint point)
{
    OnItemContext(point);
}

void CTreeListBase::mousePressEvent(QMouseEvent* event)
{
    // Only the left button goes through clickOrder_; other presses go to QWidget.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // clickOrder_ decides whether this press completes a double click; mouseDoubleClickEvent asks
    // it too and acts only on a DoubleClick answer.
    if (clickOrder_.OnPress(*event) == Win32ClickOrder::Click::DoubleClick)
        OnLButtonDblClk(event->position().toPoint());
    else
        OnLButtonDown(event->position().toPoint());
}

void CTreeListBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (clickOrder_.OnDoubleClick(*event) == Win32ClickOrder::Click::DoubleClick)
        OnLButtonDblClk(event->position().toPoint());
}

void CTreeListBase::mouseReleaseEvent(QMouseEvent* event)
{
    // Left releases only update clickOrder_; a right release runs the context hook.
    if (event->button() == Qt::LeftButton)
        clickOrder_.OnRelease(*event);
    else if (event->button() == Qt::RightButton)
        OnRButtonUp(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void CTreeListBase::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click is the list's own (OnRButtonUp): the window around it must not take it for
    // one on its background.
    event->accept();
}

void CTreeListBase::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint(), event->buttons());
    QWidget::mouseMoveEvent(event);
}

void CTreeListBase::leaveEvent(QEvent* event)
{
    // The next move over the list counts as a fresh entry again (see OnMouseMove).
    captured_ = false;
    QWidget::leaveEvent(event);
}

// ---- Wheel, scrolling and keys

void CTreeListBase::OnMouseWheel(int delta)
{
    // A list without a scroll bar doesn't scroll.
    if (editing_ || ScrollBar() == nullptr)
        return;
    // Deltas add up in wheelRemainder_ and whole notches are taken out with the sign kept: 60 then
    // 180 gives 240, two steps of -1 and remainder 0; -130 gives one step of +1 and remainder -10.
    wheelRemainder_ += delta;
    int steps = 0;
    int direction = 0;
    if (wheelRemainder_ >= kWheelNotch) {
        steps = wheelRemainder_ / kWheelNotch;
        wheelRemainder_ %= kWheelNotch;
        direction = -1;
    } else if (wheelRemainder_ <= -kWheelNotch) {
        steps = -wheelRemainder_ / kWheelNotch;
        wheelRemainder_ = -((-wheelRemainder_) % kWheelNotch);
        direction = 1;
    }
    // Each step moves the bar by one row, then OnVScroll brings the list after it.
    for (int i = 0; i < steps; ++i) {
        CSkinScrollBar* bar = ScrollBar();
        bar->SetScrollPos(bar->GetScrollPos() + direction);
        OnVScroll(SB_THUMBTRACK, bar->GetScrollPos(), bar);
    }
}

void CTreeListBase::OnVScroll(int, int, CSkinScrollBar* bar)
{
    // A null bar means the list's own.
    if (bar == nullptr)
        bar = ScrollBar();
    if (bar == nullptr)
        return;
    // The bar has moved already; the list follows it.
    const int position = bar->GetScrollPos();
    // Any scroll takes focus. The position read above is written back after UpdateScrollBar, so
    // the bar ends where it was moved to.
    setFocus(Qt::OtherFocusReason);
    SetScrollPosition(position);
    UpdateScrollBar();
    Refresh();
    bar->SetScrollPos(position);
}

void CTreeListBase::wheelEvent(QWheelEvent* event)
{
    // Only the vertical part is used; accepting even when nothing scrolls keeps the wheel from
    // reaching the parent.
    OnMouseWheel(event->angleDelta().y());
    event->accept();
}

void CTreeListBase::OnKeyDown(int key)
{
    TreeItem* selection = GetSelectedItem();
    // Keys do nothing without a selection that has a row.
    if (selection == nullptr || !selection->inRows)
        return;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The item whose row number is one less or one more is searched among all items; past
        // either end none matches and nothing changes.
        const int row = selection->row + (key == Qt::Key_Up ? -1 : 1);
        for (TreeItem* item : AllItems()) {
            if (item->inRows && item->row == row) {
                SetSelectedItem(item);
                EnsureVisible();
                UpdateScrollBar();
                Refresh();
                return;
            }
        }
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Only the children of top-level items open and close from the keyboard.
        if (selection->depth == 1) {
            Expand(selection, key == Qt::Key_Left ? kExpandCollapse : kExpandExpand);
            LayOutAndRefresh();
        }
        return;
    default:
        return;
    }
}

void CTreeListBase::keyPressEvent(QKeyEvent* event)
{
    // While no edit is open the list takes every key: none reaches the window around it.
    OnKeyDown(event->key());
    event->accept();
}

// ---- Focus and enabling

void CTreeListBase::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaint so the selection switches to its focused colour.
    Refresh();
}

void CTreeListBase::focusOutEvent(QFocusEvent* event)
{
    // Disabling takes the focus away before the list hears of the change.
    if (!isEnabled())
        focusLostToDisabling_ = true;
    QWidget::focusOutEvent(event);
    Refresh();
}

void CTreeListBase::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    Refresh();
    if (!isEnabled()) {
        QWidget* focus = QApplication::focusWidget();
        // Focus counts as held when it was lost to disabling just before, or still sits on the
        // list or its edit; only then does it pass to the parent.
        const bool hadFocus = focusLostToDisabling_ || focus == this || (focus != nullptr && focus == edit_);
        if (parentWidget() != nullptr && hadFocus)
            parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    // Cleared on each enabling change, so an old loss isn't counted next time.
    focusLostToDisabling_ = false;
    // The scroll bar follows the list's enabled state.
    if (ScrollBar() != nullptr)
        ScrollBar()->setEnabled(isEnabled());
}

// ---- In-place editing

bool CTreeListBase::BeginLabelEdit(TreeItem* item)
{
    // Editing needs labelEditAllowed_, the edit made by Create, a valid item and CanEditItem's
    // consent.
    if (!labelEditAllowed_ || edit_ == nullptr || !IsValidItem(item) || !CanEditItem(item))
        return false;
    editItem_ = item;
    editing_ = true;
    // The in-place edit: black, its text in the selection's colour (black for children).
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, item->depth == 1 ? QColor(0, 0, 0) : QColor(185, 185, 249));
    edit_->setPalette(palette);
    edit_->setText(item->text);
    ResizeEdit();
    edit_->show();
    // Focus goes to the edit so typing replaces the selected text; its later FocusOut, caught in
    // eventFilter, ends the edit.
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
    // Repaints the row without its text, which the edit now covers (see DrawItem).
    Refresh();
    return true;
}

void CTreeListBase::ResizeEdit()
{
    if (editItem_ == nullptr || edit_ == nullptr)
        return;
    // Starts 3 pixels left of where the text is drawn.
    QRect frame = TextFrame(editItem_).translated(-3, 0);
    const int textWidth = QFontMetrics(listFont_).horizontalAdvance(edit_->text());
    // 15 pixels wider than the text and at least 30; once shown, capped at the list's right edge.
    // Text 100 wide, frame left 150, list 200 wide: 115 capped to 50. The first sizing in
    // BeginLabelEdit comes before show and is uncapped.
    int width = std::max(textWidth + 15, 30);
    if (edit_->isVisible())
        width = std::min(width, listRect_.width() - frame.left());
    // At least 1 pixel even when the frame starts past the list's edge.
    frame.setWidth(std::max(width, 1));
    edit_->setGeometry(frame);
}

void CTreeListBase::EndLabelEdit()
{
    // Only a text OnEndLabelEdit accepts is stored; the edit is hidden either way.
    if (editItem_ != nullptr && IsValidItem(editItem_) && OnEndLabelEdit(editItem_, edit_->text()))
        editItem_->text = edit_->text();
    if (edit_ != nullptr)
        edit_->hide();
    // Restarting the click timer makes the next edit need a fresh pause of 500 to 1000 ticks.
    lastClickTime_ = Ticks();
    editing_ = false;
    editItem_ = nullptr;
    Refresh();
}

bool CTreeListBase::eventFilter(QObject* watched, QEvent* event)
{
    // The edit ends when it loses focus, whether by a click elsewhere or by disabling, which is
    // also recorded for changeEvent.
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        if (!isEnabled())
            focusLostToDisabling_ = true;
        if (editing_)
            EndLabelEdit();
    }
    // The event still reaches the edit.
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane::ui
