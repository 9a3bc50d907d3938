#pragma once
// A row of equally sized pictures cut from one strip, for the lists' marks, icons and buttons.
// The strips are painted on pure red (255, 0, 0), which is the transparent colour: every red pixel
// of the strip lets the list's background through.

#include <QImage>
#include <QPixmap>
#include <QPoint>

#include <vector>

class QPainter;

namespace orvane::ui {

class CImageList {
public:
    CImageList() = default;
    // Cuts `strip` into cells of `cellWidth` x `cellHeight` from the left, with pure red made
    // transparent. A strip narrower than one cell gives no cells.
    CImageList(const QImage& strip, int cellWidth, int cellHeight);

    int Count() const { return static_cast<int>(cells_.size()); }
    // Cell `index` with its transparency, or a null image for an index outside the list.
    QImage Cell(int index) const;
    // Draws cell `index` with its top-left corner at `at`; nothing for an index outside the list.
    void Draw(QPainter& painter, int index, QPoint at) const;

private:
    std::vector<QPixmap> cells_;
    std::vector<QImage> images_;
};

}  // namespace orvane::ui
