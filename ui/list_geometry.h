#pragma once
// Where an owner-drawn list puts the parts of its rows. Every concrete list keeps the base's
// defaults except for what it sets; the sets of the program's lists are here, next to each other.
//
// For an item of depth d the horizontal base B is the top-level x for d = 0, else (d - 1) x indent
// + 20. From it, at the row's top Y = top margin + the row's place:
//   expand box    B + expand-box x
//   image         B + image x + indent
//   state image   B + state-image x + indent  (the choice mark, the check mark)
//   text          B + 2 x indent - text shift, clipped at the list's right less the right margin
//   sub text      the text's x + sub-text x

namespace orvane::ui {

struct ListGeometry {
    int topMargin = 5;
    int textShift = 30;
    int rightMargin = 0;
    int expandBoxX = 10;
    int subTextX = 380;
    int imageX = 330;
    int selectionExtension = 0;
    int topLevelX = 0;
    int stateImageX = 0;
    int rowHeight = 17;
    // The list's drawing area is its window with the bottom edge moved down by this many pixels
    // (up when negative).
    int bottomExtension = 12;

    static constexpr int kIndent = 20;

    // The base list's own values.
    static ListGeometry Default() { return {}; }
    // Single-choice lists: the mark at x 5, the text at x 31.
    static ListGeometry Choice();
    // The command list: the image at x 5, the text at x 28.
    static ListGeometry Command();
    // The output target list: expand box at x 3, image at x 18, check mark at x 35, text at x 53.
    static ListGeometry Output();
    // The compilation list: the text at x 10, the convert button at x 321, the size at x 390.
    static ListGeometry Compilation();
};

inline ListGeometry ListGeometry::Choice()
{
    ListGeometry g;
    g.textShift = 9;
    g.expandBoxX = 3;
    g.imageX = -2;
    g.stateImageX = -15;
    g.rowHeight = 16;
    g.topMargin = 25;
    g.bottomExtension = -10;
    return g;
}

inline ListGeometry ListGeometry::Command()
{
    ListGeometry g;
    g.rowHeight = 20;
    g.topMargin = 27;
    g.textShift = 12;
    g.imageX = -15;
    return g;
}

inline ListGeometry ListGeometry::Output()
{
    ListGeometry g;
    g.textShift = -13;
    g.expandBoxX = 3;
    g.imageX = -2;
    g.stateImageX = 15;
    g.rowHeight = 16;
    g.topMargin = 25;
    g.bottomExtension = -10;
    return g;
}

inline ListGeometry ListGeometry::Compilation()
{
    ListGeometry g;
    g.rowHeight = 18;
    g.topMargin = 3;
    g.imageX = 301;
    g.rightMargin = 145;
    g.selectionExtension = -119;
    return g;
}

}  // namespace orvane::ui
