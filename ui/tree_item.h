#pragma once
// One entry of an owner-drawn list: a record in the list's tree of items. Top-level items hang
// under the list's root record; their children show while they are expanded. The list creates,
// links, numbers and frees the records (TreeListModel); callers hold pointers the list hands out
// and hand them back.

#include <QString>

#include <cstdint>

namespace orvane::ui {

struct TreeItem {
    // The list's root record for a top-level item.
    TreeItem* parent = nullptr;
    TreeItem* previous = nullptr;
    TreeItem* next = nullptr;
    TreeItem* firstChild = nullptr;
    // The root record of the list that owns the item.
    const TreeItem* owner = nullptr;
    // Children are shown only while it is set.
    bool expanded = false;
    QString text;
    QString subText;
    std::int32_t reserved = 0;
    // Given at insertion, -1 when none.
    std::int32_t image = -1;
    // The caller's own value, given at insertion, -1 when none.
    std::intptr_t data = -1;
    // Number among the rows the tree shows when scrolled to the top, -1 under a collapsed parent.
    std::int32_t row = -1;
    // Vertical place in the list's drawing area, in pixels, while the item is on screen.
    std::int32_t y = 0;
    // 0 for top-level items, 1 for their children, and so on.
    std::int32_t depth = 0;
    // Set while the item's row lies among the rows shown.
    bool onScreen = false;
    // Set while the item has a row.
    bool inRows = false;
    // Drawn like the selection (an item of a multiple selection).
    bool marked = false;
};

}  // namespace orvane::ui
