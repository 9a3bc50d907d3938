#pragma once
// A one-line label for a text that may be longer than its room, such as a status line on a
// window whose pictures fix its size: the text shows whole where it fits, or else cut at its end
// with an ellipsis ("…"), and then the whole text is the label's tooltip. The cut is measured in
// the label's own font at its own width, again whenever either changes, so it holds for any face
// and any desktop scale. Plain text only.

#include <QLabel>
#include <QString>

namespace orvane::ui {

class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CElidedLabel(QWidget* parent = nullptr);

    // The text to show; text() is what the label shows of it.
    void SetWholeText(const QString& text);
    const QString& WholeText() const { return whole_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QString whole_;
};

}  // namespace orvane::ui
