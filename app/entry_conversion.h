#pragma once
// The seam between the compilation list and the conversion dialog, so that each can be built and
// tested without the other.
//
// The list opens the conversion of one of its entries through a ConvertEntryFunction; the dialog
// asks the window that owns the compilation whether a file name is already taken and tells it when
// the list may have changed.

#include <QString>

#include <functional>

namespace orvane::conversion {
class CMediaItem;
}

namespace orvane::app {

class CompilationOwner {
public:
    virtual ~CompilationOwner() = default;
    // Whether an entry of the compilation has this file name (the last path component).
    virtual bool IsInCompilation(const QString& fileName) const = 0;
    // The entries may have changed: sizes and totals are to be brought up to date.
    virtual void OnListChanged() = 0;
    // A run has just switched `entry` to the file it made. The compilation shows the entry as it
    // is now, and an entry that listed that file before goes: it described a file that is no
    // more, and one file is one entry.
    virtual void OnEntryConverted(orvane::conversion::CMediaItem& entry) = 0;
};

// Shows the conversion of `entry` modally and returns the entry's new media status, or -3 when
// nothing was converted. The entry is switched to the converted file by the time it returns, and
// `owner` has heard of each switch.
using ConvertEntryFunction = std::function<int(orvane::conversion::CMediaItem& entry, CompilationOwner* owner)>;

}  // namespace orvane::app
