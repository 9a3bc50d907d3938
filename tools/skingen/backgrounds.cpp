// Window backgrounds. Each window's controls are placed in pixels by its own code; the pictures
// here frame those places (fields under the edits, panels under the text, captions above lists
// and gauges) and leave the body flat where buttons sit.

#include "tools/skingen/skin_set.h"
#include "tools/skingen/skin_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace skingen {
namespace {

constexpr int kDialogBand = 32;

// Message box and burn-method box: one centred text at (25, 44), 385 x 83, buttons at y 136.
QImage MessageBoxBackground()
{
    QImage image = NewImage(441, 203, kBody);
    PaintWindowFrame(image, kDialogBand, QStringLiteral("ORVANE creator"), 129);
    return image;
}

// Drive-speed dialog: two lists at (21, 40) and (226, 40), 190 x 92; the message box's two
// button places at y 136. The lists reach down to the buttons, which leaves no room for a button
// bar.
QImage SpeedDialogBackground()
{
    QImage image = NewImage(441, 203, kBody);
    PaintWindowFrame(image, kDialogBand, QStringLiteral("Write settings"));
    return image;
}

// Progress dialog: text line (33, 75) 300 x 16 black on white, buttons at (165, 139), bar at
// (47, 199), 345 x 20.
QImage ProgressBackground()
{
    QImage image = NewImage(441, 240, kBody);
    PaintWindowFrame(image, kDialogBand, QStringLiteral("Working"), 128);
    QPainter p(&image);
    PaintPanel(p, QRectF(15, 44, 411, 68), 7);
    PaintCaption(p, 33, 66, QStringLiteral("Status"));
    PaintField(p, QRectF(30, 72, 306, 22));
    PaintCaption(p, 47, 192, QStringLiteral("Progress"));
    return image;
}

// Conversion dialog: source and output edits at (30, 71) and (30, 110), 360 x 17; the CBR and
// VBR lists at (46, 159) and (234, 159), 159 x 92; the screen-size list at (46, 280), 348 x 92;
// buttons at y 399; the bar at (47, 457), 345 x 20.
QImage ConversionBackground()
{
    QImage image = NewImage(441, 489, kBody);
    PaintWindowFrame(image, kDialogBand, QStringLiteral("Convert file"), 392);
    QPainter p(&image);
    PaintPanel(p, QRectF(15, 42, 411, 96), 7);
    PaintCaption(p, 30, 64, QStringLiteral("Source file"));
    PaintField(p, QRectF(27, 68, 366, 23), QColor(255, 255, 255));
    PaintCaption(p, 30, 103, QStringLiteral("Output file"));
    PaintField(p, QRectF(27, 107, 366, 23), QColor(255, 255, 255));

    PaintPanel(p, QRectF(15, 147, 411, 236), 7);

    PaintCaption(p, 47, 450, QStringLiteral("Progress"));
    return image;
}

// Main window: title band with the status line at (5, 43) 300 x 16 and the HELP, MINIMISE and
// CLOSE buttons at (560..633, 10); the command list at (10, 100), the output list at (10, 221)
// with its scroll bar at (133, 244); CREATE at (15, 373); the compilation list at (170, 116)
// 464 x 297 with its scroll bar at (617, 116); the gauges at (17, 442) and (537, 442).
QImage MainBackground()
{
    QImage image = NewImage(645, 480, kBody);
    PaintWindowFrame(image, 68, QString());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Title: logo and name in the band's upper half.
    PaintLogo(p, QRectF(12, 8, 26, 26), true);
    QFont title = Face(17, true);
    p.setFont(title);
    p.setPen(Shade(kBandBottom, -0.35));
    p.drawText(QPointF(47, 29), QStringLiteral("ORVANE"));
    p.setPen(kBandText);
    p.drawText(QPointF(47, 28), QStringLiteral("ORVANE"));
    const int nameWidth = QFontMetrics(title).horizontalAdvance(QStringLiteral("ORVANE "));
    p.setFont(Face(17, false));
    p.setPen(QColor(196, 214, 232));
    p.drawText(QPointF(47 + nameWidth, 28), QStringLiteral("creator"));

    // The status line's slot: the line paints its own slate; the slot frames it.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Shade(kBandBottom, -0.35));
    p.setBrush(kStatusSlate);
    p.drawRect(QRect(3, 41, 303, 19));
    p.setPen(Shade(kBandTop, 0.15));
    p.drawLine(4, 61, 306, 61);
    p.setRenderHint(QPainter::Antialiasing);

    // Sidebar behind the command list (10 to 162), the output list and CREATE.
    p.setPen(QPen(Shade(kSidebar, -0.06), 1));
    p.setBrush(kSidebar);
    p.drawRoundedRect(QRectF(5.5, 94.5, 159, 322), 8, 8);

    // The compilation: its captions over the list's columns (name at 10, the convert button from
    // 321 to 376, the size at 390, all from the list's left edge).
    p.setPen(QPen(kPanelBorder, 1));
    p.setBrush(kPanel);
    p.drawRoundedRect(QRectF(167.5, 94.5, 470, 322), 5, 5);
    QLinearGradient head(0, 95, 0, 115);
    head.setColorAt(0, QColor(244, 247, 250));
    head.setColorAt(1, QColor(226, 232, 239));
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    p.drawRoundedRect(QRectF(168, 95, 469, 21), 4.5, 4.5);
    p.fillRect(QRectF(168, 105, 469, 11), QColor(232, 237, 243));
    p.fillRect(QRectF(168, 115, 469, 1), kPanelBorder);
    PaintCaption(p, 180, 110, QStringLiteral("File"), 10);
    PaintCaption(p, 170 + 326, 110, QStringLiteral("Convert"), 10);
    PaintCaption(p, 170 + 390, 110, QStringLiteral("Size"), 10);

    // Gauges: a tray along the bottom with captions over both bars.
    p.setPen(QPen(Shade(kSidebar, -0.06), 1));
    p.setBrush(kSidebar);
    p.drawRoundedRect(QRectF(5.5, 421.5, 633, 50), 8, 8);
    PaintCaption(p, 18, 437, QStringLiteral("Disc space"), 10);
    PaintCaption(p, 538, 437, QStringLiteral("Over"), 10);
    return image;
}

// Splash: a picture of its own, shown for two seconds at start-up.
QImage SplashBackground()
{
    QImage image = NewImage(280, 146, kBandBottom);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 0, 146);
    band.setColorAt(0, Shade(kBandTop, 0.08));
    band.setColorAt(1, Shade(kBandBottom, -0.2));
    p.fillRect(image.rect(), band);
    // Faint rings behind the logo, as from a spinning disc.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 14 + 4 * i), 1));
        p.drawEllipse(QPointF(58, 64), 72.0 - i * 9, 72.0 - i * 9);
    }
    PaintLogo(p, QRectF(26, 32, 64, 64), true);
    p.setFont(Face(24, true));
    p.setPen(Shade(kBandBottom, -0.4));
    p.drawText(QPointF(106, 68), QStringLiteral("ORVANE"));
    p.setPen(kBandText);
    p.drawText(QPointF(106, 67), QStringLiteral("ORVANE"));
    p.setFont(Face(16, false));
    p.setPen(QColor(196, 214, 232));
    p.drawText(QPointF(107, 88), QStringLiteral("creator"));
    p.setFont(Face(10, false));
    p.setPen(QColor(170, 188, 206));
    p.drawText(QPointF(107, 104), QStringLiteral("Version 1.0"));
    p.setFont(Face(9, false));
    p.drawText(QRectF(0, 120, 280, 16), Qt::AlignHCenter, QStringLiteral("Media for the KOL9 player"));
    p.setPen(QPen(Shade(kBandBottom, -0.45), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, 279, 145), 8.5, 8.5);
    return image;
}

}  // namespace

void PaintWindowBackgrounds(SkinSet& set)
{
    set.Add(QStringLiteral("158"), MainBackground());
    set.Add(QStringLiteral("182"), ConversionBackground());
    set.Add(QStringLiteral("197"), MessageBoxBackground());
    set.Add(QStringLiteral("217"), SplashBackground());
    set.Add(QStringLiteral("1041"), ProgressBackground());
    set.Add(QStringLiteral("1045"), SpeedDialogBackground());
}

}  // namespace skingen
