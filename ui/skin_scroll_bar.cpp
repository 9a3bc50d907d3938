/*
 * Implements a picture-drawn vertical scroll bar that keeps its own minimum, maximum, page and
 * position. Every change to these runs through LayOut, which clamps the values, hides the bar when
 * the page covers the range and places the thumb in the track. Mouse events go to Win32-style
 * handlers that move the position, lay out again and only then notify the owner, so the owner
 * reads a clamped position. A RepeatTimer drives held arrows, and OnCaptureChanged clears a drag
 * or a held arrow when the bar loses the mouse, is hidden or is disabled.
 */
#include "ui/skin_scroll_bar.h"
#include "ui/skin.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace orvane::ui {

namespace {

class QtRepeatTimer final : public RepeatTimer {
public:
    // The previous connection is dropped first, so a restart while the timer runs leaves only the
    // new tick connected.
    void Start(int intervalMs, std::function<void()> tick) override
    {
        QObject::disconnect(connection_);
        connection_ = QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
        timer_.start(intervalMs);
    }
    void Stop() override
    {
        timer_.stop();
        QObject::disconnect(connection_);
    }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    QMetaObject::Connection connection_;
};

}  // namespace

CSkinScrollBar::CSkinScrollBar(const SkinScrollBarImages& images)
    : timer_(std::make_unique<QtRepeatTimer>()), images_(images)
{
    // The thumb is never shorter than its two end pieces together.
    minThumbHeight_ = images_.thumbTop.height() + images_.thumbBottom.height();
    const int upHeight = images_.upArrow.height();
    const int trackHeight = images_.track.height();
    upRect_ = QRect(0, 0, images_.upArrow.width(), upHeight);
    trackRect_ = QRect(0, upHeight, images_.track.width(), trackHeight);
    downRect_ = QRect(0, upHeight + trackHeight, images_.downArrow.width(), images_.downArrow.height());
    width_ = images_.upArrow.width();
    height_ = upHeight + trackHeight + images_.downArrow.height();
    setFixedSize(width_, height_);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // created_ is still false here, so LayOut only records whether the bar should show, without
    // showing or hiding it.
    LayOut();
}

CSkinScrollBar::~CSkinScrollBar() = default;

bool CSkinScrollBar::Create(int id, QWidget* parent, ScrollBarOwner* owner, int x, int y)
{
    setParent(parent);
    setObjectName(QStringLiteral("Scrollbar"));
    setProperty("controlId", id);
    setGeometry(x, y, width_, height_);
    owner_ = owner;
    created_ = true;
    LayOut();
    // LayOut skips show and hide before Create, so the visibility it decided is applied here.
    setVisible(shown_);
    return true;
}

void CSkinScrollBar::SetRepeatTimer(std::unique_ptr<RepeatTimer> timer)
{
    if (timer_)
        timer_->Stop();
    timer_ = timer ? std::move(timer) : std::make_unique<QtRepeatTimer>();
}

int CSkinScrollBar::SetScrollInfo(const ScrollInfo* info, bool redraw)
{
    if (info == nullptr || info->cbSize < sizeof(ScrollInfo))
        return 0;
    if (info->fMask & SIF_PAGE)
        page_ = static_cast<int>(info->nPage);
    if (info->fMask & SIF_POS)
        position_ = info->nPos;
    // This is checked after SIF_POS, so when both bits are set the track position wins.
    if (info->fMask & SIF_TRACKPOS)
        position_ = info->nTrackPos;
    if (info->fMask & SIF_RANGE) {
        minimum_ = info->nMin;
        // Stored one past nMax: a list that sets 0..rows gets rows + 1 as its range.
        maximum_ = info->nMax + 1;
    }
    LayOut();
    Repaint(redraw);
    return 1;
}

int CSkinScrollBar::GetScrollInfo(ScrollInfo* info, unsigned mask) const
{
    if (info == nullptr || info->cbSize < sizeof(ScrollInfo))
        return 0;
    if (mask & SIF_PAGE)
        info->nPage = static_cast<std::uint32_t>(page_);
    if (mask & SIF_POS)
        info->nPos = position_;
    if (mask & SIF_TRACKPOS)
        info->nTrackPos = position_;
    if (mask & SIF_RANGE) {
        info->nMin = minimum_;
        // maximum_ is the stored value, one above the nMax that was set: a range set with nMax 100
        // reads back as 101.
        info->nMax = maximum_;
    }
    return 1;
}

int CSkinScrollBar::SetScrollPos(int position, bool redraw)
{
    const int old = position_;
    position_ = position;
    LayOut();
    Repaint(redraw);
    return old;
}

bool CSkinScrollBar::IsPointInside(QPoint& point) const
{
    // The point is overwritten with local coordinates even when it lies outside the bar.
    point = mapFromGlobal(point);
    return point.x() >= 0 && point.y() >= 0 && point.x() < width() && point.y() < height();
}

void CSkinScrollBar::LayOut()
{
    // The clamps run in order: first the position goes into [minimum, maximum - page], then it is
    // raised to at least 0. Example: range 0..101, page 10 and position 95 give min(95, 91) = 91.
    if (minimum_ > maximum_)
        std::swap(minimum_, maximum_);
    position_ = std::max(position_, minimum_);
    position_ = std::min(position_, maximum_ - page_);
    position_ = std::max(position_, 0);
    page_ = std::max(page_, 0);

    const std::int64_t range = std::int64_t{maximum_} - minimum_;
    // When the page covers the whole range there is nothing to scroll. The thumb fills the track,
    // the position resets to 0 and the bar hides.
    if (range <= page_) {
        thumbRect_ = trackRect_;
        position_ = 0;
        if (shown_) {
            shown_ = false;
            if (created_)
                hide();
        }
        return;
    }
    if (!shown_) {
        shown_ = true;
        if (created_)
            show();
    }
    const std::int64_t trackHeight = trackRect_.height();
    // The products are 64-bit. Example: a 200-pixel track, page 10 and range 101 give a thumb of
    // 2000 / 101 = 19 pixels, unless the end pieces need more. Position 45 then puts the thumb's
    // top (200 - 19) * 45 / 91 = 89 pixels into the track.
    const int thumbHeight =
        static_cast<int>(std::max<std::int64_t>(trackHeight * page_ / range, minThumbHeight_));
    const int thumbTop = trackRect_.top() +
                         static_cast<int>((trackHeight - thumbHeight) * (position_ - minimum_) / (range - page_));
    thumbRect_ = QRect(trackRect_.left(), thumbTop, trackRect_.width(), thumbHeight);
}

CSkinScrollBar::HitCode CSkinScrollBar::HitTest(QPoint point) const
{
    if (upRect_.contains(point))
        return HitUpArrow;
    if (downRect_.contains(point))
        return HitDownArrow;
    if (!trackRect_.contains(point))
        return HitNothing;
    // Inside the track the thumb splits the column: a point above it pages up, a point on it
    // grabs, a point below it pages down.
    if (point.y() < thumbRect_.top())
        return HitPageUp;
    if (point.y() < thumbRect_.top() + thumbRect_.height())
        return HitThumb;
    return HitPageDown;
}

void CSkinScrollBar::Notify(int code)
{
    // A bar without an owner moves silently.
    if (owner_ != nullptr)
        owner_->OnVScroll(code, position_, this);
}

void CSkinScrollBar::Repaint(bool redraw)
{
    // Only schedules a paint; nothing is drawn until the next paint event.
    if (redraw)
        update();
}

void CSkinScrollBar::OnLButtonDown(QPoint point)
{
    Press(point);
    Repaint();
}

void CSkinScrollBar::OnLButtonDblClk(QPoint point)
{
    Press(point);
}

void CSkinScrollBar::Press(QPoint point)
{
    switch (HitTest(point)) {
    case HitUpArrow:
        // The step may leave the range, and LayOut clamps it back before the owner hears of it.
        // The owner is told even when the bar was already at the end.
        --position_;
        upPressed_ = true;
        repeatTicks_ = 0;
        // Each press restarts the tick count; OnTimer does the repeats.
        timer_->Start(kRepeatIntervalMs, [this] { OnTimer(); });
        LayOut();
        Notify(SB_LINEUP);
        break;
    case HitDownArrow:
        ++position_;
        downPressed_ = true;
        repeatTicks_ = 0;
        timer_->Start(kRepeatIntervalMs, [this] { OnTimer(); });
        LayOut();
        Notify(SB_LINEDOWN);
        break;
    case HitPageUp:
        position_ -= page_;
        LayOut();
        Notify(SB_PAGEUP);
        break;
    case HitThumb:
        // Keeps the distance from the thumb's top to the press, so the thumb does not jump under
        // the cursor when the drag starts.
        grabOffset_ = point.y() - thumbRect_.top();
        dragging_ = true;
        Notify(SB_THUMBTRACK);
        break;
    case HitPageDown:
        position_ += page_;
        LayOut();
        Notify(SB_PAGEDOWN);
        break;
    case HitNothing:
        break;
    }
}

void CSkinScrollBar::OnMouseMove(QPoint point)
{
    if (!dragging_)
        return;
    const int old = position_;
    const std::int64_t range = std::int64_t{maximum_} - minimum_;
    // The position comes from where the thumb's top would be. Example: track top 17, grab offset
    // 5, y 100, a scroll span of 91 and a travel of 181 give 78 * 91 / 181 = 39. LayOut then
    // clamps a drag past either end.
    const std::int64_t travel = trackRect_.height() - thumbRect_.height();
    // A thumb that fills the track has nowhere to go (only with a track no taller than the thumb).
    if (page_ < range && travel > 0)
        position_ = static_cast<int>(
            (std::int64_t{point.y()} - trackRect_.top() - grabOffset_) * (maximum_ - page_ - minimum_) / travel);
    else
        position_ = 0;
    LayOut();
    Repaint();
    // A move that does not change the position sends nothing.
    if (position_ != old)
        Notify(SB_THUMBTRACK);
}

void CSkinScrollBar::EndHeldArrow()
{
    upPressed_ = false;
    downPressed_ = false;
    timer_->Stop();
}

void CSkinScrollBar::OnLButtonUp(QPoint)
{
    if (dragging_) {
        dragging_ = false;
        // At the end of a drag the final position is reported once more with SB_THUMBPOSITION.
        Notify(SB_THUMBPOSITION);
    } else if (upPressed_ || downPressed_) {
        // Releasing a held arrow only stops its repeat; the owner has heard of each step already.
        EndHeldArrow();
    }
    Repaint();
}

void CSkinScrollBar::OnCaptureChanged()
{
    // With nothing held it returns without repainting.
    if (!dragging_ && !upPressed_ && !downPressed_ && !timer_->IsActive())
        return;
    dragging_ = false;
    EndHeldArrow();
    Repaint();
}

void CSkinScrollBar::OnTimer()
{
    ++repeatTicks_;
    // The first repeat comes on tick 5 (250 ms), then every second tick (100 ms).
    if (repeatTicks_ < 5 || (repeatTicks_ - 5) % 2 != 0)
        return;
    // Each repeat steps like the first press, but it notifies only when the clamp let the position
    // change. A held arrow at the end of the range therefore stays quiet.
    if (downPressed_) {
        const int old = position_;
        ++position_;
        LayOut();
        if (position_ != old)
            Notify(SB_LINEDOWN);
        Repaint();
    }
    if (upPressed_) {
        const int old = position_;
        --position_;
        LayOut();
        if (position_ != old)
            Notify(SB_LINEUP);
        Repaint();
    }
}

void CSkinScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(upRect_.topLeft(), upPressed_ ? images_.upArrowPressed : images_.upArrow);
    p.drawPixmap(trackRect_.topLeft(), images_.track);
    p.drawPixmap(downRect_.topLeft(), downPressed_ ? images_.downArrowPressed : images_.downArrow);

    const QPixmap& top = dragging_ ? images_.thumbTopPressed : images_.thumbTop;
    const QPixmap& middle = dragging_ ? images_.thumbMiddlePressed : images_.thumbMiddle;
    const QPixmap& bottom = dragging_ ? images_.thumbBottomPressed : images_.thumbBottom;
    const int x = thumbRect_.left();
    const int thumbEnd = thumbRect_.top() + thumbRect_.height();
    // The middle piece is tiled down the thumb, with the last tile cut at the thumb's end, and the
    // end pieces are drawn over the tiles afterwards. A middle picture of height 0 would never
    // advance y.
    if (middle.height() > 0) {
        for (int y = thumbRect_.top(); y < thumbEnd; y += middle.height()) {
            const int h = std::min(middle.height(), thumbEnd - y);
            p.drawPixmap(x, y, middle, 0, 0, middle.width(), h);
        }
    }
    p.drawPixmap(x, thumbRect_.top(), top);
    p.drawPixmap(x, thumbEnd - bottom.height(), bottom);
}

void CSkinScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Set before the handler, so a double click reported right after this press is not handled a
    // second time.
    pressSinceRelease_ = true;
    OnLButtonDown(event->position().toPoint());
}

void CSkinScrollBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The window system may report the second click as a press followed by a double click; the
    // press has done the double click's work already. A double click without its own press is the
    // second click itself.
    if (!pressSinceRelease_)
        OnLButtonDblClk(event->position().toPoint());
    // A further double-click report before the release is ignored as well.
    pressSinceRelease_ = true;
}

void CSkinScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
}

void CSkinScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared on release, so a later double click that comes without its own press is handled.
    pressSinceRelease_ = false;
    OnLButtonUp(event->position().toPoint());
}

void CSkinScrollBar::wheelEvent(QWheelEvent* event)
{
    // The bar lies over its list's edge: the wheel there scrolls the list, as anywhere over it.
    if (owner_ != nullptr)
        owner_->OnMouseWheel(event->angleDelta().y());
    // Accepted even without an owner, so the wheel event does not go on to the parent.
    event->accept();
}

void CSkinScrollBar::hideEvent(QHideEvent* event)
{
    // A hidden bar gets no release, so any drag or held arrow ends here.
    OnCaptureChanged();
    QWidget::hideEvent(event);
}

void CSkinScrollBar::changeEvent(QEvent* event)
{
    // The same holds for a bar that becomes disabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        OnCaptureChanged();
    QWidget::changeEvent(event);
}

bool CSkinScrollBar::event(QEvent* event)
{
    switch (event->type()) {
    // A lost mouse grab or a deactivated window also means no release will come.
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        OnCaptureChanged();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

SkinScrollBarImages SkinScrollBarImagesOnTrack(int track)
{
    SkinScrollBarImages images;
    images.upArrow = SkinPixmap(136);
    images.upArrowPressed = SkinPixmap(147);
    images.downArrow = SkinPixmap(146);
    images.downArrowPressed = SkinPixmap(145);
    // Only the track picture differs from bar to bar; the other ten pieces come from fixed skin
    // numbers.
    images.track = SkinPixmap(track);
    images.thumbTop = SkinPixmap(143);
    images.thumbTopPressed = SkinPixmap(140);
    images.thumbMiddle = SkinPixmap(142);
    images.thumbMiddlePressed = SkinPixmap(139);
    images.thumbBottom = SkinPixmap(141);
    images.thumbBottomPressed = SkinPixmap(138);
    return images;
}

}  // namespace orvane::ui
