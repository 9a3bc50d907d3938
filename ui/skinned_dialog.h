#pragma once
// The look of the program's borderless windows: the window is its background picture (it takes
// the picture's size, with elliptic 18 x 18 corners cut off), the user moves it by pressing
// anywhere on the background or on a plain label (a button takes its own presses), and text sits
// dark grey on the picture.
//
// Windows depart from this where they say so: some make no dialog font, the splash cannot be
// dragged, the conversion dialog colours its fields itself.

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPoint>

class QLabel;

namespace orvane::ui {

class CSkinnedDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSkinnedDialog(QWidget* parent = nullptr);

    // Loads picture `bitmapId` of the skin as the background (see SetBackground).
    void LoadBackground(int bitmapId);
    // Makes `background` the window's picture: the window takes its size and the rounded shape.
    void SetBackground(const QPixmap& background);
    const QPixmap& Background() const { return background_; }

    // Whether a press on the background moves the window (it does unless told otherwise).
    void SetDraggable(bool draggable) { draggable_ = draggable; }

    // The 8.5-point dialog font on `face`.
    static QFont MakeDialogFont(const QString& face);
    // The region of a w x h window with elliptic corners of 18 x 18 pixels.
    static QRegion RoundedRegion(int width, int height);
    // Gives `label` the dialogs' text look: dark grey (60, 60, 60) on a transparent background,
    // plain text only (texts come from files and the table, never as markup).
    static void ApplyTextLook(QLabel* label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPixmap background_;
    bool draggable_ = true;
    bool dragging_ = false;
    // Where the pointer took hold of the window, from the window's top-left corner.
    QPoint grab_;
};

}  // namespace orvane::ui
