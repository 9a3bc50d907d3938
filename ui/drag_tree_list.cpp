#include "ui/drag_tree_list.h"

#include "ui/balloon_tip.h"

#include "platform/paths.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QUrl>

#include <algorithm>
#include <unistd.h>

namespace orvane::ui {

namespace {

unsigned KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= MK_CONTROL;
    return state;
}

// The answer to a drag or a drop the list would take with `effect`: a copy when the source offers
// one, else a link. Never a move: the list only refers to the files, and a source that honours a
// move deletes its file. IgnoreAction when the source offers neither.
Qt::DropAction Answer(int effect, Qt::DropActions offered)
{
    if ((effect & DROPEFFECT_COPY) && (offered & Qt::CopyAction))
        return Qt::CopyAction;
    if ((effect & (DROPEFFECT_COPY | DROPEFFECT_LINK)) && (offered & Qt::LinkAction))
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

int EffectOf(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction: return DROPEFFECT_COPY;
    case Qt::LinkAction: return DROPEFFECT_LINK;
    default: return DROPEFFECT_NONE;
    }
}

// Whether a file: URL's host names this machine: none, "localhost" or the machine's own name.
bool IsThisMachine(const QString& host)
{
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    return host.compare(QString::fromLocal8Bit(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

DropPaths LocalDropPaths(const QMimeData* data)
{
    DropPaths paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // Remote and virtual files (sftp:, smb:, http:, another machine's file:) are not paths of
        // this machine. Nor is a file: URL with a query or a fragment: a path has neither (its '?'
        // and '#' come percent-encoded), and the path without them names another file.
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 || !IsThisMachine(url.host()) ||
            url.hasQuery() || url.hasFragment())
            continue;
        // The path's own bytes: decoding them as text would turn a name that is not UTF-8 into
        // one that names nothing.
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        // "%00" would cut the path short, to another file's name.
        if (bytes.isEmpty() || bytes.contains('\0'))
            continue;
        // In one form, so that one file spelt two ways ("/S/./a.jpg", "/S/album/../a.jpg") is one path.
        const std::filesystem::path path = orvane::platform::NormalPath(std::filesystem::path(bytes.toStdString()));
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

// ---- Drop target

int CTreeDropTarget::OnDragEnter(QWidget* window, const DropPaths& paths, unsigned keyState, QPoint point)
{
    return m_owner != nullptr ? m_owner->OnDragEnter(window, paths, keyState, point) : DROPEFFECT_NONE;
}

int CTreeDropTarget::OnDragOver(QWidget* window, const DropPaths& paths, unsigned keyState, QPoint point)
{
    return m_owner != nullptr ? m_owner->OnDragOver(window, paths, keyState, point) : DROPEFFECT_NONE;
}

int CTreeDropTarget::OnDrop(QWidget* window, const DropPaths& paths, int effect, QPoint point)
{
    return m_owner != nullptr ? m_owner->OnDrop(window, paths, effect, point) : 0;
}

void CTreeDropTarget::OnDragLeave(QWidget* window)
{
    if (m_owner != nullptr)
        m_owner->OnDragLeave(window);
}

CTreeDataSource::~CTreeDataSource() = default;

// ---- The list

CDragTreeList::CDragTreeList(CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId,
                             int disabledBitmapId, QWidget* parent)
    : CTreeListBase(scrollBar, backgroundId, normalBitmapId, disabledBitmapId, parent)
{
    tipInitial_.setSingleShot(true);
    tipInitial_.setInterval(kToolTipInitialMs);
    tipUpdate_.setInterval(kToolTipUpdateMs);
    tipAutoPop_.setSingleShot(true);
    tipAutoPop_.setInterval(kToolTipAutoPopMs);
    connect(&tipInitial_, &QTimer::timeout, this, [this] { ShowToolTipNow(); });
    connect(&tipUpdate_, &QTimer::timeout, this, [this] {
        // The balloon may lie over the rows the pointer goes to, and the moves then reach the
        // balloon rather than the list: where the pointer is counts, not the last move heard.
        const QPoint pointer = mapFromGlobal(QCursor::pos());
        if (!rect().contains(pointer)) {
            HideToolTip();
            return;
        }
        if (pointer != tipPointer_) {
            tipPointer_ = pointer;
            tipMoved_ = true;
        }
        UpdateToolTipNow();
    });
    connect(&tipAutoPop_, &QTimer::timeout, this, [this] {
        HideToolTip();
        tipTimedOut_ = true;
    });
}

CDragTreeList::~CDragTreeList()
{
    delete tip_;
}

void CDragTreeList::RegisterDropTarget()
{
    m_dropTarget.m_owner = this;
    setAcceptDrops(true);
}

QString CDragTreeList::GetToolTipText(QPoint point)
{
    tipBuffer_ = GetItemToolTip(point).left(kToolTipCapacity - 1);
    return tipBuffer_;
}

// ---- Defaults

void CDragTreeList::OnItemRightClick(QPoint) {}

QString CDragTreeList::GetItemToolTip(QPoint)
{
    return QStringLiteral("Default text!");
}

void CDragTreeList::DoDragSource() {}
int CDragTreeList::PrepareDrag(QPoint) { return 0; }
int CDragTreeList::OnDrop(QWidget*, const DropPaths&, int, QPoint) { return 0; }
void CDragTreeList::OnDragLeave(QWidget*) {}
int CDragTreeList::OnDragOver(QWidget*, const DropPaths&, unsigned, QPoint) { return DROPEFFECT_NONE; }
int CDragTreeList::OnDragEnter(QWidget*, const DropPaths&, unsigned, QPoint) { return DROPEFFECT_NONE; }
void CDragTreeList::OnKeyUp(int, int, unsigned) {}

void CDragTreeList::OnItemContext(QPoint point)
{
    if (IsEditing())
        EndLabelEdit();
    OnItemRightClick(point);
}

bool CDragTreeList::CanEditItem(TreeItem* item)
{
    // Grandchildren and deeper are never edited in place.
    return IsValidItem(item) && item->depth < 2;
}

void CDragTreeList::OnBeginDrag(QPoint point)
{
    if (PrepareDrag(point) != 0)
        DoDragSource();
}

void CDragTreeList::keyReleaseEvent(QKeyEvent* event)
{
    OnKeyUp(event->key(), event->isAutoRepeat() ? 2 : 1, event->nativeScanCode());
    event->accept();
}

// ---- Dropping

int CDragTreeList::AnswerDrag(QDragMoveEvent* event, bool entering)
{
    // Read once as the drag enters, not at every move of the pointer: the drag's data stays the
    // same, and reading it asks the file system about each path.
    if (entering)
        dragPaths_ = LocalDropPaths(event->mimeData());
    int effect = DROPEFFECT_NONE;
    if (isEnabled() && !dragPaths_.empty()) {
        const unsigned keys = KeyState(event->buttons(), event->modifiers());
        const QPoint point = event->position().toPoint();
        effect = entering ? m_dropTarget.OnDragEnter(this, dragPaths_, keys, point)
                          : m_dropTarget.OnDragOver(this, dragPaths_, keys, point);
    }
    const Qt::DropAction answer = Answer(effect, event->possibleActions());
    lastDragEffect_ = EffectOf(answer);
    if (answer == Qt::IgnoreAction) {
        event->ignore();
    } else {
        event->setDropAction(answer);
        event->accept();
    }
    return lastDragEffect_;
}

void CDragTreeList::dragEnterEvent(QDragEnterEvent* event)
{
    AnswerDrag(event, true);
}

void CDragTreeList::dragMoveEvent(QDragMoveEvent* event)
{
    AnswerDrag(event, false);
}

void CDragTreeList::dragLeaveEvent(QDragLeaveEvent* event)
{
    lastDragEffect_ = DROPEFFECT_NONE;
    dragPaths_.clear();
    m_dropTarget.OnDragLeave(this);
    event->accept();
}

void CDragTreeList::dropEvent(QDropEvent* event)
{
    // Read again: the files may have changed since the drag entered.
    const DropPaths paths = isEnabled() ? LocalDropPaths(event->mimeData()) : DropPaths();
    const Qt::DropAction offered = Answer(lastDragEffect_, event->possibleActions());
    lastDragEffect_ = DROPEFFECT_NONE;
    dragPaths_.clear();
    int taken = DROPEFFECT_NONE;
    if (!paths.empty() && offered != Qt::IgnoreAction)
        taken = m_dropTarget.OnDrop(this, paths, EffectOf(offered), event->position().toPoint());
    // The source hears what was done: nothing when the list refused the drop.
    const Qt::DropAction answer = Answer(taken, event->possibleActions());
    event->setDropAction(answer);
    if (answer == Qt::IgnoreAction)
        event->ignore();
    else
        event->accept();
}

// ---- Tooltips

void CDragTreeList::SetToolTipsEnabled(bool enabled)
{
    tipsEnabled_ = enabled;
    if (!enabled)
        HideToolTip();
}

void CDragTreeList::ShowToolTipNow()
{
    if (!tipsEnabled_ || tipTimedOut_)
        return;
    const QString text = GetToolTipText(tipPointer_);
    tipMoved_ = false;
    if (text.isEmpty()) {
        HideToolTip();
        return;
    }
    if (tip_ == nullptr)
        tip_ = new CBalloonTip();
    tip_->ShowText(text, mapToGlobal(tipPointer_) + QPoint(0, 20));
    tipUpdate_.start();
    tipAutoPop_.start();
}

void CDragTreeList::UpdateToolTipNow()
{
    if (!tipMoved_ || tip_ == nullptr || !tip_->isVisible())
        return;
    tipMoved_ = false;
    const QString text = GetToolTipText(tipPointer_);
    if (text.isEmpty()) {
        HideToolTip();
        return;
    }
    tip_->ShowText(text, mapToGlobal(tipPointer_) + QPoint(0, 20));
}

void CDragTreeList::HideToolTip()
{
    tipInitial_.stop();
    tipUpdate_.stop();
    tipAutoPop_.stop();
    if (tip_ != nullptr)
        tip_->hide();
}

void CDragTreeList::mouseMoveEvent(QMouseEvent* event)
{
    CTreeListBase::mouseMoveEvent(event);
    if (!tipsEnabled_)
        return;
    tipPointer_ = event->position().toPoint();
    if (tip_ != nullptr && tip_->isVisible())
        tipMoved_ = true;
    else if (!tipTimedOut_)
        tipInitial_.start();
}

void CDragTreeList::mousePressEvent(QMouseEvent* event)
{
    HideToolTip();
    CTreeListBase::mousePressEvent(event);
}

void CDragTreeList::leaveEvent(QEvent* event)
{
    // A pointer that went onto the balloon is still over the list: the balloon stays, and the
    // next tick follows the pointer.
    const bool ontoBalloon = tip_ != nullptr && tip_->isVisible() &&
                             rect().contains(mapFromGlobal(QCursor::pos()));
    if (ontoBalloon) {
        CTreeListBase::leaveEvent(event);
        return;
    }
    HideToolTip();
    tipTimedOut_ = false;
    CTreeListBase::leaveEvent(event);
}

void CDragTreeList::hideEvent(QHideEvent* event)
{
    HideToolTip();
    CTreeListBase::hideEvent(event);
}

}  // namespace orvane::ui
