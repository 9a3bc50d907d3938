#pragma once
// The places the compilation can be written to: the machine's mounted volumes and the CD
// recorders the recording engine found, one DriveInfo record each, and the two rules every size
// shown or tested in the program rests on (a target's capacity and its used space).
//
// A volume's root is its mount point; a recorder's root is its device node ("/dev/sr0"). Sizes
// are 64-bit KB counts; -1 means the space can't be read.

#include "platform/volumes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::authoring {
class CRecorderManager;
}

namespace orvane::app {

// One output target.
struct DriveInfo {
    // Free space in KB (capacity less used), or the recorder capacity for a recorder.
    std::int64_t free = 0;
    // Capacity in KB; -1 when the space can't be read.
    std::int64_t total = 0;
    // The mount point of a volume, the device node of a recorder, the chosen folder itself for
    // the folder target (its space is measured there).
    QString root;
    bool recorder = false;
    bool removable = false;
    // The volume label (or the mount point's last component), or the recorder's display name.
    QString name;
    // A volume that is not removable (hard disks, network shares, ...).
    bool fixed = false;
    // The volume's mount, to tell the same mount from a later one on the same place; 0 for a
    // recorder and the folder target.
    int mountId = 0;
};

// The recorders as the drive list sees them.
class RecorderSource {
public:
    virtual ~RecorderSource() = default;
    virtual int GetRecorderCount() const = 0;
    // Vendor, blank, product.
    virtual QString GetRecorderName(int index) const = 0;
    // The recorder's block device node ("/dev/sr0"); empty when the engine can't tell.
    virtual QString GetRecorderNode(int index) const = 0;
};

// The recorder manager as a RecorderSource. The manager is not owned.
class RecorderManagerSource : public RecorderSource {
public:
    explicit RecorderManagerSource(orvane::authoring::CRecorderManager* manager) : manager_(manager) {}
    int GetRecorderCount() const override;
    QString GetRecorderName(int index) const override;
    QString GetRecorderNode(int index) const override;

private:
    orvane::authoring::CRecorderManager* manager_;
};

class CDriveList {
public:
    // What a recorder counts as: 675,000 KB (the largest image the program makes).
    static constexpr std::int64_t kRecorderCapacityKB = 675000;
    // Display names longer than this are cut to kRecorderNameKept characters.
    static constexpr int kRecorderNameLimit = 200;
    static constexpr int kRecorderNameKept = 199;

    // `options` say where volumes are read from (tests point them at fixtures).
    explicit CDriveList(orvane::platform::VolumeSourceOptions options = {});
    virtual ~CDriveList();
    CDriveList(const CDriveList&) = delete;
    CDriveList& operator=(const CDriveList&) = delete;

    // Clears the list, adds the volumes mounted now, then, when asked, the recorders.
    void Refresh(const RecorderSource* recorders, bool withRecorders);
    // Adds one volume unless it is an optical disc (its recorder stands for it) or a volume
    // already listed; returns the new record or null.
    DriveInfo* AddVolume(const orvane::platform::Volume& volume);
    // One record per recorder; nothing without a source.
    void AddRecorders(const RecorderSource* recorders);
    // Frees and removes the record of that volume (by mount id, else by mount point); false when
    // none is listed.
    bool RemoveVolume(const orvane::platform::Volume& volume);
    void Clear();

    int GetCount() const { return static_cast<int>(drives_.size()); }
    // The record at `index`, or null when the index is not below the count.
    DriveInfo* GetDrive(int index) const;
    // Whether a record's root is `root`.
    bool HasRoot(const QString& root) const;
    // The record of a volume, by mount id; null when not listed.
    DriveInfo* FindVolume(int mountId) const;

    // Capacity of a target in KB, -1 when unreadable: 675,000 for a recorder or a folder on a
    // listed recorder's disc, else the file system's size.
    std::int64_t GetTargetCapacity(const DriveInfo& target) const;
    std::int64_t GetTargetCapacity(const QString& path) const;
    // Used space in KB (size less what is free to this user), -1 when unreadable. A recorder's is
    // that of its disc's mount when one is mounted: its device node itself measures nothing.
    std::int64_t GetTargetUsed(const DriveInfo& target) const;
    std::int64_t GetTargetUsed(const QString& path) const;

    // The mounted volume holding `path` (the longest mount point that contains it), if any.
    bool VolumeOfPath(const QString& path, orvane::platform::Volume& volume) const;
    // The volumes mounted now, as the options read them.
    std::vector<orvane::platform::Volume> MountedVolumes() const;

    const orvane::platform::VolumeSourceOptions& Options() const { return options_; }

private:
    orvane::platform::VolumeSpace Space(const QString& path) const;
    bool IsRecorderNode(const QString& node) const;

    orvane::platform::VolumeSourceOptions options_;
    std::vector<std::unique_ptr<DriveInfo>> drives_;
};

// Whether `path` is `mountPoint` or lies beneath it.
bool PathIsOnMount(const QString& path, const QString& mountPoint);

}  // namespace orvane::app
