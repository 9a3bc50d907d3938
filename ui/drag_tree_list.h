#pragma once
// The list every concrete list of the program derives from: the owner-drawn list with right
// clicks, tooltips, dragging out and dropping in.
//
// Drops come as lists of URLs (text/uri-list). Only files of this machine reach the list, as
// whole paths (never shortened) in the file system's own bytes; anything else (sftp:, http:, a
// file: URL of another machine, a drag with no files) is ignored, and a disabled list gets
// nothing. A drop is taken only when its source offers a copy or a link, and the source is told
// what was done: the list refers to the files, so it never answers a move (a source that honours
// a move deletes its file). The list decides on the drop while the event is being handled, so a
// refusal reaches the source; whatever it shows about the drop it posts, so no box holds up the
// program the files came from. With the defaults a list refuses every drop and never starts a drag.
//
// Tooltips: a list that has them switched on shows its text for the point under the pointer in a
// balloon after the pointer has rested 500 ms, asks again every 500 ms while the pointer moves
// (so the balloon follows it from row to row) and hides it after 48,032 ms, on a click and when
// the pointer leaves.

#include "ui/tree_list_base.h"

#include <QMimeData>
#include <QTimer>

#include <filesystem>
#include <vector>

namespace orvane::ui {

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

// The paths of a drop: this machine's files, in order.
using DropPaths = std::vector<std::filesystem::path>;

// The files of this machine a drag carries, in order and each once: file: URLs without a host or
// naming this machine ("localhost" or its own name) and without a query or a fragment, in the
// bytes the URL carries (a name that is not UTF-8 arrives percent-encoded as it is on disk), in
// the one form of a path (platform's NormalPath: one file spelt two ways is one path). Every
// other URL is left out. The form asks the file system about each path's folder.
DropPaths LocalDropPaths(const QMimeData* data);

// Hands a list's drag-and-drop callbacks to its owner, once the owner has registered it.
class CTreeDropTarget {
public:
    int OnDragEnter(QWidget* window, const DropPaths& paths, unsigned keyState, QPoint point);
    int OnDragOver(QWidget* window, const DropPaths& paths, unsigned keyState, QPoint point);
    int OnDrop(QWidget* window, const DropPaths& paths, int effect, QPoint point);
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
    // `paths` are the local files of the drop; `effect` what the source will be answered when the
    // list takes the drop (DROPEFFECT_COPY or DROPEFFECT_LINK). Called while the drop event is
    // handled: returns that effect when the list takes the drop, DROPEFFECT_NONE when it refuses
    // it; it must not open a box there (it posts what it shows).
    virtual int OnDrop(QWidget* window, const DropPaths& paths, int effect, QPoint point);
    virtual void OnDragLeave(QWidget* window);
    virtual int OnDragOver(QWidget* window, const DropPaths& paths, unsigned keyState, QPoint point);
    virtual int OnDragEnter(QWidget* window, const DropPaths& paths, unsigned keyState, QPoint point);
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
    // The local paths of the drag over the list, read as it entered.
    DropPaths dragPaths_;
};

}  // namespace orvane::ui
