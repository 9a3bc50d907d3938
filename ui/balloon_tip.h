#pragma once
// The balloon that shows a list's tooltip: light blue text on a dark navy rounded balloon with a
// tail pointing up at the pointer. Its text is plain text, never markup (file names reach it),
// wrapped at 300 pixels, at a word boundary where there is one and anywhere in a long word such
// as a path, so nothing of it is lost.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace orvane::ui {

class CBalloonTip : public QWidget {
public:
    static inline const QColor kBackground{0x01, 0x17, 0x40};
    static inline const QColor kTextColour{0x99, 0xB6, 0xEB};
    // The widest text line, in pixels.
    static constexpr int kMaxTextWidth = 300;

    explicit CBalloonTip(QWidget* parent = nullptr);

    // Shows `text` with the tail's tip at `globalPoint`; an empty text hides the balloon.
    void ShowText(const QString& text, QPoint globalPoint);
    const QString& Text() const { return text_; }
    // Where the text goes inside the balloon.
    QRect TextRect() const { return textRect_; }

    // The text as it is drawn: line breaks kept, other control characters shown as blanks.
    static QString DisplayText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QRect textRect_;
};

}  // namespace orvane::ui
