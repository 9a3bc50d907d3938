/*
 * Turns the volume watcher's arrival and removal notices into changes to the drive list and the
 * output target list. It also sets the capacity gauge to zero when the chosen target lies on a
 * mount that has vanished. Attach routes the notices here; the handler keeps references to both
 * lists.
 */
#include "app/device_change_handler.h"

using orvane::platform::Volume;
using orvane::platform::VolumeKind;

namespace orvane::app {

CDeviceChangeHandler::CDeviceChangeHandler(CDriveList& drives, COutputTargetList& targets,
                                           std::function<void()> zeroGauge)
    : drives_(drives), targets_(targets), zeroGauge_(std::move(zeroGauge))
{
}

void CDeviceChangeHandler::Attach(orvane::platform::VolumeWatcher& watcher)
{
    watcher.SetArrivalHandler([this](const Volume& v) { OnArrival(v); });
    watcher.SetRemovalHandler([this](const Volume& v) { OnRemoval(v); });
}

void CDeviceChangeHandler::OnArrival(const Volume& volume)
{
    // AddVolume returns null for a disc or for a mount already listed, so neither of them gets an
    // entry under the USB item.
    if (DriveInfo* record = drives_.AddVolume(volume))
        targets_.AddDriveEntry(TargetEntry::kRemovable, record->name, record);
}

void CDeviceChangeHandler::OnRemoval(const Volume& volume)
{
    if (volume.kind == VolumeKind::Optical)
        return;
    const QString mountPoint = QString::fromStdString(volume.mountPoint);
    // The gauge is zeroed before the entry goes, while the chosen target text still names the
    // vanished path.
    if (PathIsOnMount(targets_.GetChosenTargetText(), mountPoint) && zeroGauge_)
        zeroGauge_();
    DriveInfo* record = drives_.FindVolume(volume.mountId);
    if (record == nullptr)
        return;
    // The entry goes first: a checked entry clears the main window's target before its record is
    // freed.
    targets_.RemoveDriveEntry(record);
    drives_.RemoveVolume(volume);
}

}  // namespace orvane::app
