#pragma once
// The copy job: a compilation copied as plain files and folders into a destination folder, each
// entry under its name on the disc. It never leaves the destination folder (no link is followed
// inside it, no name climbs out of it), never leaves a partial file under a final name, and never
// copies a file onto itself. A copy that ends without a failure is on the device. Runs on the
// caller's thread; the disc job runs it on its copy thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "authoring/montu/iso_file_node.h"

namespace orvane::authoring {

class CopyJob {
public:
    // What went wrong with one entry.
    struct Failure {
        int text = 0;  // the text-table entry shown for it
        std::string reason;
        bool stopsCopy = false;  // the destination can take nothing more
    };
    struct Outcome {
        bool stopped = false;  // cancelled or stopped before the last entry
        // The text of the first failure, 0 when none: an entry's, or the destination folder's
        // when it can't be opened (then no entry is tried).
        int firstFailure = 0;
    };

    // Called with the share of the compilation copied so far (0 to 100): after each entry, and
    // inside a large file each time the whole percentage moves on. An entry that could not be
    // copied adds nothing, so a copy that left something out never reaches 100.
    std::function<void(float percent)> progress;
    // Called for each entry that could not be copied; the copy goes on unless it stops.
    std::function<void(const std::string& source, const Failure& failure)> failed;

    // `cancel` stops the copy, inside the file being copied too: that file is not left behind,
    // neither complete nor in part.
    CopyJob(const montu::IsoFileList& list, std::filesystem::path destination, const std::atomic<bool>& cancel);

    // The number of entries to copy.
    int Count() const;
    Outcome Run();

private:
    const montu::IsoFileList& list_;
    std::filesystem::path destination_;
    const std::atomic<bool>& cancel_;
};

}  // namespace orvane::authoring
