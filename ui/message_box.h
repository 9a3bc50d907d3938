#pragma once
// The program's message box and its twin, the burn-method box: one centred text over one or two
// hover buttons on picture 197, run modally, dragged like every skinned window.
//
// The box type picks the buttons: exactly 1 gives two buttons answering 1 and 2 (OK and Cancel;
// for the burn-method box: copy the files, or make a disc image), exactly 4 gives Yes and No (6
// and 7), anything else one button answering 1. Escape never ends the box, nor does a close
// request from the window manager (closing must never count as an answer); Enter ends it, with
// the answer 0, only when the type is 0.
//
// A box stands above every other window of the program for as long as it is open: it is
// transient for the topmost one when it appears, and raised again whenever another window of the
// program appears or is raised while it is open (a window that came up later must never cover a
// box that holds the program; without a window manager nothing else keeps it on top). Boxes
// opened over each other keep their order.

#include "ui/skinned_dialog.h"

#include <QString>

#include <array>
#include <vector>

class QLabel;

namespace orvane::ui {

class CHoverBitmapButton;

class CMessageBoxBase : public CSkinnedDialog {
    Q_OBJECT
public:
    ~CMessageBoxBase() override;

    // Runs the box modally and returns the answer of the button pressed (0 when ended by Enter).
    int Show();
    int Result() const { return result_; }
    unsigned Mode() const { return mode_; }

    // The buttons by control id (1030, 1032, 1012, 1028, 994), or null for another id.
    CHoverBitmapButton* Button(int id) const;
    QLabel* TextLabel() const { return text_; }

    // Picture names (without their _UP, _OVER, _DOWN endings and suffix) of the five buttons.
    struct ButtonNames {
        const char* base;
        const char* suffix;
    };

    // Where the text goes (the box's pixels) and its font: what fits there is what the box shows.
    static QRect TextRect();
    // Whether `text` in `font` shows whole in the text's place.
    static bool TextFits(const QString& text, const QFont& font);
    // The window of the program this box stands above (none when it is the only one shown).
    QWidget* StandsAbove() const;

protected:
    CMessageBoxBase(QWidget* parent, const QString& text, unsigned mode,
                    const std::array<ButtonNames, 5>& names, const QString& face);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Keeps the open boxes above the program's other windows.
    class OnTop;

    void Layout();
    void Press(int result);
    // Transient for the topmost other window, raised.
    void StandOnTop();

    unsigned mode_;
    int result_ = 0;
    // In the order 1030, 1032, 1012, 1028, 994.
    std::array<CHoverBitmapButton*, 5> buttons_{};
    QLabel* text_ = nullptr;
};

// One name a box lists, and why it is listed (empty when the box's heading says it all).
struct ListedName {
    QString name;
    QString why;
    // The why is a sentence that ends asking for the name ("... file:"): it leads the name's own
    // line instead of standing above the names.
    bool whyNamesIt = false;
};

class CMessageBox : public CMessageBoxBase {
    Q_OBJECT
public:
    CMessageBox(QWidget* parent, const QString& text, unsigned mode);
    // The font of the box's text.
    static QFont TextFont();
    // The text of a box that lists names: `heading`, then a line per name (a name too long for
    // its lines loses its front, where a path tells least), the names that share a why together
    // under it, in the order each why first comes; as many names as the box shows whole, then
    // `moreLabel` followed by the number of the others. A why longer than a line takes two; a
    // name too long for its line takes the lines the box has left once every name is listed, and
    // only then loses its front; a why that names it (`whyNamesIt`) leads each of its names'
    // lines instead of standing above them. A name is a path: no name of it changes how the rest
    // of the path or the other lines read, whatever direction marks it holds.
    static QString ListText(const QString& heading, const std::vector<ListedName>& names, const QString& moreLabel);
    // The face of the box's font: "System" in place of "MS Shell Dlg" (any case), otherwise the
    // dialogs' face as given.
    static QString FaceName(const QString& dialogFace);
};

class CBurnMethodBox : public CMessageBoxBase {
    Q_OBJECT
public:
    CBurnMethodBox(QWidget* parent, const QString& text, unsigned mode);
};

}  // namespace orvane::ui
