#pragma once
// The list every concrete list of the program derives from: the owner-drawn list with right
// clicks, tooltips, dragging out and dropping in.
//
// Drops come as lists of URLs (text/uri-list). Only local files reach the list, as whole paths
// (never shortened); anything else (sftp:, http:, a drag with no files) is ignored, and a
// disabled list gets nothing. The drop itself is handed to the list after the drop event has
// returned, so a message box the list opens for it never holds up the program the files came
// from. With the defaults a list refuses every drop and never starts a drag.
//
// Tooltips: a list that has them switched on shows its text for the point under the pointer in a
// balloon after the pointer has rested 500 ms, asks again every 500 ms while the pointer moves
// (so the balloon follows it from row to row) and hides it after 48,032 ms, on a click and when
// the pointer leaves.

#include "ui/tree_list_base.h"

#include <QMimeData>
#include <QStringList>
#include <QTimer>

class CBalloonTip;
class CDragTreeList;

// What a drop does, as the drop source is told.
inline constexpr int DROPEFFECT_NONE = 0;
inline constexpr int DROPEFFECT_COPY = 1;
inline constexpr int DROPEFFECT_MOVE = 2;
inline constexpr int DROPEFFECT_LINK = 4;

// Buttons and keys held during a drag.
inline constexpr unsigned MK_LBUTTON = 0x1;
inline constexpr unsigned MK_RBUTTON = 0x2;
inline constexpr unsigned MK_SHIFT = 0x4;
inline constexpr unsigned MK_CONTROL = 0x8;
inline constexpr unsigned MK_MBUTTON = 0x10;

// The local file paths a drag carries, in order; every other URL is left out.
QStringList LocalDropPaths(const QMimeData* data);

// Hands a list's drag-and-drop callbacks to its owner, once the owner has registered it.
class CTreeDropTarget {
public:
    int OnDragEnter(QWidget* window, const QStringList& paths, unsigned keyState, QPoint point);
    int OnDragOver(QWidget* window, const QStringList& paths, unsigned keyState, QPoint point);
    int OnDrop(QWidget* window, const QStringList& paths, int effect, QPoint point);
    void OnDragLeave(QWidget* window);

    CDragTreeList* m_owner = nullptr;
};

// What a list hands to a drag it starts.
class CTreeDataSource : public QMimeData {
public:
    ~CTreeDataSource() override;
};

class CDragTreeList : public CTreeListBase {
    Q_OBJECT
public:
    static constexpr int kToolTipCapacity = 512;
    static constexpr int kToolTipInitialMs = 500;
    static constexpr int kToolTipUpdateMs = 500;
    static constexpr int kToolTipAutoPopMs = 48032;

    CDragTreeList(CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId,
                  int disabledBitmapId, QWidget* parent = nullptr);
    ~CDragTreeList() override;

    // Makes the list the drop target's owner and lets drops in.
    void RegisterDropTarget();
    // The tooltip text at `point`, at most 511 characters.
    QString GetToolTipText(QPoint point);

    // Switches the balloon tooltips on or off (off by default).
    void SetToolTipsEnabled(bool enabled);
    CBalloonTip* ToolTip() const { return tip_; }
    // What the tooltip timers do, for tests to drive by hand: show the balloon for the last
    // pointer position, and ask its text again when the pointer has moved since.
    void ShowToolTipNow();
    void UpdateToolTipNow();
    void HideToolTip();

    // Virtual operations the concrete lists override.
    virtual void OnItemRightClick(QPoint point);
    virtual QString GetItemToolTip(QPoint point);
    virtual void DoDragSource();
    virtual int PrepareDrag(QPoint point);
    // `paths` are the local files of the drop; `effect` what the last drag-over answered.
    virtual int OnDrop(QWidget* window, const QStringList& paths, int effect, QPoint point);
    virtual void OnDragLeave(QWidget* window);
    virtual int OnDragOver(QWidget* window, const QStringList& paths, unsigned keyState, QPoint point);
    virtual int OnDragEnter(QWidget* window, const QStringList& paths, unsigned keyState, QPoint point);
    virtual void OnKeyUp(int key, int repeatCount, unsigned flags);

    void OnItemContext(QPoint point) override;
    bool CanEditItem(TreeItem* item) override;
    void OnBeginDrag(QPoint point) override;

    CTreeDropTarget m_dropTarget;

protected:
    // The list's own pictures; the concrete lists fill it and draw with it.
    CImageList ownImages_;

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int AnswerDrag(QDragMoveEvent* event, bool entering);

    QString tipBuffer_;
    bool tipsEnabled_ = false;
    CBalloonTip* tip_ = nullptr;
    QTimer tipInitial_;
    QTimer tipUpdate_;
    QTimer tipAutoPop_;
    QPoint tipPointer_;
    bool tipMoved_ = false;
    // Once the balloon has timed out it stays away until the pointer leaves the list.
    bool tipTimedOut_ = false;
    int lastDragEffect_ = DROPEFFECT_NONE;
};
