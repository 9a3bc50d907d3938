#pragma once
// The copy job: a compilation copied as plain files and folders into a destination folder, each
// entry under its name on the disc. It never leaves the destination folder (no link is followed
// inside it, no name climbs out of it), never leaves a file under a final name before it is whole
// and on the device, and never copies a file onto itself. A copy that ends without a failure is
// on the device. Runs on the
// caller's thread; the disc job runs it on its copy thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/montu/iso_file_node.h"

namespace orvane::authoring {

// Splits the image path "\A\B\C" into the names a copy makes below its destination (A, B, C);
// false for a path holding an empty, "." or ".." component or a '/', which must never leave the
// destination folder.
bool SplitImagePath(std::u16string_view imagePath, std::vector<std::string>& parts);

class CopyJob {
public:
    // What went wrong with one entry.
    struct Failure {
        int text = 0;  // the text-table entry shown for it
        std::string reason;
        bool stopsCopy = false;  // the copy's own: the destination can take nothing more
    };
    struct Outcome {
        bool stopped = false;  // cancelled or stopped before the last entry
        // The text of the first failure, 0 when none: an entry's or the copy's own.
        int firstFailure = 0;
        // The copy's own failure (text 0 when none), which ended it: the destination folder can't
        // be opened, can take nothing more, or what was written did not reach its device. None
        // of the files the copy wrote is then left in the destination.
        Failure failure;
    };

    // Called with the share of the compilation copied so far (0 to 100) each time its whole
    // percentage moves on, after an entry or inside a large file; its files' writing takes it to
    // 98 at most, and their taking their names the rest. An entry that could not be copied adds
    // nothing, a file refused as it was to take its name included, so a copy that left something
    // out never reaches 100.
    std::function<void(float percent)> progress;
    // Called for each entry that could not be copied; the copy goes on.
    std::function<void(const std::string& source, const Failure& failure)> failed;
    // Called once every file is on the device, just before the files take their names: false
    // stops the copy there (an abort came first), and nothing of it is left.
    std::function<bool()> claim;

    // `cancel` stops the copy, inside the file being copied too: that file is not left behind,
    // neither complete nor in part.
    CopyJob(const montu::IsoFileList& list, std::filesystem::path destination, const std::atomic<bool>& cancel);

    // The number of entries to copy.
    int Count() const;
    Outcome Run();

private:
    class Copying;

    const montu::IsoFileList& list_;
    std::filesystem::path destination_;
    const std::atomic<bool>& cancel_;
};

}  // namespace orvane::authoring
