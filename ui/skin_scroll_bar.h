#pragma once
// A vertical scroll bar drawn entirely from pictures: an up arrow, a track and a down arrow stacked
// on top of each other, and a thumb built from a top, a tiled middle and a bottom piece. The arrows
// and the thumb have a normal and a pressed look.
//
// The bar keeps its own range, page and position and moves itself on clicks, drags and the arrows'
// auto-repeat; then it tells its owner (the list it scrolls) what happened, the way a system scroll
// bar sends WM_VSCROLL. The owner reads the position back. A bar whose page covers its whole range
// hides itself.
//
// The bar is a sibling of its list and overlaps it: the owner raises it above the list once both
// exist, so that the bar gets its own mouse events and a click never moves it twice.

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane::ui {

class CSkinScrollBar;

// Scroll codes of a notification.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;

// Which fields of a ScrollInfo record to set or get.
inline constexpr unsigned SIF_RANGE = 0x1;
inline constexpr unsigned SIF_PAGE = 0x2;
inline constexpr unsigned SIF_POS = 0x4;
inline constexpr unsigned SIF_TRACKPOS = 0x10;

// The scroll state as callers hand it over, laid out like the system's record of the same use:
// cbSize must be at least the record's size.
struct ScrollInfo {
    std::uint32_t cbSize = sizeof(ScrollInfo);
    std::uint32_t fMask = 0;
    std::int32_t nMin = 0;
    std::int32_t nMax = 0;
    std::uint32_t nPage = 0;
    std::int32_t nPos = 0;
    std::int32_t nTrackPos = 0;
};
static_assert(sizeof(ScrollInfo) == 28);

// The window that a scroll bar notifies (WM_VSCROLL). Called on the UI thread, after the bar has
// moved: `position` is the bar's position after the move.
class ScrollBarOwner {
public:
    virtual ~ScrollBarOwner() = default;
    virtual void OnVScroll(int code, int position, CSkinScrollBar* bar) = 0;
    // The wheel turned over the bar (units of 120 to a notch, positive away from the user): it
    // scrolls what the bar scrolls.
    virtual void OnMouseWheel(int /*delta*/) {}
};

// The eleven pictures of a bar, in the order its owner hands them over. The arrows and the thumb
// pieces are as wide as the track.
struct SkinScrollBarImages {
    QPixmap upArrow, upArrowPressed;
    QPixmap downArrow, downArrowPressed;
    QPixmap track;
    QPixmap thumbTop, thumbTopPressed;
    QPixmap thumbMiddle, thumbMiddlePressed;
    QPixmap thumbBottom, thumbBottomPressed;
};

// The skin's arrows and thumb pieces (every bar of the program's windows has the same ones) on the
// track picture `trackBitmapId`.
SkinScrollBarImages SkinScrollBarImagesOnTrack(int trackBitmapId);

// What drives the arrows' auto-repeat: a periodic tick. The bar owns one; tests hand in their own
// and tick it by hand.
class RepeatTimer {
public:
    virtual ~RepeatTimer() = default;
    // Starts (or restarts) calling `tick` every `intervalMs` milliseconds.
    virtual void Start(int intervalMs, std::function<void()> tick) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

class CSkinScrollBar : public QWidget {
public:
    // Hit codes of a point in the bar.
    enum HitCode { HitUpArrow = 0,
                   HitDownArrow = 1,
                   HitPageUp = 2,
                   HitThumb = 3,
                   HitPageDown = 4,
                   HitNothing = 5 };

    // The repeat timer's tick interval; the arrows repeat on tick 5 and every second tick after it.
    static constexpr int kRepeatIntervalMs = 50;

    explicit CSkinScrollBar(const SkinScrollBarImages& images);
    ~CSkinScrollBar() override;

    // Puts the bar into `parent` at (x, y) with its pictures' size, shown unless its page covers
    // the range, and makes `owner` the receiver of its notifications. `id` names the control.
    bool Create(int id, QWidget* parent, ScrollBarOwner* owner, int x, int y);

    // Sets what the record's mask names (the range's maximum is stored one higher than nMax) and
    // lays the bar out; 0 for a missing or short record, else 1.
    int SetScrollInfo(const ScrollInfo* info, bool redraw = true);
    // Fills what `mask` names; 0 for a missing or short record, else 1.
    int GetScrollInfo(ScrollInfo* info, unsigned mask) const;
    int GetScrollPos() const { return position_; }
    // Stores `position`, lays the bar out and returns the position before.
    int SetScrollPos(int position, bool redraw = true);

    // Converts `point` from screen to the bar's pixels in place; true when it lies in the bar.
    bool IsPointInside(QPoint& point) const;

    // A left press at `point` (bar pixels): the arrows move a line and start repeating, the track
    // pages, the thumb is taken hold of. A double click does the same.
    void OnLButtonDown(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnMouseMove(QPoint point);
    void OnLButtonUp(QPoint point);
    // The bar lost the mouse: ends a drag or a held arrow without telling the owner.
    void OnCaptureChanged();
    // One tick of the auto-repeat.
    void OnTimer();

    // Replaces the repeat timer (tests drive the bar's ticks by hand); none puts back a real one.
    void SetRepeatTimer(std::unique_ptr<RepeatTimer> timer);

    HitCode HitTest(QPoint point) const;

    // The state, for the owner and for tests.
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    int Page() const { return page_; }
    bool IsShown() const { return shown_; }
    bool IsDragging() const { return dragging_; }
    bool IsUpPressed() const { return upPressed_; }
    bool IsDownPressed() const { return downPressed_; }
    bool IsRepeating() const { return timer_->IsActive(); }
    QRect TrackRect() const { return trackRect_; }
    QRect UpArrowRect() const { return upRect_; }
    QRect DownArrowRect() const { return downRect_; }
    QRect ThumbRect() const { return thumbRect_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void LayOut();
    void Press(QPoint point);
    void Notify(int code);
    void Repaint(bool redraw = true);
    void EndHeldArrow();

    std::unique_ptr<RepeatTimer> timer_;
    int grabOffset_ = 0;
    int minThumbHeight_ = 0;
    int maximum_ = 0;
    int minimum_ = 0;
    int page_ = 0;
    int position_ = 0;
    bool shown_ = true;
    bool dragging_ = false;
    bool downPressed_ = false;
    bool upPressed_ = false;
    int repeatTicks_ = 0;
    ScrollBarOwner* owner_ = nullptr;
    QRect trackRect_, upRect_, downRect_, thumbRect_;
    int width_ = 0;
    int height_ = 0;
    SkinScrollBarImages images_;

    bool created_ = false;
    // Win32 click order: a second press that the window system also reports as a double click is
    // handled once, as the double click.
    bool pressSinceRelease_ = false;
};

}  // namespace orvane::ui
