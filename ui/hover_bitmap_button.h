#pragma once
// The push button of the skinned windows: a picture that lights up while the pointer rests on it.
// Three pictures of the skin, named after the button with the endings _UP, _OVER and _DOWN, show
// it normally, under the pointer and while pressed; without a pressed picture the button keeps
// the one it shows. A disabled button shows its normal picture.
//
// The button takes no keyboard focus, so no key press ever clicks it: neither Enter (there is no
// default button in these windows) nor Space. It is answered with the mouse.

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

namespace orvane::ui {

class CHoverBitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    // The skin names of the pictures; any may be empty. No window gives a disabled picture.
    CHoverBitmapButton(const QString& up, const QString& over, const QString& down,
                       const QString& disabled = QString(), QWidget* parent = nullptr);

    // Loads the pictures named at construction from the skin.
    void LoadSkinBitmaps();
    // Sets the pictures directly; a null pixmap stands for a missing one.
    void SetBitmaps(const QPixmap& up, const QPixmap& over, const QPixmap& down);

    bool IsHovering() const { return hovering_; }
    // The picture the button shows now.
    const QPixmap& CurrentBitmap() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SetHovering(bool hovering);

    QString upName_, overName_, downName_, disabledName_;
    QPixmap up_, over_, down_;
    bool hovering_ = false;
};

}  // namespace orvane::ui
