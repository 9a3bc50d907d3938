/*
 * Keeps the list of places a compilation may be written to: one record for each mounted volume
 * that is not a disc, plus one for each recorder with a fixed capacity. It also answers capacity
 * and usage queries for a target's root path. The list owns its records, so a pointer it hands out
 * stays valid until that record is removed or the list is cleared or refreshed. Space figures come
 * from the options' probe when one is given.
 */
#include "app/drive_list.h"

#include "authoring/recorder_manager.h"

#include <algorithm>

using orvane::platform::Volume;
using orvane::platform::VolumeKind;
using orvane::platform::VolumeSpace;

namespace orvane::app {

int RecorderManagerSource::GetRecorderCount() const
{
    // Without a manager there are no recorders, so AddRecorders adds nothing.
    return manager_ != nullptr ? manager_->GetRecorderCount() : 0;
}

QString RecorderManagerSource::GetRecorderName(int index) const
{
    std::string name;
    // A null return is taken as no name, and the recorder is listed with an empty name.
    if (manager_ == nullptr || manager_->GetRecorderName(index, name) == nullptr)
        return QString();
    return QString::fromStdString(name);
}

QString RecorderManagerSource::GetRecorderNode(int index) const
{
    // A recorder's root is its block node, which is also what a mount of its disc names.
    return QString::fromStdString(manager_->GetRecorderNodes(index).block);
}

bool PathIsOnMount(const QString& path, const QString& mountPoint)
{
    if (mountPoint.isEmpty() || path.isEmpty())
        return false;
    // The root mount holds every absolute path. Any other mount holds the path only when the path
    // is the mount itself or continues after a separator, so /media/usb does not claim
    // /media/usb2/a.
    if (path == mountPoint || mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path.startsWith(mountPoint + QLatin1Char('/'));
}

CDriveList::CDriveList(orvane::platform::VolumeSourceOptions options) : options_(std::move(options)) {}

CDriveList::~CDriveList() = default;

void CDriveList::Clear()
{
    drives_.clear();
}

void CDriveList::Refresh(const RecorderSource* recorders, bool withRecorders)
{
    // Refresh rebuilds the list from nothing, so no record pointer taken before it survives.
    Clear();
    for (const Volume& volume : MountedVolumes())
        AddVolume(volume);
    if (withRecorders)
        AddRecorders(recorders);
}

DriveInfo* CDriveList::AddVolume(const Volume& volume)
{
    // A disc in a CD drive is no target of its own: the drive's recorder, if any, stands for it.
    if (volume.kind == VolumeKind::Optical)
        return nullptr;
    // The same mount reported again would give a second record and a second entry.
    if (FindVolume(volume.mountId) != nullptr)
        return nullptr;
    auto record = std::make_unique<DriveInfo>();
    // Any volume that is not removable counts as fixed. Free space is derived: 1,000,000 KB total
    // with 250,000 KB used gives 750,000 KB free.
    record->removable = volume.kind == VolumeKind::Removable;
    record->fixed = !record->removable;
    record->recorder = false;
    record->total = volume.totalKB;
    record->free = volume.totalKB - volume.usedKB;
    record->name = QString::fromStdString(volume.DisplayName());
    record->root = QString::fromStdString(volume.mountPoint);
    record->mountId = volume.mountId;
    drives_.push_back(std::move(record));
    return drives_.back().get();
}

void CDriveList::AddRecorders(const RecorderSource* recorders)
{
    if (recorders == nullptr)
        return;
    const int count = recorders->GetRecorderCount();
    for (int i = 0; i < count; ++i) {
        QString name = recorders->GetRecorderName(i);
        if (name.size() > kRecorderNameLimit)
            name.truncate(kRecorderNameKept);
        auto record = std::make_unique<DriveInfo>();
        // Recorder records have no mount id, and FindVolume and RemoveVolume never match them.
        record->recorder = true;
        record->free = kRecorderCapacityKB;
        record->total = kRecorderCapacityKB;
        record->name = name;
        record->root = recorders->GetRecorderNode(i);
        drives_.push_back(std::move(record));
    }
}

bool CDriveList::RemoveVolume(const Volume& volume)
{
    const QString mountPoint = QString::fromStdString(volume.mountPoint);
    // The mount id is tried first and the mount point second. Recorders are skipped in both
    // searches, so a removal never drops one.
    auto it = std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) {
        return !d->recorder && d->mountId == volume.mountId;
    });
    if (it == drives_.end()) {
        it = std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) {
            return !d->recorder && d->root == mountPoint;
        });
    }
    if (it == drives_.end())
        return false;
    drives_.erase(it);
    return true;
}

DriveInfo* CDriveList::GetDrive(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return drives_[static_cast<std::size_t>(index)].get();
}

bool CDriveList::HasRoot(const QString& root) const
{
    return !root.isEmpty() && std::any_of(drives_.begin(), drives_.end(),
                                          [&](const auto& d) { return d->root == root; });
}

DriveInfo* CDriveList::FindVolume(int mountId) const
{
    for (const auto& d : drives_) {
        if (!d->recorder && d->mountId == mountId)
            return d.get();
    }
    return nullptr;
}

std::vector<Volume> CDriveList::MountedVolumes() const
{
    return orvane::platform::ListVolumes(options_);
}

bool CDriveList::VolumeOfPath(const QString& path, Volume& volume) const
{
    bool found = false;
    // The longest mount point that holds the path wins. For /media/usb/a, with mounts / and
    // /media/usb, the volume at /media/usb is chosen.
    int best = -1;
    for (const Volume& v : MountedVolumes()) {
        const QString mountPoint = QString::fromStdString(v.mountPoint);
        if (PathIsOnMount(path, mountPoint) && mountPoint.size() > best) {
            best = static_cast<int>(mountPoint.size());
            volume = v;
            found = true;
        }
    }
    return found;
}

VolumeSpace CDriveList::Space(const QString& path) const
{
    const std::string p = path.toStdString();
    return options_.space ? options_.space(p) : orvane::platform::ReadVolumeSpace(p);
}

bool CDriveList::IsRecorderNode(const QString& node) const
{
    return !node.isEmpty() && std::any_of(drives_.begin(), drives_.end(), [&](const auto& d) {
        return d->recorder && d->root == node;
    });
}

std::int64_t CDriveList::GetTargetCapacity(const DriveInfo& target) const
{
    // A recorder reports the fixed recorder capacity and is never measured.
    if (target.recorder)
        return kRecorderCapacityKB;
    return GetTargetCapacity(target.root);
}

std::int64_t CDriveList::GetTargetCapacity(const QString& path) const
{
    if (IsRecorderNode(path))
        return kRecorderCapacityKB;
    Volume volume;
    // A path on a mounted disc whose source device is a listed recorder also gets the recorder's
    // capacity. Otherwise the file system's total bytes become KB, or -1 when they can't be read.
    if (VolumeOfPath(path, volume) && volume.kind == VolumeKind::Optical && IsRecorderNode(QString::fromStdString(volume.source)))
        return kRecorderCapacityKB;
    const VolumeSpace space = Space(path);
    return space.totalBytes < 0 ? -1 : space.totalBytes / 1024;
}

std::int64_t CDriveList::GetTargetUsed(const DriveInfo& target) const
{
    return GetTargetUsed(target.root);
}

std::int64_t CDriveList::GetTargetUsed(const QString& path) const
{
    if (path.isEmpty())
        return -1;
    QString measured = path;
    if (IsRecorderNode(path)) {
        // The node lives on the device file system; what counts is the disc's own mount.
        measured.clear();
        // The first mounted volume whose source is the node supplies the mount point. With no such
        // volume, usage is unknown and the result is -1.
        for (const Volume& v : MountedVolumes()) {
            if (QString::fromStdString(v.source) == path) {
                measured = QString::fromStdString(v.mountPoint);
                break;
            }
        }
        if (measured.isEmpty())
            return -1;
    }
    const VolumeSpace space = Space(measured);
    if (space.totalBytes < 0 || space.availableBytes < 0)
        return -1;
    // Used space is total minus available, in KB: 10,240,000 bytes total and 2,048,000 available
    // give 8,000.
    return (space.totalBytes - space.availableBytes) / 1024;
}

}  // namespace orvane::app
