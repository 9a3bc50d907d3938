#pragma once
// The worker half of adding a drop: on its own thread it reads each dropped path's status, scans
// dropped folders at every depth and classifies and sizes every file, and hands the results over
// in order. It never touches the list: the UI thread takes the results (Take) and inserts them.

#include "conversion/converter_media.h"
#include "platform/path_text.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {

// One path ready to become an entry: everything AddItem would otherwise work out itself.
struct PreparedAdd {
    std::filesystem::path path;
    bool isFolder = false;
    std::u16string relativeFolder;
    orvane::conversion::MediaClass media;
    std::int64_t sizeKB = 0;
    // The dropped path it came from; contents of a dropped folder carry their folder's group.
    int group = 0;
    bool insideFolder = false;
    // False when the worker skipped the file as sure to be refused.
    bool classified = false;
};

// Whether `path` names a folder (symlinks followed); false when it has no status.
bool IsFolderPath(const std::filesystem::path& path);
// The size in KB (bytes / 1024, truncated) of a regular file that can be opened for reading;
// 0 for folders, files that can't be opened and anything that isn't a regular file.
std::int64_t FileSizeKB(const std::filesystem::path& path);
// Paths travel as the file system's bytes and become text only to be shown.
using platform::NativePath;
using platform::PathText;

class AddFilesBatch {
public:
    using Classifier = std::function<orvane::conversion::MediaClass(const std::filesystem::path&)>;

    // Starts the worker over `paths`. `wake` is called on the worker whenever results are
    // waiting (it must only post, never wait); `classifier` is called on the worker.
    AddFilesBatch(std::vector<std::filesystem::path> paths, Classifier classifier, std::function<void()> wake);
    // Stops the worker (after the file it is on) and joins it.
    ~AddFilesBatch();
    AddFilesBatch(const AddFilesBatch&) = delete;
    AddFilesBatch& operator=(const AddFilesBatch&) = delete;

    // The results found since the last call, in order; `finished` is set once the worker has
    // handed over its last one.
    std::vector<PreparedAdd> Take(bool& finished);
    // Results for this group, and everything once the list is full, need not be classified:
    // they will be refused.
    void SetGroupRefused(int group) { refusedGroup_.store(group, std::memory_order_relaxed); }
    void SetListFull() { listFull_.store(true, std::memory_order_relaxed); }
    // How many paths the worker classified (the rest it skipped as refused).
    int Classified() const { return classified_.load(std::memory_order_relaxed); }

private:
    void Run();
    void Push(PreparedAdd add);
    PreparedAdd PrepareOne(const std::filesystem::path& path, bool isFolder, int group);

    const std::vector<std::filesystem::path> paths_;
    const Classifier classifier_;
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<PreparedAdd> ready_;
    bool finished_ = false;
    bool wakePending_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> refusedGroup_{-1};
    std::atomic<bool> listFull_{false};
    std::atomic<int> classified_{0};
    std::thread worker_;
};

}  // namespace orvane::app
