#pragma once
// Lists that offer a fixed set of texts of which one, or none, is chosen: the chosen row shows a
// filled mark, the others an empty one. A click on a row chooses it, clears the choice of the
// partner list (two lists that share one choice between them) and tells the parent window with
// WM_CHOICE_CLICKED (the list, the row), again when the row was chosen already. A new list has
// its first row chosen.

#include "ui/drag_tree_list.h"

#include <QStringList>

#include <vector>

namespace orvane::ui {

class CChoiceList : public CDragTreeList {
    Q_OBJECT
public:
    // The marks in the lists' picture strips.
    static constexpr int kMarkEmpty = 9;
    static constexpr int kMarkChosen = 10;

    // `scrollBar` may be none (the dialogs' lists don't scroll). The marks are cut from the
    // pictures `normalBitmapId` (enabled) and `disabledBitmapId`.
    CChoiceList(CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId, int disabledBitmapId,
                QWidget* parent = nullptr);
    ~CChoiceList() override;

    // One row per text, in order.
    void SetChoices(const QStringList& texts);
    int GetSelection() const { return selection_; }
    // Chooses row `index` and redraws at once; an index that is no row is refused (false).
    bool SetSelection(int index);
    // Chooses nothing; redraws at once.
    void ClearSelection();
    int ChoiceCount() const { return static_cast<int>(choices_.size()); }
    TreeItem* Choice(int index) const;

    void OnLButtonDown(QPoint point) override;
    int GetStateImage(const TreeItem* item) const override;
    QRect GetHitRect(const TreeItem* item) const override;

    // Set by the owning dialog.
    CChoiceList* m_partner = nullptr;

private:
    void RedrawNow();

    std::vector<TreeItem*> choices_;
    int selection_ = 0;
};

// The picture-size list of the conversion dialog.
class CScreenSizeList : public CChoiceList {
    Q_OBJECT
public:
    using CChoiceList::CChoiceList;
};

// The compatibility list of the drive-speed dialog.
class CCompatibilityList : public CChoiceList {
    Q_OBJECT
public:
    using CChoiceList::CChoiceList;
};

// The write-speed list of the drive-speed dialog.
class CSpeedList : public CChoiceList {
    Q_OBJECT
public:
    using CChoiceList::CChoiceList;
};

}  // namespace orvane::ui
