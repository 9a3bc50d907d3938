/*
 * Keeps one chosen row as an index into choices_, the item pointers SetChoices records in order,
 * and redraws at once after each change. GetStateImage draws each row's mark by comparing it with
 * that index. A click finds its row with HitTest, clears the partner's choice, then chooses the
 * row and tells the parent.
 */
#include "ui/choice_list.h"

#include "platform/app_messages.h"
#include "ui/skin.h"

namespace orvane::ui {

CChoiceList::CChoiceList(CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId,
                         int disabledBitmapId, QWidget* parent)
    : CDragTreeList(scrollBar, backgroundId, normalBitmapId, disabledBitmapId, parent)
{
    SetGeometry(ListGeometry::Choice());
    SetCheckClicks(true);
    // The enabled marks are 16-by-16 cells cut from normalBitmapId, and the disabled ones go in
    // base slot 0.
    ownImages_ = CImageList(SkinImage(normalBitmapId), 16, 16);
    BaseImageList(0) = CImageList(SkinImage(disabledBitmapId), 16, 16);
    SetImageLists(&ownImages_, &BaseImageList(0));
}

CChoiceList::~CChoiceList() = default;

void CChoiceList::SetChoices(const QStringList& texts)
{
    choices_.clear();
    for (const QString& text : texts)
        choices_.push_back(InsertItem(text, QString()));
}

TreeItem* CChoiceList::Choice(int index) const
{
    // An index of -1, meaning no choice, lands here and gives nullptr.
    if (index < 0 || index >= ChoiceCount())
        return nullptr;
    return choices_[static_cast<std::size_t>(index)];
}

bool CChoiceList::SetSelection(int index)
{
    // A row that isn't there would leave the list pointing past its choices.
    if (index < -1 || index >= ChoiceCount())
        return false;
    selection_ = index;
    RedrawNow();
    return true;
}

void CChoiceList::ClearSelection()
{
    selection_ = -1;
    RedrawNow();
}

void CChoiceList::RedrawNow()
{
    Refresh();
    // repaint draws before returning, so the new mark shows without waiting for the event loop.
    repaint();
}

int CChoiceList::GetStateImage(const TreeItem* item) const
{
    const TreeItem* chosen = Choice(selection_);
    // With selection_ 1, only choices_[1] gets kMarkChosen; with -1 every row gets kMarkEmpty.
    return chosen != nullptr && item == chosen ? kMarkChosen : kMarkEmpty;
}

QRect CChoiceList::GetHitRect(const TreeItem* item) const
{
    if (!IsValidItem(item) || !item->onScreen)
        return QRect();
    // Each row is hit across the list's full width, 16 pixels tall, below the top margin; rows off
    // screen have no hit area.
    return QRect(0, geometry_.topMargin + item->y, width(), 16);
}

void CChoiceList::OnLButtonDown(QPoint point)
{
    CDragTreeList::OnLButtonDown(point);
    TreeItem* item = HitTest(point);
    if (item != nullptr && m_partner != nullptr) {
        m_partner->selection_ = -1;
        m_partner->RedrawNow();
    }
    // A click on the already chosen row still sends the message; an item not in choices_ leaves
    // selection_ unchanged.
    for (int i = 0; item != nullptr && i < ChoiceCount(); ++i) {
        if (choices_[static_cast<std::size_t>(i)] == item) {
            selection_ = i;
            orvane::platform::SendAppMessage(parentWidget(), WM_CHOICE_CLICKED,
                                             orvane::platform::PointerParam(this), i);
            break;
        }
    }
    RedrawNow();
}

}  // namespace orvane::ui
