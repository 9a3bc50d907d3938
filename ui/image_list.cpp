/*
 * Cuts a strip into equal cells with pure red made transparent, keeping each cell both as an
 * image, which Cell returns, and as a pixmap, which Draw paints; both share one index range
 * bounded by Count.
 */
#include "ui/image_list.h"

#include <QPainter>

namespace orvane::ui {

CImageList::CImageList(const QImage& strip, int cellWidth, int cellHeight)
{
    if (strip.isNull() || cellWidth <= 0 || cellHeight <= 0)
        return;
    // Keyed by exact colour: a red that is off by one (the generator's anti-aliased edges) stays.
    QImage keyed = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(255, 0, 0);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // Alpha is forced opaque before comparing, so red matches whatever alpha it had;
            // matches become fully transparent.
            if ((line[x] | 0xff000000u) == key)
                line[x] = 0;
        }
    }
    // Only whole cells are taken: a 50-pixel strip with 16-pixel cells gives 3 cells and drops 2
    // columns.
    for (int x = 0; x + cellWidth <= keyed.width(); x += cellWidth) {
        images_.push_back(keyed.copy(x, 0, cellWidth, cellHeight));
        cells_.push_back(QPixmap::fromImage(images_.back()));
    }
}

QImage CImageList::Cell(int index) const
{
    if (index < 0 || index >= Count())
        return QImage();
    return images_[static_cast<std::size_t>(index)];
}

void CImageList::Draw(QPainter& painter, int index, QPoint at) const
{
    if (index < 0 || index >= Count())
        return;
    painter.drawPixmap(at, cells_[static_cast<std::size_t>(index)]);
}

}  // namespace orvane::ui
