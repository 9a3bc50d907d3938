// The image strips: pictures side by side on the key colour pure red (255, 0, 0), which the
// lists make transparent. Glyphs are drawn smooth on a transparent canvas and then laid on the
// lists' white: a pixel mostly covered keeps the glyph's colour over white, the rest becomes the
// key. No glyph pixel is ever the key colour itself.

#include "tools/skingen/skin_set.h"
#include "tools/skingen/skin_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace skingen {
namespace {

// Only a pixel of exactly this value counts as transparent. Keyed and FadedStrip both compare
// against it, and both avoid producing it for a glyph pixel.
const QRgb kKey = qRgb(255, 0, 0);

// Lays the transparent-canvas picture `art` on white and keys out what it barely covers.
QImage Keyed(const QImage& art)
{
    // The output has no alpha, so each pixel's coverage is settled here as either the key or an
    // opaque colour.
    QImage out(art.size(), QImage::Format_RGB32);
    // Non-premultiplied ARGB32 gives each channel the glyph's own colour independent of its alpha,
    // which the blend below needs.
    const QImage argb = art.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < art.height(); ++y) {
        for (int x = 0; x < art.width(); ++x) {
            const QRgb s = argb.pixel(x, y);
            const int a = qAlpha(s);
            // A pixel covered less than 100 out of 255, about 39 percent, becomes the key, so the
            // faint outer edge of a glyph is dropped rather than mixed with white.
            if (a < 100) {
                out.setPixel(x, y, kKey);
                continue;
            }
            // This blends the channel over white with rounding: a channel of 58 at alpha 200 gives
            // (11600 + 14025 + 127) / 255 = 25752 / 255, which is 100 in integer division.
            const auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            QRgb v = qRgb(over(qRed(s)), over(qGreen(s)), over(qBlue(s)));
            // A fully opaque pure red pixel blends to exactly the key; moving red to 254 keeps
            // such a pixel visible.
            if (v == kKey)
                v = qRgb(254, 0, 0);
            out.setPixel(x, y, v);
        }
    }
    return out;
}

QImage Canvas(int w, int h)
{
    // The transparent fill leaves every untouched pixel at alpha 0, which Keyed turns into the
    // key.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

using CellPainter = std::function<void(QPainter&)>;

// Draws the tree's expand box: a 9-pixel rounded square around the cell centre (8, 8) with a minus
// sign, plus a vertical bar when `expanded` is false. Like every cell painter here it draws in a
// 16 by 16 cell whose origin NormalStrip moves to the cell's top-left, and it places 1-pixel lines
// on .5 coordinates so they fall on pixel centres.
void ExpandBox(QPainter& p, bool expanded)
{
    p.setPen(QPen(QColor(120, 136, 152), 1));
    QLinearGradient g(0, 3, 0, 13);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(222, 229, 237));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
    p.setPen(QPen(QColor(44, 62, 80), 1.4));
    p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
    if (!expanded)
        p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
}

// Draws a disc of radius 6.8 around the cell centre, lit from the upper left, with a light 2-pixel
// hub painted over its middle; the rim's pen also outlines the hub.
void Disc(QPainter& p)
{
    QRadialGradient g(QPointF(6, 5), 11);
    g.setColorAt(0, QColor(252, 253, 255));
    g.setColorAt(0.5, QColor(200, 216, 234));
    g.setColorAt(1, QColor(142, 166, 194));
    p.setPen(QPen(QColor(82, 102, 124), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
    p.setBrush(QColor(236, 241, 246));
    p.drawEllipse(QPointF(8, 8), 2, 2);
}

// Draws a green round badge of the same 6.8 radius with a white cross whose round-capped arms
// reach 3.4 pixels either side of the centre.
void Plus(QPainter& p)
{
    QLinearGradient g(0, 1, 0, 15);
    g.setColorAt(0, QColor(110, 190, 110));
    g.setColorAt(1, QColor(52, 138, 64));
    p.setPen(QPen(QColor(36, 104, 46), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 4.6), QPointF(8, 11.4));
    p.drawLine(QPointF(4.6, 8), QPointF(11.4, 8));
}

// Draws a plug: a small grey head with two dark 1-pixel contacts, over a blue rounded body that
// darkens from left to right and has a pale line across it.
void Usb(QPainter& p)
{
    p.setPen(QPen(QColor(120, 130, 140), 1));
    p.setBrush(QColor(214, 220, 226));
    p.drawRect(QRectF(5.5, 1.5, 5, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(96, 106, 116));
    p.drawRect(QRectF(6.5, 2.5, 1, 1));
    p.drawRect(QRectF(8.5, 2.5, 1, 1));
    QLinearGradient g(3, 0, 13, 0);
    g.setColorAt(0, QColor(78, 122, 170));
    g.setColorAt(1, QColor(42, 82, 128));
    p.setPen(QPen(QColor(30, 60, 96), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3.5, 5.5, 9, 9.5), 2, 2);
    p.setPen(QPen(QColor(200, 220, 240), 1));
    p.drawLine(QPointF(6, 9), QPointF(10, 9));
}

// Draws a tapered bin body with two ribs that lean inward like its sides. The lid and handle come
// last, so they sit over the body's top edge.
void Bin(QPainter& p)
{
    p.setPen(QPen(QColor(84, 94, 104), 1));
    QLinearGradient g(3, 0, 13, 0);
    g.setColorAt(0, QColor(200, 208, 216));
    g.setColorAt(1, QColor(150, 160, 172));
    p.setBrush(g);
    QPainterPath body;
    body.moveTo(3.5, 4.5);
    body.lineTo(12.5, 4.5);
    body.lineTo(11.5, 14.5);
    body.lineTo(4.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(6.5, 6.5), QPointF(6.8, 12.5));
    p.drawLine(QPointF(9.5, 6.5), QPointF(9.2, 12.5));
    p.setBrush(QColor(120, 130, 142));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 2), 1, 1);
    p.drawRect(QRectF(6.5, 1, 3, 1.5));
}

// Draws a page with its top-right corner cut off, the folded corner as a shaded triangle, and
// three text lines spaced 2 pixels apart.
void Page(QPainter& p)
{
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(110, 124, 140), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(QColor(214, 222, 232));
    QPainterPath fold;
    fold.moveTo(9.5, 1.5);
    fold.lineTo(9.5, 4.5);
    fold.lineTo(12.5, 4.5);
    fold.closeSubpath();
    p.drawPath(fold);
    p.setPen(QPen(QColor(150, 170, 196), 1));
    for (double y : {7.5, 9.5, 11.5})
        p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

void Folder(QPainter& p)
{
    p.setPen(QPen(QColor(166, 118, 30), 1));
    p.setBrush(QColor(236, 186, 80));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    QLinearGradient g(0, 6, 0, 14);
    g.setColorAt(0, QColor(255, 220, 128));
    g.setColorAt(1, QColor(240, 188, 72));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 7), 1, 1);
}

// Draws a round choice mark; `filled` adds a blue dot of radius 3.3 whose light spot sits toward
// the upper left.
void ChoiceMark(QPainter& p, bool filled)
{
    QLinearGradient g(0, 2, 0, 14);
    g.setColorAt(0, QColor(232, 238, 244));
    g.setColorAt(1, Qt::white);
    p.setPen(QPen(QColor(118, 136, 156), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 5.8, 5.8);
    if (filled) {
        QRadialGradient dot(QPointF(7, 7), 4);
        dot.setColorAt(0, QColor(110, 172, 228));
        dot.setColorAt(1, QColor(36, 96, 158));
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QPointF(8, 8), 3.3, 3.3);
    }
}

QImage NormalStrip()
{
    // An entry's place in this array is its cell in the strip: cell i covers x 16·i to 16·i + 15,
    // so moving an entry moves its picture. The empty painter leaves its cell fully transparent,
    // which Keyed turns into the key throughout.
    const CellPainter cells[12] = {
        [](QPainter& p) { ExpandBox(p, true); },
        [](QPainter& p) { ExpandBox(p, false); },
        [](QPainter&) {},  // not used by any list
        Disc,
        Plus,
        Usb,
        Bin,
        Page,
        Folder,
        [](QPainter& p) { ChoiceMark(p, false); },
        [](QPainter& p) { ChoiceMark(p, true); },
        [](QPainter& p) { PaintLogo(p, QRectF(1, 1, 14, 14), false); },
    };
    // 192 = 12 cells × 16 pixels.
    QImage art = Canvas(192, 16);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        p.save();
        p.translate(16 * i, 0);
        // The clip keeps a glyph's antialiased overhang out of the next cell; restore undoes both
        // the translation and the clip before the next cell is drawn.
        p.setClipRect(0, 0, 16, 16);
        cells[i](p);
        p.restore();
    }
    // Ending the painter before Keyed reads the canvas makes sure all drawing has reached the
    // image.
    p.end();
    return Keyed(art);
}

// The disabled strip: the same pictures washed out towards a light grey.
QImage FadedStrip(const QImage& normal)
{
    QImage out = normal.copy();
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = out.pixel(x, y);
            // The input is already keyed, so key pixels are skipped and stay transparent.
            if (c == kKey)
                continue;
            const int grey = qGray(c);
            // Each pixel's grey value is mixed 45 : 55 with 232 and rounded: black gives (0 +
            // 12760 + 50) / 100 = 128 and white gives (11475 + 12760 + 50) / 100 = 242. The blue
            // channel gets 4 more, capped at 255, so a faded pixel never equals the key.
            const int v = (grey * 45 + 232 * 55 + 50) / 100;
            out.setPixel(x, y, qRgb(v, v, std::min(255, v + 4)));
        }
    }
    return out;
}

// Convert buttons, 55 x 15: green, red and orange, each normal, pressed and hovered.
QImage ConvertStrip()
{
    const QColor tones[3] = {QColor(70, 162, 84), QColor(204, 68, 58), QColor(232, 144, 40)};
    // 495 = 9 cells × 55 pixels. Each tone's normal, pressed and hovered looks sit next to each
    // other before the next tone begins.
    QImage art = Canvas(495, 15);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = Face(9, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    p.setFont(font);
    for (int t = 0; t < 3; ++t) {
        for (int look = 0; look < 3; ++look) {
            const int x = 55 * (3 * t + look);
            QColor top = Shade(tones[t], 0.22);
            QColor bottom = Shade(tones[t], -0.1);
            // The normal look fades from 0.22 lighter to 0.1 darker; pressed turns this around
            // with the top darker, and hovered lightens both ends.
            if (look == 1) {  // pressed
                top = Shade(tones[t], -0.2);
                bottom = Shade(tones[t], -0.02);
            } else if (look == 2) {  // hovered
                top = Shade(tones[t], 0.38);
                bottom = Shade(tones[t], 0.08);
            }
            QLinearGradient g(0, 0, 0, 15);
            g.setColorAt(0, top);
            g.setColorAt(1, bottom);
            p.setPen(QPen(Shade(tones[t], -0.38), 1));
            p.setBrush(g);
            // A radius of 7 on a 14-pixel-high rect makes both ends fully round.
            p.drawRoundedRect(QRectF(x + 0.5, 0.5, 54, 14), 7, 7);
            // The pressed label drops 0.8 pixel, so it moves down with the pressed look.
            const double shift = look == 1 ? 0.8 : 0;
            // This black copy, one pixel lower, is the label's shadow. On its own, its alpha of 60
            // would be keyed out, so it shows only where it lies over the button's opaque pixels.
            p.setPen(QColor(0, 0, 0, 60));
            p.drawText(QRectF(x, 1 + shift, 55, 14), Qt::AlignCenter, QStringLiteral("Convert"));
            p.setPen(Qt::white);
            p.drawText(QRectF(x, shift, 55, 14), Qt::AlignCenter, QStringLiteral("Convert"));
        }
    }
    p.end();
    return Keyed(art);
}

}  // namespace

void PaintImageStrips(SkinSet& set)
{
    // The faded strip is made from the already keyed normal strip, so the normal one must be built
    // first. The strips go under the keys 150 (normal), 149 (faded) and 131 (Convert buttons).
    const QImage normal = NormalStrip();
    set.Add(QStringLiteral("150"), normal);
    set.Add(QStringLiteral("149"), FadedStrip(normal));
    set.Add(QStringLiteral("131"), ConvertStrip());
}

}  // namespace skingen
