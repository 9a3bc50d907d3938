#include "ui/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace orvane::ui {

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void CElidedLabel::SetWholeText(const QString& text)
{
    whole_ = text;
    Fit();
}

void CElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void CElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Fit();
}

void CElidedLabel::Fit()
{
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, room);
    // Only a cut text needs the whole one at hand; a tooltip repeating what shows would be noise.
    setToolTip(shown == whole_ ? QString() : whole_);
    setText(shown);
}

}  // namespace orvane::ui
