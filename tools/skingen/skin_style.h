#pragma once
// The look every picture of the skin shares: one palette, one type face, and the few shapes the
// windows are built from (the window frame with its title band, white panels, captions, edit
// fields). Dialog text is dark grey on a transparent background and list text dark grey or black,
// so everything text is drawn over stays light; the title band is the status line's slate.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace skingen {

// Body of every window, and the colour around the rounded buttons and panels placed on it.
inline const QColor kBody(236, 240, 245);
// The title band runs from the first colour at the top to the second; the status line's own
// slate lies between them.
inline const QColor kBandTop(104, 121, 138);
inline const QColor kBandBottom(76, 92, 107);
inline const QColor kBandText(250, 251, 253);
inline const QColor kOutline(62, 76, 90);
inline const QColor kStatusSlate(88, 104, 118);
// Captions painted on the body, and the frame of panels, lists and fields.
inline const QColor kCaption(80, 96, 112);
inline const QColor kPanelBorder(190, 201, 212);
inline const QColor kPanel(255, 255, 255);
inline const QColor kSidebar(226, 232, 239);
// The button bar along the bottom of the dialogs.
inline const QColor kFooter(225, 231, 238);
// Colour families of the controls.
inline const QColor kAccent(58, 128, 192);
inline const QColor kAccentDark(33, 84, 136);

// A 24-bit picture filled with `fill`.
QImage NewImage(int width, int height, const QColor& fill);
// The project's type face (DejaVu Sans, loaded from its file so no other face can stand in).
QFont Face(int pixelSize, bool bold);

// Colour `c` made lighter (amount > 0) or darker (amount < 0) by mixing with white or black.
QColor Shade(const QColor& c, double amount);
QColor Mix(const QColor& a, const QColor& b, double t);

// A window's background: the body, a title band of `bandHeight` pixels with `title` and the
// small logo, a light edge under the band and an outline that follows the rounded window shape.
// With `footerTop` above 0, a button bar of a slightly deeper tone runs from there to the bottom.
void PaintWindowFrame(QImage& image, int bandHeight, const QString& title, int footerTop = 0);
// A white panel with a thin frame and a faint shadow along its top edge.
void PaintPanel(QPainter& p, const QRectF& r, double radius);
// A recessed field such as an edit's: white, framed, darker along the top.
void PaintField(QPainter& p, const QRectF& r, const QColor& fill = kPanel);
// A caption on the body: small bold text in the caption colour, `x` and `baseline` in pixels.
void PaintCaption(QPainter& p, double x, double baseline, const QString& text, int pixelSize = 11);
// The program's mark (a disc with a play sign) filling `r`; `onDark` picks the colours for the
// title band.
void PaintLogo(QPainter& p, const QRectF& r, bool onDark);

}  // namespace skingen
