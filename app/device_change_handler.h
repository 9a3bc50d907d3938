#pragma once
// Keeps the drive list and the output target list in step with the volumes as they are mounted
// and unmounted. An arriving volume is listed (unless it is a disc or listed already) and gets an
// entry under the USB item whatever its kind: a disk plugged in while the program runs is one the
// user wants to write to. A vanished volume loses its entry (clearing the target when it was the
// checked one) and its record; a disc taken out of a CD drive leaves the drive and its recorder
// listed, and the other volumes of the same change are still handled.

#include "app/drive_list.h"
#include "app/output_target_list.h"
#include "platform/volume_watcher.h"

#include <functional>

namespace orvane::app {

class CDeviceChangeHandler {
public:
    // `zeroGauge` sets the main window's capacity gauge to 0. None is owned.
    CDeviceChangeHandler(CDriveList& drives, COutputTargetList& targets, std::function<void()> zeroGauge);

    // Routes the watcher's notices here.
    void Attach(orvane::platform::VolumeWatcher& watcher);

    void OnArrival(const orvane::platform::Volume& volume);
    void OnRemoval(const orvane::platform::Volume& volume);

private:
    CDriveList& drives_;
    COutputTargetList& targets_;
    std::function<void()> zeroGauge_;
};

}  // namespace orvane::app
