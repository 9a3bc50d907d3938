#include "app/output_folder_sweep.h"

#include "authoring/output_claim.h"

#include <utility>

namespace fs = std::filesystem;

namespace orvane::app {

OutputFolderSweep::OutputFolderSweep(fs::path folder, Clear clear, std::function<void()> done)
{
    if (!clear)
        clear = [](const fs::path& where, const std::atomic<bool>& stop) {
            orvane::authoring::ClearOutputFolder(where, &stop);
        };
    worker_ = std::thread([this, folder = std::move(folder), clear = std::move(clear), done = std::move(done)] {
        clear(folder, stop_);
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
