#pragma once
// The owner-drawn list window under every list of the program. It paints its rows over a
// background picture, each item through virtual operations the concrete lists override, and
// handles clicks, double clicks, keys, the wheel and its skinned scroll bar. The items and their
// rows are TreeListModel's.
//
// Rows' places and on-screen flags are set whenever the list is refreshed, never only while it
// paints, so a click that comes before the next paint hits the row it lands on.
//
// Double clicks follow the order the lists were written for (press, release, double click,
// release): the second press of a double click is handled as the double click, once.

#include "platform/clock.h"
#include "ui/image_list.h"
#include "ui/list_geometry.h"
#include "ui/skin_scroll_bar.h"
#include "ui/tree_list_model.h"
#include "ui/win32_click_order.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QPixmap>
#include <QWidget>

#include <cstdint>

class QLineEdit;

namespace orvane::ui {

class CTreeListBase : public QWidget, public TreeListModel, public ScrollBarOwner {
    Q_OBJECT
public:
    // The id of the in-place edit among the list's children.
    static constexpr int kEditId = 100;

    // `scrollBar` (none for a list that doesn't scroll) is not owned. The background is picture
    // `backgroundId` of the skin; the two other numbers are the derived lists' pictures, which the
    // base does not use.
    CTreeListBase(CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId,
                  int disabledBitmapId, QWidget* parent = nullptr);
    ~CTreeListBase() override;

    // Puts the list into `parent` at (x, y) with its background's size, lays it out and names it
    // by `id`. False when there is no parent.
    bool Create(int id, QWidget* parent, int x, int y);
    // Replaces the background picture (tests paint their own); the list takes its size.
    void SetBackground(const QPixmap& background);
    const QPixmap& Background() const { return background_; }

    const ListGeometry& Geometry() const { return geometry_; }
    void SetGeometry(const ListGeometry& geometry);
    // The pictures a list draws with while enabled and while disabled; not owned.
    void SetImageLists(const CImageList* normal, const CImageList* disabled);
    // The base's two image lists; derived lists fill the first one with their disabled pictures.
    CImageList& BaseImageList(int which) { return baseImages_[which == 0 ? 0 : 1]; }

    // When set, a click on another item's text does not move the selection.
    void SetKeepSelectionOnClick(bool keep) { keepSelectionOnClick_ = keep; }
    // When set, a click on an item's check rectangle goes to OnItemClicked.
    void SetCheckClicks(bool on) { checkClicks_ = on; }
    bool CheckClicks() const { return checkClicks_; }
    void SetLabelEditAllowed(bool allowed) { labelEditAllowed_ = allowed; }
    // The clock clicks are stamped on (the real one unless a test hands in its own); not owned.
    void SetClock(orvane::platform::Clock* clock);
    std::uint32_t LastClickTime() const { return lastClickTime_; }
    int WheelRemainder() const { return wheelRemainder_; }
    bool IsEditing() const { return editing_; }
    TreeItem* EditItem() const { return editItem_; }
    QLineEdit* Edit() const { return edit_; }
    const QFont& ListFont() const { return listFont_; }

    // The item's horizontal base: the top-level x at depth 0, else (depth - 1) x indent + 20.
    int ItemBase(const TreeItem* item) const;
    // The frame the selection and the in-place edit use.
    QRect TextFrame(const TreeItem* item) const;

    void SetRedraw(bool redraw) override;
    // The list's skinned scroll bar (not owned), or none for a list that doesn't scroll.
    CSkinScrollBar* ScrollBar() const { return scrollBar_; }
    // Paints the background and the rows shown.
    void PaintRows(QPainter& painter);

    // Input, as the window receives it; public so that derived lists and tests can drive it.
    virtual void OnLButtonDown(QPoint point);
    virtual void OnLButtonDblClk(QPoint point);
    void OnMouseMove(QPoint point, Qt::MouseButtons buttons);
    void OnRButtonUp(QPoint point);
    // Wheel units as the window system counts them, 120 to a notch, positive away from the user;
    // also those turned over the list's scroll bar.
    void OnMouseWheel(int delta) override;
    void OnKeyDown(int key);
    void OnVScroll(int code, int position, CSkinScrollBar* bar) override;

    // In-place editing, only where a list allows it.
    bool BeginLabelEdit(TreeItem* item);
    void EndLabelEdit();

    // Virtual operations the concrete lists override.
    virtual void OnItemActivate(TreeItem* item);
    // A right click at `point` (the list's pixels).
    virtual void OnItemContext(QPoint point);
    // The edit ended with `text`; true takes the text as the item's.
    virtual bool OnEndLabelEdit(TreeItem* item, const QString& text);
    virtual bool CanEditItem(TreeItem* item);
    // The left button went down and the pointer moved, at `point`.
    virtual void OnBeginDrag(QPoint point);
    QRect GetHitRect(const TreeItem* item) const override;
    virtual QRect GetExpandBoxRect(const TreeItem* item) const;
    virtual QRect GetCheckRect(const TreeItem* item) const;
    virtual void OnItemClicked(TreeItem* item);
    // Draws `item` with its row's top at `y`.
    virtual void DrawItem(QPainter& painter, TreeItem* item, int y);
    int Expand(TreeItem* item, int code) override;
    void EnsureVisible() override;
    // The colours of an item's text: while enabled, selected items that aren't focused and other
    // items; while disabled; selected items of the focused list.
    virtual void GetItemColors(const TreeItem* item, QColor& normal, QColor& disabled,
                               QColor& selected) const;
    virtual bool ItemHasChildren(const TreeItem* item) const;
    virtual int GetItemImage(const TreeItem* item) const;
    virtual int GetStateImage(const TreeItem* item) const;

protected:
    void GetListClientRect() override;
    void PaintList() override;
    bool HasScrollBar() const override { return scrollBar_ != nullptr; }
    int ScrollBarPosition() const override;
    void ShowScrollBarRows(int rows, int page, int first) override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Milliseconds on the list's clock, as a 32-bit tick count.
    std::uint32_t Ticks() const;

    ListGeometry geometry_;
    const CImageList* normalImages_ = nullptr;
    const CImageList* disabledImages_ = nullptr;

private:
    TreeItem* FirstShown(QRect (CTreeListBase::*rect)(const TreeItem*) const, QPoint point) const;
    void ResizeEdit();
    void LayOutAndRefresh();

    CSkinScrollBar* scrollBar_ = nullptr;
    CImageList baseImages_[2];
    QPixmap background_;
    bool labelEditAllowed_ = false;
    bool captured_ = false;
    bool focusLostToDisabling_ = false;
    QPen dottedPen_{QColor(150, 150, 150), 0, Qt::DotLine};
    Qt::MouseButtons lastMouseButtons_ = Qt::NoButton;
    int wheelRemainder_ = 0;
    bool editing_ = false;
    bool keepSelectionOnClick_ = false;
    TreeItem* editItem_ = nullptr;
    QLineEdit* edit_ = nullptr;
    std::uint32_t lastClickTime_ = 0;
    QFont listFont_;
    bool checkClicks_ = false;
    orvane::platform::Clock* clock_ = &orvane::platform::Clock::System();
    Win32ClickOrder clickOrder_;
};

}  // namespace orvane::ui
