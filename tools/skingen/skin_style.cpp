/*
 * Paints the shared shapes of the skin's pictures with QPainter: a window background with its
 * title band, footer and outline, white panels, edit fields, captions and the disc-and-play logo.
 * Mix and Shade derive every highlight and shadow from the palette constants, so changing one
 * palette colour also moves the edges and sheens built from it. PaintWindowFrame opens its own
 * painter on a whole image. The other painters borrow the caller's painter and wrap their work in
 * save and restore, so its pen, brush and render hints come back unchanged.
 */
#include "tools/skingen/skin_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace skingen {

QImage NewImage(int width, int height, const QColor& fill)
{
    // Format_RGB32 has no alpha channel, so every pixel of the result is opaque and the fill shows
    // wherever nothing else is painted.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

QFont Face(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Hinting would tie the pictures to the rasteriser's settings; unhinted outlines give the same
    // pixels wherever the same face is installed.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QColor Mix(const QColor& a, const QColor& b, double t)
{
    // Each channel moves the fraction t of the way from a to b and is rounded to the nearest
    // integer: with a = 236, b = 255 and t = 0.45 a channel becomes 236 + 19 × 0.45 = 244.55,
    // rounded to 245. Alpha is not carried over, so the result is opaque.
    const auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()));
}

QColor Shade(const QColor& c, double amount)
{
    // The sign picks the target colour: Shade(c, -0.25) mixes a quarter of the way to black, so a
    // channel of 76 becomes 57.
    return amount >= 0 ? Mix(c, Qt::white, amount) : Mix(c, Qt::black, -amount);
}

void PaintWindowFrame(QImage& image, int bandHeight, const QString& title, int footerTop)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = image.width();
    const int h = image.height();

    // Body: flat, so buttons and panels sit on one colour; a faint lighter sheen at the top.
    p.fillRect(0, 0, w, h, kBody);
    // The sheen fades from a lighter body tone to the body itself over the 40 pixels just below
    // the band.
    QLinearGradient sheen(0, bandHeight, 0, bandHeight + 40);
    sheen.setColorAt(0, Shade(kBody, 0.45));
    sheen.setColorAt(1, kBody);
    p.fillRect(QRectF(0, bandHeight, w, 40), sheen);

    // Title band.
    QLinearGradient band(0, 0, 0, bandHeight);
    band.setColorAt(0, kBandTop);
    band.setColorAt(1, kBandBottom);
    p.fillRect(QRectF(0, 0, w, bandHeight), band);
    // A light line along the band's top row, then a darker row directly below the band and a pale
    // row under that; the two lower rows cover the top of the sheen.
    p.fillRect(QRectF(0, 0, w, 1), Shade(kBandTop, 0.25));
    p.fillRect(QRectF(0, bandHeight, w, 1), Shade(kBandBottom, -0.25));
    p.fillRect(QRectF(0, bandHeight + 1, w, 1), Shade(kBody, 0.7));

    if (!title.isEmpty()) {
        // The logo is at most 20 pixels square and leaves 12 pixels of band beside it; a 28-pixel
        // band gives a 16-pixel logo drawn from y 8 to 24.
        const int logo = std::min(20, bandHeight - 12);
        const double top = 8;
        PaintLogo(p, QRectF(12, top, logo, logo), true);
        p.setFont(Face(13, true));
        // The baseline sits 5 pixels below the logo's centre; for a 20-pixel logo that is 8 + 10 +
        // 5 = 23. The darker copy one pixel lower is drawn first, so it shows as a shadow under
        // the light title.
        const double baseline = top + logo / 2.0 + 5;
        p.setPen(Shade(kBandBottom, -0.35));
        p.drawText(QPointF(20 + logo, baseline + 1), title);
        p.setPen(kBandText);
        p.drawText(QPointF(20 + logo, baseline), title);
    }

    // The footer covers everything from footerTop to the bottom, with a darker line on its first
    // row and a lighter one beneath it.
    if (footerTop > 0) {
        p.fillRect(QRectF(0, footerTop, w, h - footerTop), kFooter);
        p.fillRect(QRectF(0, footerTop, w, 1), Shade(kFooter, -0.07));
        p.fillRect(QRectF(0, footerTop + 1, w, 1), Shade(kFooter, 0.5));
    }

    // The outline follows the window's rounded shape (18 x 18 corners).
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutline, 1));
    // The half-pixel offset puts the 1-pixel antialiased pen on pixel centres, so the outline
    // falls on the image's outermost ring of pixels instead of being smeared over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8.5, 8.5);
    p.setPen(QPen(Shade(footerTop > 0 ? kFooter : kBody, 0.45), 1));
    // A light line one and a half pixels above the bottom edge, kept 8 pixels clear of each
    // corner, in a lighter tone of whichever colour fills the bottom: the footer or the body.
    p.drawLine(QPointF(8, h - 1.5), QPointF(w - 8, h - 1.5));
}

void PaintPanel(QPainter& p, const QRectF& r, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow one pixel below, the panel, then its frame.
    p.setPen(Qt::NoPen);
    p.setBrush(Shade(kBody, -0.06));
    // The shadow is the full rect shifted down one pixel in a slightly darker body tone; the panel
    // drawn over it leaves only a thin strip of it showing along the bottom.
    p.drawRoundedRect(r.translated(0, 1), radius, radius);
    p.setBrush(kPanel);
    p.setPen(QPen(kPanelBorder, 1));
    // Insetting by half a pixel keeps the 1-pixel frame inside r and on pixel centres.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

void PaintField(QPainter& p, const QRectF& r, const QColor& fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Shade(kPanelBorder, -0.15), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // With antialiasing off, the inner line lands as one hard pixel row, one pixel below the top.
    // It stays 2 pixels in from the left and 3 from the right to clear the rounded corners, and
    // its colour is halfway between the fill and the panel border.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Mix(fill, kPanelBorder, 0.5));
    p.drawLine(QPointF(r.left() + 2, r.top() + 1), QPointF(r.right() - 3, r.top() + 1));
    p.restore();
}

void PaintCaption(QPainter& p, double x, double baseline, const QString& text, int pixelSize)
{
    p.save();
    QFont font = Face(pixelSize, true);
    // Letters get a fixed 0.4-pixel gap. A light copy one pixel lower is drawn before the caption
    // colour, so the caption shows a light edge below it on the body.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    p.setFont(font);
    p.setPen(Shade(kBody, 0.8));
    p.drawText(QPointF(x, baseline + 1), text);
    p.setPen(kCaption);
    p.drawText(QPointF(x, baseline), text);
    p.restore();
}

void PaintLogo(QPainter& p, const QRectF& r, bool onDark)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = r.center();
    // The circle is sized by the shorter side of r, so a non-square r leaves an equal gap on each
    // end of its longer side.
    const double radius = std::min(r.width(), r.height()) / 2.0;

    // The disc: silver with a blue sheen, a darker rim and a hole.
    QRadialGradient disc(c + QPointF(-radius * 0.3, -radius * 0.3), radius * 1.4);
    disc.setColorAt(0, QColor(250, 252, 255));
    disc.setColorAt(0.55, QColor(196, 214, 232));
    disc.setColorAt(1, QColor(128, 156, 186));
    // The rim is at least 1 pixel wide and grows with the disc: a radius of 10 gives 10 / 9 = 1.11
    // pixels. The half-pixel smaller ellipse keeps the rim inside r.
    p.setPen(QPen(onDark ? QColor(40, 52, 64) : QColor(70, 90, 112), std::max(1.0, radius / 9)));
    p.setBrush(disc);
    p.drawEllipse(c, radius - 0.5, radius - 0.5);

    // A play sign over the disc.
    const double s = radius * 0.62;
    QPainterPath play;
    play.moveTo(c + QPointF(-s * 0.55, -s * 0.8));
    play.lineTo(c + QPointF(s * 0.95, 0));
    play.lineTo(c + QPointF(-s * 0.55, s * 0.8));
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(onDark ? QColor(46, 112, 178) : kAccent);
    p.drawPath(play);
    p.restore();
}

}  // namespace skingen
