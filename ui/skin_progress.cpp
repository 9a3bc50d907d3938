/*
 * Draws a gauge as the full picture up to a filled width and the empty picture after it. SetRange
 * and SetPos set the fraction done. paintEvent derives the filled width from that fraction and
 * also pushes the overflow value to a linked gauge, whose own range decides how far that value
 * fills it.
 */
#include "ui/skin_progress.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvane::ui {

CSkinProgress::CSkinProgress(int x, int y, const QPixmap& full, const QPixmap& empty, QWidget* parent)
    : QWidget(parent), full_(full), empty_(empty), x_(x), y_(y), width_(empty.width()),
      height_(empty.height())
{
    // The two pictures together cover the gauge's width, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSkinProgress::~CSkinProgress() = default;

void CSkinProgress::Reset()
{
    setGeometry(x_, y_, width_, height_);
    fraction_ = 0;
    leftToRight_ = true;
}

void CSkinProgress::SetRange(std::uint64_t range)
{
    range_ = range;
}

void CSkinProgress::SetPos(std::uint64_t position)
{
    SetPosition(position, true);
}

void CSkinProgress::SetPosition(std::uint64_t position, bool now)
{
    if (range_ == 0)
        return;
    // A position above the range gives a fraction above 1. FilledWidth caps it at full width and
    // OverflowValue turns it into the linked gauge's value.
    fraction_ = static_cast<double>(position) / static_cast<double>(range_);
    if (now)
        repaint();
    else
        update();
}

int CSkinProgress::FilledWidth() const
{
    if (fraction_ <= 0)
        return 0;
    if (fraction_ >= 1)
        return width_;
    // Between empty and full, 5 pixels stay at each end: width 110 and fraction 0.5 give 100 * 0.5
    // + 5 = 55 columns.
    return static_cast<int>((width_ - 10) * fraction_ + 5);
}

int CSkinProgress::OverflowValue() const
{
    if (fraction_ <= 1)
        return 0;
    // Example: a fraction of 1.037 gives 3.7, truncated to 3; 1.004 gives 0.4, raised to 1;
    // anything from 1.1 up gives 10.
    const double d = std::max(std::min(fraction_ - 1, 0.1) * 100, 1.0);
    return static_cast<int>(d);
}

void CSkinProgress::paintEvent(QPaintEvent*)
{
    // The linked gauge follows this one whenever it is drawn. It is redrawn with the next paint
    // rather than at once: a gauge must not paint another while it paints itself.
    if (m_linked != nullptr)
        m_linked->SetPosition(static_cast<std::uint64_t>(OverflowValue()), false);

    // The empty picture is copied from the same columns it covers, so the two pictures join as one
    // image.
    const int filled = std::clamp(FilledWidth(), 0, width_);
    QPainter p(this);
    if (filled > 0)
        p.drawPixmap(0, 0, full_, 0, 0, filled, height_);
    if (filled < width_)
        p.drawPixmap(filled, 0, empty_, filled, 0, width_ - filled, height_);
}

COverflowGauge::~COverflowGauge() = default;

}  // namespace orvane::ui
