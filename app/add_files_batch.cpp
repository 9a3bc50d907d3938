/*
 * Runs the worker that prepares a drop. The constructor starts a thread on Run, which walks the
 * dropped paths in order, prepares each path through PrepareOne, and for a folder prepares every
 * scanned entry as well. Each result is queued by Push under mutex_. The UI thread drains the
 * queue with Take. wakePending_ makes wake fire once for each run of results until Take clears it.
 * The destructor sets stop_, which the loops check between paths, and then joins.
 */
#include "app/add_files_batch.h"

#include "conversion/media_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using orvane::conversion::CMediaItem;
using orvane::conversion::MediaClass;

namespace orvane::app {

bool IsFolderPath(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t FileSizeKB(const fs::path& path)
{
    // A folder opens for reading here, and a FIFO would wait for a writer: only regular files
    // that really open count.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // O_NONBLOCK makes opening a FIFO return at once; fstat on the open descriptor checks the type
    // again, since the path may have changed after stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat opened {};
    const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    ::close(fd);
    // Truncating division: 2047 bytes gives 1 KB, and anything under 1024 bytes gives 0.
    return ok ? static_cast<std::int64_t>(opened.st_size) / 1024 : 0;
}

AddFilesBatch::AddFilesBatch(std::vector<fs::path> paths, Classifier classifier, std::function<void()> wake)
    : paths_(std::move(paths)), classifier_(std::move(classifier)), wake_(std::move(wake))
{
    worker_ = std::thread([this] { Run(); });
}

AddFilesBatch::~AddFilesBatch()
{
    // Relaxed is enough because join synchronises; a file already being classified is finished
    // first.
    stop_.store(true, std::memory_order_relaxed);
    if (worker_.joinable())
        worker_.join();
}

std::vector<PreparedAdd> AddFilesBatch::Take(bool& finished)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PreparedAdd> out(std::make_move_iterator(ready_.begin()), std::make_move_iterator(ready_.end()));
    ready_.clear();
    // Clearing this lets the next Push call wake again.
    wakePending_ = false;
    finished = finished_;
    return out;
}

void AddFilesBatch::Push(PreparedAdd add)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(add));
        // Three pushes before a Take call wake only once, on the first push.
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake)
        wake_();
}

PreparedAdd AddFilesBatch::PrepareOne(const fs::path& path, bool isFolder, int group)
{
    PreparedAdd add;
    add.path = path;
    add.isFolder = isFolder;
    add.group = group;
    // Folders are plain entries whatever their names look like; files the list will refuse
    // anyway are not worth a probe.
    const bool refused = listFull_.load(std::memory_order_relaxed) ||
                         refusedGroup_.load(std::memory_order_relaxed) == group;
    // A refused file keeps classified false and gets no media class or size.
    add.classified = isFolder || !refused;
    if (!isFolder && !refused) {
        add.media = classifier_(path);
        add.sizeKB = FileSizeKB(path);
        classified_.fetch_add(1, std::memory_order_relaxed);
    }
    return add;
}

void AddFilesBatch::Run()
{
    for (int group = 0; group < static_cast<int>(paths_.size()) && !stop_.load(std::memory_order_relaxed); ++group) {
        const fs::path& path = paths_[group];
        const bool isFolder = IsFolderPath(path);
        // The folder's own entry is pushed before its contents, so the UI inserts the folder
        // first.
        Push(PrepareOne(path, isFolder, group));
        if (!isFolder)
            continue;
        // Everything inside, at every depth; a symlinked folder that leads back up is listed once.
        CMediaItem scan;
        scan.ScanFolder(path, std::u16string());
        for (const auto& found : scan.entries) {
            if (stop_.load(std::memory_order_relaxed))
                break;
            // Contents carry the dropped folder's group, so refusing that group skips them as
            // well.
            PreparedAdd add = PrepareOne(found.sourcePath, IsFolderPath(found.sourcePath), group);
            add.relativeFolder = found.relativeFolder;
            add.insideFolder = true;
            Push(std::move(add));
        }
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // finished_ is set under the same lock as the results, so a Take that reports finished has
        // received every result.
        finished_ = true;
        wake = !wakePending_;
        wakePending_ = true;
    }
    // This last wake lets the UI learn the end even when nothing was pushed, for example for an
    // empty path list.
    if (wake)
        wake_();
}

}  // namespace orvane::app
