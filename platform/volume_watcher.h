#pragma once
// Follows the volumes of this process as they come and go. The kernel marks /proc/self/mountinfo
// with an exceptional condition (POLLPRI) at every mount and unmount; the watcher then reads the
// table again and compares it with the last one by mount id. Where that notifier can't be had, a
// timer reads the table now and then instead.
//
// Lives on a thread with a Qt event loop (the user-interface thread); the notices are called there.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/volumes.h"

class QSocketNotifier;
class QTimer;

namespace orvane::platform {

class VolumeWatcher {
public:
    using Notice = std::function<void(const Volume&)>;

    explicit VolumeWatcher(VolumeSourceOptions options = {},
                           std::chrono::milliseconds fallbackInterval = std::chrono::milliseconds(1500));
    ~VolumeWatcher();
    VolumeWatcher(const VolumeWatcher&) = delete;
    VolumeWatcher& operator=(const VolumeWatcher&) = delete;

    // Called for each volume that arrived or went, removals first, each in table order.
    void SetArrivalHandler(Notice notice) { onArrival_ = std::move(notice); }
    void SetRemovalHandler(Notice notice) { onRemoval_ = std::move(notice); }

    // Reads the volumes present now (no notices for them) and starts following changes; with
    // `useNotifier` false only the timer is used.
    void Start(bool useNotifier = true);
    void Stop();
    bool UsesNotifier() const { return notifier_ != nullptr; }

    // The volumes as last read.
    const std::vector<Volume>& Volumes() const { return volumes_; }

    // Reads the table again and sends the notices of what changed.
    void Rescan();

private:
    std::vector<Volume> ReadVolumes();

    VolumeSourceOptions options_;
    std::chrono::milliseconds fallbackInterval_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> timer_;
    std::vector<Volume> volumes_;
    Notice onArrival_;
    Notice onRemoval_;
};

}  // namespace orvane::platform
