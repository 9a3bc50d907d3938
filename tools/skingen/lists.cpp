// List backgrounds. A list window takes its picture's size and paints its rows over it; the
// choice, command and output lists leave their first rows' worth of pixels (their top margin) to a
// caption strip painted here.

#include "tools/skingen/skin_set.h"
#include "tools/skingen/skin_style.h"

#include <QLinearGradient>
#include <QPainter>

namespace skingen {
namespace {

struct ListPicture {
    const char* key;
    const char* host;  // the window the list sits on
    QRect place;       // where, in the host's pixels
    const char* caption;
    int captionHeight;  // the list's top margin
};

constexpr ListPicture kLists[] = {
    {"148", "158", {170, 116, 464, 297}, nullptr, 0},
    // Wide enough for the longest command label ("選択したファイルの削除") from its place at x 28.
    {"153", "158", {10, 100, 152, 113}, "Compilation", 24},
    {"157", "158", {10, 221, 141, 143}, "Output", 22},
    {"181", "182", {46, 159, 159, 92}, "Constant bit rate", 22},
    {"180", "182", {234, 159, 159, 92}, "Variable bit rate", 22},
    {"179", "182", {46, 280, 348, 92}, "Screen size", 22},
    {"1044", "1045", {21, 40, 190, 92}, "Write speed", 22},
    {"229", "1045", {226, 40, 190, 92}, "Compatibility", 22},
};

QImage ListBackground(const SkinSet& set, const ListPicture& list)
{
    QImage image = set.Crop(QString::fromLatin1(list.host), list.place);
    if (list.caption == nullptr) {
        // The compilation list fills a framed panel of the main window: plain white.
        image.fill(kPanel);
        return image;
    }
    const QRectF r(0.5, 0.5, image.width() - 1, image.height() - 1);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPanelBorder, 1));
    p.setBrush(kPanel);
    p.drawRoundedRect(r, 5, 5);

    // The caption strip: a light gradient closed by a rule, the caption in the caption colour.
    const double strip = list.captionHeight;
    QLinearGradient head(0, 1, 0, strip);
    head.setColorAt(0, QColor(246, 248, 251));
    head.setColorAt(1, QColor(225, 231, 238));
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    p.drawRoundedRect(QRectF(1, 1, image.width() - 2, strip), 4.5, 4.5);
    p.fillRect(QRectF(1, strip / 2, image.width() - 2, strip / 2), head);
    p.fillRect(QRectF(1, strip, image.width() - 2, 1), kPanelBorder);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(6, 6, 3, strip - 11), 1.5, 1.5);
    PaintCaption(p, 14, strip / 2 + 4, QString::fromLatin1(list.caption), 10);
    return image;
}

}  // namespace

void PaintListBackgrounds(SkinSet& set)
{
    for (const ListPicture& list : kLists)
        set.Add(QString::fromLatin1(list.key), ListBackground(set, list));
}

}  // namespace skingen
