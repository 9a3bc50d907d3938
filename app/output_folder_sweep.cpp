/*
 * Starts the clearing on a worker thread in the constructor, using authoring::ClearOutputFolder
 * when no clearing is given, and calls done afterwards; the destructor raises the shared stop flag
 * and then joins.
 */
#include "app/output_folder_sweep.h"

#include "authoring/output_claim.h"

#include <utility>

namespace fs = std::filesystem;

namespace orvane::app {

OutputFolderSweep::OutputFolderSweep(fs::path folder, std::vector<platform::FolderPath> below, Clear clear,
                                     std::function<void()> done)
{
    if (!clear)
        clear = [](const fs::path& where, std::vector<platform::FolderPath> folders, const std::atomic<bool>& stop) {
            orvane::authoring::ClearOutputFolder(where, std::move(folders), &stop);
        };
    // The lambda captures this so it can read stop_. stop_ is declared before worker_, so it
    // exists before the thread starts, and the destructor's join keeps it alive until the thread
    // ends.
    worker_ = std::thread([this, folder = std::move(folder), below = std::move(below), clear = std::move(clear),
                           done = std::move(done)]() mutable {
        clear(folder, std::move(below), stop_);
        done();
    });
}

OutputFolderSweep::~OutputFolderSweep()
{
    stop_.store(true, std::memory_order_relaxed);
    if (worker_.joinable())
        worker_.join();
}

}  // namespace orvane::app
