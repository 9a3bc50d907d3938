/*
 * Keeps a list of the mounted volumes up to date and reports what changed. Start reads the first
 * list without notices, then wakes Rescan either from a QSocketNotifier on the open mountinfo
 * descriptor or from a QTimer. Rescan reads the table again, compares it by mount id with the
 * stored list, stores the new list and calls the removal handler and then the arrival handler.
 * Stop, which Start and the destructor call, releases the notifier and timer before closing the
 * descriptor.
 */
#include "platform/volume_watcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orvane::platform {

VolumeWatcher::VolumeWatcher(VolumeSourceOptions options, std::chrono::milliseconds fallbackInterval)
    : options_(std::move(options)), fallbackInterval_(fallbackInterval)
{
}

VolumeWatcher::~VolumeWatcher() { Stop(); }

void VolumeWatcher::Start(bool useNotifier)
{
    // Stopping first lets Start be called again without leaving an earlier descriptor, notifier or
    // timer behind.
    Stop();
    if (useNotifier)
        fd_ = ::open(options_.mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    volumes_ = ReadVolumes();
    if (fd_ >= 0) {
        // When open failed or `useNotifier` was false, fd_ is still -1 and the timer branch runs
        // instead.
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Rescan(); });
    } else {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(int(fallbackInterval_.count()));
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Rescan(); });
        timer_->start();
    }
}

void VolumeWatcher::Stop()
{
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    timer_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::vector<Volume> VolumeWatcher::ReadVolumes()
{
    // Without a descriptor the path is opened afresh each time; ListVolumes gives an empty list
    // when it can't be read.
    if (fd_ < 0)
        return ListVolumes(options_);
    // Reading the table through the watched descriptor from its start is also what clears the
    // kernel's mark until the next change.
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        return volumes_;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // A read cut short by a signal is tried again rather than taken as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return volumes_;  // keep the last list rather than report every volume gone
        if (n == 0)
            break;
        text.append(buffer, size_t(n));
    }
    // The whole text is gathered before parsing, so a line split across two reads is parsed whole.
    return VolumesFromMountInfo(text, options_);
}

void VolumeWatcher::Rescan()
{
    std::vector<Volume> now = ReadVolumes();
    const VolumeChanges changes = DiffVolumes(volumes_, now);
    // The list is replaced before any handler runs, so a handler calling Volumes() sees the new
    // list.
    volumes_ = std::move(now);
    for (const Volume& v : changes.removed)
        if (onRemoval_)
            onRemoval_(v);
    for (const Volume& v : changes.arrived)
        if (onArrival_)
            onArrival_(v);
}

}  // namespace orvane::platform
