// Hover-button pictures: each set in its three looks (_UP, _OVER, _DOWN; the message box's Cancel
// set ends in 2). Every button is painted over the part of the window it sits on, so the rounded
// corners blend into that window.

#include "tools/skingen/skin_set.h"
#include "tools/skingen/skin_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace skingen {
namespace {

enum class Look { Up,
                  Over,
                  Down };
enum class Tone { Primary,
                  Secondary,
                  Danger,
                  Title,
                  TitleClose };
enum class Glyph { None,
                   Disc,
                   Stop,
                   Help,
                   Minimise,
                   Close };

// One row per button set. The key is base, then the look's "_UP", "_OVER" or "_DOWN", then suffix.
// Host is the key of a window picture already in the set, and place is the rectangle cropped from
// it, so each picture is exactly the size of its place. Label is null only for the title-band
// buttons, which draw a glyph alone.
struct ButtonSet {
    const char* base;
    const char* suffix;  // "" or "2"
    const char* host;
    QRect place;
    Tone tone;
    const char* label;
    Glyph glyph;
};

// Rows with the same host and place are cropped from the same pixels, so they differ only in tone,
// label and glyph. CANCEL appears twice, and only the suffix keeps their keys apart: "CANCEL_UP2"
// on the message box, "CANCEL_UP" on the conversion dialog.
constexpr ButtonSet kButtons[] = {
    {"OK", "", "197", {166, 136, 108, 30}, Tone::Primary, "OK", Glyph::None},
    {"OK2", "", "197", {106, 136, 108, 30}, Tone::Primary, "OK", Glyph::None},
    {"CANCEL", "2", "197", {227, 136, 108, 30}, Tone::Secondary, "Cancel", Glyph::None},
    {"YES", "", "197", {106, 136, 108, 30}, Tone::Primary, "Yes", Glyph::None},
    {"NO", "", "197", {227, 136, 108, 30}, Tone::Secondary, "No", Glyph::None},
    {"COPYFILE_SINGLE", "", "197", {166, 136, 108, 30}, Tone::Primary, "Copy files", Glyph::None},
    {"COPYFILE", "", "197", {106, 136, 108, 30}, Tone::Primary, "Copy files", Glyph::None},
    {"CDIMAGE", "", "197", {227, 136, 108, 30}, Tone::Primary, "Disc image", Glyph::None},
    {"PROGRESS_CANCEL", "", "1041", {165, 139, 108, 30}, Tone::Secondary, "Cancel", Glyph::None},
    {"PROGRESS_CLOSE", "", "1041", {165, 139, 108, 30}, Tone::Primary, "Close", Glyph::None},
    {"CANCEL", "", "182", {105, 399, 108, 29}, Tone::Secondary, "Cancel", Glyph::None},
    {"CONVERT", "", "182", {227, 399, 108, 29}, Tone::Primary, "Convert", Glyph::None},
    {"CONV_CLOSE", "", "182", {105, 399, 108, 29}, Tone::Secondary, "Close", Glyph::None},
    {"CREATE", "", "158", {15, 373, 131, 35}, Tone::Primary, "Create", Glyph::Disc},
    {"ABORT", "", "158", {15, 373, 131, 35}, Tone::Danger, "Abort", Glyph::Stop},
    {"HELP", "", "158", {560, 10, 23, 23}, Tone::Title, nullptr, Glyph::Help},
    {"MINIMISE", "", "158", {585, 10, 23, 23}, Tone::Title, nullptr, Glyph::Minimise},
    {"CLOSE", "", "158", {610, 10, 23, 23}, Tone::TitleClose, nullptr, Glyph::Close},
};

// The gradient's top and bottom colours, the one-pixel frame and the label colour for one tone.
struct Colours {
    QColor top, bottom, border, text;
};

Colours ToneColours(Tone tone)
{
    // Title and TitleClose share one entry, but Button sends those tones to TitleButton before it
    // reads these colours. The empty return after the switch is reached only for a value outside
    // the enum.
    switch (tone) {
    case Tone::Primary: return {QColor(86, 152, 212), QColor(44, 106, 168), QColor(30, 76, 124), Qt::white};
    case Tone::Secondary: return {QColor(160, 173, 187), QColor(116, 131, 147), QColor(84, 98, 113), Qt::white};
    case Tone::Danger: return {QColor(226, 110, 92), QColor(182, 62, 48), QColor(128, 38, 28), Qt::white};
    case Tone::Title:
    case Tone::TitleClose: return {QColor(128, 145, 162), QColor(98, 115, 131), QColor(58, 72, 86), Qt::white};
    }
    return {};
}

// Every glyph is placed from the box's centre. save and restore hand the caller back its pen,
// brush, font and render hints.
void PaintGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    switch (glyph) {
    case Glyph::None: break;
    case Glyph::Disc: {
        p.setPen(QPen(colour, 1.6));
        p.setBrush(Qt::NoBrush);
        // The ring is inset one pixel from the box: a 16-pixel box gives radius 7.
        p.drawEllipse(c, box.width() / 2 - 1, box.height() / 2 - 1);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, 2.2, 2.2);
        p.setPen(QPen(colour, 1.2));
        p.setBrush(Qt::NoBrush);
        // Qt measures arc angles in sixteenths of a degree: a 70° arc from 30°, on the hub's upper
        // right.
        p.drawArc(QRectF(c.x() - 5, c.y() - 5, 10, 10), 30 * 16, 70 * 16);
        break;
    }
    case Glyph::Stop:
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 6, 12, 12), 2, 2);
        break;
    case Glyph::Help: {
        QFont font = Face(14, true);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(box.translated(0, 0.5), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Glyph::Minimise:
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        // The bar sits 3.5 pixels below centre, where a minimise mark is read.
        p.drawLine(QPointF(c.x() - 4.5, c.y() + 3.5), QPointF(c.x() + 4.5, c.y() + 3.5));
        break;
    case Glyph::Close:
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() - 4, c.y() - 4), QPointF(c.x() + 4, c.y() + 4));
        p.drawLine(QPointF(c.x() + 4, c.y() - 4), QPointF(c.x() - 4, c.y() + 4));
        break;
    }
    p.restore();
}

// The round buttons of the main window's title band.
QImage TitleButton(QImage image, const ButtonSet& set, Look look)
{
    // image is a copy of the host crop. QImage is implicitly shared, so painting it detaches, and
    // the crop that PaintButtons passes to the next look stays unpainted.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets put the one-pixel ring on pixel centres. For the 23 × 23 places the circle
    // runs from 0.5 to 22.5.
    const QRectF r(0.5, 0.5, image.width() - 1, image.height() - 1);
    QColor fill(255, 255, 255, 34);
    QColor ring(255, 255, 255, 70);
    // Up is a faint white disc over the band. Over brightens it, and CLOSE alone turns red. Down
    // darkens the ring for every button, and CLOSE stays red but deeper.
    if (look == Look::Over) {
        fill = set.tone == Tone::TitleClose ? QColor(214, 78, 62) : QColor(255, 255, 255, 80);
        ring = set.tone == Tone::TitleClose ? QColor(150, 44, 34) : QColor(255, 255, 255, 130);
    } else if (look == Look::Down) {
        fill = set.tone == Tone::TitleClose ? QColor(168, 50, 38) : QColor(20, 32, 44, 90);
        ring = QColor(20, 32, 44, 120);
    }
    p.setPen(QPen(ring, 1));
    p.setBrush(fill);
    p.drawEllipse(r);
    // The pressed glyph drops one pixel so the button reads as pushed in.
    PaintGlyph(p, set.glyph, QRectF(r).translated(0, look == Look::Down ? 1 : 0), Qt::white);
    return image;
}

QImage Button(QImage image, const ButtonSet& set, Look look)
{
    // Title tones leave here, so the code below only sees Primary, Secondary and Danger.
    if (set.tone == Tone::Title || set.tone == Tone::TitleClose)
        return TitleButton(image, set, look);

    const Colours tone = ToneColours(set.tone);
    QColor top = tone.top;
    QColor bottom = tone.bottom;
    if (look == Look::Over) {
        // Lighter; the grey buttons less so, to keep their white labels legible.
        const double lift = set.tone == Tone::Secondary ? 0.09 : 0.16;
        top = Shade(top, lift);
        bottom = Shade(bottom, lift - 0.02);
    } else if (look == Look::Down) {
        // Down swaps the ends of the gradient: the dark bottom colour goes on top, so the face
        // reads as sunken.
        top = Shade(tone.bottom, -0.14);
        bottom = Shade(tone.top, -0.08);
    }
    const double w = image.width();
    const double h = image.height();
    const double radius = 6;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A soft shadow under the button, then the face and its frame.
    p.setPen(Qt::NoPen);
    // The shadow starts one pixel lower than the face and shows along its bottom row. It is
    // fainter when pressed.
    p.setBrush(QColor(40, 56, 72, look == Look::Down ? 20 : 45));
    p.drawRoundedRect(QRectF(0.5, 1.5, w - 1, h - 1.5), radius, radius);
    QLinearGradient face(0, 0, 0, h - 1);
    face.setColorAt(0, top);
    face.setColorAt(1, bottom);
    p.setBrush(face);
    p.setPen(QPen(tone.border, 1));
    // The face is two pixels shorter than the picture, which leaves the last row to the shadow.
    const QRectF body(0.5, 0.5, w - 1, h - 2);
    p.drawRoundedRect(body, radius, radius);
    if (look != Look::Down) {
        // The light edge along the top that makes the face read as raised.
        p.setPen(QPen(QColor(255, 255, 255, look == Look::Over ? 120 : 80), 1));
        // The highlight stops one radius from each side so it stays inside the rounded corners.
        p.drawLine(QPointF(radius, 1.5), QPointF(w - radius, 1.5));
    }

    const double shift = look == Look::Down ? 1 : 0;
    const QString label = QString::fromLatin1(set.label);
    // Only places 35 pixels high or taller (CREATE and ABORT) get the 15-point face; every other
    // button gets 12.
    const QFont font = Face(set.place.height() >= 35 ? 15 : 12, true);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double glyphSize = set.glyph == Glyph::None ? 0 : 16;
    const double gap = set.glyph == Glyph::None ? 0 : 9;
    const double textWidth = metrics.horizontalAdvance(label);
    // The glyph, the gap and the text are centred as one group. For CREATE, w 131 and a 50-pixel
    // label give (131 − (16 + 9 + 50)) / 2 = 28.
    const double left = (w - (glyphSize + gap + textWidth)) / 2;
    // This centres the text's ink between ascent and descent in the h − 1 rows above the shadow.
    // shift drops it one pixel on Down.
    const double baseline = (h - 1) / 2 + (metrics.ascent() - metrics.descent()) / 2 + shift;
    if (set.glyph != Glyph::None)
        PaintGlyph(p, set.glyph, QRectF(left, (h - 1 - glyphSize) / 2 + shift, glyphSize, glyphSize),
                   tone.text);
    // A dark copy one pixel lower is drawn first as a text shadow.
    p.setPen(QColor(0, 0, 0, 70));
    p.drawText(QPointF(left + glyphSize + gap, baseline + 1), label);
    p.setPen(tone.text);
    p.drawText(QPointF(left + glyphSize + gap, baseline), label);
    return image;
}

}  // namespace

void PaintButtons(SkinSet& set)
{
    for (const ButtonSet& button : kButtons) {
        // The host must already be in the set, which main ensures by painting windows and lists
        // before buttons.
        const QImage host = set.Crop(QString::fromLatin1(button.host), button.place);
        const QString base = QString::fromLatin1(button.base);
        const QString suffix = QString::fromLatin1(button.suffix);
        // For example "CANCEL" + "_UP" + "2" gives "CANCEL_UP2".
        set.Add(base + QStringLiteral("_UP") + suffix, Button(host, button, Look::Up));
        set.Add(base + QStringLiteral("_OVER") + suffix, Button(host, button, Look::Over));
        set.Add(base + QStringLiteral("_DOWN") + suffix, Button(host, button, Look::Down));
    }
}

}  // namespace skingen
