#pragma once
// Pictures of one colour, for tests that tell painted pieces apart by their colour.

#include <QColor>
#include <QPixmap>

inline QPixmap Solid(int width, int height, QColor colour)
{
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}
