#pragma once
// CREATE's clearing of the folders it may write into, on a thread of its own: the walk for what
// killed jobs left there looks in each folder of the compilation, seconds on a slow or remote
// file system, and the window stays live meanwhile. The sweep touches no widget; it says
// it has ended through `done`, which posts to the UI thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/leftovers.h"

namespace orvane::app {

class OutputFolderSweep {
public:
    // The clearing itself, given the folder, the folders below it to clear too, and the flag that
    // asks it to stop.
    using Clear = std::function<void(const std::filesystem::path& folder, std::vector<platform::FolderPath> below,
                                     const std::atomic<bool>& stop)>;

    // Starts clearing `folder` and `below` with `clear` (authoring::ClearOutputFolder when empty).
    // `done` is called on the worker once the clearing has returned; it must only post, never wait.
    OutputFolderSweep(std::filesystem::path folder, std::vector<platform::FolderPath> below, Clear clear,
                      std::function<void()> done);
    // Asks the clearing to stop and joins the worker: its owner destroys it.
    ~OutputFolderSweep();
    OutputFolderSweep(const OutputFolderSweep&) = delete;
    OutputFolderSweep& operator=(const OutputFolderSweep&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace orvane::app
