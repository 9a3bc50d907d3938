// The skinned scroll bar: its layout from the range, page and position; presses, drags and the
// arrows' auto-repeat with their notifications (repeat ticks are driven by hand); clean-up when the
// mouse is lost; and the pictures it paints.

#include "ui/skin_scroll_bar.h"

#include "gui_test_app.h"
#include "solid_pixmap.h"

#include <QImage>
#include <QMouseEvent>

#include <functional>
#include <utility>
#include <vector>

using namespace orvane::ui;

namespace {

// Each piece in its own colour, so a painted pixel tells which piece is there.
const QColor kUp(10, 10, 200), kUpPressed(10, 200, 200);
const QColor kDown(200, 10, 10), kDownPressed(200, 200, 10);
const QColor kTrack(250, 250, 250);
const QColor kTop(0, 100, 0), kTopPressed(0, 150, 0);
const QColor kMiddle(100, 0, 100), kMiddlePressed(150, 0, 150);
const QColor kBottom(50, 50, 0), kBottomPressed(90, 90, 0);

constexpr int kArrowHeight = 19;
constexpr int kTrackTop = kArrowHeight;

class FakeRepeatTimer final : public RepeatTimer {
public:
    void Start(int intervalMs, std::function<void()> tick) override
    {
        interval = intervalMs;
        tick_ = std::move(tick);
        active = true;
        ++starts;
    }
    void Stop() override { active = false; }
    bool IsActive() const override { return active; }
    // One tick, as the timer would give it every interval.
    void Fire()
    {
        if (active)
            tick_();
    }

    int interval = 0;
    int starts = 0;
    bool active = false;

private:
    std::function<void()> tick_;
};

struct Notification {
    int code;
    int position;
    bool operator==(const Notification&) const = default;
};

class RecordingOwner final : public ScrollBarOwner {
public:
    void OnVScroll(int code, int position, CSkinScrollBar*) override { calls.push_back({code, position}); }
    std::vector<Notification> calls;
};

class ScrollBarTest : public GuiTest {
protected:
    // A bar with a track of `trackHeight` pixels in a parent window, notifying `owner_`.
    std::unique_ptr<CSkinScrollBar> MakeBar(int trackHeight = 259)
    {
        SkinScrollBarImages images;
        images.upArrow = Solid(16, kArrowHeight, kUp);
        images.upArrowPressed = Solid(16, kArrowHeight, kUpPressed);
        images.downArrow = Solid(16, kArrowHeight, kDown);
        images.downArrowPressed = Solid(16, kArrowHeight, kDownPressed);
        images.track = Solid(16, trackHeight, kTrack);
        images.thumbTop = Solid(16, 2, kTop);
        images.thumbTopPressed = Solid(16, 2, kTopPressed);
        images.thumbMiddle = Solid(16, 2, kMiddle);
        images.thumbMiddlePressed = Solid(16, 2, kMiddlePressed);
        images.thumbBottom = Solid(16, 2, kBottom);
        images.thumbBottomPressed = Solid(16, 2, kBottomPressed);
        auto bar = std::make_unique<CSkinScrollBar>(images);
        auto timer = std::make_unique<FakeRepeatTimer>();
        timer_ = timer.get();
        bar->SetRepeatTimer(std::move(timer));
        bar->Create(1010, &parent_, &owner_, 617, 116);
        return bar;
    }

    // The range a list sets for `rows` rows (0 to rows), a page and a position.
    static void SetState(CSkinScrollBar& bar, int rows, int page, int position)
    {
        ScrollInfo info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = rows;
        info.nPage = static_cast<std::uint32_t>(page);
        info.nPos = position;
        ASSERT_EQ(bar.SetScrollInfo(&info), 1);
    }

    static void Send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }

    QWidget parent_;
    RecordingOwner owner_;
    FakeRepeatTimer* timer_ = nullptr;
};

TEST_F(ScrollBarTest, GeometryComesFromThePictures)
{
    for (int track : {259, 82}) {
        auto bar = MakeBar(track);
        EXPECT_EQ(bar->size(), QSize(16, 2 * kArrowHeight + track));
        EXPECT_EQ(bar->geometry().topLeft(), QPoint(617, 116));
        EXPECT_EQ(bar->UpArrowRect(), QRect(0, 0, 16, kArrowHeight));
        EXPECT_EQ(bar->TrackRect(), QRect(0, kTrackTop, 16, track));
        EXPECT_EQ(bar->DownArrowRect(), QRect(0, kTrackTop + track, 16, kArrowHeight));
        EXPECT_EQ(bar->objectName(), QStringLiteral("Scrollbar"));
        // Nothing to scroll yet: the bar starts hidden.
        EXPECT_TRUE(bar->isHidden());
    }
}

TEST_F(ScrollBarTest, LayoutTable)
{
    const struct {
        int track, rows, page, position;
        int wantPosition, wantThumbTop, wantThumbHeight;
        bool wantShown;
    } cases[] = {
        // 30 rows are a range of 31: the thumb is 259 x 10 / 31, not 259 x 10 / 30.
        {259, 30, 10, 0, 0, kTrackTop, 83, true},
        {259, 30, 10, 10, 10, kTrackTop + 176 * 10 / 21, 83, true},
        {259, 30, 10, 21, 21, kTrackTop + 176, 83, true},
        // Clamped to maximum - page, and to the minimum.
        {259, 30, 10, 50, 21, kTrackTop + 176, 83, true},
        {259, 30, 10, -5, 0, kTrackTop, 83, true},
        // The thumb never gets shorter than its top and bottom pieces.
        {259, 1000, 1, 500, 500, kTrackTop + 255 * 500 / 1000, 4, true},
        {82, 30, 10, 0, 0, kTrackTop, 26, true},
        // A page that covers the range hides the bar, moves to 0 and gives the thumb the track.
        {259, 30, 31, 5, 0, kTrackTop, 259, false},
        {259, 30, 40, 5, 0, kTrackTop, 259, false},
        {259, 0, 1, 0, 0, kTrackTop, 259, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.track << " rows " << c.rows << " page " << c.page
                                        << " position " << c.position);
        auto bar = MakeBar(c.track);
        SetState(*bar, c.rows, c.page, c.position);
        EXPECT_EQ(bar->GetScrollPos(), c.wantPosition);
        EXPECT_EQ(bar->ThumbRect(), QRect(0, c.wantThumbTop, 16, c.wantThumbHeight));
        EXPECT_EQ(bar->IsShown(), c.wantShown);
        EXPECT_EQ(bar->isHidden(), !c.wantShown);
    }
}

TEST_F(ScrollBarTest, ScrollInfoRecords)
{
    auto bar = MakeBar();
    ScrollInfo shortRecord;
    shortRecord.cbSize = 27;
    shortRecord.fMask = SIF_PAGE;
    shortRecord.nPage = 5;
    EXPECT_EQ(bar->SetScrollInfo(nullptr), 0);
    EXPECT_EQ(bar->SetScrollInfo(&shortRecord), 0);
    EXPECT_EQ(bar->Page(), 0);
    EXPECT_EQ(bar->GetScrollInfo(&shortRecord, SIF_PAGE), 0);
    EXPECT_EQ(bar->GetScrollInfo(nullptr, SIF_PAGE), 0);

    SetState(*bar, 30, 10, 7);
    ScrollInfo info;
    ASSERT_EQ(bar->GetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS), 1);
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 31);  // the stored maximum, one past the nMax set
    EXPECT_EQ(info.nPage, 10u);
    EXPECT_EQ(info.nPos, 7);
    EXPECT_EQ(info.nTrackPos, 7);

    // Only what the mask names changes; the track position sets the position too.
    ScrollInfo track;
    track.fMask = SIF_TRACKPOS;
    track.nTrackPos = 12;
    track.nPage = 99;
    ASSERT_EQ(bar->SetScrollInfo(&track), 1);
    EXPECT_EQ(bar->GetScrollPos(), 12);
    EXPECT_EQ(bar->Page(), 10);

    // A minimum above the maximum is swapped.
    ScrollInfo swapped;
    swapped.fMask = SIF_RANGE;
    swapped.nMin = 40;
    swapped.nMax = 9;
    ASSERT_EQ(bar->SetScrollInfo(&swapped), 1);
    EXPECT_EQ(bar->Minimum(), 10);
    EXPECT_EQ(bar->Maximum(), 40);

    EXPECT_EQ(bar->SetScrollPos(25), 12);
    EXPECT_EQ(bar->SetScrollPos(100), 25);
    EXPECT_EQ(bar->GetScrollPos(), 30);
}

TEST_F(ScrollBarTest, ArrowsAndTrackMoveAndNotify)
{
    auto bar = MakeBar();
    SetState(*bar, 30, 10, 0);
    const QPoint up(8, 5), down(8, kTrackTop + 259 + 5);

    // The up arrow at the top still tells the owner, with position 0.
    bar->OnLButtonDown(up);
    EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_LINEUP, 0}}));
    EXPECT_TRUE(bar->IsUpPressed());
    EXPECT_TRUE(timer_->active);
    EXPECT_EQ(timer_->interval, 50);
    bar->OnLButtonUp(up);
    EXPECT_FALSE(bar->IsUpPressed());
    EXPECT_FALSE(timer_->active);
    EXPECT_EQ(owner_.calls.size(), 1u);

    owner_.calls.clear();
    bar->OnLButtonDown(down);
    bar->OnLButtonUp(down);
    // Below the thumb (83 pixels from the track's top) pages down, above it pages up.
    const int belowThumb = bar->ThumbRect().bottom() + 3;
    bar->OnLButtonDown({8, belowThumb});
    bar->OnLButtonUp({8, belowThumb});
    bar->OnLButtonDown({8, bar->ThumbRect().top() - 1});
    bar->OnLButtonUp({8, 0});
    // Outside the bar's pieces: nothing.
    bar->OnLButtonDown({20, 50});
    EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_LINEDOWN, 1}, {SB_PAGEDOWN, 11}, {SB_PAGEUP, 1}}));
    EXPECT_EQ(bar->GetScrollPos(), 1);
}

TEST_F(ScrollBarTest, HoldingAnArrowRepeatsOnTickFiveThenEverySecondTick)
{
    auto bar = MakeBar();
    SetState(*bar, 30, 10, 0);
    const QPoint down(8, kTrackTop + 259 + 5);
    bar->OnLButtonDown(down);
    std::vector<int> ticksThatMoved;
    for (int tick = 1; tick <= 20; ++tick) {  // one second of 50 ms ticks
        const std::size_t before = owner_.calls.size();
        timer_->Fire();
        if (owner_.calls.size() != before)
            ticksThatMoved.push_back(tick);
    }
    EXPECT_EQ(ticksThatMoved, (std::vector<int>{5, 7, 9, 11, 13, 15, 17, 19}));
    ASSERT_EQ(owner_.calls.size(), 9u);  // the press, then 8 repeats
    for (std::size_t i = 0; i < owner_.calls.size(); ++i)
        EXPECT_EQ(owner_.calls[i], (Notification{SB_LINEDOWN, static_cast<int>(i) + 1}));
    bar->OnLButtonUp(down);
    EXPECT_FALSE(timer_->active);

    // At the end a held arrow stops telling the owner: the position no longer changes.
    owner_.calls.clear();
    bar->SetScrollPos(20);
    bar->OnLButtonDown(down);
    for (int tick = 1; tick <= 20; ++tick)
        timer_->Fire();
    EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_LINEDOWN, 21}}));
    bar->OnLButtonUp(down);

    // The up arrow repeats the same way.
    owner_.calls.clear();
    bar->OnLButtonDown({8, 5});
    for (int tick = 1; tick <= 7; ++tick)
        timer_->Fire();
    EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_LINEUP, 20}, {SB_LINEUP, 19}, {SB_LINEUP, 18}}));
}

TEST_F(ScrollBarTest, DraggingTheThumb)
{
    auto bar = MakeBar();
    SetState(*bar, 30, 10, 0);
    const int grab = 5;
    const QPoint start(8, kTrackTop + grab);

    bar->OnLButtonDown(start);
    EXPECT_TRUE(bar->IsDragging());
    EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_THUMBTRACK, 0}}));

    // Position = (y - track top - grab) x (maximum - page - minimum) / (track - thumb height).
    bar->OnMouseMove({8, kTrackTop + grab + 88});
    EXPECT_EQ(bar->GetScrollPos(), 88 * 21 / 176);
    EXPECT_EQ(bar->ThumbRect().top(), kTrackTop + 176 * (88 * 21 / 176) / 21);
    // A move that lands on the same position says nothing.
    bar->OnMouseMove({8, kTrackTop + grab + 89});
    // Far below and above the track: clamped.
    bar->OnMouseMove({8, 1000});
    bar->OnMouseMove({8, -1000});
    bar->OnLButtonUp({8, -1000});
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_EQ(owner_.calls, (std::vector<Notification>{
                                {SB_THUMBTRACK, 0}, {SB_THUMBTRACK, 10}, {SB_THUMBTRACK, 21}, {SB_THUMBTRACK, 0}, {SB_THUMBPOSITION, 0}}));
    // Moves without a drag do nothing.
    bar->OnMouseMove({8, 200});
    EXPECT_EQ(owner_.calls.size(), 5u);
}

TEST_F(ScrollBarTest, MouseEventsInBothDoubleClickOrders)
{
    const QPoint down(8, kTrackTop + 259 + 5);
    // Qt may report a double click with or without a press of its own before it; the arrow moves
    // two lines either way, as for two clicks.
    const std::vector<std::vector<QEvent::Type>> orders = {
        {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
         QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease},
        {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
         QEvent::MouseButtonRelease},
    };
    for (const auto& order : orders) {
        owner_.calls.clear();
        auto bar = MakeBar();
        SetState(*bar, 30, 10, 0);
        for (QEvent::Type type : order)
            Send(*bar, type, down, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
        EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_LINEDOWN, 1}, {SB_LINEDOWN, 2}}));
        EXPECT_FALSE(bar->IsDownPressed());
        EXPECT_FALSE(timer_->active);
    }

    // A drag through events: press on the thumb, move, release.
    owner_.calls.clear();
    auto bar = MakeBar();
    SetState(*bar, 30, 10, 0);
    Send(*bar, QEvent::MouseButtonPress, {8, kTrackTop + 5}, Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(8, kTrackTop + 5 + 176), bar->mapToGlobal(QPointF(8, 200)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar.get(), &move);
    Send(*bar, QEvent::MouseButtonRelease, {8, kTrackTop + 5 + 176}, Qt::NoButton);
    EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_THUMBTRACK, 0}, {SB_THUMBTRACK, 21}, {SB_THUMBPOSITION, 21}}));
}

TEST_F(ScrollBarTest, LosingTheMouseLeavesNoPressedLookAndNoTimer)
{
    const QPoint down(8, kTrackTop + 259 + 5);
    // Each way the bar can lose the mouse while an arrow is held or the thumb dragged.
    const std::vector<std::pair<const char*, std::function<void(CSkinScrollBar&)>>> losses = {
        {"ungrab", [](CSkinScrollBar& bar) { QEvent e(QEvent::UngrabMouse); QCoreApplication::sendEvent(&bar, &e); }},
        {"deactivation", [](CSkinScrollBar& bar) { QEvent e(QEvent::WindowDeactivate); QCoreApplication::sendEvent(&bar, &e); }},
        {"disabled", [](CSkinScrollBar& bar) { bar.setEnabled(false); }},
        {"capture changed", [](CSkinScrollBar& bar) { bar.OnCaptureChanged(); }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        auto bar = MakeBar();
        parent_.show();
        SetState(*bar, 30, 10, 0);
        bar->OnLButtonDown(down);
        ASSERT_TRUE(bar->IsDownPressed());
        lose(*bar);
        EXPECT_FALSE(bar->IsDownPressed());
        EXPECT_FALSE(timer_->active);
        EXPECT_FALSE(bar->IsRepeating());
        EXPECT_EQ(bar->grab().toImage().pixelColor(down), kDown);

        bar->setEnabled(true);
        owner_.calls.clear();
        const QRect thumb = bar->ThumbRect();
        bar->OnLButtonDown({8, thumb.top() + 5});
        ASSERT_TRUE(bar->IsDragging());
        lose(*bar);
        EXPECT_FALSE(bar->IsDragging());
        EXPECT_EQ(owner_.calls, (std::vector<Notification>{{SB_THUMBTRACK, 1}}));  // no THUMBPOSITION
        EXPECT_EQ(bar->grab().toImage().pixelColor(8, thumb.top() + 10), kMiddle);
        owner_.calls.clear();
    }
    parent_.hide();

    // Hidden because the range shrank under a held arrow: the same clean-up.
    auto bar = MakeBar();
    parent_.show();
    SetState(*bar, 30, 10, 0);
    bar->OnLButtonDown(down);
    SetState(*bar, 5, 10, 0);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(bar->IsDownPressed());
    EXPECT_FALSE(timer_->active);
    parent_.hide();
}

TEST_F(ScrollBarTest, PaintsArrowsTrackAndThumbFromTheirPieces)
{
    auto bar = MakeBar();
    SetState(*bar, 30, 10, 10);
    const QRect thumb = bar->ThumbRect();  // 83 pixels: 41 whole middle steps and a cut one
    ASSERT_EQ(thumb.height(), 83);

    QImage idle = bar->grab().toImage();
    EXPECT_EQ(idle.pixelColor(3, 3), kUp);
    EXPECT_EQ(idle.pixelColor(3, kTrackTop + 259 + 3), kDown);
    EXPECT_EQ(idle.pixelColor(3, thumb.top() - 1), kTrack);
    EXPECT_EQ(idle.pixelColor(3, thumb.top()), kTop);
    EXPECT_EQ(idle.pixelColor(3, thumb.top() + 1), kTop);
    for (int y = thumb.top() + 2; y < thumb.top() + thumb.height() - 2; ++y)
        ASSERT_EQ(idle.pixelColor(15, y), kMiddle) << y;
    EXPECT_EQ(idle.pixelColor(3, thumb.top() + thumb.height() - 1), kBottom);
    EXPECT_EQ(idle.pixelColor(3, thumb.top() + thumb.height() - 2), kBottom);
    EXPECT_EQ(idle.pixelColor(3, thumb.top() + thumb.height()), kTrack);

    // Held arrows and a dragged thumb show their pressed pieces.
    bar->OnLButtonDown({8, 3});
    EXPECT_EQ(bar->grab().toImage().pixelColor(3, 3), kUpPressed);
    bar->OnLButtonUp({8, 3});
    bar->OnLButtonDown({8, kTrackTop + 259 + 3});
    EXPECT_EQ(bar->grab().toImage().pixelColor(3, kTrackTop + 259 + 3), kDownPressed);
    bar->OnLButtonUp({8, 3});
    const QRect held = bar->ThumbRect();
    bar->OnLButtonDown({8, held.top() + 10});
    QImage dragged = bar->grab().toImage();
    EXPECT_EQ(dragged.pixelColor(3, held.top()), kTopPressed);
    EXPECT_EQ(dragged.pixelColor(3, held.top() + 10), kMiddlePressed);
    EXPECT_EQ(dragged.pixelColor(3, held.top() + held.height() - 1), kBottomPressed);
    EXPECT_EQ(dragged.pixelColor(3, 3), kUp);
}

TEST_F(ScrollBarTest, PointInsideConvertsScreenPointsInPlace)
{
    auto bar = MakeBar();
    parent_.move(100, 50);
    SetState(*bar, 30, 10, 0);
    const QPoint origin = bar->mapToGlobal(QPoint(0, 0));
    QPoint inside = origin + QPoint(15, 296);
    EXPECT_TRUE(bar->IsPointInside(inside));
    EXPECT_EQ(inside, QPoint(15, 296));
    QPoint right = origin + QPoint(16, 0);
    EXPECT_FALSE(bar->IsPointInside(right));
    EXPECT_EQ(right, QPoint(16, 0));
    QPoint below = origin + QPoint(0, 297);
    EXPECT_FALSE(bar->IsPointInside(below));
}

}  // namespace
