// Gauges, scroll-bar pieces and the application icon.

#include "tools/skingen/skin_set.h"
#include "tools/skingen/skin_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace skingen {
namespace {

// ---- Gauges: a full and an empty picture of one size; the gauge shows the full one's columns up
// to its fill and the empty one's after, so both share one outline.

struct GaugePair {
    // Keys of the filled and the empty picture. Both are cropped from the same place in host; tone
    // colours only the full one.
    const char* full;
    const char* empty;
    const char* host;
    QRect place;
    QColor tone;
};

// The two green gauges share size and tone but are cropped from different hosts, so their corners
// blend into different windows.
const GaugePair kGauges[] = {
    {"134", "135", "158", {17, 442, 518, 20}, QColor(58, 128, 192)},
    {"177", "178", "158", {537, 442, 88, 20}, QColor(206, 70, 56)},
    {"190", "191", "182", {47, 457, 345, 20}, QColor(64, 156, 86)},
    {"1043", "1042", "1041", {47, 199, 345, 20}, QColor(64, 156, 86)},
};

// Both looks fill and stroke the same rounded outline, so their columns line up wherever the fill
// ends.
QImage Gauge(QImage image, const QColor& tone, bool full)
{
    const double w = image.width();
    const double h = image.height();
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(r, 5, 5);
    if (full) {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, Shade(tone, 0.35));
        // Stops at 0.45 and 0.55 lie close together, which gives a sharp break in brightness at
        // mid-height.
        g.setColorAt(0.45, Shade(tone, 0.05));
        g.setColorAt(0.55, tone);
        g.setColorAt(1, Shade(tone, -0.12));
        p.fillPath(outline, g);
        // Faint diagonal stripes, as on a moving belt.
        p.save();
        // The clip keeps the stripes inside the rounded corners.
        p.setClipPath(outline);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 22));
        // Each stripe is a parallelogram 7 pixels wide, leaning right by h over the height and
        // repeated every 14 pixels. Starting at −h lets the first stripe's slant still reach
        // column 0. For h 20 and w 88, x runs −20, −6 … 92: nine stripes.
        for (double x = -h; x < w + h; x += 14) {
            QPainterPath stripe;
            stripe.moveTo(x, h);
            stripe.lineTo(x + 7, h);
            stripe.lineTo(x + 7 + h, 0);
            stripe.lineTo(x + h, 0);
            stripe.closeSubpath();
            p.drawPath(stripe);
        }
        p.restore();
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.drawLine(QPointF(5, 1.5), QPointF(w - 5, 1.5));
        // The outline is stroked last so it lies over the fill and the stripes.
        p.strokePath(outline, QPen(Shade(tone, -0.35), 1));
    } else {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, QColor(214, 222, 230));
        g.setColorAt(0.3, QColor(238, 242, 246));
        g.setColorAt(1, QColor(250, 251, 253));
        p.fillPath(outline, g);
        p.strokePath(outline, QPen(QColor(160, 174, 188), 1));
    }
    return image;
}

// ---- Scroll-bar pieces, 16 pixels wide: the arrows, the track and the thumb's top, middle and
// bottom (each two pixels high; the bar repeats the middle). Outside the thumb its pieces show the
// track, so the thumb can sit anywhere on it.

const QColor kTrack(233, 237, 242);
const QColor kTrackEdge(208, 216, 225);

// Column 0 is the edge and the rest is track, on every row. Track, Arrow and Thumb all start from
// this, so stacked pieces share their outer columns.
void TrackColumns(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        image.setPixelColor(0, y, kTrackEdge);
        for (int x = 1; x < image.width(); ++x)
            image.setPixelColor(x, y, kTrack);
    }
}

// height is the bar's full track length, 259 or 82 in PaintScrollBarPieces. Columns 7 and 8 form
// the groove.
QImage Track(int height)
{
    QImage image = NewImage(16, height, kTrack);
    TrackColumns(image);
    // A groove down the middle, where the thumb runs.
    for (int y = 0; y < height; ++y) {
        image.setPixelColor(7, y, QColor(224, 229, 235));
        image.setPixelColor(8, y, QColor(224, 229, 235));
    }
    return image;
}

QImage Arrow(bool up, bool pressed)
{
    QImage image = NewImage(16, 19, kTrack);
    TrackColumns(image);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 19);
    g.setColorAt(0, pressed ? QColor(196, 210, 224) : QColor(248, 250, 252));
    g.setColorAt(1, pressed ? QColor(214, 224, 234) : QColor(220, 227, 234));
    p.setPen(QPen(pressed ? QColor(120, 150, 180) : QColor(176, 189, 202), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 16), 3, 3);
    // The pressed chevron drops half a pixel.
    const double cy = 9.5 + (pressed ? 0.5 : 0);
    QPainterPath chevron;
    if (up) {
        chevron.moveTo(4.5, cy + 2.5);
        chevron.lineTo(8, cy - 1.5);
        chevron.lineTo(11.5, cy + 2.5);
    } else {
        chevron.moveTo(4.5, cy - 2);
        chevron.lineTo(8, cy + 2);
        chevron.lineTo(11.5, cy - 2);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pressed ? QColor(36, 96, 158) : QColor(76, 92, 108), 1.8, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
    return image;
}

enum class ThumbPart { Top,
                       Middle,
                       Bottom };

// The thumb spans columns 3 to 12: a frame, a face, and a light line on its left.
QImage Thumb(ThumbPart part, bool pressed)
{
    // A rim row frames columns 4 to 11 and blends columns 3 and 12 45% toward the frame, rounding
    // the corners. A body row has the frame at 3 and 12, the light line at 4 and the face from 5
    // to 11. Top is rim then body, Bottom is body then rim, and Middle is two body rows.
    QImage image = NewImage(16, 2, kTrack);
    TrackColumns(image);
    const QColor face = pressed ? QColor(74, 140, 204) : QColor(152, 168, 186);
    const QColor frame = Shade(face, -0.32);
    const QColor light = Shade(face, 0.35);
    const auto row = [&](int y, bool rim) {
        if (rim) {
            for (int x = 4; x <= 11; ++x)
                image.setPixelColor(x, y, frame);
            image.setPixelColor(3, y, Mix(kTrack, frame, 0.45));
            image.setPixelColor(12, y, Mix(kTrack, frame, 0.45));
            return;
        }
        image.setPixelColor(3, y, frame);
        image.setPixelColor(12, y, frame);
        image.setPixelColor(4, y, light);
        for (int x = 5; x <= 11; ++x)
            image.setPixelColor(x, y, face);
    };
    switch (part) {
    case ThumbPart::Top:
        row(0, true);
        row(1, false);
        break;
    case ThumbPart::Middle:
        row(0, false);
        row(1, false);
        break;
    case ThumbPart::Bottom:
        row(0, false);
        row(1, true);
        break;
    }
    return image;
}

// ---- The application icon: the logo on a rounded tile of the title band's slate.
QImage Icon(int size)
{
    // A transparent fill keeps the corners outside the rounded tile clear.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QRectF tile(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, kBandTop);
    g.setColorAt(1, kBandBottom);
    // Only sizes 32 and up get a frame, s / 64 wide: 0.5 pixels at 32 and 4 at 256.
    p.setPen(size >= 32 ? QPen(Shade(kBandBottom, -0.35), s / 64.0) : Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);
    // The 16-pixel icon uses a smaller inset (about 1.3 pixels) so the logo keeps some size.
    const double inset = size <= 16 ? s * 0.08 : s * 0.14;
    PaintLogo(p, tile.adjusted(inset, inset, -inset, -inset), true);
    return image;
}

}  // namespace

void PaintGauges(SkinSet& set)
{
    for (const GaugePair& gauge : kGauges) {
        const QImage host = set.Crop(QString::fromLatin1(gauge.host), gauge.place);
        set.Add(QString::fromLatin1(gauge.full), Gauge(host, gauge.tone, true));
        set.Add(QString::fromLatin1(gauge.empty), Gauge(host, gauge.tone, false));
    }
}

// Nothing here is cropped, so these pieces depend on no host picture.
void PaintScrollBarPieces(SkinSet& set)
{
    set.Add(QStringLiteral("136"), Arrow(true, false));
    set.Add(QStringLiteral("147"), Arrow(true, true));
    set.Add(QStringLiteral("146"), Arrow(false, false));
    set.Add(QStringLiteral("145"), Arrow(false, true));
    set.Add(QStringLiteral("137"), Track(259));
    set.Add(QStringLiteral("154"), Track(82));
    set.Add(QStringLiteral("143"), Thumb(ThumbPart::Top, false));
    set.Add(QStringLiteral("140"), Thumb(ThumbPart::Top, true));
    set.Add(QStringLiteral("142"), Thumb(ThumbPart::Middle, false));
    set.Add(QStringLiteral("139"), Thumb(ThumbPart::Middle, true));
    set.Add(QStringLiteral("141"), Thumb(ThumbPart::Bottom, false));
    set.Add(QStringLiteral("138"), Thumb(ThumbPart::Bottom, true));
}

void PaintIcons(SkinSet& set)
{
    // This gives the keys icon_16, icon_32, icon_48 and icon_256.
    for (int size : {16, 32, 48, 256})
        set.Add(QStringLiteral("icon_%1").arg(size), Icon(size));
}

}  // namespace skingen
